#pragma once

#include <cstdint>
#include <vector>

// One note of one instrument group, as a transcription, the note cache, a MIDI
// import or the note editor made it. Times are in seconds from the start of
// the song; the frame indexes and the pitch contour exist only for notes that
// a transcription decoded.
struct NoteEvent
{
    int32_t startFrame = 0;
    int32_t endFrame = 0; // the first frame after the note
    int32_t pitch = 0; // MIDI note number
    float volume = 0.0f; // 0..1
    std::vector<int8_t> pitchBends; // per frame from startFrame, in thirds of a semitone
    float startTime = 0.0f;
    float endTime = 0.0f;
    float confidence = 1.0f; // the onset strength that the NoteStart threshold is compared with
};
