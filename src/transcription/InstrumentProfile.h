#pragma once

#include <juce_core/juce_core.h>

// The note range and note-detection defaults of one instrument. A new note
// group of that instrument starts with its NoteStart, NoteEnd and NoteAmp.
struct InstrumentProfile
{
    juce::String name;
    int lowestNote = 21;
    int highestNote = 127;
    bool isVocal = false;
    bool showPitchbends = false;
    float noteStart = 0.6f;
    float noteEnd = 0.3f;
    float noteAmp = -2.0f;
    int minNoteFrames = 5;
    int reserved = 0; // carried with the profile; no decoder reads it

    bool operator==(const InstrumentProfile& other) const
    {
        return name == other.name && lowestNote == other.lowestNote && highestNote == other.highestNote
            && isVocal == other.isVocal && showPitchbends == other.showPitchbends && noteStart == other.noteStart
            && noteEnd == other.noteEnd && noteAmp == other.noteAmp && minNoteFrames == other.minNoteFrames
            && reserved == other.reserved;
    }
};
