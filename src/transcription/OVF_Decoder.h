#pragma once

#include "transcription/APitchActivationsToNotes.h"

#include <cstdint>
#include <memory>

// Turns the note network's onset, note and velocity matrices (88 keys by
// frames) into notes: an onset above noteStart starts a note on its key, which
// sounds while the note activation stays at or above noteEnd (one frame below
// tolerated), absorbs a weaker onset of its key that comes while it sounds, and
// takes its volume from the velocity around its onset. The parameters are
// fixed: setParameters does nothing.
class OVF_Decoder : public APitchActivationsToNotes
{
public:
    OVF_Decoder();

    // Columns of the onset matrix; 0 without one.
    int getNumFrames() const override;
    // Takes "onset", "note" and "velocity"; a missing one leaves nothing to decode.
    void setActivations(const Activations& activations) override;
    void setParameters(const NoteDecoderParameters&) override { }
    NoteDecoderParameters* getParameters() override { return &parameters; }
    // Empty when there are fewer than 5 frames or the three matrices differ in size.
    std::shared_ptr<NoteEventList> decode() override;

    int32_t hopSize = 384;
    float sampleRate = 16000.0f;
    NoteDecoderParameters parameters;
    int32_t gapFrames = 1; // frames below noteEnd tolerated in a row
    float timeOffset = 0.012f; // seconds added to every time
    float tempoBpm = 120.0f; // not used
    int32_t lowestPitch = 21; // MIDI pitch of row 0
    std::shared_ptr<Block2d<float>> onset, note, velocity;
};
