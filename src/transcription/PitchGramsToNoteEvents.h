#pragma once

#include "transcription/APitchActivationsToNotes.h"

#include <cstdint>

// Decodes the pitch detection network's matrices (rows are bins, columns are
// frames: 88 keys of "onset" and "note", 264 contour bins, three per
// semitone) into notes: smoothed onset peaks per key, each followed while the
// key's note activation holds, too short or too quiet notes dropped, and, when
// asked for, each note's pitch contour in thirds of a semitone. Matrices of
// the wrong size give fewer notes or bends, never a read outside them.
class PitchGramsToNoteEvents : public APitchActivationsToNotes
{
public:
    static constexpr int contourBins = 264;

    PitchGramsToNoteEvents() = default;
    PitchGramsToNoteEvents(int hopSize, float sampleRate, const NoteDecoderParameters& parameters, float tempoBpm);

    // This decoder's defaults: keys 21..108, noteStart 0.5, noteEnd 0.3,
    // noteAmp -2, notes longer than 5 frames, no bends.
    static NoteDecoderParameters defaultParameters();

    int getNumFrames() const override;
    void setActivations(const Activations& activations) override;
    void setParameters(const NoteDecoderParameters& parameters) override { m_parameters = parameters; }
    NoteDecoderParameters* getParameters() override { return &m_parameters; }
    std::shared_ptr<NoteEventList> decode() override;

private:
    void addPitchBends(NoteEvent& note) const;

    int32_t m_hopSize = 256;
    float m_sampleRate = 22050.0f;
    NoteDecoderParameters m_parameters = defaultParameters();
    float m_pitchBendThreshold = 0.3f; // weighted contour salience a frame needs to give a bend
    float m_tempoBpm = 120.0f;
    int32_t m_energyTolerance = 11; // frames below noteEnd in a row that end a note
    int32_t m_lowestPitch = 21; // MIDI note of row 0
    std::shared_ptr<Block2d<float>> m_onset, m_note, m_contour;
};
