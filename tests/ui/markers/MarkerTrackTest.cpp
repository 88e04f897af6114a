/*
 * Drives MarkerTrack through its fixture. Each test builds a track over the shared markers
 * ValueTree with makeTrack. It then acts on the track through tree edits, direct calls,
 * synthesised clicks and drags, key presses or painting, and checks the marker list, times, texts,
 * selection and undo history. The expectations take the fixture's default view as 100 px a second,
 * so x 300 lies at 3 s, and a gapless track's song as ending at 200 s. Subclasses swap the marker
 * factory or the track class through createTrack, to count paintings or to refuse drops. Tests
 * that need a fresh track per case first clear the tree and reset the track.
 */
#include "core/ProgressMonitorTask.h"
#include "ui/controls/ProgressMonitorSite.h"
#include "ui/markers/MarkerTrackFixture.h"

namespace
{
using MarkerTrackTest = MarkerTrackTestBase;

// ---- The marker list and the track

TEST_F(MarkerTrackTest, ListFollowsTheTreeAndAnUndoneRemovalComesBackSelectedAtItsIndex)
{
    // A child of another type sits in the tree ahead of the markers; the track makes no marker of
    // it, so texts() still reads "abc".
    markers.appendChild(juce::ValueTree("Foreign"), nullptr);
    makeTrack(false, { { 1, 2, "a" }, { 3, 4, "b" }, { 5, 6, "c" } });
    ASSERT_EQ(texts(), "abc");

    // A child added in the middle gets its object at the matching place.
    markers.addChild(markerTree(2.5f, 2.8f, "x"), markers.indexOf(marker(1)->getState()), nullptr);
    EXPECT_EQ(texts(), "axbc");
    markers.removeChild(markers.indexOf(marker(1)->getState()), nullptr);
    EXPECT_EQ(texts(), "abc");

    // The removal gets its own named transaction, so the single undo below restores just this
    // marker.
    undo.beginNewTransaction("remove");
    track->removeMarker(marker(1));
    EXPECT_EQ(texts(), "ac");
    undo.undo();
    ASSERT_EQ(texts(), "abc");
    // The restored marker comes back as the only selection and as the current marker, not merely
    // re-listed at index 1.
    EXPECT_TRUE(marker(1)->selected);
    EXPECT_FALSE(marker(0)->selected);
    EXPECT_EQ(track->getCurrentMarker(), marker(1));
}

TEST_F(MarkerTrackTest, EdgeZonesFollowTheWidthAndTheRightEdgePixelIsNoHit)
{
    makeTrack(false, { { 1, 2, "a" } });
    auto* m = marker(0);
    struct Case
    {
        float width;
        int x;
        MarkerHitPart part;
    };
    // Each row gives the marker width, the pointer x and the expected part, for a marker whose
    // left edge is at x 100. On 20 px the start zone reaches x 105 and the end zone begins at 115.
    // On 8 and 10 px the zones meet near the middle, at 104|105 and 105|106. Neither x 99 nor x =
    // 100 + width hits anything.
    const Case cases[] = {
        { 8, 100, MarkerHitPart::StartEdge },  { 8, 104, MarkerHitPart::StartEdge },
        { 8, 105, MarkerHitPart::EndEdge },    { 8, 108, MarkerHitPart::None },
        { 20, 105, MarkerHitPart::StartEdge }, { 20, 106, MarkerHitPart::Body },
        { 20, 114, MarkerHitPart::Body },      { 20, 115, MarkerHitPart::EndEdge },
        { 20, 120, MarkerHitPart::None },      { 2, 101, MarkerHitPart::StartEdge },
        { 10, 105, MarkerHitPart::StartEdge }, { 10, 106, MarkerHitPart::EndEdge },
        { 20, 99, MarkerHitPart::None },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " px, x " + juce::String(c.x));
        // Only the bounds matter to the hit test here; y 20 lies inside the 40 px height.
        m->bounds = { 100.0f, 0.0f, c.width, 40.0f };
        EXPECT_EQ(m->hitTestMarker({ c.x, 20 }).part, c.part);
    }
}

