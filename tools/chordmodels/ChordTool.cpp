// Command-line helper for the chord models. It loads a recording the way the
// program does (decoded, then the mono 11025 Hz analysis buffer) and runs the
// program's own chord analysis on it, so the training features are exactly
// the features the recogniser sees.
//
//   cadenzo_chord_tool record OUT.bin
//       writes the 192-byte front-end record of the built-in models
//   cadenzo_chord_tool features IN.wav OUT_PREFIX [IN.wav OUT_PREFIX ...]
//       per band j the frame chroma as OUT_PREFIX.bandJ.mat (float32 matrix
//       file, one 12-value row per frame) and OUT_PREFIX.json (hop, tuning)
//   cadenzo_chord_tool chords IN.wav OUT.lab [--models IMAGE] [IN.wav OUT.lab ...]
//       the whole chord analysis; one "start<TAB>end<TAB>label" line per chord
//   cadenzo_chord_tool key IN.lab [IN.lab ...]
//       the key of each chord list: one "IN.lab<TAB>key name" line (empty name
//       when no chord has a root)
//   cadenzo_chord_tool meter BEATS.txt CHORDS.lab N[,N...]
//       the meter from the beat times (one per line) and the chord changes
//       (CHORDS.lab may be "-" for none), tried with the candidate numerators:
//       one JSON line {"numerator": N, "phase": P, "downbeats": [beat indices]}
//
// Exit status 0 on success, 1 when any file failed (with an "ERROR: " line).
#include "analysis/chords/BuiltInChordModels.h"
#include "analysis/chords/ChordEstimatorJob.h"
#include "analysis/chords/ChordRecognizer.h"
#include "analysis/chords/KeyEstimation.h"
#include "analysis/chords/MatrixFile.h"
#include "analysis/chords/MeterEstimation.h"
#include "document/MonoAnalysisBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
MonoAnalysisBuffer::Ptr loadAnalysisBuffer(const std::string& path)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(juce::File(path)));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > INT32_MAX)
        return nullptr;
    const auto length = static_cast<int>(reader->lengthInSamples);
    juce::AudioBuffer<float> buffer(static_cast<int>(reader->numChannels), length);
    if (!reader->read(&buffer, 0, length, 0, true, true))
        return nullptr;
    return MonoAnalysisBuffer::build(buffer, length, reader->sampleRate);
}

bool writeFeatures(const ChordRecognizer& recognizer, const std::string& prefix, float tuning, float deviation)
{
    for (size_t j = 0; j < recognizer.m_chroma.size(); ++j)
        writeMatrixFile(prefix + ".band" + std::to_string(j) + ".mat", *recognizer.m_chroma[j]);
    std::ofstream info(prefix + ".json");
    info.precision(17);
    info << "{\"hop\": " << (recognizer.m_chroma.empty() ? 0.0 : recognizer.m_chroma[0]->hop)
         << ", \"frames\": " << (recognizer.m_chroma.empty() ? 0 : recognizer.m_chroma[0]->rows)
         << ", \"bands\": " << recognizer.m_chroma.size() << ", \"tuning_hz\": " << tuning
         << ", \"deviation\": " << deviation << "}\n";
    return static_cast<bool>(info);
}

std::shared_ptr<ChordRecognitionModelData> readModels(const std::string& path)
{
    if (path.empty())
        return loadBuiltInChordModels();
    auto data = std::make_shared<ChordRecognitionModelData>();
    std::ifstream in(path, std::ios::binary);
    std::vector<GmmModelSetPtr> sets;
    if (!in)
        std::cout << "ERROR: cannot open " << path << std::endl;
    else if (LoadBinaryModels(in, *data, sets))
        data->modelSets = std::move(sets);
    return data;
}

// "start<TAB>end<TAB>label" lines; false when the file cannot be read or a line
// has no two times.
bool readChordLab(const std::string& path, std::vector<TimedChord>& chords)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty())
            continue;
        std::istringstream fields(line);
        TimedChord chord;
        if (!(fields >> chord.start >> chord.end))
            return false;
        fields >> chord.label;
        chords.push_back(chord);
    }
    return true;
}

int runKey(const std::vector<std::string>& files)
{
    int failures = 0;
    for (const auto& path : files)
    {
        std::vector<TimedChord> chords;
        if (!readChordLab(path, chords))
        {
            std::cout << "ERROR: cannot read chords from " << path << std::endl;
            ++failures;
            continue;
        }
        std::cout << path << '\t' << keyIndexToName(estimateKeyFromChordList(chords)) << '\n';
    }
    return failures == 0 ? 0 : 1;
}

