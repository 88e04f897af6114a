/*
 * Builds bar-line lists and a bound pair of beats and time signature models for beat grid tests.
 * barsAt and evenBars make shared lists in which every entry is a bar line (beat 1) and bars are
 * numbered upward. timesOf and xmlOf reduce a list or a tree to values that compare easily.
 * expectTimes checks the times within a tolerance and also checks that bars are numbered from 0.
 * Song hangs both models' trees under one song tree with one undo manager.
 */
#pragma once

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <initializer_list>
#include <memory>
#include <vector>

namespace beatgrid
{

// Bar lines at the given times, numbered from firstBar.
inline std::shared_ptr<BeatTimings> barsAt(std::initializer_list<float> times, int firstBar = 0)
{
    // firstBar grows by one for each time, so barsAt({1, 3}, 4) gives bars 4 and 5.
    auto list = std::make_shared<BeatTimings>();
    for (const float t : times)
        list->push_back({ t, firstBar++, 1, 0 });
    return list;
}

// Bar lines every `step` seconds from `from` to `to` inclusive.
inline std::shared_ptr<BeatTimings> evenBars(float from, float to, float step)
{
    auto list = std::make_shared<BeatTimings>();
    int bar = 0;
    // The 1e-4 slack keeps the end line despite rounding in the summed steps, so evenBars(0, 18,
    // 2) yields ten lines, 0 through 18.
    for (float t = from; t <= to + 1e-4f; t += step)
        list->push_back({ t, bar++, 1, 0 });
    return list;
}

inline std::vector<float> timesOf(const BeatTimings& list)
{
    std::vector<float> times;
    for (const auto& e : list)
        times.push_back(e.time);
    return times;
}

inline juce::String xmlOf(const juce::ValueTree& tree)
{
    return tree.toXmlString();
}

inline void expectTimes(const BeatTimings& list, const std::vector<double>& expected, double tolerance = 1e-4)
{
    // ASSERT leaves this helper when the sizes differ, before the loop indexes past the shorter
    // list. The printed times show what the list actually held.
    ASSERT_EQ(list.size(), expected.size()) << ::testing::PrintToString(timesOf(list));
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(list[i].time, expected[i], tolerance) << "bar line " << i;
        EXPECT_EQ(list[i].bar, static_cast<int>(i)) << "bar line " << i;
        EXPECT_EQ(list[i].beat, 1) << "bar line " << i;
    }
}

// A song's "Beats" and "TimeSigs" trees with both models bound to them, the way
// song activation binds them, and the song's undo manager.
struct Song
{
    juce::UndoManager undoManager;
    juce::ValueTree songTree { IDs::SongData };
    juce::ValueTree beatsTree { IDs::Beats };
    juce::ValueTree timeSigsTree { IDs::TimeSigs };
    TimeSignatureDataModel timeSignatures;
    BeatsDataModel beats;

    explicit Song(double audioLength)
    {
        songTree.appendChild(beatsTree, nullptr);
        songTree.appendChild(timeSigsTree, nullptr);
        beats.SetTimeSignatureModel(&timeSignatures);
        timeSignatures.SetTree(timeSigsTree, &undoManager);
        beats.SetTree(beatsTree, &undoManager);
        beats.SetAudioLength(audioLength);
    }

    // Clears the beats model's link to the time signature model while both are still alive.
    ~Song() { beats.SetTimeSignatureModel(nullptr); }

    void addMarker(double startTime, int numerator, int denominator, int barNumber)
    {
        timeSigsTree.appendChild(
            TimeSignatureDataModel::CreateMarkerTree({ startTime, numerator, denominator, barNumber, false }), nullptr);
        timeSignatures.NotifyTimeSignaturesChanged();
    }

    const BeatTimings& bars() const { return *beats.GetBeatTimings(); }
};

} // namespace beatgrid