TEST_F(MarkerTrackTest, SetMarkerTimesSwapsAndRecordsNothingWhenUnchanged)
{
    makeTrack(false, { { 1, 2, "a" } });
    // Times given end first are stored in order, both on the marker and in its tree.
    track->setMarkerTimes(*marker(0), &undo, 4.0f, 3.0f);
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 3, 4, "a" } }));
    EXPECT_FLOAT_EQ(static_cast<float>(marker(0)->getState()[IDs::startTime]), 3.0f);

    // With a fresh history, setting the times the marker already has, in either order, leaves
    // nothing to undo.
    undo.clearUndoHistory();
    undo.beginNewTransaction();
    track->setMarkerTimes(*marker(0), &undo, 3.0f, 4.0f);
    track->setMarkerTimes(*marker(0), &undo, 4.0f, 3.0f);
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MarkerTrackTest, SnapToleranceIsFivePixelsAfterAScrollAndThreeAfterAResize)
{
    makeTrack(false);
    // At 100 px a second, a tolerance of 0.05 s is five pixels.
    viewArea.SetVisibleRange(30.0, 40.0, nullptr);
    EXPECT_NEAR(track->getSnapTolerance(), 0.05, 1e-9);
    // After a resize to 1000 px the 10 s range is still 100 px a second, and the tolerance drops
    // to three pixels, 0.03 s.
    track->setSize(1000, 50);
    EXPECT_NEAR(track->getSnapTolerance(), 0.03, 1e-9);
    // A track 0 px wide maps everything to 0.
    track->setSize(0, 50);
    EXPECT_EQ(track->xToTime(500), 0.0);
    EXPECT_EQ(track->timeToWidth(5.0), 0.0);
}

// A marker that counts its paintings.
class CountingMarker : public GenericMarker
{
public:
    using GenericMarker::GenericMarker;
    // Counts every painting, then paints as the base class does.
    void paintMarker(juce::Graphics& g, juce::Rectangle<int> size, int colour, double viewStartX) override
    {
        ++paints;
        GenericMarker::paintMarker(g, size, colour, viewStartX);
    }
    // Counts only the layouts that measure the label text.
    void updateLayout(juce::Rectangle<int> area, bool layout, bool measureText) override
    {
        measures += measureText ? 1 : 0;
        GenericMarker::updateLayout(area, layout, measureText);
    }
    // The tests read these through a cast of marker(index); the cast holds because
    // PaintingTrackTest's factory builds only CountingMarker objects.
    int paints = 0;
    int measures = 0;
};

class PaintingTrackTest : public MarkerTrackTestBase
{
protected:
    std::unique_ptr<MarkerTrack> createTrack(bool contiguous) override
    {
        return std::make_unique<MarkerTrack>(
            markers, "Notes", viewArea, snapping,
            [](const juce::ValueTree& tree, MarkerTrack* owner)
            { return std::make_unique<CountingMarker>(tree, owner); },
            0x231001D, "Note", contiguous);
    }
    int paintsOf(int index) const { return static_cast<CountingMarker*>(marker(index))->paints; }
    // Paints the whole track once into a fresh, transparent, 40 px high image and returns it for
    // pixel checks.
    juce::Image paintOnce()
    {
        juce::Image image(juce::Image::ARGB, track->getWidth(), 40, true);
        juce::Graphics g(image);
        track->paint(g);
        return image;
    }
};