int runMeter(const std::string& beatsPath, const std::string& chordsPath, const std::string& candidateList)
{
    std::vector<double> beats;
    std::ifstream beatsIn(beatsPath);
    for (double t = 0.0; beatsIn >> t;)
        beats.push_back(t);
    std::vector<TimedChord> chords;
    if (!beatsIn.eof() || (chordsPath != "-" && !readChordLab(chordsPath, chords)))
    {
        std::cout << "ERROR: cannot read " << beatsPath << " or " << chordsPath << std::endl;
        return 1;
    }
    std::vector<int> candidates;
    std::istringstream list(candidateList);
    for (std::string item; std::getline(list, item, ',');)
        candidates.push_back(std::atoi(item.c_str()));
    std::vector<double> changes;
    for (const auto& chord : chords)
        changes.push_back(chord.start);

    const auto estimate = estimateMeter(beats, candidates, changes);
    if (!estimate.has_value())
    {
        std::cout << "ERROR: no meter estimate" << std::endl;
        return 1;
    }
    std::cout << "{\"numerator\": " << estimate->numerator << ", \"phase\": " << estimate->phase
              << ", \"downbeats\": [";
    for (size_t i = 0; i < estimate->downbeats.size(); ++i)
        std::cout << (i > 0 ? ", " : "") << estimate->downbeats[i];
    std::cout << "]}\n";
    return 0;
}

int run(const std::vector<std::string>& args)
{
    if (args.size() >= 2 && args[0] == "key")
        return runKey({ args.begin() + 1, args.end() });
    if (args.size() == 4 && args[0] == "meter")
        return runMeter(args[1], args[2], args[3]);
    if (args.size() == 2 && args[0] == "record")
    {
        const auto record = builtInChordModelRecord();
        std::ofstream out(args[1], std::ios::binary);
        out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
        return out ? 0 : 1;
    }
    const bool features = !args.empty() && args[0] == "features";
    const bool chords = !args.empty() && args[0] == "chords";
    std::string modelPath;
    std::vector<std::string> files;
    for (size_t i = 1; i < args.size(); ++i)
    {
        if (args[i] == "--models" && i + 1 < args.size())
            modelPath = args[++i];
        else
            files.push_back(args[i]);
    }
    if ((!features && !chords) || files.empty() || files.size() % 2 != 0)
    {
        std::cerr << "usage: cadenzo_chord_tool record OUT.bin\n"
                     "       cadenzo_chord_tool features IN.wav OUT_PREFIX [...]\n"
                     "       cadenzo_chord_tool chords IN.wav OUT.lab [--models IMAGE] [...]\n"
                     "       cadenzo_chord_tool key IN.lab [...]\n"
                     "       cadenzo_chord_tool meter BEATS.txt CHORDS.lab|- N[,N...]\n";
        return 2;
    }

    int failures = 0;
    for (size_t i = 0; i < files.size(); i += 2)
    {
        const auto& in = files[i];
        const auto& out = files[i + 1];
        const auto audio = loadAnalysisBuffer(in);
        if (audio == nullptr)
        {
            std::cout << "ERROR: cannot read audio from " << in << std::endl;
            ++failures;
            continue;
        }
        float tuning = 0.0f;
        float deviation = 0.0f;
        const auto started = std::chrono::steady_clock::now();
        std::shared_ptr<ChordRecognitionModelData> models;
        ChordEstimatorJob::FeaturesReady dump;
        bool written = true;
        if (features)
        {
            models = std::make_shared<ChordRecognitionModelData>();
            models->record = builtInChordModelRecord();
            ChromaParams::fromRecord(models->record.data(), models->record.size(), models->parameters);
            dump = [&](const ChordRecognizer& recognizer)
            {
                written = writeFeatures(recognizer, out, tuning, deviation);
                return true;
            };
        }
        else
            models = readModels(modelPath);
        const auto outcome = ChordEstimatorJob::computeChords(*audio, nullptr, models, tuning, deviation, {}, dump);
        if (outcome.status != ChordEstimatorTask::finished || !written)
        {
            std::cout << "ERROR: the chord analysis of " << in << " failed" << std::endl;
            ++failures;
            continue;
        }
        if (chords)
        {
            std::ofstream lab(out);
            for (const auto& s : outcome.segments)
                lab << ChordEstimatorJob::formatTime(s.start) << '\t' << ChordEstimatorJob::formatTime(s.end) << '\t'
                    << s.label << '\n';
            if (!lab)
            {
                std::cout << "ERROR: cannot write " << out << std::endl;
                ++failures;
                continue;
            }
        }
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        std::cerr << in << ": " << took.count() << " s\n";
    }
    return failures == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI unused;
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
