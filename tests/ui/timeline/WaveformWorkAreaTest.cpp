/*
 * Checks how WaveformWorkArea lays out its bar track, marker tracks, header column, waveform view
 * and scrollbar, and how it reacts to settings, commands and new audio. Each test builds a
 * TimelineRig, whose settings, layout tree and data models back the area made by makeArea. Tests
 * that change a setting call resized() before reading bounds. The second half checks the track
 * headers: button placement, context-menu contents, tick marks, colour-refresh order, and the
 * command that "Hide track" sends.
 */
#include "TimelineRig.h"

#include "analysis/ExtraMarkerTrack.h"
#include "ui/main/CommandIDs.h"
#include "ui/markers/MarkerTrack.h"
#include "ui/markers/NotesMarkerTrack.h"

#include <gtest/gtest.h>

namespace
{
using Area = WaveformWorkArea;

// A minimal extra track that wraps an empty component. Tests can check its parent and bounds
// without anything being drawn.
struct PlainReferenceTrack : ExtraMarkerTrack
{
    juce::Component* getComponent() override { return &component; }
    juce::String getName() const override { return "Reference"; }
    juce::Component component;
};

TEST(WaveformWorkAreaTest, FreshStateShowsSectionsAndChordsAndStacksScaledHeights)
{
    TimelineRig rig;
    auto& area = rig.makeArea(800, 500);
    for (int index = 0; index < Area::numMarkerTracks; ++index)
    {
        SCOPED_TRACE(index);
        // A fresh area shows only the section and chord rows, and each header follows its row's
        // visibility.
        const bool expected = index == Area::sectionTrack || index == Area::chordTrack;
        EXPECT_EQ(area.isTrackVisible(index), expected);
        EXPECT_EQ(area.getMarkerTrackHeader(index)->isVisible(), expected);
    }
    EXPECT_TRUE(area.getWaveformView().isVisible());

    area.setTrackVisible(Area::noteTrack, true);
    // Expected row heights per scale factor. At 1.5 the bar height 35 becomes 53 (52.5 rounded
    // up), and sections and chords scale exactly. The notes row only grows from 24 to 32, so not
    // every row scales linearly.
    const struct
    {
        double scale;
        int bar, sections, chords, notes;
    } cases[] = { { 1.0, 35, 30, 40, 24 }, { 1.5, 53, 45, 60, 32 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        rig.settings.setProperty(IDs::MarkerTracksScaleFactor, c.scale, nullptr);
        area.resized();
        // The 800 x 500 area keeps a 1 px border. The header column is 100 px wide starting at x =
        // 1, so the tracks start at x = 101 and are 800 - 101 - 1 = 698 wide.
        EXPECT_EQ(area.getBarTrack().getBounds(), juce::Rectangle<int>(101, 1, 698, c.bar));
        EXPECT_EQ(area.getMarkerTrack(Area::sectionTrack)->getBounds(),
                  juce::Rectangle<int>(101, 1 + c.bar, 698, c.sections));
        EXPECT_EQ(area.getMarkerTrack(Area::chordTrack)->getHeight(), c.chords);
        EXPECT_EQ(area.getMarkerTrack(Area::noteTrack)->getHeight(), c.notes);
        const int viewTop = 1 + c.bar + c.sections + c.chords + c.notes;
        // The view fills down to the inner bottom edge 499, less a 14 px scrollbar strip. At scale
        // 1.0, viewTop is 1 + 35 + 30 + 40 + 24 = 130, so the height is 499 - 130 - 14 = 355.
        EXPECT_EQ(area.getWaveformView().getBounds(), juce::Rectangle<int>(101, viewTop, 698, 498 - viewTop + 1 - 14));
        // The audio header reaches past the view into the scrollbar strip: 369 px high at scale
        // 1.0.
        EXPECT_EQ(area.getAudioTrackHeader().getBounds(), juce::Rectangle<int>(1, viewTop, 100, 499 - viewTop));
        // The scrollbar sits 2 px inside its strip on every side: x 103, y 487, 694 wide and 10
        // high.
        EXPECT_EQ(area.getScrollbar().getBounds(), juce::Rectangle<int>(103, 499 - 14 + 2, 694, 10));
        // Headers sit beside their rows.
        EXPECT_EQ(area.getMarkerTrackHeader(Area::chordTrack)->getY(), area.getMarkerTrack(Area::chordTrack)->getY());
    }

    // Bad scale values fall back to sane heights.
    for (const juce::var bad : { juce::var(std::nan("")), juce::var(-3.0), juce::var(1e9) })
    {
        // NaN, negative and huge scale factors must still give a bar height above 0 and at most
        // 140.
        rig.settings.setProperty(IDs::MarkerTracksScaleFactor, bad, nullptr);
        area.resized();
        EXPECT_GT(area.getBarTrack().getHeight(), 0);
        EXPECT_LE(area.getBarTrack().getHeight(), 140);
    }

    // Below 102 px the header column takes everything.
    area.setSize(101, 500);
    // With 101 px the inner width is 99, and all of it goes to the header column.
    EXPECT_EQ(area.getWaveformView().getWidth(), 0);
    EXPECT_EQ(area.getAudioTrackHeader().getWidth(), 99);
}

TEST(WaveformWorkAreaTest, VisibilityIsStoredUnderEachTracksOwnKey)
{
    TimelineRig rig;
    auto& area = rig.makeArea(800, 500);
    area.setTrackVisible(Area::subSectionTrack, true);
    EXPECT_TRUE(static_cast<bool>(rig.layout[IDs::IsSubSectionTrackVisible]));
    EXPECT_TRUE(area.getMarkerTrack(Area::subSectionTrack)->isVisible());
    // The chord key reads true because the chord row is visible from the start. Only the
    // sub-section key was written by this call.
    EXPECT_TRUE(static_cast<bool>(rig.layout[IDs::IsChordTrackVisible]));

    area.setTrackVisible(Area::chordTrack, false);
    EXPECT_FALSE(static_cast<bool>(rig.layout[IDs::IsChordTrackVisible]));

    // A new work area over the same layout shows what was stored.
    rig.makeArea(800, 500);
    // makeArea replaces rig.area, and the new area reads visibility back from the layout tree
    // rather than from its defaults.
    EXPECT_TRUE(rig.area->isTrackVisible(Area::subSectionTrack));
    EXPECT_FALSE(rig.area->isTrackVisible(Area::chordTrack));
}

TEST(WaveformWorkAreaTest, ExternalStemSongShowsStemsAndStoresOne)
{
    TimelineRig rig;
    TimelineServices services;
    services.isExternalStemSong = [] { return true; };
    int buttonsKind = -1;
    bool waveformEnabled = true;
    // Records the last kind and enabled flag the area reports for the main-view buttons.
    services.setMainViewButtons = [&](int kind, bool enabled)
    {
        buttonsKind = kind;
        waveformEnabled = enabled;
    };
    auto& area = rig.makeArea(800, 500, services);
    area.setMainViewerDisplaying(0);
    // For an external stem song, a request for 0 is stored and reported as 1, and the waveform
    // button is disabled.
    EXPECT_EQ(area.getMainViewerDisplaying(), 1);
    EXPECT_EQ(static_cast<int>(rig.layout[IDs::MainViewerDisplaying]), 1);
    EXPECT_EQ(buttonsKind, 1);
    EXPECT_FALSE(waveformEnabled);
    EXPECT_TRUE(area.getWaveformView().isVisible());
}

TEST(WaveformWorkAreaTest, DisableFlagsGreyEveryTrack)
{
    TimelineRig rig;
    auto& area = rig.makeArea(800, 500);
    area.setTracksDisabled(true, true, true, true, false);
    EXPECT_FALSE(area.getBarTrack().isEnabled());
    EXPECT_FALSE(area.getBarTrackHeader().isEnabled());
    for (int index = 0; index < Area::numMarkerTracks; ++index)
    {
        SCOPED_TRACE(index);
        EXPECT_FALSE(area.getMarkerTrack(index)->isEnabled());
        EXPECT_FALSE(area.getMarkerTrackHeader(index)->isEnabled());
        EXPECT_TRUE(area.getMarkerTrack(index)->isVisible() == area.isTrackVisible(index));
    }
}

TEST(WaveformWorkAreaTest, ZoomCommandsScaleTheVisibleFraction)
{
    TimelineRig rig;
    ASSERT_TRUE(rig.loadFixtureSong());
    auto& area = rig.makeArea(1100, 400);
    auto& viewArea = rig.models().m_viewAreaDataModel;
    // Zooming about the left edge, so only the length of the visible range changes. Zoom in
    // multiplies it by 0.8 (30 to 24 to 19.2), and zoom out by 1.2 (19.2 to 23.04), so the two are
    // not inverses.
    viewArea.zoomRefPoint() = static_cast<int>(ZoomRefPoint::ViewLeft);
    viewArea.SetVisibleRange(0.0, 30.0, nullptr);
    area.zoomIn();
    EXPECT_NEAR(viewArea.visibleRange().get().getLength(), 24.0, 1e-6);
    area.zoomIn();
    EXPECT_NEAR(viewArea.visibleRange().get().getLength(), 19.2, 1e-6);
    area.zoomOut();
    EXPECT_NEAR(viewArea.visibleRange().get().getLength(), 23.04, 1e-6);
    area.zoomToWholeSong();
    // 60 s is the whole length of the fixture song.
    EXPECT_NEAR(viewArea.visibleRange().get().getLength(), 60.0, 1e-6);

    // A song of length 0 asks for the whole song, whatever the command.
    viewArea.totalRange() = juce::Range<double>(0.0, 0.0);
    area.zoomIn();
    // A fraction of 1.0 means the whole song is shown.
    EXPECT_DOUBLE_EQ(area.getWaveformView().getZoomFraction(), 1.0);
}

TEST(WaveformWorkAreaTest, NewAudioDropsTheReferenceTracks)
{
    TimelineRig rig;
    auto& area = rig.makeArea(800, 500);
    auto first = std::make_shared<PlainReferenceTrack>();
    auto second = std::make_shared<PlainReferenceTrack>();
    // Each extra track's component becomes a child of the area, 30 px high, stacked directly below
    // the previous one.
    area.addExtraTrack(first, "First");
    area.addExtraTrack(second, "Second");
    EXPECT_EQ(area.getNumExtraTracks(), 2);
    EXPECT_EQ(first->component.getParentComponent(), &area);
    EXPECT_EQ(first->component.getHeight(), 30);
    EXPECT_EQ(second->component.getY(), first->component.getBottom());

    // Removing null or a track that was never added leaves both tracks in place.
    area.removeExtraTrack(nullptr);
    area.removeExtraTrack(std::make_shared<PlainReferenceTrack>());
    EXPECT_EQ(area.getNumExtraTracks(), 2);

    const auto wav = rig.folder.makeTone("new.wav", 44100, 1, 2.0);
    ASSERT_TRUE(rig.loadAudio(wav));
    // Loading new audio removes all extra tracks and takes their components off the area.
    EXPECT_EQ(area.getNumExtraTracks(), 0);
    EXPECT_EQ(first->component.getParentComponent(), nullptr);
    EXPECT_EQ(second->component.getParentComponent(), nullptr);
}

// ---- Headers

struct MenuEntry
{
    // -1 marks a separator; otherwise this is the item ID.
    int id;
    juce::String text;
    bool ticked;
};

// Flattens the menu's items in order, without descending into submenus, so whole menus can be
// compared entry by entry.
std::vector<MenuEntry> entriesOf(const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back({ item.isSeparator ? -1 : item.itemID, item.text, item.isTicked });
    }
    return entries;
}

TEST(TrackHeaderTest, ButtonsSitAtTheRightEnd)
{
    // The third argument true is what gives this header a sending toggle, which is asserted below.
    TrackHeader header("Ext Control", nullptr, true);
    header.setSize(200, 40);
    // The 16 px menu button sits 2 px in from the right edge (200 - 2 - 16 = 182), and the toggle
    // sits below it at y 9.
    EXPECT_EQ(header.getMenuButton().getBounds(), juce::Rectangle<int>(182, 1, 16, 12));
    ASSERT_NE(header.getSendingToggle(), nullptr);
    EXPECT_EQ(header.getSendingToggle()->getBounds(), juce::Rectangle<int>(182, 9, 16, 16));
    EXPECT_EQ(header.getNameLabel().getBounds(), juce::Rectangle<int>(5, 0, 185, 40));
    header.setSize(5, 40);
    // At width 5 the label starts at x 5 and its width clamps to 0 instead of going negative.
    EXPECT_EQ(header.getNameLabel().getBounds(), juce::Rectangle<int>(5, 0, 0, 40));
}

TEST(TrackHeaderTest, MenusListTheItemsOfEachTrack)
{
    TimelineRig rig;
    auto& area = rig.makeArea(800, 500);
    // Items that end every marker-track menu. Separators have ID -1, and their text is not
    // compared.
    const std::vector<std::pair<int, juce::String>> common { { 21, "Edit Label-Color Scheme..." },
                                                             { 20, "Refresh Colors for track" },
                                                             { 22, "Refresh Colors for ALL tracks" },
                                                             { -1, "" },
                                                             { 3, "Delete all markers" },
                                                             { 4, "Hide track" } };
    const auto check = [&](int index, std::vector<std::pair<int, juce::String>> expected)
    {
        SCOPED_TRACE(index);
        expected.insert(expected.end(), common.begin(), common.end());
        juce::PopupMenu menu;
        area.getMarkerTrackHeader(index)->fillContextMenu(menu);
        const auto entries = entriesOf(menu);
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i)
        {
            EXPECT_EQ(entries[i].id, expected[i].first);
            if (expected[i].first >= 0)
                EXPECT_EQ(entries[i].text, expected[i].second);
        }
    };
    // The time-signature row adds nothing in front of the common items.
    check(Area::timeSignatureTrack, {});
    check(Area::sectionTrack, { { 6, "Tidy up Sections to bars" }, { -1, "" } });
    check(Area::subSectionTrack, { { 6, "Tidy up Sub-sections to bars" }, { -1, "" } });
    check(Area::noteTrack, { { 6, "Tidy up Notes to Snap setting" }, { -1, "" } });
    check(Area::lyricTrack, { { 6, "Tidy up Lyrics to Snap setting" }, { -1, "" } });
    check(Area::controllerTrack, { { 6, "Tidy up markers to Snap setting" }, { -1, "" } });
    check(Area::chordTrack,
          { { 10, "Normal Notation" },
            { 12, "Roman Notation" },
            { 11, "Nashville Notation" },
            { -1, "" },
            { 6, "Tidy up chords to Snap setting" },
            { 8, "Simplify Chords..." },
            { -1, "" } });

