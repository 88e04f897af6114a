#pragma once

#include "transcription/AAudioToPitch.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

namespace Ort
{
struct RunOptions;
}

// Transcribes mono audio at 16 kHz into notes with one of three built-in note
// networks: 88-key onset, velocity and note matrices, a frame every 384
// samples, decoded by OVF_Decoder. All three networks wrap the same trained
// pitch detection model (see tools/make_note_networks.py); "guitar dist" and
// "grand piano" choose their own tuning constants around it, any other name
// the general one.
//
// Each process() call makes and drops its own inference session in the shared
// environment. The only state is the stop request, which a job sets from
// another thread to end a run in progress.
class OVF_PitchProcessor : public AAudioToPitch
{
public:
    static constexpr double sampleRate = 16000.0;
    static constexpr int numBins = 88;
    static constexpr int hopSize = 384;
    static constexpr double lowestFrequency = 27.5;
    static constexpr int leadInSamples = 768;
    // Samples the network takes at most in one run, and the overlap of two runs.
    static constexpr int chunkSamples = 6720000;
    static constexpr int overlapSamples = 115200;
    static constexpr float onsetThreshold = 0.1f;

    // An ONNX model in memory; the bytes must outlive the processor.
    struct Model
    {
        const void* data = nullptr;
        std::size_t size = 0;
    };
    using Models = std::array<Model, 3>;

    // Runs the built-in networks.
    OVF_PitchProcessor();
    // Runs these models instead, by the same table index (tests).
    explicit OVF_PitchProcessor(const Models& models);
    ~OVF_PitchProcessor() override;

    // The built-in networks: 0 distorted guitar, 1 general, 2 grand piano.
    static Models builtInModels();
    // The table index for an algorithm name: exactly "guitar dist" 0, exactly
    // "grand piano" 2, anything else (a name ending in ".onnx" too) 1.
    static int networkIndex(const juce::String& algoName);

    int getLeadInSamples() const override { return leadInSamples; }
    std::shared_ptr<APitchActivationsToNotes> createDecoder() const override;

    // Replaces results.activations with "onset", "velocity" and "note" of 88
    // rows and ceil(max(numSamples, 2048) / 384) columns and decodes them into
    // results.notes (moved back by the lead-in). The profile is not read.
    // False, with the error logged, when the model cannot be loaded (results
    // untouched), when a run fails or is stopped, when the network answers
    // with shapes other than [1, 88, frames], or when samples are not finite
    // (results.notes untouched then).
    bool process(const float* samples, int numSamples, const InstrumentProfile* profile, const juce::String& algoName,
                 OutputResults& results, double sampleRate, float tempoBpm) override;

    // Any thread: ends the run in progress (it fails) and every later one.
    void requestStop() override;

    double getSampleRate() const override { return sampleRate; }
    int getNumBins() const override { return numBins; }
    int getHopSize() const override { return hopSize; }
    double getLowestFrequency() const override { return lowestFrequency; }

private:
    Models m_models;
    std::mutex m_runLock; // guards m_activeRun
    Ort::RunOptions* m_activeRun = nullptr;
    std::atomic<bool> m_stopRequested { false };
};