TEST_F(PaintingTrackTest, MarkersPastTheViewEdgesAreNotPainted)
{
    // 128 px a second, so that every pixel is an exact time: 1 px = 1/128 s.
    const auto px = [](int x) { return static_cast<float>(x) / 128.0f; };
    // At 128 px a second over 1024 px, the view 0–8 s spans px 0–1024. A marker one pixel past
    // either edge is still painted; one two pixels past is not.
    makeTrack(false,
              { { px(400), px(511), "ends 1 px left of 512" },
                { px(450), px(510), "ends 2 px left" },
                { px(1025), px(1100), "starts 1 px right of 1024" },
                { px(1026), px(1100), "starts 2 px right" },
                { px(1100), px(1200), "after" } });
    track->setSize(1024, 40);
    viewArea.SetVisibleRange(0.0, 8.0, nullptr);
    layout();
    paintOnce();
    // The marker starting 1 px past the right edge is painted; the ones 2 px or more past it are
    // not.
    EXPECT_EQ(paintsOf(2), 1);
    EXPECT_EQ(paintsOf(3), 0);
    EXPECT_EQ(paintsOf(4), 0);

    // Scrolling to 4–12 s puts the left edge at px 512. Marker 0, ending 1 px left of it, is
    // painted a second time; marker 1, ending 2 px left, keeps its count of 1 from the first
    // painting.
    viewArea.SetVisibleRange(4.0, 12.0, nullptr);
    paintOnce();
    EXPECT_EQ(paintsOf(0), 2);
    EXPECT_EQ(paintsOf(1), 1);
}

TEST_F(PaintingTrackTest, ScrollingMeasuresNoLabelAndAZoomLaysOutAgain)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 30, "c" } });
    paintOnce();
    // The measure count after the first painting is the baseline that scrolling must not raise.
    const int measured = static_cast<CountingMarker*>(marker(2))->measures;
    // Nine scrolls of half a second each, all keeping the 10 s width.
    for (double start = 0.5; start < 5.0; start += 0.5)
    {
        viewArea.SetVisibleRange(start, start + 10.0, nullptr);
        paintOnce();
    }
    EXPECT_EQ(static_cast<CountingMarker*>(marker(2))->measures, measured);
    // Bounds count pixels from time 0, not from the view's left edge: after scrolling to 4.5 s the
    // marker still sits at 4 s × 100 px = 400.
    EXPECT_FLOAT_EQ(marker(2)->bounds.getX(), 400.0f);

    // Halving the visible range to 5 s doubles the scale to 200 px a second, so x is 4 × 200 = 800
    // and the width is (30 − 4) × 200 = 5200.
    viewArea.SetVisibleRange(0.0, 5.0, nullptr);
    paintOnce();
    EXPECT_FLOAT_EQ(marker(2)->bounds.getX(), 800.0f);
    EXPECT_FLOAT_EQ(marker(2)->bounds.getWidth(), 5200.0f);
}

TEST_F(PaintingTrackTest, OutlinesShowTheSelectionAndLabelsStayInView)
{
    makeTrack(false, { { 2, 4, "a" }, { 0, 9, "Verse" } });
    // Colours are set at the track's base colour ID and at offsets 2 and 3 from it; the pixel
    // checks tell which of them gets drawn.
    track->setColour(0x231001D, juce::Colour(0xff202020));
    track->setColour(0x231001D + 2, juce::Colour(0xff00ff00));
    track->setColour(0x231001D + 3, juce::Colour(0xffff0000));
    // Sorted by start: the long marker is first.
    marker(1)->outlineThickness = 4.0f;
    marker(0)->hitTestable = false;
    auto image = paintOnce();
    // Pixel (200, 20) lies on the left edge of "a" (2 s), inside its 4 px outline. It shows the
    // offset 2 colour while unselected and the offset 3 colour once selected.
    EXPECT_EQ(image.getPixelAt(200, 20), juce::Colour(0xff00ff00));
    track->selectMarker(marker(1));
    image = paintOnce();
    EXPECT_EQ(image.getPixelAt(200, 20), juce::Colour(0xffff0000));
    {
        // Kept beside the test's HOME for a look when the colours go wrong.
        juce::FileOutputStream png(
            juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("selected.png"));
        juce::PNGImageFormat().writeImageToStream(image, png);
    }

    // The long marker starts 5 s left of the view and its middle is out of view too:
    // its label is drawn at the view's left edge.
    track->deselectAll();
    marker(1)->hitTestable = false;
    marker(0)->hitTestable = true;
    viewArea.SetVisibleRange(5.0, 15.0, nullptr);
    image = paintOnce();
    // Scans columns left to right for the first pixel brighter than 0.9 in the label band, y 8–31.
    // The inner break only leaves the row loop; the outer condition then stops the column scan.
    int firstLabelColumn = -1;
    for (int x = 0; x < image.getWidth() && firstLabelColumn < 0; ++x)
        for (int y = 8; y < 32; ++y)
            if (image.getPixelAt(x, y).getBrightness() > 0.9f)
            {
                firstLabelColumn = x;
                break;
            }
    // The label starts within a few pixels of the view's left edge, rather than off screen at 0 s.
    EXPECT_GE(firstLabelColumn, 1);
    EXPECT_LE(firstLabelColumn, 12);
}

