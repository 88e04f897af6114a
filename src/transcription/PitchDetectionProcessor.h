#pragma once

#include "transcription/AAudioToPitch.h"
#include "transcription/PitchDetectionModel.h"

// Transcribes mono audio at 22050 Hz with the built-in pitch detection
// network: 88-key note and onset matrices and a 264-bin pitch contour (three
// bins per semitone), a frame every 256 samples, decoded into notes with pitch
// bends by PitchGramsToNoteEvents. The network takes windows of 43,844
// samples and gives 172 frames for each, of which the middle 141 are kept;
// the audio is first run through a noise gate (on a copy: the caller's samples
// stay as they are).
//
// Holds no state but the model it runs: each process() call makes and drops
// its own inference session in the shared environment, so one processor may
// serve any number of calls, also from several threads.
class PitchDetectionProcessor : public AAudioToPitch
{
public:
    static constexpr double sampleRate = 22050.0;
    static constexpr int numBins = 88;
    static constexpr int numContourBins = 264;
    static constexpr int hopSize = 256;
    static constexpr double lowestFrequency = 27.5;
    static constexpr int windowSamples = 43844;
    static constexpr int framesPerWindow = 172;
    static constexpr int firstKeptFrame = 15; // and as many dropped at the end, plus one
    static constexpr int keptFramesPerWindow = framesPerWindow - 31;

    // Runs the built-in network.
    PitchDetectionProcessor();
    // Runs the ONNX model in memory instead (same inputs and outputs); the
    // bytes must outlive the processor.
    explicit PitchDetectionProcessor(PitchDetectionModel model);

    int getLeadInSamples() const override { return 0; }
    double getSampleRate() const override { return sampleRate; }
    int getNumBins() const override { return numBins; }
    int getHopSize() const override { return hopSize; }
    double getLowestFrequency() const override { return lowestFrequency; }
    std::shared_ptr<APitchActivationsToNotes> createDecoder() const override;

    // algoName must be empty (this processor has one network); otherwise false
    // and results untouched. Samples that are not finite: false, results
    // untouched. A failed run leaves the rows copied before it in
    // results.activations and results.notes as it was.
    bool process(const float* samples, int numSamples, const InstrumentProfile* profile, const juce::String& algoName,
                 OutputResults& results, double sampleRate, float tempoBpm) override;

    // The decoder's parameters for a group's profile: its own defaults when
    // there is none; a lowest or highest note of -1 means 21 or 108.
    static NoteDecoderParameters decoderParameters(const InstrumentProfile* profile);

private:
    PitchDetectionModel m_model;
};
