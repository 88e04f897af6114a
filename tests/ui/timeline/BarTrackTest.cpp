/*
 * Tests the timeline's bar track and the beats file writer. Free helpers build bar lists.
 * BarGridTest loads the fixture song into a TimelineRig, takes its BarTrack and sets zooming to
 * the view's left edge. Its tests then set visible ranges, paint, and read what the track decided:
 * label step, beat ticks, tempo limits and menu-driven bar adds. BeatsFileTest writes bars into a
 * temporary folder and checks the text, the extension rule, and failure on paths that cannot take
 * a file.
 */
#include "TimelineRig.h"

#include "ui/timeline/BarLineDrawer.h"
#include "ui/timeline/BeatsFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One bar per time, numbered from 0, each with beat 1 and a sample position at 44.1 kHz.
std::shared_ptr<BeatTimings> barsAt(std::initializer_list<float> times)
{
    auto bars = std::make_shared<BeatTimings>();
    int i = 0;
    for (const float t : times)
        bars->push_back({ t, i++, 1, static_cast<int32_t>(t * 44100) });
    return bars;
}

// Makes count + 1 bar lines, i.e. count bars of the given length starting at 0.
std::shared_ptr<BeatTimings> evenBars(int count, float seconds)
{
    auto bars = std::make_shared<BeatTimings>();
    for (int i = 0; i <= count; ++i)
        bars->push_back({ i * seconds, i, 1, static_cast<int32_t>(i * seconds * 44100) });
    return bars;
}

TEST(BarTrackTest, RulersBeforeAndWithoutBars)
{
    const struct
    {
        double length;
        int width;
        double minutes, seconds;
    } cases[] = {
        { 10.0, 1000, std::pow(10.0, 0.01), 1.0 }, // 0.4 s per 10 px
        { 100.0, 1000, 10.0, 4.0 },
        { 1000.0, 1000, 100.0, 64.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        EXPECT_NEAR(BarTrack::minutesRulerStep(c.length, c.width), c.minutes, 1e-9);
        EXPECT_NEAR(BarTrack::secondsRulerStep(c.length, c.width), c.seconds, 1e-9);
    }
}

class BarGridTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(rig.loadFixtureSong());
        rig.makeArea(1100, 400);
        track = &rig.area->getBarTrack();
        viewArea().zoomRefPoint() = static_cast<int>(ZoomRefPoint::ViewLeft);
    }
    ViewAreaDataModel& viewArea() { return rig.models().m_viewAreaDataModel; }
    BeatsDataModel& beats() { return rig.models().m_beatsDataModel; }

    TimelineRig rig;
    BarTrack* track = nullptr;
};

TEST_F(BarGridTest, LabelsStayThirtyPixelsApartAndTicksNeedElevenAndAQuarterPixelsPerBeat)
{
    const int width = track->getWidth();
    // The 1100 px area leaves the bar track 998 px wide, the width every pixel figure below uses.
    ASSERT_EQ(width, 998);
    const struct
    {
        double visibleLength;
        int step;
        bool ticks;
    } cases[] = {
        { 150.0, 4, false }, // 13.3 px per bar
        { 80.0, 2, false }, // 24.95 px per bar
        { 60.0, 1, false }, // 33.3 px per bar, 8.3 px per beat
        { 20.0, 1, true }, // 99.8 px per bar, 24.95 px per beat
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.visibleLength);
        viewArea().SetVisibleRange(0.0, c.visibleLength, nullptr);
        TimelineRig::paint(*track);
        EXPECT_EQ(track->getLabelStep(), c.step);
        // The formula takes the fixture's bars as 2 s long with 4 beats each. For example, 80 s
        // over 998 px is 24.95 px a bar: labels on every second bar are 49.9 px apart, and beats
        // are 6.2 px apart, too close for ticks.
        const double barPixels = 2.0 * width / c.visibleLength;
        EXPECT_GE(barPixels * track->getLabelStep(), 30.0);
        EXPECT_EQ(track->drewBeatTicks(), barPixels / 4.0 >= 11.25);
    }

    // The edge of the tick rule: 11.25 px per beat is 45 px per bar.
    for (const double pixelsPerBar : { 44.9, 45.0 })
    {
        viewArea().SetVisibleRange(0.0, 2.0 * width / pixelsPerBar, nullptr);
        TimelineRig::paint(*track);
        // 44.9 px a bar is 11.225 px a beat, just under the rule, so no ticks are drawn.
        EXPECT_EQ(track->drewBeatTicks(), pixelsPerBar >= 45.0) << pixelsPerBar;
    }
}