TEST_F(PaintingTrackTest, GapsAndOverlapsOfAGaplessTrackCloseAtTheNextPaint)
{
    // The track starts with a gap (2–3) and an overlap (3–5 against 4–8). The tree edits below
    // then widen the gap to 1–3 and the overlap to 3–7, without going through the track.
    makeTrack(true, { { 0, 2, "a" }, { 3, 5, "b" }, { 4, 8, "c" } });
    markers.getChild(0).setProperty(IDs::endTime, 1.0f, nullptr);
    markers.getChild(1).setProperty(IDs::endTime, 7.0f, nullptr);
    // Painting closes both by pulling each end onto the next marker's start: a's end moves from 1
    // to 3 and b's end from 7 to 4, while the starts stay.
    paintOnce();
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 3, "a" }, { 3, 4, "b" }, { 4, 8, "c" } }));
}

TEST_F(MarkerTrackTest, BackspaceDeletesTheSelectionAsOneStep)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 6, "c" }, { 6, 8, "d" } });
    // At 100 px a second, x 300 and x 500 fall in b (2–4 s) and c (4–6 s); Shift adds c to the
    // selection.
    click({ 300, 20 });
    click({ 500, 20 }, juce::ModifierKeys::shiftModifier);
    ASSERT_EQ(track->getSelectedMarkers().size(), 2u);
    // Both go in one step: a, the marker before them, grows over 2–6, and a single undo restores
    // all four.
    EXPECT_TRUE(track->keyPressed(juce::KeyPress(juce::KeyPress::backspaceKey)));
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 6, "a" }, { 6, 8, "d" } }));
    EXPECT_EQ(undo.getUndoDescription(), "Delete marker(s)");
    undo.undo();
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 6, "c" }, { 6, 8, "d" } }));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MarkerTrackTest, TheAnalysisGaugeDisablesTheTrack)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    // The site is named for chords. A task of another name leaves the track enabled, while the
    // chords task brings up a gauge and disables the track.
    track->setProgressSite("Chords", "Analyzing Chords:", nullptr);
    auto* site = track->getProgressSite();
    ASSERT_NE(site, nullptr);
    site->taskAdded(std::make_shared<ProgressMonitorTask>("Other job"));
    EXPECT_TRUE(track->isEnabled());
    const auto task = std::make_shared<ProgressMonitorTask>("Chords of the song");
    site->taskAdded(task);
    ASSERT_NE(site->getGauge(), nullptr);
    EXPECT_FALSE(track->isEnabled());
    // A click at 1 s while the track is disabled selects nothing.
    click({ 100, 20 });
    EXPECT_TRUE(track->getSelectedMarkers().empty());
    // Finishing the task removes the gauge, and no child component is left on the track.
    site->taskFinished(task);
    EXPECT_EQ(site->getGauge(), nullptr);
    EXPECT_EQ(track->getNumChildComponents(), 0);
}

// ---- Drags

TEST_F(MarkerTrackTest, ThreePixelsOfTravelRecordNothingAndFourStartADrag)
{
    makeTrack(false, { { 2, 3, "a" } });
    // A travel of 3 px (0.03 s) changes nothing and records no undo step, while 4 px moves the
    // start by 0.04 s, from 2 to 2.04.
    drag({ 250, 20 }, { { 253, 20 } });
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 2, 3, "a" } }));
    EXPECT_FALSE(undo.canUndo());

    drag({ 250, 20 }, { { 254, 20 } });
    EXPECT_NEAR(marker(0)->getStartTime(), 2.04f, 1e-5);
    EXPECT_EQ(undo.getUndoDescription(), "Move Marker");
}

