// Painting marker tracks: 300 chords, 40 sections and 200 note markers, all in
// a 1600 px view of a 240 s song. Run on one core:
//   taskset -c 2 build/bench/cadenzo_bench --benchmark_filter=MarkerTrack
// BM_MarkerTrackScrollFrame paints the three tracks once per scroll step (the
// visible length stays, so no label is measured); its "measured" counter is the
// number of label measurements during the scrolling, which must stay 0.
// BM_MarkerTrackZoomLayout lays the three tracks out again after a zoom.

#include "core/Identifiers.h"
#include "models/SnappingInterface.h"
#include "models/ViewAreaDataModel.h"
#include "ui/markers/GenericMarker.h"
#include "ui/markers/MarkerTrack.h"

#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// Counts the `updateLayout` calls that asked for label text to be measured. The scroll benchmark
// clears it after its first paint and reports what remains as "measured".
int labelMeasures = 0;

// Tallies each measuring layout into `labelMeasures`, then passes the call on unchanged. Because
// the factory below builds only these markers, every marker in all three tracks is counted.
class MeasuredMarker : public GenericMarker
{
public:
    using GenericMarker::GenericMarker;
    void updateLayout(juce::Rectangle<int> area, bool layout, bool measureText) override
    {
        labelMeasures += measureText ? 1 : 0;
        GenericMarker::updateLayout(area, layout, measureText);
    }
};

// Snapping that leaves times untouched: `SnapTime` and `SnapToBarIfClose` return the time they are
// given, the grid stays hidden, and each bar has one division.
class NoSnapping : public SnappingInterface
{
public:
    SnappingValue GetSnapping() const override { return SnappingValue::None; }
    SnappingValue ResolveSnapping(SnappingValue r) const override { return r; }
    float SnapTime(SnappingValue, double t, double) const override { return static_cast<float>(t); }
    void SetSnapping(SnappingValue, juce::UndoManager*) override { }
    int GetGridDivisionsPerBar(int, SnappingValue) const override { return 1; }
    float GetGridStepAt(SnappingValue, double) const override { return 1.0f; }
    double SnapToBarIfClose(double t, double) const override { return t; }
    bool IsGridShown() const override { return false; }
    void SetGridShown(bool) override { }
    float GetAverageBpm() const override { return 120.0f; }
};

struct Tracks
{
    // Declared first so it is constructed before, and destroyed after, every component below.
    // Members build in declaration order, and `tracks`, being last, is destroyed before the trees
    // and the view area it refers to.
    juce::ScopedJuceInitialiser_GUI gui;
    ViewAreaDataModel viewArea;
    NoSnapping snapping;
    juce::ValueTree chords { IDs::Markers }, sections { IDs::Markers }, notes { IDs::Markers };
    std::vector<std::unique_ptr<MarkerTrack>> tracks;

    // Spreads `count` markers evenly over `length`. For example, 300 gapless chords over 240 s
    // start at 0.8·i and end at 0.8·(i+1), while gapped notes sit 1.2 s apart and last 0.3 s each.
    // Labels repeat every twelve markers through the `i % 12` suffix.
    static void fill(juce::ValueTree& parent, int count, double length, bool gapless, const char* prefix)
    {
        for (int i = 0; i < count; ++i)
        {
            const double start = length * i / count;
            const double end = gapless ? length * (i + 1) / count : start + 0.3;
            juce::ValueTree marker(IDs::Marker);
            marker.setProperty(IDs::startTime, start, nullptr)
                .setProperty(IDs::endTime, end, nullptr)
                .setProperty(IDs::markerText, juce::String(prefix) + juce::String(i % 12), nullptr)
                .setProperty(IDs::markerColor, "ff4080c0", nullptr);
            parent.appendChild(marker, nullptr);
        }
    }

    Tracks()
    {
        const double song = 240.0;
        fill(chords, 300, song, true, "C:maj");
        fill(sections, 40, song, true, "Verse ");
        fill(notes, 200, song, false, "note ");
        // The total range and the visible range are both set to the whole song before any track is
        // built, so tracks start from a complete view.
        viewArea.totalRange() = juce::Range<double>(0.0, song);
        viewArea.SetVisibleRange(0.0, song, nullptr);
        // Every track gets `MeasuredMarker`s, so all label measurement feeds the one counter.
        const auto factory = [](const juce::ValueTree& tree, MarkerTrack* owner)
        { return std::make_unique<MeasuredMarker>(tree, owner); };
        tracks.push_back(
            std::make_unique<MarkerTrack>(chords, "Chords", viewArea, snapping, factory, 0x2310013, "Chord", true));
        tracks.push_back(std::make_unique<MarkerTrack>(sections, "Structure", viewArea, snapping, factory, 0x231000E,
                                                       "Section", true));
        tracks.push_back(
            std::make_unique<MarkerTrack>(notes, "Notes", viewArea, snapping, factory, 0x231001D, "Note", false));
        for (auto& track : tracks)
        {
            // Each track is initialised before it is sized to the 1600 px width that both
            // benchmarks assume.
            track->initialiseTrack();
            track->setSize(1600, 40);
        }
    }

    void paintAll(juce::Graphics& g)
    {
        for (auto& track : tracks)
            track->paint(g);
    }
};

void BM_MarkerTrackScrollFrame(benchmark::State& state)
{
    Tracks t;
    juce::Image image(juce::Image::ARGB, 1600, 40, true);
    juce::Graphics g(image);
    // This first paint at a 200 s view does the layout and label measuring. The counter is reset
    // afterwards so that only the scrolling frames are counted.
    t.viewArea.SetVisibleRange(0.0, 200.0, nullptr);
    t.paintAll(g);
    labelMeasures = 0;
    double start = 0.0;
    for (auto _ : state)
    {
        // Moves 0.25 s per frame and wraps once `start` reaches 39 s. The largest window, 39 to
        // 239 s, then stays inside the 240 s song, and the visible length is always 200 s.
        start = start >= 39.0 ? 0.0 : start + 0.25;
        t.viewArea.SetVisibleRange(start, start + 200.0, nullptr);
        t.paintAll(g);
    }
    state.counters["measured"] = labelMeasures;
}
BENCHMARK(BM_MarkerTrackScrollFrame)->Unit(benchmark::kMillisecond);

void BM_MarkerTrackZoomLayout(benchmark::State& state)
{
    Tracks t;
    bool wide = false;
    for (auto _ : state)
    {
        // Alternating between 240 s and 200 s changes the scale on every iteration, so each layout
        // pass works on a different zoom than the one before.
        wide = !wide;
        t.viewArea.SetVisibleRange(0.0, wide ? 240.0 : 200.0, nullptr);
        for (auto& track : t.tracks)
            track->updateMarkerBounds(true, true);
    }
}
BENCHMARK(BM_MarkerTrackZoomLayout)->Unit(benchmark::kMillisecond);
} // namespace
