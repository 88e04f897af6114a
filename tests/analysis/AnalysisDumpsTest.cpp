/*
 * Checks that the analysis dump writers produce files byte for byte. The expected bytes are built
 * with juce::MemoryOutputStream, whose writeShort, writeInt, writeFloat and writeDouble write
 * little-endian, and then compared with what each writer left on disk. A second test points a
 * writer at a path under an ordinary file and expects one exact error line on stderr, with nothing
 * changed. A third test checks the text line that WriteChordSegment produces for several label and
 * bass cases.
 */
#include "analysis/AnalysisDumps.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sstream>

namespace
{
// Returns an empty block when the file cannot be loaded, so a missing dump fails the comparison
// instead of throwing.
juce::MemoryBlock readAll(const juce::File& f)
{
    juce::MemoryBlock bytes;
    f.loadFileAsData(bytes);
    return bytes;
}

// Writes count floats: first, first + step, and so on, matching how the tests fill their matrices.
void appendFloats(juce::MemoryOutputStream& out, int count, float first, float step)
{
    for (int i = 0; i < count; ++i)
        out.writeFloat(first + step * static_cast<float>(i));
}

TEST(AnalysisDumps, FilesAreByteExact)
{
    // createTempFile only picks an unused name; the writers create the folder and its "sub" child
    // themselves.
    const auto folder = juce::File::createTempFile("dumps");
    const auto path = [&](const char* name) { return folder.getChildFile(name).getFullPathName().toStdString(); };

    // "vect", 1, "2", 0: eleven bytes, in a folder made on the way.
    WriteVector(path("sub/empty.vect"), nullptr, nullptr);
    const unsigned char emptyVector[] = { 'v', 'e', 'c', 't', 1, 0, '2', 0, 0, 0, 0 };
    EXPECT_EQ(readAll(folder.getChildFile("sub/empty.vect")), juce::MemoryBlock(emptyVector, sizeof(emptyVector)));

    ChromagramBand band;
    band.resize(3, 12);
    // Row-major values 0, 0.25, … 8.75, the same sequence that appendFloats(chroma, 36, 0.0f,
    // 0.25f) writes.
    for (int i = 0; i < 36; ++i)
        band.data[static_cast<size_t>(i)] = 0.25f * static_cast<float>(i);
    WriteChroma(path("beats.bchr"), band, { 0.0, 0.5, 1.0 });
    juce::MemoryOutputStream chroma;
    chroma.write("bchr", 4);
    chroma.writeShort(1);
    chroma.writeByte('3');
    chroma.writeInt(3);
    for (double t : { 0.0, 0.5, 1.0 })
        chroma.writeDouble(t);
    chroma.writeByte('2');
    chroma.writeInt(3);
    chroma.writeInt(12);
    chroma.writeInt(12);
    appendFloats(chroma, 36, 0.0f, 0.25f);
    // 4 tag + 2 version + 1 + 4 count + 24 for three doubles + 1 + 12 for three ints + 144 for 36
    // floats = 192.
    EXPECT_EQ(chroma.getDataSize(), 192u);
    EXPECT_EQ(readAll(folder.getChildFile("beats.bchr")), chroma.getMemoryBlock());

    FloatMatrix spectrum;
    spectrum.resize(2, 3);
    for (int i = 0; i < 6; ++i)
        spectrum.data[static_cast<size_t>(i)] = static_cast<float>(i);
    WritePitchSpectrum(path("song.spec"), spectrum, 5, 0.0928f, 32.703f, 4186.0f);
    juce::MemoryOutputStream pitch;
    pitch.write("pspc", 4);
    pitch.writeShort(1);
    // The three floats come first in the header and the 5 after them, not in the order
    // WriteChordSpectrum's arguments give.
    pitch.writeFloat(0.0928f);
    pitch.writeFloat(32.703f);
    pitch.writeFloat(4186.0f);
    pitch.writeInt(5);
    pitch.writeByte('2');
    pitch.writeInt(2);
    pitch.writeInt(3);
    // As in the chroma file, the column count appears twice after the row count.
    pitch.writeInt(3);
    appendFloats(pitch, 6, 0.0f, 1.0f);
    EXPECT_EQ(readAll(folder.getChildFile("song.spec")), pitch.getMemoryBlock());

    folder.deleteRecursively();
}

TEST(AnalysisDumps, AnUnwritableFileIsReportedAndNothingElseHappens)
{
    const auto blocker = juce::File::createTempFile("not-a-folder");
    // A regular file stands where the writer would need a folder, so creating "out.vect" beneath
    // it must fail.
    blocker.replaceWithText("a file where the folder should be");
    const auto path = blocker.getChildFile("out.vect").getFullPathName().toStdString();
    const float values[] = { 1.0f, 2.0f };
    testing::internal::CaptureStderr();
    WriteVector(path, values, values + 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: WriteVector failed to write file: " + path + "\n");
    // The blocker's text is unchanged, so the failed write did not replace or truncate it.
    EXPECT_EQ(blocker.loadFileAsString(), "a file where the folder should be");
    blocker.deleteFile();
}

TEST(AnalysisDumps, ChordSegmentLines)
{
    const std::vector<std::string> labels = { "N", "G", "C:min", "A:7" };
    struct Case
    {
        int label, bass;
        double start, end;
        const char* line;
    };
    // The cases fit a suffix naming the interval from the label's root up to the bass pitch class.
    // For A:7 (root 9) with bass 1, (1 - 9 + 12) % 12 = 4 semitones, written "/3". A bass on the
    // root, a bass of -1 and the "N" label give no suffix. Times are printed to six significant
    // digits, so 0.1234567 becomes 0.123457.
    const Case cases[] = {
        { 1, 11, 1.5, 3.0, "1.5 3 G/3\n" },         { 1, 7, 1.5, 3.0, "1.5 3 G\n" }, // bass on the root
        { 1, -1, 0.0, 2.25, "0 2.25 G\n" }, // no bass
        { 0, 4, 0.1234567, 1.0, "0.123457 1 N\n" }, { 2, 10, 2.0, 4.0, "2 4 C:min/b7\n" },
        { 3, 1, 2.0, 4.0, "2 4 A:7/3\n" },
    };
    for (const auto& c : cases)
    {
        std::ostringstream out;
        WriteChordSegment(out, c.label, labels, c.bass, c.start, c.end);
        EXPECT_EQ(out.str(), c.line);
    }
}
} // namespace
