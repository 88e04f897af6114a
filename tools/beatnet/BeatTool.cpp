// Command-line front end of the beat analysis, for training and scoring.
//
//   cadenzo_beat_tool features <audio file> <out.npy>
//       writes the beat network's input for the file, a float32 [frames, 81]
//       matrix, computed by the same code as the beat job.
//   cadenzo_beat_tool beats <audio file> [<model.onnx>]
//       prints the beat times the beat job finds, one per line, with the
//       built-in network or the given one; stage times go to standard error.
//   cadenzo_beat_tool downbeats <audio file> <out.npy> [<model.onnx>]
//       writes the network's "downbeats" output, float32 [frames - 4, 1].
#include "analysis/AnalysisFileReader.h"
#include "analysis/BarDetectorJob.h"
#include "analysis/BeatNetworkInput.h"

#include <chrono>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
// Writes a NumPy .npy version 1.0 file holding m as little-endian float32 in row-major order.
// Returns false when the temporary file cannot be written or renamed.
bool writeNpy(const std::string& path, const FloatMatrix& m)
{
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(m.rows) + ", "
        + std::to_string(m.cols) + "), }";
    // magic (6) + version (2) + length (2) + header + '\n', padded to 64 bytes
    const size_t unpadded = 10 + header.size() + 1;
    // Pads the preamble to a multiple of 64 bytes. A 62-character header gives 10 + 62 + 1 = 73,
    // and 55 spaces bring the total to 128.
    header.append((64 - unpadded % 64) % 64, ' ');
    header += '\n';
    // Writing to a .part file and renaming it means the output path only ever receives a complete
    // file. On failure the .part file is left behind.
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        // Eight bytes: the 6-byte magic plus version 1.0. The explicit count carries the embedded
        // zero byte.
        out.write("\x93NUMPY\x01\x00", 8);
        const auto len = static_cast<uint16_t>(header.size());
        // The header length is stored little-endian, low byte first.
        const char lenBytes[2] = { static_cast<char>(len & 0xff), static_cast<char>(len >> 8) };
        out.write(lenBytes, 2);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        // The floats are written in host byte order, while the header declares little-endian.
        out.write(reinterpret_cast<const char*>(m.data.data()),
                  static_cast<std::streamsize>(m.data.size() * sizeof(float)));
        if (!out.flush())
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int usage()
{
    std::cerr << "usage: cadenzo_beat_tool features <audio file> <out.npy>\n"
                 "       cadenzo_beat_tool beats <audio file> [<model.onnx>]\n"
                 "       cadenzo_beat_tool downbeats <audio file> <out.npy> [<model.onnx>]\n";
    // Exit status 2 marks bad arguments, as distinct from 1 for failures.
    return 2;
}

// The network in the given file (kept alive in `bytes`), or the built-in one.
std::shared_ptr<BeatModelCache> modelsFor(const char* path, juce::MemoryBlock& bytes)
{
    if (path == nullptr)
        return BeatModelCache::builtIn();
    // The path is resolved against the working directory. The cache is built over bytes' memory,
    // so the caller must keep bytes alive as long as the cache.
    if (!juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(path)).loadFileAsData(bytes))
    {
        std::cerr << "ERROR: cannot read " << path << "\n";
        return {};
    }
    return std::make_shared<BeatModelCache>(bytes.getData(), bytes.getSize());
}

// Returns null after printing the reader's error.
MonoAnalysisBuffer::Ptr readOrReport(const std::string& path)
{
    juce::String error;
    auto buffer
        = AnalysisFileReader::read(juce::File(juce::File::getCurrentWorkingDirectory().getChildFile(path)), error);
    if (buffer == nullptr)
        std::cerr << "ERROR: " << error << "\n";
    return buffer;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    // Each command needs an exact argument count; anything else falls through to usage().
    if (command == "features" && argc == 4)
    {
        const auto buffer = readOrReport(argv[2]);
        if (buffer == nullptr)
            return 1;
        try
        {
            if (!writeNpy(argv[3], BeatNetworkInput::compute(*buffer)))
            {
                std::cerr << "ERROR: cannot write " << argv[3] << "\n";
                return 1;
            }
        }
        catch (const std::exception& e)
        {
            std::cerr << "ERROR: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "beats" && (argc == 3 || argc == 4))
    {
        using Clock = std::chrono::steady_clock;
        // t0 to t1 covers reading the model and decoding the audio; t1 to t2 covers finding the
        // beats.
        const auto t0 = Clock::now();
        juce::MemoryBlock modelBytes;
        const auto models = modelsFor(argc == 4 ? argv[3] : nullptr, modelBytes);
        if (models == nullptr)
            return 1;
        const auto buffer = readOrReport(argv[2]);
        if (buffer == nullptr)
            return 1;
        const auto t1 = Clock::now();
        try
        {
            const auto beats = BarDetectorJob::findBeats(*models, *buffer);
            const auto t2 = Clock::now();
            // A null result exits with 1 without printing an error message.
            if (beats == nullptr)
                return 1;
            // Seventeen significant digits print each double so that it reads back to the same
            // value.
            std::cout.precision(17);
            for (double t : *beats)
                std::cout << t << "\n";
            const auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
            std::cerr << "decode+buffer " << ms(t0, t1) << " ms, beats " << ms(t1, t2) << " ms\n";
        }
        catch (const std::exception& e)
        {
            std::cerr << "ERROR: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    if (command == "downbeats" && (argc == 4 || argc == 5))
    {
        juce::MemoryBlock modelBytes;
        const auto models = modelsFor(argc == 5 ? argv[4] : nullptr, modelBytes);
        // The audio is read only when the network loaded, so either failure ends up as a null
        // buffer and exit 1.
        const auto buffer = models != nullptr ? readOrReport(argv[2]) : nullptr;
        if (buffer == nullptr)
            return 1;
        try
        {
            // The network is loaded before it is run.
            models->ensureLoaded();
            auto input = BeatNetworkInput::compute(*buffer);
            FloatMatrix out;
            // Takes the first of the requested outputs, here the only one. Each value becomes one
            // row of a single-column matrix.
            auto values = std::move(models->runNetwork(input, { "downbeats" }).front());
            out.rows = static_cast<int32_t>(values.size());
            out.cols = 1;
            out.data = std::move(values);
            if (!writeNpy(argv[3], out))
            {
                std::cerr << "ERROR: cannot write " << argv[3] << "\n";
                return 1;
            }
        }
        catch (const std::exception& e)
        {
            std::cerr << "ERROR: " << e.what() << "\n";
            return 1;
        }
        return 0;
    }
    return usage();
}
