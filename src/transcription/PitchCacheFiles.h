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

    // ---- Reading

    // What reading a group's caches gave: the results (null when the caches
    // are missing or damaged, so the group is transcribed again) and, when an
    // error broke the reading off, its text.
    struct ReadOutcome
    {
        std::shared_ptr<AAudioToPitch::OutputResults> results;
        juce::String error;
    };

    // Reads both files of the group. Nothing is read unless both exist as
    // files. A ".pitches" file that does not begin with "pspc" gives an empty
    // matrix; a ".notes" file that is not a notes file gives no results. Any
    // count, size or pitch that the file cannot hold (negative, beyond the
    // bytes left, a pitch outside 0..127) makes the caches count as damaged:
    // no results. Logs what went wrong; never throws.
    static ReadOutcome readGroup(const juce::File& pitchFolder, const juce::String& groupName);

    // The blocks, read from the stream's position. Each answers false for
    // counts the stream's remaining bytes cannot hold, before allocating
    // anything; the matrix or list is then left as it was.
    // "SPECBYTES": a block cut short keeps the rows read, the rest stays zero;
    // a block is damaged when its rows and columns ask for more than twice the
    // bytes left (more than half of it missing) or a row longer than them.
    static bool readSpecBytesBlock(juce::InputStream& in, Block2d<float>& matrix);
    // '2' block of float32 values; throws std::runtime_error for another tag.
    static bool readFloatMatrixBlock(juce::InputStream& in, Block2d<float>& matrix);
    // '9' block; false (tagOk false) for another tag or a damaged block.
    static bool readNoteEventsBlock(juce::InputStream& in, NoteEventList& notes, bool& tagOk);

    // Puts the bytes into the file through a hidden temporary file beside it,
    // which then replaces it, so the file is never half written. Does nothing
    // when the file holds these bytes already.
    static juce::Result replaceFileContent(const juce::File& file, const juce::MemoryBlock& bytes);
};
