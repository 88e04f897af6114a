// Runs the multi-level section analysis on a rendered song of the generator
// and prints the default main level as JSON lines:
//   cadenzo_section_tool SONG.wav SONG.json
// prints {"starts": [...], "labels": [...], "end": duration}. The beats are
// the generator's own (labels "beats").
#include "analysis/AnalysisFileReader.h"
#include "analysis/sections/SectionLsdJob.h"
#include "analysis/sections/SongSections_LSD.h"
#include "models/SectionsDataModel.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <iostream>

// Reads a song's audio and its JSON labels, takes the beats, beats per bar and a tempo from the
// labels, and runs the LSD section analysis on the samples at a fixed 11025 Hz. The analysis
// result becomes a section hierarchy, and the default main level of that hierarchy is printed as
// one JSON line. A wrong argument count exits with 2; unreadable audio, unreadable labels or a
// failed analysis exit with 1.
int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: cadenzo_section_tool SONG.wav SONG.json" << std::endl;
        return 2;
    }
    juce::String error;
    const auto buffer = AnalysisFileReader::read(juce::File(argv[1]), error);
    if (buffer == nullptr)
    {
        std::cerr << "ERROR: " << error << std::endl;
        return 1;
    }
    std::ifstream in(argv[2]);
    const auto labels = nlohmann::json::parse(in, nullptr, false);
    if (labels.is_discarded())
    {
        std::cerr << "ERROR: unreadable labels" << std::endl;
        return 1;
    }
    std::vector<double> beats;
    for (const auto& t : labels["beats"])
        beats.push_back(t.get<double>());
    // Beats per bar come from the first bar entry only, or fall back to 4 when "bars" is empty.
    const int beatsPerBar = labels["bars"].empty() ? 4 : labels["bars"][0]["beats"].get<int>();
    // Average tempo in BPM over the labelled span: for example, 9 beats from 0 s to 4 s give 60 *
    // 8 / 4 = 120.
    const float tempo
        = beats.size() > 1 ? static_cast<float>(60.0 * (beats.size() - 1) / (beats.back() - beats.front())) : 120.0f;
    const std::vector<float> samples(buffer->begin(), buffer->end());
    SongSections_LSD analysis;
    // Only a return of 1 counts as success.
    if (analysis.process(samples, 11025, &beats, beatsPerBar, 2, 13, nullptr, tempo, {}, "", false) != 1)
    {
        std::cerr << "ERROR: the analysis failed" << std::endl;
        return 1;
    }
    SectionsDataModel sections;
    sections.ApplyHierarchy(SectionLsdJob::hierarchyFromAnalysis(analysis), nullptr);
    const auto level = sections.GetHierarchy().getChild(sections.GetDefaultMainLevel());
    nlohmann::json out;
    out["starts"] = nlohmann::json::array();
    // The level keeps its section starts as one comma-separated string and its labels as one
    // pipe-separated string.
    for (const auto& t : juce::StringArray::fromTokens(level["Times"].toString(), ",", ""))
        out["starts"].push_back(t.getDoubleValue());
    out["labels"] = nlohmann::json::array();
    for (const auto& l : juce::StringArray::fromTokens(level["Labels"].toString(), "|", ""))
        out["labels"].push_back(l.toStdString());
    // Duration in seconds at the same 11025 Hz: for example, 1,102,500 samples give 100 s.
    out["end"] = static_cast<double>(buffer->size()) / 11025.0;
    std::cout << out.dump() << std::endl;
    return 0;
}