TEST_F(BarGridTest, DrawerDrawsExactlyTheLabelledBars)
{
    // 80 s over 998 px: every second bar is labelled.
    viewArea().SetVisibleRange(0.0, 80.0, nullptr);
    TimelineRig::paint(*track);
    ASSERT_EQ(track->getLabelStep(), 2);
    juce::Component owner;
    owner.setSize(track->getWidth(), 20);
    // The drawer follows the bar track's label choice; with every second bar labelled, only those
    // bars get a line.
    BarLineDrawer drawer(owner, track, viewArea(), rig.models().m_transportModel, beats(), 1);
    juce::Image image(juce::Image::ARGB, owner.getWidth(), 20, true);
    {
        juce::Graphics g(image);
        drawer.drawBarLines(g);
    }
    const auto bars = beats().GetBeatTimings();
    for (const auto& bar : *bars)
    {
        if (bar.time >= 60.0f)
            continue;
        // x maps the bar's time over 80 s onto the owner's width, and a bar counts as labelled
        // when it lies an even number of bars after the first labelled one.
        const int x = static_cast<int>(bar.time * owner.getWidth() / 80.0);
        const int first = track->getFirstLabelledBar();
        const bool labelled = bar.bar >= first && (bar.bar - first) % 2 == 0;
        EXPECT_EQ(image.getPixelAt(x, 10).getAlpha() > 0, labelled) << "bar " << bar.bar;
    }
}

TEST_F(BarGridTest, DrawerTakesUpTheSnappingChosenWhileTheGridWasHidden)
{
    juce::Component owner;
    BarLineDrawer drawer(owner, track, viewArea(), rig.models().m_transportModel, beats(), 1);
    beats().SetGridShown(false);
    beats().SetSnapping(SnappingValue::Beat, nullptr);
    // Snapping chosen while the grid is hidden reads back as Bar from the drawer, and it takes
    // effect only once the grid is shown.
    EXPECT_EQ(drawer.getSnappingMode(), static_cast<int>(SnappingValue::Bar));
    beats().SetGridShown(true);
    EXPECT_EQ(drawer.getSnappingMode(), static_cast<int>(SnappingValue::Beat));
}

TEST_F(BarGridTest, HalveAndDoubleFollowTheAverageTempo)
{
    // Bar lengths in 4/4 around 40 BPM (6 s) and 150 BPM (1.6 s).
    for (const float seconds : { 6.2f, 5.9f, 1.61f, 1.6f, 1.59f })
    {
        SCOPED_TRACE(seconds);
        // Eight bars of equal length; the tempo is recomputed from them before the limits are
        // checked.
        beats().SetBeatTimings(evenBars(8, seconds), false, nullptr, false);
        beats().UpdateTempoFromGrid();
        const float bpm = beats().GetAverageBpm();
        // A 4/4 bar of 6 s is 40 BPM: 6.2 s gives 38.7 (no halving) and 5.9 s gives 40.7 (halving
        // allowed). A bar of 1.6 s is 150 BPM (no doubling); 1.61 s gives 149.1 (doubling allowed)
        // and 1.59 s gives 150.9 (no doubling).
        EXPECT_EQ(track->canHalveBpm(), bpm >= 40.0f) << bpm;
        EXPECT_EQ(track->canDoubleBpm(), bpm < 150.0f) << bpm;
    }
}

