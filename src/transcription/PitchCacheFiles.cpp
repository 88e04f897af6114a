/*
 * Writes and reads the two cache files of one instrument group. makePitchesFile and makeNotesFile
 * build each file's whole content in memory. replaceFileContent puts those bytes on disk only when
 * they differ from what is there, and saveGroup runs both for whichever results are not yet
 * cached, setting activationsCached or notesCached as each succeeds. readGroup opens both files,
 * checks each magic, picks the matrix reader by version, reads two note blocks and the threshold,
 * and returns new OutputResults marked as cached. Every block reader checks its counts against the
 * stream's remaining bytes before it resizes or reserves anything.
 */
#include "transcription/PitchCacheFiles.h"

#include "core/SafeFileReplace.h"
#include "document/SongFolders.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// The reader uses readString, which stops at a zero byte, so the terminator has to be written for
// the tag to compare equal.
constexpr char specBytesTag[] = "SPECBYTES"; // written with its terminating zero

juce::uint8 toSpecByte(float value)
{
    const float limited = std::isnan(value) ? 1.0f : juce::jlimit(0.0f, 1.0f, value);
    return static_cast<juce::uint8>(limited * 255.0f);
}

// JUCE's createDirectory also reports success when the folder already exists, so this can be
// called before every write.
bool ensureFolderFor(const juce::File& file)
{
    if (file.getParentDirectory().createDirectory())
        return true;
    juce::Logger::writeToLog("Error creating directory: " + file.getFullPathName());
    return false;
}
} // namespace

// Derives the header's grid from the processor's current settings. For example, a hop of 512 at
// 22050 Hz gives a frame duration of about 0.0232 s.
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
    // Negative sizes are clamped to 0, so a null matrix or one with a negative size writes a 0 x 0
    // header and no rows.
    const int rows = matrix != nullptr ? juce::jmax(0, matrix->rows) : 0;
    const int cols = matrix != nullptr ? juce::jmax(0, matrix->cols) : 0;

    juce::MemoryOutputStream out;
    // The field order here must match readGroup, which skips the three floats and the
    // bins-per-octave int as four 4-byte ints before the matrix tag.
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
    // One row buffer is reused and written once per row. Values are taken row-major: with 3
    // columns, row 2 column 1 is data index 7.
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

// A block is the '9' tag, an int64 count and 17 bytes per note, taken in byStart order. A null
// list writes count 0, so the block is 9 bytes long.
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

// Layout is 4 magic bytes, a 2-byte version and ':', then the shown block, the held-back block and
// the float threshold last. readGroup reads them back in exactly this order.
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

