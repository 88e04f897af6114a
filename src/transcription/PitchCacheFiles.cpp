#include "transcription/PitchCacheFiles.h"

#include "core/SafeFileReplace.h"
#include "document/SongFolders.h"

#include <cmath>

namespace
{
constexpr char specBytesTag[] = "SPECBYTES"; // written with its terminating zero

juce::uint8 toSpecByte(float value)
{
    const float limited = std::isnan(value) ? 1.0f : juce::jlimit(0.0f, 1.0f, value);
    return static_cast<juce::uint8>(limited * 255.0f);
}

bool ensureFolderFor(const juce::File& file)
{
    if (file.getParentDirectory().createDirectory())
        return true;
    juce::Logger::writeToLog("Error creating directory: " + file.getFullPathName());
    return false;
}
} // namespace

PitchCacheFiles::Grid PitchCacheFiles::Grid::of(const AAudioToPitch& processor)
{
    Grid grid;
    grid.frameDuration = static_cast<float>(processor.getHopSize()) / static_cast<float>(processor.getSampleRate());
    grid.lowestFrequency = static_cast<float>(processor.getLowestFrequency());
    grid.upperFrequency = static_cast<float>(processor.getBinFrequency(1, processor.getNumBins()));
    return grid;
}

juce::File PitchCacheFiles::pitchesFile(const juce::File& pitchFolder, const juce::String& groupName)
{
    return pitchFolder.getChildFile(pitchCacheFileName(groupName) + pitchesExtension);
}

juce::File PitchCacheFiles::notesFile(const juce::File& pitchFolder, const juce::String& groupName)
{
    return pitchFolder.getChildFile(pitchCacheFileName(groupName) + notesExtension);
}

juce::MemoryBlock PitchCacheFiles::makePitchesFile(const Block2d<float>* matrix, const Grid& grid)
{
    const int rows = matrix != nullptr ? juce::jmax(0, matrix->rows) : 0;
    const int cols = matrix != nullptr ? juce::jmax(0, matrix->cols) : 0;

    juce::MemoryOutputStream out;
    out.write("pspc", 4);
    out.writeShort(pitchesVersion);
    out.writeFloat(grid.frameDuration);
    out.writeFloat(grid.lowestFrequency);
    out.writeFloat(grid.upperFrequency);
    out.writeInt(binsPerOctave);
    out.write(specBytesTag, sizeof(specBytesTag));
    out.writeInt(rows);
    out.writeInt(cols);

    // A matrix holding fewer values than its size says is padded with zeros
    // rather than read past its end.
    const auto available = matrix != nullptr ? matrix->data.size() : 0;
    juce::HeapBlock<juce::uint8> row(static_cast<size_t>(cols));
    for (size_t r = 0; r < static_cast<size_t>(rows); ++r)
    {
        for (size_t c = 0; c < static_cast<size_t>(cols); ++c)
        {
            const auto index = r * static_cast<size_t>(cols) + c;
            row[c] = index < available ? toSpecByte(matrix->data[index]) : 0;
        }
        out.write(row.get(), static_cast<size_t>(cols));
    }
    return out.getMemoryBlock();
}

bool PitchCacheFiles::writeNoteEventsBlock(juce::OutputStream& out, const NoteEventList* notes)
{
    out.writeByte('9');
    if (!out.writeInt64(notes != nullptr ? notes->size() : 0))
        return false;
    if (notes == nullptr)
        return true;

    for (const auto& note : notes->byStart())
        if (!out.writeFloat(note->startTime) || !out.writeFloat(note->endTime)
            || !out.writeByte(static_cast<char>(static_cast<juce::int8>(note->pitch))) || !out.writeFloat(note->volume)
            || !out.writeFloat(note->confidence))
            return false;
    return true;
}

juce::MemoryBlock PitchCacheFiles::makeNotesFile(const NoteEventList* notes, const NoteEventList* heldBackNotes,
                                                 float threshold)
{
    juce::MemoryOutputStream out;
    out.write("anot", 4);
    out.writeShort(notesVersion);
    out.writeByte(':');
    writeNoteEventsBlock(out, notes);
    writeNoteEventsBlock(out, heldBackNotes);
    out.writeFloat(threshold);
    return out.getMemoryBlock();
}

juce::Result PitchCacheFiles::replaceFileContent(const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.existsAsFile() && file.getSize() == static_cast<juce::int64>(bytes.getSize()))
    {
        juce::MemoryBlock existing;
        if (file.loadFileAsData(existing) && existing == bytes)
            return juce::Result::ok();
    }

    switch (replaceFileSafely(file, [&](juce::OutputStream& out) { out.write(bytes.getData(), bytes.getSize()); }))
    {
    case SafeFileReplace::written:
        return juce::Result::ok();
    case SafeFileReplace::couldNotWrite:
        return juce::Result::fail("Couldn't write " + file.getFullPathName());
    case SafeFileReplace::couldNotReplace:
        break;
    }
    return juce::Result::fail("Couldn't replace " + file.getFullPathName());
}

juce::Result PitchCacheFiles::saveGroup(const juce::File& pitchFolder, const juce::String& groupName,
                                        AAudioToPitch::OutputResults& results, const AAudioToPitch& processor)
{
    if (results.activationsCached && results.notesCached)
        return juce::Result::ok();
    if (pitchFolder == juce::File())
        return juce::Result::ok(); // a song without a project folder has nowhere to keep caches

    juce::StringArray failures;

    if (!results.activationsCached)
    {
        const auto file = pitchesFile(pitchFolder, groupName);
        const auto found = results.activations.find(AAudioToPitch::noteMatrixName);
        const auto* matrix = found != results.activations.end() ? found->second.get() : nullptr;
        if (ensureFolderFor(file))
        {
            if (const auto written = replaceFileContent(file, makePitchesFile(matrix, Grid::of(processor)));
                written.wasOk())
                results.activationsCached = true;
            else
                juce::Logger::writeToLog("Error WritePitchSpectrum failed to write file: " + file.getFullPathName());
        }
        if (!results.activationsCached)
            failures.add(file.getFullPathName());
    }

    if (!results.notesCached)
    {
        const auto file = notesFile(pitchFolder, groupName);
        if (ensureFolderFor(file))
        {
            if (const auto written = replaceFileContent(
                    file, makeNotesFile(results.notes.get(), results.heldBackNotes.get(), results.noteStartApplied));
                written.wasOk())
                results.notesCached = true;
            else
                juce::Logger::writeToLog("Error WriteNoteEvents failed to write file: " + file.getFullPathName());
        }
        if (!results.notesCached)
        {
            juce::Logger::writeToLog("Error WriteAllNoteEventsToFile failed to write file: " + file.getFullPathName());
            failures.add(file.getFullPathName());
        }
    }

    return failures.isEmpty() ? juce::Result::ok()
                              : juce::Result::fail("Couldn't write " + failures.joinIntoString(", "));
}