TEST_F(BarGridTest, AddABarIsRefusedWithinFivePixelsOfABarLine)
{
    juce::UndoManager undo;
    track->setUndoManager(&undo);
    viewArea().SetVisibleRange(0.0, 20.0, nullptr);
    // The bar line at 4 s lies at 199.6 px.
    const float barX = track->timeToX(4.0);
    const auto countBars = [this] { return static_cast<int>(beats().GetBeatTimings()->size()); };
    const int before = countBars();

    // The line rounds to x 200. A menu built at x 204, 4.4 px from the line, adds nothing; one
    // built at x 206 adds a bar, and a single undo removes it.
    auto menu = track->buildContextMenu({ juce::roundToInt(barX) + 4, 20 });
    track->handleMenuResult(BarTrack::addBarItem);
    EXPECT_EQ(countBars(), before);

    menu = track->buildContextMenu({ juce::roundToInt(barX) + 6, 20 });
    track->handleMenuResult(BarTrack::addBarItem);
    EXPECT_EQ(countBars(), before + 1);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(countBars(), before);
}

TEST(BeatsFileTest, ThreeBarLinesGiveEightBeatLines)
{
    AudioTestFolder folder;
    BeatsDataModel beats;
    // Bars at 10, 12 and 14 s are 2 s long, so beats fall every 0.5 s. The file lists each beat
    // after the first bar line up to the last, with its number within the bar.
    beats.SetBeatTimings(barsAt({ 10.0f, 12.0f, 14.0f }), false, nullptr, false);
    const auto file = folder.file("bars.beats");
    ASSERT_TRUE(BeatsFile::write(file, beats).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    EXPECT_EQ(bytes.toString(),
              "10.500\t2\n11.000\t3\n11.500\t4\n12.000\t1\n"
              "12.500\t2\n13.000\t3\n13.500\t4\n14.000\t1\n");
    // Counted per bar by awk: the beats of the bar that ends at each 1.
    juce::ChildProcess awk;
    // awk counts lines and prints each downbeat's time with the number of lines since the last
    // one, then the total: two bars of 4 beats, 8 lines in all.
    ASSERT_TRUE(awk.start(juce::StringArray {
        "awk", "-F", "\t", "{n++} $2==1 {printf \"%s:%d \", $1, n; n=0} END {print NR}", file.getFullPathName() }));
    EXPECT_EQ(awk.readAllProcessOutput().trim(), "12.000:4 14.000:4 8");

    // The .beats extension is added only when the name has no extension.
    EXPECT_EQ(BeatsFile::withDefaultExtension(folder.file("x")).getFileName(), "x.beats");
    EXPECT_EQ(BeatsFile::withDefaultExtension(folder.file("x.txt")).getFileName(), "x.txt");
}

TEST(BeatsFileTest, UnwritablePathFailsAndKeepsTheOldFile)
{
    AudioTestFolder folder;
    BeatsDataModel beats;
    beats.SetBeatTimings(barsAt({ 1.0f, 3.0f }), false, nullptr, false);
    // A name taken by a folder cannot be replaced: the folder and its content stay.
    const auto taken = folder.file("taken.beats");
    ASSERT_TRUE(taken.createDirectory());
    ASSERT_TRUE(taken.getChildFile("keep").replaceWithText("old"));
    // The write reports failure with its message and leaves the folder's content untouched.
    const auto result = BeatsFile::write(taken, beats);
    EXPECT_TRUE(result.failed());
    EXPECT_EQ(result.getErrorMessage(), "Couldn't write to the file");
    EXPECT_EQ(taken.getChildFile("keep").loadFileAsString(), "old");
    // A folder that is a plain file cannot hold the file, and nothing is left behind.
    const auto plain = folder.file("plain");
    ASSERT_TRUE(plain.replaceWithText("x"));
    EXPECT_TRUE(BeatsFile::write(plain.getChildFile("x.beats"), beats).failed());
    // Only the two entries the test made itself remain in the temporary folder.
    EXPECT_EQ(folder.folder().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}
} // namespace