    // IDs do not follow format order (Normal 10, Nashville 11, Roman 12). Format 2 must tick the
    // second entry, "Roman Notation", and nothing else.
    rig.models().m_chordsDataModel.SetChordNotationFormat(2);
    juce::PopupMenu menu;
    area.getMarkerTrackHeader(Area::chordTrack)->fillContextMenu(menu);
    const auto entries = entriesOf(menu);
    EXPECT_FALSE(entries[0].ticked);
    EXPECT_TRUE(entries[1].ticked);
    EXPECT_EQ(entries[1].text, "Roman Notation");
    EXPECT_FALSE(entries[2].ticked);

    // "Normal Notation" chosen from the menu sets the format back.
    area.getMarkerTrackHeader(Area::chordTrack)->onContextMenuResult(10);
    // ID 10 maps back to format 0.
    EXPECT_EQ(rig.models().m_chordsDataModel.chordNotationFormat().get(), 0);
}

TEST(TrackHeaderTest, RefreshAllReachesTheEightHeadersInOrder)
{
    TimelineRig rig;
    auto& area = rig.makeArea(800, 500);
    juce::StringArray names;
    for (auto* header : area.getColourRefreshOrder())
        names.add(header->getName());
    // The eight headers, with Audio and Ext Control after the six marker rows.
    EXPECT_EQ(names.joinIntoString(","), "Time Sig.,Structure,Sub-structure,Chords,Notes,Lyric,Audio,Ext Control");
}

