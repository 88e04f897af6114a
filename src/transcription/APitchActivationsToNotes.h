#pragma once

#include "transcription/Block2d.h"
#include "transcription/NoteEventList.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <memory>

// The note parameters a decoder takes; an instrument profile carries the same
// fields. What each decoder makes of them is its own.
struct NoteDecoderParameters
{
    int32_t lowestNote = 21; // lowest MIDI note decoded
    int32_t highestNote = 108; // highest MIDI note decoded
    bool isVocal = false; // one note at a time, the lowest winning
    bool showPitchbends = false; // trace each note's pitch contour
    float noteStart = 0.1f; // onset threshold
    float noteEnd = 0.3f; // a note value at or above it keeps a note sounding
    float noteAmp = -2.0f; // amplitude factor of the loudness filter
    int32_t minNoteFrames = 2;
};

// Turns the activation matrices of a transcription into notes.
class APitchActivationsToNotes
{
public:
    using Activations = std::map<juce::String, std::shared_ptr<Block2d<float>>>;

    virtual ~APitchActivationsToNotes() = default;

    // Frames of the decoder's main activation matrix.
    virtual int getNumFrames() const = 0;
    // Takes the matrices it needs by name; keeps shared references to them.
    virtual void setActivations(const Activations& activations) = 0;
    virtual void setParameters(const NoteDecoderParameters& parameters) = 0;
    virtual NoteDecoderParameters* getParameters() = 0;
    // A new, sorted list of the decoded notes.
    virtual std::shared_ptr<NoteEventList> decode() = 0;
};
