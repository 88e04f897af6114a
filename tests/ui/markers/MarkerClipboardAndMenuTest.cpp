/*
 * Tests copying, pasting, grouped edits and context menus on a real marker track built by the
 * shared fixture. Each test fills the marker tree, makes the track, and then either runs clipboard
 * and menu calls directly or drives them through mouse events. It checks the markers that result,
 * the name of the undo step and what one undo restores. Menus go to the scripted prompts, which
 * keep each menu's callback without running it. A test can then answer the menu later, even after
 * the track has been destroyed. itemsOf flattens a built menu into id, text and enabled state so
 * the ids can be checked.
 */
#include "ui/markers/MarkerTrackFixture.h"

#include <map>

namespace
{
using MarkerClipboardTest = MarkerTrackTestBase;

TEST_F(MarkerClipboardTest, ARangeCopyClipsAndDropsSlivers)
{
    makeTrack(true, { { 0, 4, "a" }, { 4, 8, "b" }, { 8, 8.005f, "sliver" }, { 8.005f, 12, "c" }, { 12, 16, "d" } });
    // The range 2 to 10 s clips a to 2-4 and c to 8.005-10, and leaves out d, which starts at 12.
    // It also drops the 0.005 s sliver, so three children remain.
    track->copyMarkersInRange(false, 2.0f, 10.0f);
    const auto& clip = track->getClipboard();
    ASSERT_EQ(clip.getNumChildren(), 3);
    const std::vector<MarkerSpec> expected { { 2, 4, "a" }, { 4, 8, "b" }, { 8.005f, 10, "c" } };
    for (int i = 0; i < 3; ++i)
    {
        const auto child = clip.getChild(i);
        EXPECT_EQ(MarkerSpec(child[IDs::startTime], child[IDs::endTime], child[IDs::markerText].toString()),
                  expected[static_cast<size_t>(i)]);
        // Each copied child keeps the colour that markerTree gives every marker.
        EXPECT_EQ(child[IDs::markerColor].toString(), "ff336699");
    }
}

TEST_F(MarkerClipboardTest, PastingInsideALongChordCutsItAndKeepsItsRest)
{
    makeTrack(true, { { 0, 2, "C" }, { 2, 4, "F" }, { 4, 6, "G" }, { 6, 30, "Am" }, { 30, 40, "E" } });
    track->selectMarker(marker(0));
    track->selectMarker(marker(1));
    track->selectMarker(marker(2));
    track->copySelectedMarkers();
    track->deselectAll();
    // C, F and G span 6 s, so pasting them at 10 s cuts Am at 10 and fills 10-16. The rest of Am
    // resumes at 16 and still ends at 30.
    track->pasteMarkers("Paste marker(s)", false, false, false, 10.0f, -1.0f);
    EXPECT_EQ(contents(),
              (std::vector<MarkerSpec> { { 0, 2, "C" },
                                         { 2, 4, "F" },
                                         { 4, 6, "G" },
                                         { 6, 10, "Am" },
                                         { 10, 12, "C" },
                                         { 12, 14, "F" },
                                         { 14, 16, "G" },
                                         { 16, 30, "Am" },
                                         { 30, 40, "E" } }));
    EXPECT_EQ(undo.getUndoDescription(), "Paste marker(s)");
    // One undo removes the three pasted markers and joins Am back into a single 6-30 marker,
    // leaving the five markers there were before.
    undo.undo();
    EXPECT_EQ(track->getNumMarkers(), 5);
    EXPECT_FLOAT_EQ(marker(3)->getEndTime(), 30.0f);
}

TEST_F(MarkerClipboardTest, APasteNearAMarkerStartReplacesThatMarker)
{
    makeTrack(true, { { 0, 4, "A" }, { 4, 8, "B" }, { 8, 12, "C" }, { 20, 24, "X" } });
    track->selectMarker(marker(3));
    track->copySelectedMarkers();
    track->deselectAll();
    // X is 4 s long. Pasted at 4.05 s, just after B starts at 4, it replaces B rather than
    // splitting it. A is stretched to 4.05, X fills 4.05-8.05 and C is pushed to start at 8.05.
    track->pasteMarkers("Paste marker(s)", false, false, false, 4.05f, -1.0f);
    EXPECT_EQ(texts(), "AXCX");
    EXPECT_NEAR(marker(0)->getEndTime(), 4.05f, 1e-5);
    EXPECT_NEAR(marker(1)->getEndTime(), 8.05f, 1e-5);
    EXPECT_NEAR(marker(2)->getStartTime(), 8.05f, 1e-5);
}

TEST_F(MarkerClipboardTest, ABarAlignedPasteKeepsEachNotesPlaceInItsBar)
{
    // Bars of 2 s up to 10 s, then bars of 3 s.
    host.bars = TestTrackHost::barsAt({ 0, 2, 4, 6, 8, 10, 13, 16, 19 });
    makeTrack(false, { { 2.5f, 2.6f, "n1" }, { 3.0f, 3.1f, "n2" }, { 4.5f, 4.6f, "n3" } });
    // n1 and n2 sit a quarter and a half into the 2 s bar at 2, and n3 sits a quarter into the bar
    // at 4.
    track->copyMarkersInRange(true, 2.0f, 6.0f);
    track->pasteMarkers("Paste marker(s)", true, false, false, 10.0f, -1.0f);
    ASSERT_EQ(track->getNumMarkers(), 6);
    // The target bar at 10 is 3 s long, so n1 lands at 10 + 0.25 × 3 = 10.75 and n2 at 10 + 0.5 ×
    // 3 = 11.5.
    EXPECT_NEAR(marker(3)->getStartTime(), 10.75f, 1e-4);
    EXPECT_NEAR(marker(4)->getStartTime(), 11.5f, 1e-4);
    // n3 moves into the next target bar, at 13, which gives 13 + 0.25 × 3 = 13.75.
    EXPECT_NEAR(marker(5)->getStartTime(), 13.75f, 1e-4);
    // Only start times follow the bar length; each note keeps its 0.1 s duration.
    EXPECT_NEAR(marker(5)->getEndTime() - marker(5)->getStartTime(), 0.1f, 1e-4);
    // The three pasted markers are the ones left selected.
    for (int i = 3; i < 6; ++i)
        EXPECT_TRUE(marker(i)->selected);
}

TEST_F(MarkerClipboardTest, AnUnresolvableBarAlignedStartFollowsThePasteTime)
{
    host.bars = TestTrackHost::barsAt({ 0, 2, 4 });
    makeTrack(false, { { 2.5f, 2.6f, "n" } });
    track->copyMarkersInRange(true, 2.0f, 4.0f);
    // The target bar (bar 2 at 4 s) has no following bar line.
    track->pasteMarkers({}, true, false, false, 4.0f, -1.0f);
    ASSERT_EQ(track->getNumMarkers(), 2);
    // With no bar length to scale by, the 0.5 s offset from the copied bar's start is kept as is:
    // 4 + 0.5 = 4.5.
    EXPECT_NEAR(marker(1)->getStartTime(), 4.5f, 1e-4);
}

TEST_F(MarkerClipboardTest, PastingIntoASectionStopsAtItsEnd)
{
    makeTrack(false, { { 1, 1.2f, "n1" }, { 2, 2.2f, "n2" }, { 3, 3.2f, "n3" }, { 30, 30.2f, "last" } });
    track->copyMarkersInRange(true, 0.0f, 4.0f);
    // The copied notes keep their offsets from 0, so they would land at 21, 22 and 23 s. The one
    // at 23 falls past the section end of 22.5 and is not pasted.
    track->pasteMarkersToRange("Paste Notes to Section", 20.0f, 22.5f);
    EXPECT_EQ(texts(), "n1n2n3n1n2last");
    EXPECT_FLOAT_EQ(marker(3)->getStartTime(), 21.0f);
    EXPECT_FLOAT_EQ(marker(4)->getStartTime(), 22.0f);
    EXPECT_EQ(undo.getUndoDescription(), "Paste Notes to Section");
}

TEST_F(MarkerClipboardTest, GroupEditsAreOneNamedStepEach)
{
    auto labels = std::make_shared<MarkerLabelSet>(juce::ValueTree(IDs::SectionLabelSet));
    labels->addLabel("Verse*", "ff112233", false);
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" }, { 4, 6, "c" }, { 6, 8, "d" } });
    track->setLabelSet(labels);
    const auto original = contents();

    struct Case
    {
        const char* name;
        std::function<void()> edit;
    };
    // Id 200 picks label 0 from the label set. Id 2003 picks the distinct text first seen at
    // marker 3, following the 2000 + first index scheme checked further down.
    const Case cases[] = {
        { "Paste marker(s)",
          [this]
          {
              track->copySelectedMarkers();
              track->pasteMarkers("Paste marker(s)", false, false, false, 3.0f, -1.0f);
          } },
        { "Delete marker(s)", [this] { track->deleteSelectedMarkers(); } },
        { "Replace text", [this] { track->handleMenuResult(200); } },
        { "Replace text", [this] { track->handleMenuResult(2003); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case starts from the same two selected markers, because a case may change the
        // selection.
        track->deselectAll();
        track->selectMarker(marker(0));
        track->selectMarker(marker(1));
        c.edit();
        // Each case must change something and leave exactly one undo step named after it, which a
        // single undo reverts in full.
        EXPECT_NE(contents(), original);
        EXPECT_EQ(undo.getUndoDescription(), c.name);
        undo.undo();
        EXPECT_EQ(contents(), original);
    }
    track->selectMarker(marker(0));
    track->handleMenuResult(200);
    // The label "Verse*" is written without its star, together with the label's colour.
    EXPECT_EQ(marker(0)->getText(), "Verse");
    EXPECT_EQ(marker(0)->getColour(), juce::Colour(0xff112233));
}

// Every item of the menu and its sub-menus: id -> text, enabled.
std::map<int, std::pair<juce::String, bool>> itemsOf(const juce::PopupMenu& menu)
{
    std::map<int, std::pair<juce::String, bool>> items;
    // The true argument makes the iterator walk into sub-menus as well.
    juce::PopupMenu::MenuItemIterator it(menu, true);
    while (it.next())
    {
        const auto& item = it.getItem();
        // Items with id 0, such as separators and headers, are skipped. If an id appears twice,
        // the later item overwrites the earlier one in the map.
        if (item.itemID != 0)
            items[item.itemID] = { item.text, item.isEnabled };
    }
    return items;
}

TEST_F(MarkerClipboardTest, ExistingMarkerItemsAreDistinctTextsWithTheirFirstIndex)
{
    makeTrack(true, { { 0, 2, "C:maj" }, { 2, 4, "A:min" }, { 4, 6, "C:maj" }, { 6, 8, "N" } });
    track->setKind(MarkerTrack::Kind::Chord);
    const auto items = itemsOf(track->buildContextMenu());
    // Chord texts are shown without the colon, and "N" is shown as "NC".
    EXPECT_EQ(items.at(2000).first, "Cmaj");
    EXPECT_EQ(items.at(2001).first, "Amin");
    // Marker 2 repeats "C:maj", so it gets no item of its own; the text keeps id 2000, from its
    // first index 0.
    EXPECT_EQ(items.count(2002), 0u);
    EXPECT_EQ(items.at(2003).first, "NC");
    // Nothing copied yet, nothing selected.
    EXPECT_FALSE(items.at(6).second);
    EXPECT_FALSE(items.at(juce::StandardApplicationCommandIDs::del).second);
    EXPECT_EQ(items.count(10), 0u);
}

TEST_F(MarkerClipboardTest, LabelItemsStopAtOneHundredAndKeepTheirIndexes)
{
    auto labels = std::make_shared<MarkerLabelSet>(juce::ValueTree(IDs::SectionLabelSet));
    for (int i = 0; i < 120; ++i)
        labels->addLabel(i == 3 ? juce::String("*") : "L" + juce::String(i), "ffffffff", false);
    makeTrack(true, { { 0, 2, "a" } });
    track->setKind(MarkerTrack::Kind::Section);
    track->setLabelSet(labels);
    track->selectMarker(marker(0));
    const auto items = itemsOf(track->buildContextMenu());
    int addItems = 0;
    for (const auto& [id, item] : items)
        addItems += id >= 100 && id < 200 ? 1 : 0;
    // Only labels 0 to 99 get items, and label 3 gets none, which leaves 99 items in the 100
    // range.
    EXPECT_EQ(addItems, 99);
    EXPECT_EQ(items.count(103), 0u);
    EXPECT_EQ(items.at(104).first, "L4");
    EXPECT_EQ(items.at(199).first, "L99");
    // Label 100 would take id 300 in the 200 range, but the cap leaves it out there too.
    EXPECT_EQ(items.count(200 + 100), 0u);
    EXPECT_EQ(items.at(204).first, "L4");
}

TEST_F(MarkerClipboardTest, AMenuResultAfterTheTrackIsGoneDoesNothing)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    // A right click at x 50 falls at 0.5 s, inside marker a.
    track->mouseDown(mouse({ 50, 20 }, juce::ModifierKeys::rightButtonModifier, { 50, 20 }));
    ASSERT_EQ(prompts.menus.size(), 1u);
    track.reset();
    // The menu is answered only after the track has been destroyed, and the tree must still hold
    // both markers.
    prompts.menus.front().done(4);
    EXPECT_EQ(markers.getNumChildren(), 2);
}

TEST_F(MarkerClipboardTest, AMenuResultReachesTheTrackThatIsStillThere)
{
    makeTrack(true, { { 0, 2, "a" }, { 2, 4, "b" } });
    track->mouseDown(mouse({ 50, 20 }, juce::ModifierKeys::rightButtonModifier, { 50, 20 }));
    ASSERT_EQ(prompts.menus.size(), 1u);
    // The right click itself selects the marker under the pointer, so the delete answer removes a.
    EXPECT_TRUE(marker(0)->selected);
    prompts.menus.front().done(juce::StandardApplicationCommandIDs::del);
    // In a contiguous track, b widens back to 0 to fill the gap that a leaves.
    EXPECT_EQ(contents(), (std::vector<MarkerSpec> { { 0, 4, "b" } }));
}
} // namespace