// The sizes are compared first so a file that cannot match is not loaded. Equal content returns ok
// without touching the file at all.
juce::Result PitchCacheFiles::replaceFileContent(const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (file.existsAsFile() && file.getSize() == static_cast<juce::int64>(bytes.getSize()))
    {
        juce::MemoryBlock existing;
        if (file.loadFileAsData(existing) && existing == bytes)
            return juce::Result::ok();
    }

    // replaceFileSafely reports one of three outcomes, and each becomes a Result. A failed replace
    // falls out of the switch to the last return.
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

// Each file is handled on its own, so a failed ".pitches" write still lets the ".notes" file be
// written. A flag is set only after its file's bytes are on disk or already equal.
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
        // The matrix is looked up under noteMatrixName. If it is absent, makePitchesFile receives
        // null and writes a 0 x 0 matrix.
        const auto found = results.activations.find(AAudioToPitch::noteMatrixName);
        const auto* matrix = found != results.activations.end() ? found->second.get() : nullptr;
        if (ensureFolderFor(file))
        {
            // Grid::of runs only here, so any exception from the processor's queries leaves this
            // method before activationsCached is set.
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

    // The failure text lists the full path of every file that was not written, separated by
    // commas.
    return failures.isEmpty() ? juce::Result::ok()
                              : juce::Result::fail("Couldn't write " + failures.joinIntoString(", "));
}

// ---- Reading

namespace
{
// A stream of unknown length (negative total) counts as having 0 bytes left, so any non-zero count
// read from it is rejected.
juce::int64 bytesLeft(juce::InputStream& in)
{
    const auto total = in.getTotalLength();
    return total < 0 ? 0 : juce::jmax<juce::int64>(0, total - in.getPosition());
}
} // namespace

// readString consumes bytes up to a zero byte even when the tag does not match, so the stream has
// moved on in that case too.
bool PitchCacheFiles::readSpecBytesBlock(juce::InputStream& in, Block2d<float>& matrix)
{
    if (in.readString() != specBytesTag)
        return true; // not this block: the matrix stays as it is

    const juce::int64 rows = in.readInt();
    const juce::int64 cols = in.readInt();
    const auto left = bytesLeft(in);
    // Example: with 100 bytes left, 20 x 10 asks for 200 bytes, which is not more than 2 x 100 and
    // so is accepted. 21 x 10 asks for 210 and is rejected, as is any column count above 100.
    if (rows < 0 || cols < 0 || cols > left || rows * cols > 2 * left)
    {
        juce::Logger::writeToLog("ERROR: pitch cache matrix of " + juce::String(rows) + " x " + juce::String(cols)
                                 + " values does not fit the file");
        return false;
    }

    // The matrix is resized before any row is read. A zero column count returns a rows x 0 matrix
    // without reading further.
    matrix.resize(static_cast<int32_t>(rows), static_cast<int32_t>(cols));
    if (cols == 0)
        return true;
    juce::HeapBlock<juce::uint8> row(static_cast<size_t>(cols));
    for (int r = 0; r < rows; ++r)
    {
        // A short read stops the loop. Rows from this one onward keep whatever resize gave them,
        // and the method still reports success.
        if (in.read(row.get(), static_cast<int>(cols)) < static_cast<int>(cols))
        {
            juce::Logger::writeToLog("ERROR Reading ARA saved pitch data!");
            break;
        }
        for (int c = 0; c < cols; ++c)
            matrix.at(r, c) = static_cast<float>(row[static_cast<size_t>(c)]) * 0.003921569f;
    }
    return true;
}

bool PitchCacheFiles::readFloatMatrixBlock(juce::InputStream& in, Block2d<float>& matrix)
{
    // All four header fields are read before the tag is checked, so a wrong tag throws after 13
    // bytes have already been consumed.
    const auto tag = in.readByte();
    const juce::int64 rows = in.readInt();
    const juce::int64 cols = in.readInt();
    in.readInt(); // unused
    if (tag != '2')
        throw std::runtime_error("data in file is not same as for block!");
    // Each value is a 4-byte float: 10 x 10 values need 400 bytes left in the stream.
    if (rows < 0 || cols < 0 || rows * cols * 4 > bytesLeft(in))
    {
        juce::Logger::writeToLog("ERROR: pitch cache matrix of " + juce::String(rows) + " x " + juce::String(cols)
                                 + " floats does not fit the file");
        return false;
    }
    matrix.resize(static_cast<int32_t>(rows), static_cast<int32_t>(cols));
    // Values are filled in data order, which is row after row as they are stored.
    for (auto& value : matrix.data)
        value = in.readFloat();
    return true;
}

bool PitchCacheFiles::readNoteEventsBlock(juce::InputStream& in, NoteEventList& notes, bool& tagOk)
{
    // 17 bytes per note: two 4-byte times, a 1-byte pitch, and 4-byte volume and confidence.
    constexpr juce::int64 bytesPerNote = 17;
    tagOk = in.readByte() == '9';
    if (!tagOk)
    {
        juce::Logger::writeToLog("Error: readNoteEvents invalid note data.");
        return false;
    }
    const auto count = in.readInt64();
    // Example: a count of 3 needs at least 51 bytes left after the count.
    if (count < 0 || count * bytesPerNote > bytesLeft(in))
    {
        juce::Logger::writeToLog("ERROR: note cache holds " + juce::String(count) + " notes, more than the file");
        return false;
    }

    notes.reserve(static_cast<int>(count));
    for (juce::int64 i = 0; i < count; ++i)
    {
        auto note = std::make_unique<NoteEvent>();
        note->startTime = in.readFloat();
        note->endTime = in.readFloat();
        note->pitch = static_cast<juce::int8>(in.readByte());
        note->volume = in.readFloat();
        note->confidence = in.readFloat();
        // The pitch is checked only after the whole note has been read. Notes already appended
        // before a bad pitch stay in the list.
        if (note->pitch < 0 || note->pitch > 127)
        {
            juce::Logger::writeToLog("ERROR: note cache holds the pitch " + juce::String(note->pitch));
            return false;
        }
        notes.append(std::move(note));
    }
    return true;
}

PitchCacheFiles::ReadOutcome PitchCacheFiles::readGroup(const juce::File& pitchFolder, const juce::String& groupName)
{
    // Both files must exist before anything is opened. Otherwise the empty outcome means "no
    // cache", with no error text.
    if (pitchFolder == juce::File() || !pitchFolder.isDirectory())
        return {};
    const auto pitches = pitchesFile(pitchFolder, groupName);
    const auto notes = notesFile(pitchFolder, groupName);
    if (!pitches.existsAsFile() || !notes.existsAsFile())
        return {};

    // The results are built fresh and returned only after both files have been read in full. Every
    // early return drops them.
    auto results = std::make_shared<AAudioToPitch::OutputResults>();
    ReadOutcome outcome;
    try
    {
        auto matrix = std::make_shared<Block2d<float>>();
        juce::FileInputStream pitchesIn(pitches);
        if (!pitchesIn.openedOk())
        {
            juce::Logger::writeToLog("Error: ReadPitchSpectrum failed to read file: " + pitches.getFullPathName());
            juce::Logger::writeToLog("Error Reading Pitch file: " + pitches.getFullPathName());
            return {};
        }
        char magic[4] = {};
        // If the magic does not match, no matrix is read. The empty matrix is still stored, and
        // activations count as cached.
        if (pitchesIn.read(magic, 4) == 4 && std::memcmp(magic, "pspc", 4) == 0)
        {
            const auto version = pitchesIn.readShort();
            for (int i = 0; i < 4; ++i)
                pitchesIn.readInt(); // the grid the matrix was made on
            const bool matrixOk
                = version == 1 ? readFloatMatrixBlock(pitchesIn, *matrix) : readSpecBytesBlock(pitchesIn, *matrix);
            if (!matrixOk)
                return {};
        }
        // The matrix is stored before the notes are read. A later notes failure returns empty and
        // discards these results as a whole.
        results->activations[AAudioToPitch::noteMatrixName] = matrix;
        results->activationsCached = true;

        juce::FileInputStream notesIn(notes);
        if (!notesIn.openedOk())
        {
            juce::Logger::writeToLog("Error: ReadNoteEvents failed to read file: " + notes.getFullPathName());
            juce::Logger::writeToLog("Error Reading Note Events file: " + notes.getFullPathName());
            return {};
        }
        char notesMagic[4] = {};
        // The version short is read and ignored. Only the magic and the ':' that follows decide
        // whether this is a notes file.
        bool read = notesIn.read(notesMagic, 4) == 4 && std::memcmp(notesMagic, "anot", 4) == 0;
        if (read)
        {
            notesIn.readShort(); // any version
            if (notesIn.readByte() != ':')
            {
                juce::Logger::writeToLog("Error: ReadAllNoteEvents invalid note file.");
                read = false;
            }
        }
        auto shown = std::make_shared<NoteEventList>();
        auto heldBack = std::make_shared<NoteEventList>();
        if (read)
        {
            bool tagOk = false;
            // The shown block must read cleanly. A failure in the held-back block counts only when
            // its tag was '9'.
            read = readNoteEventsBlock(notesIn, *shown, tagOk);
            // The held-back block may carry another tag; damaged counts still fail.
            if (read && !readNoteEventsBlock(notesIn, *heldBack, tagOk) && tagOk)
                read = false;
            if (read)
                results->noteStartApplied = notesIn.readFloat();
        }
        if (!read)
        {
            juce::Logger::writeToLog("Error Reading Note Events file: " + notes.getFullPathName());
            return {};
        }
        // Both lists are sorted after reading, so their indices are built without relying on the
        // order in the file.
        shown->sortAll();
        heldBack->sortAll();
        results->notes = shown;
        results->heldBackNotes = heldBack;
        results->notesCached = true;
        outcome.results = results;
    }
    catch (const std::exception& e)
    {
        // Setting error text makes the caller show a warning. Missing or damaged files, by
        // contrast, return no text.
        juce::Logger::writeToLog("ERROR: reading the pitch caches of \"" + groupName + "\" failed: " + e.what());
        outcome.results = nullptr;
        outcome.error = "Failed attempting to read pitch cache data";
    }
    return outcome;
}
