/*
 * Serializes analysis results into the dump formats. Each binary writer fills a Bytes buffer in
 * memory, field by field in file order, and hands it to writeFile, which puts the whole block on
 * disk in one replace. WriteChordSegment instead appends one text line to a stream the caller
 * owns.
 */
#include "analysis/AnalysisDumps.h"

#include "core/SafeFileReplace.h"
#include "models/theory/ChordSymbols.h"
#include "models/theory/NoteNames.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <iostream>

namespace
{
// Little-endian fields into one byte block.
class Bytes
{
public:
    // Exactly four bytes are written, with no terminator, so the tag must have at least four
    // characters.
    void tag(const char* fourLetters) { m_out.write(fourLetters, 4); }
    void byte(char value) { m_out.writeByte(value); }
    void int16(int16_t value) { m_out.writeShort(value); }
    void int32(int32_t value) { m_out.writeInt(value); }
    void float32(float value) { m_out.writeFloat(value); }
    void float64(double value) { m_out.writeDouble(value); }

    void header(const char* fourLetters)
    {
        tag(fourLetters);
        int16(1);
    }
    void matrix(const FloatMatrix& m)
    {
        // The column count is written twice. The values follow in the order m.data stores them,
        // and rows and cols are written as given.
        byte('2');
        int32(m.rows);
        int32(m.cols);
        int32(m.cols);
        for (float v : m.data)
            float32(v);
    }

    const juce::MemoryOutputStream& stream() const { return m_out; }

private:
    juce::MemoryOutputStream m_out; // juce's stream writes little-endian
};

void writeFile(const std::string& path, const char* errorLead, const Bytes& bytes)
{
    // A relative path resolves against the current working directory.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(path));
    file.getParentDirectory().createDirectory();
    const auto result = replaceFileSafely(
        file, [&bytes](juce::OutputStream& out) { out.write(bytes.stream().getData(), bytes.stream().getDataSize()); });
    // A failure is only reported; the writers return nothing to their callers.
    if (result != SafeFileReplace::written)
        std::cerr << errorLead << path << std::endl;
}
} // namespace

void WriteVector(const std::string& path, const float* first, const float* last)
{
    Bytes bytes;
    bytes.header("vect");
    bytes.byte('2');
    // The count is the pointer distance, so first and last must point into one array with first <=
    // last. For example, 3 floats give a count of 3 followed by 12 bytes of data.
    bytes.int32(static_cast<int32_t>(last - first));
    for (const float* v = first; v != last; ++v)
        bytes.float32(*v);
    writeFile(path, "ERROR: WriteVector failed to write file: ", bytes);
}

void WritePitchSpectrum(const std::string& path, const FloatMatrix& matrix, int32_t n, float a, float b, float c)
{
    Bytes bytes;
    bytes.header("pspc");
    // Written as a, b, c and then n, unlike the parameter order.
    bytes.float32(a);
    bytes.float32(b);
    bytes.float32(c);
    bytes.int32(n);
    bytes.matrix(matrix);
    writeFile(path, "ERROR: WritePitchSpectrum failed to write file: ", bytes);
}

void WriteChroma(const std::string& path, const ChromagramBand& band, const std::vector<double>& times)
{
    Bytes bytes;
    bytes.header("bchr");
    bytes.byte('3');
    bytes.int32(static_cast<int32_t>(times.size()));
    for (double t : times)
        bytes.float64(t);
    bytes.matrix(band);
    writeFile(path, "ERROR: WriteChroma failed to write file: ", bytes);
}

void WriteFrameChroma(const std::string& path, const ChromagramBand& band, float framePeriod)
{
    Bytes bytes;
    bytes.header("pspc");
    // Only one float, the frame period, comes before the matrix; there is no n.
    bytes.float32(framePeriod);
    bytes.matrix(band);
    writeFile(path, "ERROR: WriteChroma failed to write file: ", bytes);
}

void WriteChordSegment(std::ostream& stream, int labelIndex, const std::vector<std::string>& labels, int bassClass,
                       double start, double end)
{
    static const char* const intervals[12] = { "1", "b2", "2", "b3", "3", "4", "b5", "5", "b6", "6", "b7", "7" };
    // An index outside labels gives an empty label, and the line is still written.
    const std::string label = labelIndex >= 0 && static_cast<size_t>(labelIndex) < labels.size()
        ? labels[static_cast<size_t>(labelIndex)]
        : "";
    stream << start << " " << end << " " << label;
    // -1 means no bass. Other negative values pass this test but get no suffix below.
    if (bassClass != -1)
    {
        std::string root, quality, suffix, bass;
        splitChordLabel(label, root, quality, suffix, bass, nullptr);
        // A root of "N" gets no bass suffix.
        if (root != "N")
        {
            // For example, root class 9 with bass class 4 gives (4 - 9 + 12) % 12 = 7, printed as
            // "/5". A bass equal to the root, or a root name that gives -1, prints nothing.
            const int r = pitchClassFromNoteName(root.c_str());
            if (r != -1 && bassClass >= 0 && bassClass != r)
                stream << "/" << intervals[(bassClass - r + 12) % 12];
        }
    }
    stream << "\n";
}
