#pragma once

#include "transcription/APitchActivationsToNotes.h"
#include "transcription/Block2d.h"
#include "transcription/InstrumentProfile.h"
#include "transcription/NoteEventList.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <map>
#include <memory>

// A processor that turns mono audio into activation matrices (one row per
// pitch bin, one column per analysis frame) and those into notes, and that
// describes its analysis grid, which the pitch caches record.
class AAudioToPitch
{
public:
    // One transcription of one instrument group. Shared between the job that
    // makes it, the pitch model and the caches.
    struct OutputResults
    {
        // By output name; the caches keep "note".
        std::map<juce::String, std::shared_ptr<Block2d<float>>> activations;
        std::shared_ptr<NoteEventList> notes; // shown
        std::shared_ptr<NoteEventList> heldBackNotes; // below the group's NoteStart threshold
        float noteStartApplied = 0.1f; // the threshold the two lists were split at
        // The ".notes" and ".pitches" caches hold these results; cleared when the
        // results change, so the next save writes what changed.
        bool notesCached = false;
        bool activationsCached = false;
    };

    static constexpr const char* noteMatrixName = "note";

    virtual ~AAudioToPitch() = default;

    // Zero samples the caller puts in front of the audio.
    virtual int getLeadInSamples() const = 0;
    // Values of one activation matrix of numFrames frames.
    virtual int getNumValues(int numFrames) const { return numFrames * getNumBins(); }
    // A decoder for this processor's activations, with its default parameters.
    virtual std::shared_ptr<APitchActivationsToNotes> createDecoder() const = 0;

    // Transcribes numSamples mono samples at getSampleRate(): replaces
    // results.activations and sets results.notes. The profile (none for the
    // decoder's defaults) gives the note parameters, algoName chooses the
    // network and tempoBpm is the song's tempo. False when the network could
    // not be run; failures are logged, never thrown. The samples are only read.
    virtual bool process(const float* samples, int numSamples, const InstrumentProfile* profile,
                         const juce::String& algoName, OutputResults& results, double sampleRate, float tempoBpm)
        = 0;

    // Any thread: asks a process() call in progress, and any later one, to end
    // early (it then returns false). Processors that cannot stop ignore it.
    virtual void requestStop() { }

    virtual double getSampleRate() const = 0;
    virtual int getNumBins() const = 0;
    // Samples between two analysis frames.
    virtual int getHopSize() const = 0;
    // The frequency of bin 0, in Hz.
    virtual double getLowestFrequency() const = 0;

    virtual double getBinFrequency(int binsPerSemitone, int bin) const
    {
        return getLowestFrequency() * std::pow(std::pow(2.0, 1.0 / (12.0 * binsPerSemitone)), bin);
    }
    // Hop over rate, worked out in single precision as the caches store it.
    virtual double getFrameDuration() const
    {
        return static_cast<double>(static_cast<float>(getHopSize()) / static_cast<float>(getSampleRate()));
    }
};