// Records the commands it is asked to perform.
struct RecordingTarget : juce::ApplicationCommandTarget
{
    // Returning null ends the command chain here, so only this target sees the command.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& ids) override { ids.add(CommandIDs::chordTrack); }
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override
    {
        info.setInfo("Chord track", "", "View", 0);
        info.commandID = id;
    }
    bool perform(const InvocationInfo& info) override
    {
        performed.push_back(info.commandID);
        return true;
    }
    // Command IDs in the order perform() received them.
    std::vector<juce::CommandID> performed;
};

TEST(TrackHeaderTest, HideTrackOnChordsRunsTheChordTrackCommand)
{
    TimelineRig rig;
    juce::ApplicationCommandManager commands;
    RecordingTarget target;
    commands.registerAllCommandsForTarget(&target);
    commands.setFirstCommandTarget(&target);
    TimelineServices services;
    services.commands = &commands;
    auto& area = rig.makeArea(800, 500, services);
    // ID 4 is "Hide track". On the chord row it invokes CommandIDs::chordTrack through the manager
    // instead of hiding the row directly, and the test waits for the command to arrive, giving up
    // after 2000.
    area.getMarkerTrackHeader(Area::chordTrack)->onContextMenuResult(4);
    ASSERT_TRUE(pumpUntil([&target] { return !target.performed.empty(); }, 2000));
    EXPECT_EQ(target.performed, std::vector<juce::CommandID> { CommandIDs::chordTrack });
    // The target is destroyed before the manager, so the manager must stop pointing at it first.
    commands.setFirstCommandTarget(nullptr);
}
} // namespace
