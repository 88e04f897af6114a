// Command-line front end of the beat analysis, for training and scoring.
//
//   cadenzo_beat_tool features <audio file> <out.npy>
//       writes the beat network's input for the file, a float32 [frames, 81]
//       matrix, computed by the same code as the beat job.
#include "analysis/AnalysisFileReader.h"
#include "analysis/BeatNetworkInput.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{
bool writeNpy(const std::string& path, const FloatMatrix& m)
{
    std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(m.rows) + ", "
        + std::to_string(m.cols) + "), }";
    // magic (6) + version (2) + length (2) + header + '\n', padded to 64 bytes
    const size_t unpadded = 10 + header.size() + 1;
    header.append((64 - unpadded % 64) % 64, ' ');
    header += '\n';
    const std::string tmp = path + ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write("\x93NUMPY\x01\x00", 8);
        const auto len = static_cast<uint16_t>(header.size());
        const char lenBytes[2] = { static_cast<char>(len & 0xff), static_cast<char>(len >> 8) };
        out.write(lenBytes, 2);
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        out.write(reinterpret_cast<const char*>(m.data.data()),
                  static_cast<std::streamsize>(m.data.size() * sizeof(float)));
        if (!out.flush())
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

int usage()
{
    std::cerr << "usage: cadenzo_beat_tool features <audio file> <out.npy>\n";
    return 2;
}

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
    return usage();
}