TEST_F(MarkerTrackTest, AFreeDragSnapsUnlessShiftIsHeld)
{
    makeTrack(false, { { 2, 3, "a" } });
    snapping.setting = SnappingValue::Bar;
    // With Bar snapping, the 63 px drag (0.63 s) would put the start at 2.63 s; it snaps to 3 s
    // instead, and the end follows to keep the 1 s length.
    drag({ 250, 20 }, { { 313, 20 } });
    EXPECT_FLOAT_EQ(marker(0)->getStartTime(), 3.0f);
    EXPECT_FLOAT_EQ(marker(0)->getEndTime(), 4.0f);

    // Shift held once the drag runs (a Shift press would toggle the selection).
    layout();
    const auto left = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    track->mouseDown(mouse({ 350, 20 }, left, { 350, 20 }));
    // Only the drag and the release carry Shift, so the same 63 px move lands unsnapped, from 3 to
    // 3.63 s.
    track->mouseDrag(mouse({ 413, 20 }, left.withFlags(juce::ModifierKeys::shiftModifier), { 350, 20 }));
    track->mouseUp(mouse({ 413, 20 }, juce::ModifierKeys::shiftModifier, { 350, 20 }));
    EXPECT_NEAR(marker(0)->getStartTime(), 3.63f, 1e-4);

    // Each drag is one step that restores the times.
    undo.undo();
    EXPECT_FLOAT_EQ(marker(0)->getStartTime(), 3.0f);
    undo.undo();
    EXPECT_FLOAT_EQ(marker(0)->getStartTime(), 2.0f);
}

// A track that refuses markers past 5 s when asked to.
class RefusingTrack : public MarkerTrack
{
public:
    using MarkerTrack::MarkerTrack;
    // Refuses any time from 5 s on, but only while refuse is set, so a drag can pass 5 s before
    // the drop is judged.
    bool canAddMarkerAt(GenericMarker*, double t) override { return !refuse || t < 5.0; }
    bool refuse = false;
};

class RefusingTrackTest : public MarkerTrackTestBase
{
protected:
    std::unique_ptr<MarkerTrack> createTrack(bool contiguous) override
    {
        // Builds a RefusingTrack with the plain marker factory, so that the test can flip refuse
        // through a cast.
        return std::make_unique<RefusingTrack>(markers, "Time signatures", viewArea, snapping, plainFactory(),
                                               0x2310018, "Time Signature", contiguous);
    }
};

TEST_F(RefusingTrackTest, ARefusedDropIsUndone)
{
    makeTrack(false, { { 2, 3, "a" } });
    const auto buttons = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier);
    track->mouseDown(mouse({ 250, 20 }, buttons, { 250, 20 }));
    track->mouseDrag(mouse({ 650, 20 }, buttons, { 250, 20 }));
    // The marker already moves during the drag: 400 px is 4 s, taking the start from 2 to 6.
    EXPECT_FLOAT_EQ(marker(0)->getStartTime(), 6.0f);
    // Refusal is switched on between the drag and the release, so only the drop is refused: the
    // marker returns to 2–3 and the history stays empty.
    static_cast<RefusingTrack&>(*track).refuse = true;
    track->mouseUp(mouse({ 650, 20 }, {}, { 250, 20 }));
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 2, 3, "a" } }));
    EXPECT_FALSE(undo.canUndo());
}

