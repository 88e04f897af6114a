#pragma once

#include "transcription/Block2d.h"
#include "transcription/NoteEventList.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <map>
#include <memory>

// A processor that turns mono audio into activation matrices (one row per
// pitch bin, one column per analysis frame) and those into notes. This is the
// description of its analysis grid, which the pitch caches record; the
// processing itself belongs to each transcription network.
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
