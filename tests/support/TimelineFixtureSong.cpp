/*
 * Builds the timeline fixture song on disk and in models the caller owns: writeAudio runs sox for
 * the audio file, and fillModels writes bars, sections and chords. Every time in fillModels comes
 * from numBars and barSeconds, so bar index i starts at i × barSeconds, and the sections and
 * chords sit on those bar lines.
 */
#include "TimelineFixtureSong.h"

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <cstdlib>

namespace
{
// One marker tree with a start, an end and text, the shape used for both section and chord
// entries.
juce::ValueTree marker(double start, double end, const juce::String& text)
{
    juce::ValueTree m(IDs::Marker);
    m.setProperty(IDs::startTime, start, nullptr)
        .setProperty(IDs::endTime, end, nullptr)
        .setProperty(IDs::markerText, text, nullptr);
    return m;
}
} // namespace

juce::File TimelineFixtureSong::writeAudio(const juce::File& folder, const juce::String& name)
{
    const auto out = folder.getChildFile(name);
    // A slow tremolo gives the waveform a visible shape over the song.
    const juce::String command = "sox -D -n -r 44100 -c 2 -b 16 '" + out.getFullPathName()
        + "' synth 60 sine 220 sine 330 tremolo 0.25 60 gain -3 >/dev/null 2>&1";
    // A non-zero sox exit or a missing output file both yield an empty juce::File.
    if (std::system(command.toRawUTF8()) != 0 || !out.existsAsFile())
        return {};
    return out;
}

void TimelineFixtureSong::fillModels(BeatsDataModel& beats, TimeSignatureDataModel& signatures,
                                     SectionsDataModel& sections, ChordsDataModel& chords)
{
    // The 4/4 signature is added only when the model has none, so existing signatures are kept.
    if (signatures.GetNumMarkers() == 0)
        signatures.GetTree().appendChild(TimeSignatureDataModel::CreateMarkerTree({ 0.0, 4, 4, 1, false }), nullptr);
    auto bars = std::make_shared<BeatTimings>();
    // The loop runs to numBars inclusive, giving 31 bar lines for 30 bars, the last at 30 × 2 = 60
    // s. Each entry is time, bar number, beat 1 and sample position at 44100 Hz; for example, bar
    // 3 at 6 s is sample 264600.
    for (int i = 0; i <= numBars; ++i)
        bars->push_back({ static_cast<float>(i * barSeconds), i, 1, static_cast<int32_t>(i * barSeconds * 44100) });
    beats.SetAudioLength(lengthSeconds);
    beats.SetBeatTimings(bars, false, nullptr, false);

    juce::ValueTree sectionTree(IDs::SectionTimings);
    const struct
    {
        int firstBar, lastBar;
        const char* name;
    } parts[] = { { 1, 8, "A" }, { 9, 16, "Chorus" }, { 17, 24, "B" }, { 25, 30, "Chorus" } };
    // Bar numbers are one-based, so part {9, 16} spans (9 − 1) × 2 = 16 s to 16 × 2 = 32 s.
    for (const auto& part : parts)
        sectionTree.appendChild(marker((part.firstBar - 1) * barSeconds, part.lastBar * barSeconds, part.name),
                                nullptr);
    sections.SetSectionTimings(sectionTree, nullptr);

    juce::ValueTree chordTree(IDs::Chords);
    const char* progression[] = { "C", "Am", "F", "G" };
    // The four chords repeat in turn, so bar index 5 (10 s to 12 s) gets progression[1], Am.
    for (int bar = 0; bar < numBars; ++bar)
        chordTree.appendChild(marker(bar * barSeconds, (bar + 1) * barSeconds, progression[bar % 4]), nullptr);
    chords.SetChords(chordTree, nullptr);
}
