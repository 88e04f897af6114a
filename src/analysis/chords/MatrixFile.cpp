#include "analysis/chords/MatrixFile.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
void writeFile(const std::string& path, char tag, int32_t rows, int32_t cols, const void* values, size_t elementSize)
{
    // A file that cannot be opened is skipped without any report.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return;
    const int16_t version = 1;
    // Header offsets: magic at 0, version at 4, tag at 6, rows at 7, columns at 11, stride at 15,
    // elements from 19 (headerSize); the integers go out in the machine's own byte order.
    out.write("blok", 4);
    out.write(reinterpret_cast<const char*>(&version), sizeof(version));
    out.write(&tag, 1);
    out.write(reinterpret_cast<const char*>(&rows), sizeof(rows));
    out.write(reinterpret_cast<const char*>(&cols), sizeof(cols));
    // Written a second time as the row stride, which the reader requires to equal the column
    // count.
    out.write(reinterpret_cast<const char*>(&cols), sizeof(cols));
    const auto bytes
        = static_cast<std::streamsize>(static_cast<size_t>(rows) * static_cast<size_t>(cols) * elementSize);
    // An empty matrix writes only the header.
    if (bytes > 0)
        out.write(static_cast<const char*>(values), bytes);
}

template <typename T> T readAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    // memcpy allows a field at any offset, aligned or not; the caller keeps offset + sizeof(T)
    // within bytes.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
} // namespace

void writeMatrixFile(const std::string& path, const Block2d<float>& matrix)
{
    writeFile(path, MatrixFile::floatTag, matrix.rows, matrix.cols, matrix.data.data(), sizeof(float));
}

void writeMatrixFile(const std::string& path, const Block2d<int32_t>& matrix)
{
    // Integer matrices share tag '2' because their elements are 4 bytes as well, so a reader
    // cannot tell them apart from floats.
    writeFile(path, MatrixFile::floatTag, matrix.rows, matrix.cols, matrix.data.data(), sizeof(int32_t));
}

void writeMatrixFile(const std::string& path,
                     const Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>& matrix)
{
    writeFile(path, MatrixFile::floatTag, static_cast<int32_t>(matrix.rows()), static_cast<int32_t>(matrix.cols()),
              matrix.data(), sizeof(float));
}

void writeScoreMatrixFile(const std::string& path, int32_t rows, int32_t cols, const double* values)
{
    writeFile(path, MatrixFile::doubleTag, rows, cols, values, sizeof(double));
}

bool MatrixFile::read(const std::string& path, MatrixFile& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        error = "cannot open " + path;
        return false;
    }
    // Read at most the largest legal file plus one byte, so a huge file is
    // refused without loading it whole.
    const size_t limit = headerSize + static_cast<size_t>(maxElements) * sizeof(double) + 1;
    std::vector<uint8_t> bytes;
    std::vector<char> chunk(1 << 16);
    // 64 KiB chunks are appended until end of file or until the limit is passed; the last chunk
    // may overshoot the limit, and the exact size check below then rejects the file.
    while (in && bytes.size() < limit)
    {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + in.gcount());
    }
    if (bytes.size() < headerSize || std::memcmp(bytes.data(), "blok", 4) != 0)
    {
        error = path + " is not a matrix file";
        return false;
    }
    if (readAt<int16_t>(bytes, 4) != 1)
    {
        error = path + " has an unknown matrix file version";
        return false;
    }
    const char tag = static_cast<char>(bytes[6]);
    if (tag != floatTag && tag != doubleTag)
    {
        error = path + " holds elements of an unknown type";
        return false;
    }
    const auto rows = readAt<int32_t>(bytes, 7);
    const auto cols = readAt<int32_t>(bytes, 11);
    const auto stride = readAt<int32_t>(bytes, 15);
    // The 64-bit product stops rows * cols from overflowing before it is compared with
    // maxElements.
    if (rows < 0 || cols < 0 || stride != cols || static_cast<int64_t>(rows) * cols > maxElements)
    {
        error = path + " has an unusable matrix shape " + std::to_string(rows) + " x " + std::to_string(cols);
        return false;
    }
    const size_t elementSize = tag == doubleTag ? sizeof(double) : sizeof(float);
    const size_t size = static_cast<size_t>(rows) * static_cast<size_t>(cols) * elementSize;
    // Trailing extra bytes are rejected just like missing ones.
    if (bytes.size() != headerSize + size)
    {
        error = path + " does not hold exactly its " + std::to_string(rows) + " x " + std::to_string(cols) + " values";
        return false;
    }
    // out is changed only after every check has passed.
    out.tag = tag;
    out.rows = rows;
    out.cols = cols;
    out.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(headerSize), bytes.end());
    return true;
}

std::vector<double> MatrixFile::toDoubles() const
{
    std::vector<double> values;
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    values.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        // Offsets step by the stored element size, so tag '2' data is always read as float, even
        // when it was written from an int32 matrix.
        if (tag == doubleTag)
            values.push_back(readAt<double>(data, i * sizeof(double)));
        else
            values.push_back(readAt<float>(data, i * sizeof(float)));
    }
    return values;
}
