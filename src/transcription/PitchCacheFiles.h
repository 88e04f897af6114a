#pragma once

#include "transcription/AAudioToPitch.h"

#include <juce_core/juce_core.h>

// The two cache files of an instrument group in the song project's "pitch"
// folder, so a slow transcription is done once per song:
//
// "<group>.pitches": "pspc", int16 version 2, float32 frame duration (s),
// float32 lowest and upper frequency (Hz), int32 bins per octave (12), then
// "SPECBYTES\0", int32 rows, int32 columns and one byte per value, row after
// row (the value limited to 0..1, times 255, truncated; not-a-number as 1).
//
// "<group>.notes": "anot", int16 version 1, ':', a notes block of the shown
// notes, one of the held-back notes, float32 the threshold that split them. A
// notes block is '9', int64 count, then per note in start order float32
// start, float32 end, int8 pitch, float32 volume, float32 confidence.
//
// All numbers little-endian, no padding. The group name is mapped to a file
// name that stays inside the folder (pitchCacheFileName).
class PitchCacheFiles
{
public:
    static constexpr const char* pitchesExtension = ".pitches";
    static constexpr const char* notesExtension = ".notes";
    static constexpr juce::int16 pitchesVersion = 2;
    static constexpr juce::int16 notesVersion = 1;
    static constexpr int binsPerOctave = 12;

    // What the ".pitches" header says about the activation grid.
    struct Grid
    {
        float frameDuration = 0.0f;
        float lowestFrequency = 0.0f;
        float upperFrequency = 0.0f; // one semitone above the top bin

        static Grid of(const AAudioToPitch& processor);
    };

    static juce::File pitchesFile(const juce::File& pitchFolder, const juce::String& groupName);
    static juce::File notesFile(const juce::File& pitchFolder, const juce::String& groupName);

    // The whole content of each file. A missing matrix is written as 0 x 0, a
    // missing list as no notes.
    static juce::MemoryBlock makePitchesFile(const Block2d<float>* matrix, const Grid& grid);
    static juce::MemoryBlock makeNotesFile(const NoteEventList* notes, const NoteEventList* heldBackNotes,
                                           float threshold);
    // One notes block; false at the first write that fails.
    static bool writeNoteEventsBlock(juce::OutputStream& out, const NoteEventList* notes);

    // Writes the group's caches that do not yet hold its results, creating the
    // folder when needed, and sets the results' flag of each file written. A
    // file that already holds exactly these bytes is left untouched. Failures
    // are logged, leave their flag clear and make the result a failure; the
    // processor's queries may throw.
    static juce::Result saveGroup(const juce::File& pitchFolder, const juce::String& groupName,
                                  AAudioToPitch::OutputResults& results, const AAudioToPitch& processor);

    // Puts the bytes into the file through a hidden temporary file beside it,
    // which then replaces it, so the file is never half written. Does nothing
    // when the file holds these bytes already.
    static juce::Result replaceFileContent(const juce::File& file, const juce::MemoryBlock& bytes);
};