TEST_F(MarkerTrackTest, TheBoundaryBetweenTwoMarkersStopsOneToleranceFromEitherOuterEnd)
{
    struct Case
    {
        float toX;
        float boundary;
    };
    // Each case drags the shared boundary far past one outer end, to x 1300 (13 s) or x −100 (−1
    // s). The boundary stops one 0.05 s tolerance short of the long marker's end (12 s) or of the
    // short marker's start (0 s).
    for (const auto& c : { Case { 1300, 11.95f }, Case { -100, 0.05f } })
    {
        SCOPED_TRACE(c.toX);
        markers.removeAllChildren(nullptr);
        track.reset();
        makeTrack(true, { { 0, 2, "short" }, { 2, 12, "long" } });
        ASSERT_NEAR(track->getSnapTolerance(), 0.05, 1e-9);
        // Pressing at x 201 takes hold of the boundary at 2 s, and the 29 px move to x 230 gets
        // the drag going before the long jump.
        drag({ 201, 20 }, { { 230, 20 }, { c.toX, 20 } });
        EXPECT_NEAR(marker(0)->getEndTime(), c.boundary, 1e-4);
        EXPECT_NEAR(marker(1)->getStartTime(), c.boundary, 1e-4);
        EXPECT_FLOAT_EQ(marker(1)->getEndTime(), 12.0f);
        // No reference line is left showing after the release.
        EXPECT_TRUE(host.referenceLineShown == false);
        undo.undo();
        EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 2, "short" }, { 2, 12, "long" } }));
    }
}

TEST_F(MarkerTrackTest, AnInsertDragMovesTheMarkerToItsPlaceInTheSequence)
{
    struct Case
    {
        float toX;
        const char* order;
    };
    // W 1-3, X 3-5, Y 5-7, Z 7-9; Y is pressed at 6 s (x 600).
    const Case cases[] = { { 850, "WXZY" }, { 250, "WYXZ" }, { 450, "WXYZ" }, { 150, "YWXZ" } };
    const std::vector<MarkerSpec> start { { 1, 3, "W" }, { 3, 5, "X" }, { 5, 7, "Y" }, { 7, 9, "Z" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.order);
        markers.removeAllChildren(nullptr);
        track.reset();
        makeTrack(true, start);
        // The drop point picks the slot by the half of a marker it lands in. x 150 (1.5 s, first
        // half of W) puts Y before W, and x 250 (2.5 s) puts it after W. x 850 (8.5 s, second half
        // of Z) puts Y after Z. x 450 (4.5 s, second half of X) puts it after X, where Y already
        // is.
        drag({ 600, 20 }, { { 610, 20 }, { c.toX, 20 } });
        EXPECT_EQ(texts(), c.order);
        for (int i = 0; i < 4; ++i)
        {
            // Markers trade places but not times: the slots keep their starts of 1, 3, 5 and 7 s,
            // and no marker is left in a drag draw state.
            EXPECT_FLOAT_EQ(marker(i)->getStartTime(), 1.0f + 2.0f * static_cast<float>(i));
            EXPECT_EQ(marker(i)->drawState, MarkerDrawState::Normal);
        }
        // Dropping Y after X leaves the order as it was, so that case records no step to undo.
        if (juce::String(c.order) != "WXYZ")
        {
            EXPECT_EQ(undo.getUndoDescription(), "Move Marker");
            undo.undo();
        }
        EXPECT_EQ(contents(), start);
    }
}

TEST_F(MarkerTrackTest, ACtrlAltDragOnABoundarySlidesTheRunAfterIt)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 6, "c" }, { 6, 8, "d" } });
    const auto keys = juce::ModifierKeys(juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    // Pressing at x 401 catches the b/c boundary at 4 s, and the move to x 500 carries it to 5 s.
    drag({ 401, 20 }, { { 420, 20 }, { 500, 20 } }, keys);
    // b stretches, c and d slide by 1 s, d keeps the song's end behind it.
    EXPECT_NEAR(marker(1)->getEndTime(), 5.0f, 1e-4);
    EXPECT_NEAR(marker(2)->getStartTime(), 5.0f, 1e-4);
    EXPECT_NEAR(marker(3)->getStartTime(), 7.0f, 1e-4);
    EXPECT_TRUE(track->getSelectedMarkers().empty());
    undo.undo();
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 6, "c" }, { 6, 8, "d" } }));
}

// ---- Adding and removing

TEST_F(MarkerTrackTest, AddingInsideAChordSplitsIt)
{
    struct Case
    {
        float at;
        std::vector<MarkerSpec> expected;
    };
    // At 12 s, inside G (10–14), G splits into 10–12 and 12–14, and the new part repeats its text.
    // At 10 s, G's own start, the new marker takes 10 s and the other G is left with the last 0.05
    // s, 13.95–14.
    const Case cases[] = {
        { 12.0f, { { 0, 10, "C" }, { 10, 12, "G" }, { 12, 14, "G" }, { 14, 20, "D" } } },
        { 10.0f, { { 0, 10, "C" }, { 10, 13.95f, "G" }, { 13.95f, 14, "G" }, { 14, 20, "D" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.at);
        markers.removeAllChildren(nullptr);
        track.reset();
        makeTrack(true, { { 0, 10, "C" }, { 10, 14, "G" }, { 14, 20, "D" } });
        auto* added = track->AddDefaultMarker(c.at, -1, -1, nullptr);
        ASSERT_NE(added, nullptr);
        EXPECT_FLOAT_EQ(added->getStartTime(), c.at);
        EXPECT_EQ(contents(), c.expected);
        // The undo step names the track, and the new marker is the only selection.
        EXPECT_EQ(undo.getUndoDescription(), "add Chords marker");
        EXPECT_EQ(track->getSelectedMarkers(), std::vector<GenericMarker*> { added });
    }
}

TEST_F(MarkerTrackTest, AnEmptyGaplessTrackGetsOneMarkerOverTheSong)
{
    makeTrack(true);
    // On an empty gapless track the new marker covers the whole song, 0–200 s, with the default
    // text "A".
    track->AddDefaultMarker(0.0f, -1, -1, nullptr);
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 200, "A" } }));
}

TEST_F(MarkerTrackTest, AddingBeforeTheFirstGaplessMarkerFillsOnlyTheSpaceInFront)
{
    makeTrack(true, { { 5, 10, "a" }, { 10, 20, "b" } });
    // Added at 2 s, before the first marker at 5 s, the new marker takes 0–5 s and leaves the
    // existing markers as they are.
    track->AddDefaultMarker(2.0f, -1, -1, nullptr);
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 5, "A" }, { 5, 10, "a" }, { 10, 20, "b" } }));
}

TEST_F(MarkerTrackTest, AFreeMarkerIsThirtyPixelsLongWhereverTheViewIs)
{
    makeTrack(false);
    // The scale stays at 100 px a second after scrolling to 100–110 s, so 30 px is 0.3 s.
    viewArea.SetVisibleRange(100.0, 110.0, nullptr);
    auto* added = track->AddDefaultMarker(105.0f, -1, -1, nullptr);
    ASSERT_NE(added, nullptr);
    EXPECT_NEAR(added->getEndTime() - added->getStartTime(), 0.3f, 1e-4);
}

TEST_F(MarkerTrackTest, RemovingAMarkerGrowsItsNeighbourOverTheHole)
{
    makeTrack(true, { { 1, 3, "a" }, { 3, 6, "b" }, { 6, 9, "c" } });
    // With no marker before a, its hole goes to the next one, and b grows back to 1 s. Removing c,
    // the last marker, then grows b forward to 9 s.
    track->removeMarker(marker(0));
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 1, 6, "b" }, { 6, 9, "c" } }));
    track->removeMarker(marker(1));
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 1, 9, "b" } }));
}

TEST_F(MarkerTrackTest, DeleteAllLeavesOneGaplessMarkerOverTheSongOrNone)
{
    for (bool gapless : { true, false })
    {
        SCOPED_TRACE(gapless);
        markers.removeAllChildren(nullptr);
        track.reset();
        makeTrack(gapless, { { 1, 3, "a" }, { 3, 6, "b" }, { 6, 9, "c" } });
        // On a gapless track this leaves one default marker over the song (0–200 s, "A"); on a
        // free track nothing remains.
        track->deleteAllMarkers();
        if (gapless)
            EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 200, "A" } }));
        else
            EXPECT_TRUE(contents().empty());
    }
}

TEST_F(MarkerTrackTest, TidyingSnapsAllWithoutASelectionAndKeepsSelectedStartsApart)
{
    makeTrack(false, { { 1.2f, 1.5f, "a" }, { 2.9f, 3.1f, "b" }, { 3.3f, 3.6f, "c" }, { 5.4f, 5.6f, "d" } });
    // Without a selection every start snaps to the nearest beat (1.2 → 1, 2.9 → 3, 3.3 → 3, 5.4 →
    // 5) and the ends stay put; b and c may both land on 3 s.
    track->tidyMarkersToSnap(SnappingValue::Beat, true);
    EXPECT_EQ(contents(),
              (std::vector<MarkerSpec> { { 1, 1.5f, "a" }, { 3, 3.1f, "b" }, { 3, 3.6f, "c" }, { 5, 5.6f, "d" } }));
    EXPECT_TRUE(track->getSelectedMarkers().empty());
    EXPECT_EQ(undo.getUndoDescription(), "Tidy up timings");
    undo.undo();

    // b and c snap to the same second: c starts one tolerance later; both stay selected.
    track->selectMarker(marker(1));
    track->selectMarker(marker(2));
    track->tidyMarkersToSnap(SnappingValue::Beat, true);
    EXPECT_FLOAT_EQ(marker(1)->getStartTime(), 3.0f);
    EXPECT_NEAR(marker(2)->getStartTime(), 3.05f, 1e-5);
    // When there is a selection, the unselected a keeps its 1.2 s start.
    EXPECT_FLOAT_EQ(marker(0)->getStartTime(), 1.2f);
    EXPECT_EQ(track->getSelectedMarkers().size(), 2u);
}

TEST_F(MarkerTrackTest, FindMarkerAtTimeTakesAStartWithinTheSameTimeTolerance)
{
    for (bool gapless : { true, false })
    {
        SCOPED_TRACE(gapless);
        markers.removeAllChildren(nullptr);
        track.reset();
        makeTrack(gapless, { { 0, 10, "a" }, { 10, 20, "b" } });
        // On both kinds of track, 9.999995 lies 5e-6 s from b's start and counts as b, while 9.99
        // does not.
        EXPECT_EQ(track->findMarkerAtTime(9.999995), marker(1));
        EXPECT_EQ(track->findMarkerAtTime(9.99), marker(0));
    }
}

TEST_F(MarkerTrackTest, SongFileNonsenseIsDrawnAndEditedSafely)
{
    // Values a song file might hold: NaN and infinite times, a colour that is no colour, an end
    // before its start, a start of 1e300 and an end given as text.
    juce::ValueTree odd(IDs::Marker);
    odd.setProperty(IDs::startTime, std::nan(""), nullptr)
        .setProperty(IDs::endTime, std::numeric_limits<double>::infinity(), nullptr)
        .setProperty(IDs::markerColor, "not a colour", nullptr);
    markers.appendChild(odd, nullptr);
    juce::ValueTree backwards(IDs::Marker);
    backwards.setProperty(IDs::startTime, 5.0, nullptr).setProperty(IDs::endTime, -3.0, nullptr);
    markers.appendChild(backwards, nullptr);
    juce::ValueTree huge(IDs::Marker);
    huge.setProperty(IDs::startTime, 1.0e300, nullptr).setProperty(IDs::endTime, "text", nullptr);
    markers.appendChild(huge, nullptr);
    makeTrack(true);
    juce::Image image(juce::Image::ARGB, 1000, 40, true);
    juce::Graphics g(image);
    track->paint(g);
    // After one painting every marker has finite times, and none starts before 0.
    for (auto* m : track->getMarkers())
    {
        EXPECT_TRUE(std::isfinite(m->getStartTime()));
        EXPECT_TRUE(std::isfinite(m->getEndTime()));
        EXPECT_GE(m->getStartTime(), 0.0f);
    }
    track->AddDefaultMarker(3.0f, -1, -1, nullptr);
    track->deleteAllMarkers();
    // Deleting all on this gapless track still ends with exactly one marker.
    EXPECT_EQ(track->getNumMarkers(), 1);
}
} // namespace
