/*
 * Exercises SectionsDataModel on a 60 s song with a bar line every 2 s. It covers building
 * snapped, coloured marker lists from analysed hierarchy levels and writing them back, counting
 * bars per section, picking default main and sub levels, and switching levels while saving edits.
 * It also covers clearing and normalising lists and looking sections up by time. The fixture
 * connects the model to the beat grid, view area, label colour scheme and audio length before
 * adding a recording listener, so each test sees only the callbacks its own steps cause, along
 * with the undo manager they passed.
 */
#include "models/SectionsDataModel.h"

#include "core/Identifiers.h"
#include "models/BeatGridTestSupport.h"
#include "models/MarkerLabelSet.h"
#include "models/ViewAreaDataModel.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{

// One hierarchy level in the text form the model reads: comma-separated times, '|'-separated
// labels and optional comma-separated colours.
struct Level
{
    int id;
    const char* times;
    const char* labels;
    const char* colours = nullptr;
};

juce::ValueTree makeLevel(const Level& level)
{
    juce::ValueTree tree(IDs::Level);
    // A negative id leaves the Id property out, and null colours leave Colors out, so tests can
    // reach the paths for missing values.
    if (level.id >= 0)
        tree.setProperty(IDs::Id, level.id, nullptr);
    tree.setProperty(IDs::Times, level.times, nullptr);
    tree.setProperty(IDs::Labels, level.labels, nullptr);
    if (level.colours != nullptr)
        tree.setProperty(IDs::Colors, level.colours, nullptr);
    return tree;
}

// Children keep the vector's order, so level index i is the i-th entry.
juce::ValueTree makeHierarchy(const std::vector<Level>& levels)
{
    juce::ValueTree hierarchy(IDs::Hierarchy);
    for (const auto& level : levels)
        hierarchy.appendChild(makeLevel(level), nullptr);
    return hierarchy;
}

// Levels that only carry Ids (the level-choice rules read nothing else).
juce::ValueTree hierarchyOfIds(const std::vector<int>& ids)
{
    std::vector<Level> levels;
    for (const int id : ids)
        levels.push_back({ id, "0", "A" });
    return makeHierarchy(levels);
}

// Builds a marker list of the given type with one Marker per pair; only the start and label come
// from the pairs.
juce::ValueTree makeMarkers(const juce::Identifier& type, const std::vector<std::pair<float, const char*>>& sections)
{
    juce::ValueTree markers(type);
    for (const auto& [start, label] : sections)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, start, nullptr);
        marker.setProperty(IDs::markerText, label, nullptr);
        markers.appendChild(marker, nullptr);
    }
    // Every marker but the last takes the next start as its end; for starts 0 and 8 the first ends
    // at 8 and the second gets no end, leaving that end for the model to fill.
    for (int i = 0; i + 1 < markers.getNumChildren(); ++i)
        markers.getChild(i).setProperty(IDs::endTime, markers.getChild(i + 1)[IDs::startTime], nullptr);
    return markers;
}

// Collects one start per marker in list order; a marker without the property adds 0, since a void
// var converts to 0.
std::vector<double> startsOf(const juce::ValueTree& markers)
{
    std::vector<double> starts;
    for (const auto& marker : markers)
        starts.push_back(marker[IDs::startTime]);
    return starts;
}

std::vector<double> endsOf(const juce::ValueTree& markers)
{
    std::vector<double> ends;
    for (const auto& marker : markers)
        ends.push_back(marker[IDs::endTime]);
    return ends;
}

// Joined with '|' so a whole list compares as one string, such as "A|B|A".
juce::String labelsOf(const juce::ValueTree& markers)
{
    juce::StringArray labels;
    for (const auto& marker : markers)
        labels.add(marker[IDs::markerText].toString());
    return labels.joinIntoString("|");
}

// The size check is an ASSERT so the loop never reads past the shorter vector; the 1e-4 tolerance
// lets float-stored times like 12.05 match their double expectations.
void expectTimes(const std::vector<double>& actual, const std::vector<double>& expected)
{
    ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-4) << "marker " << i;
}

// Keeps each logged line so a test can compare the exact messages.
struct CapturingLogger : juce::Logger
{
    juce::StringArray lines;
    void logMessage(const juce::String& message) override { lines.add(message); }
};

// Records callbacks in order; marker changes add the changed tree's type, so "markers Marker"
// means a change reported on a single Marker tree, and the sections callback keeps the undo
// manager it was given.
struct RecordingListener : SectionsDataModel::Listener
{
    std::vector<std::string> calls;
    juce::UndoManager* lastUndoManager = nullptr;

    void sectionTimingsChanged(juce::ValueTree&, juce::UndoManager* undoManager) override
    {
        calls.push_back("sections");
        lastUndoManager = undoManager;
    }
    void sectionMarkersChanged(juce::ValueTree& tree) override
    {
        calls.push_back("markers " + tree.getType().toString().toStdString());
    }
    void subSectionTimingsChanged(juce::ValueTree&, juce::UndoManager*) override { calls.push_back("subSections"); }
    void hierarchyChanged(juce::ValueTree&, juce::UndoManager*) override { calls.push_back("hierarchy"); }
};

// A 60 s song with bar lines every 2 s (bar n at 2n s), the view area over the
// whole song, and a section colour scheme for the labels A and B.
class SectionsDataModelTest : public ::testing::Test
{
protected:
    // Collaborators are set before the listener is added, so none of the setup is recorded; the
    // label scheme gives A and B fixed colours plus a <default> entry.
    void SetUp() override
    {
        // Bar lines every 2 s from 0 to 60 are what snapping and bar counts round to.
        song.beats.ReplaceBeatTimings(beatgrid::evenBars(0.0f, 60.0f, 2.0f), false, nullptr, false);
        viewArea.totalRange() = juce::Range<double>(0.0, 60.0);

        juce::ValueTree scheme(IDs::SectionLabelSet);
        for (const auto& [name, colour] :
             { std::pair { "A", "ff0000aa" }, std::pair { "B", "ff00bb00" }, std::pair { "<default>", "ff777777" } })
        {
            juce::ValueTree label(IDs::Label);
            label.setProperty(IDs::name, name, nullptr);
            label.setProperty(IDs::color, colour, nullptr);
            scheme.appendChild(label, nullptr);
        }
        labelSet = std::make_shared<MarkerLabelSet>(scheme);

        model.SetBeatsModel(&song.beats);
        model.SetViewAreaModel(&viewArea);
        model.SetSectionLabelSet(labelSet);
        model.SetAudioLengthSource([] { return 60.0; });
        model.addListener(&listener);
    }
    // listener is destroyed before model, so it is removed first; otherwise the model would keep a
    // pointer to a destroyed listener.
    void TearDown() override { model.removeListener(&listener); }

    // Bar counts are refreshed right after the list is set, so numBars is present before a test
    // reads it.
    void showSections(const std::vector<std::pair<float, const char*>>& sections)
    {
        model.SetSectionTimings(makeMarkers(IDs::SectionTimings, sections), nullptr);
        model.UpdateNumBars(model.GetSectionTimings());
    }

    // Members are destroyed in reverse order, so model goes before the song, view area and label
    // set it points at.
    beatgrid::Song song { 60.0 };
    ViewAreaDataModel viewArea;
    std::shared_ptr<MarkerLabelSet> labelSet;
    SectionsDataModel model;
    RecordingListener listener;
};

// Before any hierarchy exists, both default level queries give -1, and the main list is the tree's
// only child.
TEST(SectionsDataModelFreshTest, StartsWithItsDefaultsAndAnEmptyMainList)
{
    SectionsDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::Sections);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_EQ(model.GetMainIndex(), -1);
    EXPECT_EQ(model.GetSubIndex(), -1);
    EXPECT_EQ(model.GetAutoExpand(), 1);
    EXPECT_EQ(model.restoreCollapsed().get(), -1);
    ASSERT_EQ(model.GetTree().getNumChildren(), 1);
    EXPECT_EQ(model.GetTree().getChild(0), model.GetSectionTimings());
    EXPECT_FALSE(model.GetHierarchy().isValid());
    EXPECT_EQ(model.GetDefaultMainLevel(), -1);
    EXPECT_EQ(model.GetDefaultSubLevel(), -1);
}

TEST_F(SectionsDataModelTest, AnalysedLevelsBecomeSnappedColouredMarkers)
{
    struct Case
    {
        const char* what;
        Level level;
        std::vector<double> starts, ends;
        const char* labels;
    };
    // Starts snap to the nearest 2 s bar line, while ends keep the unsnapped next time and the
    // last end is 60 s. In the third row 12.5 and 12.7 both snap to 12, so the second is moved to
    // 12.05. 12.9 snaps to 12 as well and is expected to stay there, because it differs from the
    // 12.05 before it.
    const Case cases[] = {
        { "three sections", { 3, "0,12.5,40", "A|B|A" }, { 0.0, 12.0, 40.0 }, { 12.5, 40.0, 60.0 }, "A|B|A" },
        { "the one-level fallback", { 1, "0", "A" }, { 0.0 }, { 60.0 }, "A" },
        { "a start snapping onto the one before it is moved past it",
          { 3, "0,12.5,12.7,12.9", "A|B|A|B" },
          { 0.0, 12.0, 12.05, 12.0 },
          { 12.5, 12.7, 12.9, 60.0 },
          "A|B|A|B" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        model.ApplyHierarchy(makeHierarchy({ c.level }), nullptr);
        juce::ValueTree markers(IDs::SectionTimings);
        ASSERT_TRUE(model.LevelToMarkers(0, markers));
        expectTimes(startsOf(markers), c.starts);
        expectTimes(endsOf(markers), c.ends);
        EXPECT_EQ(labelsOf(markers), c.labels);
        // These levels carry no Colors, so each marker's colour comes from the label scheme.
        for (const auto& marker : markers)
            EXPECT_EQ(marker[IDs::markerColor].toString(), marker[IDs::markerText] == "A" ? "ff0000aa" : "ff00bb00");
    }
}

TEST_F(SectionsDataModelTest, LevelsWithColoursAreTakenAsTheyAre)
{
    // Given colours are lower-cased and lose a leading '#', while the short "ffabc" passes
    // unchanged; the times are not snapped here, so 12.5 stays 12.5.
    model.ApplyHierarchy(makeHierarchy({ { 3, "0,12.5,40", "A|B|C", "FF112233,#ff00aa00,ffabc" } }), nullptr);
    juce::ValueTree markers(IDs::SectionTimings);
    ASSERT_TRUE(model.LevelToMarkers(0, markers));
    expectTimes(startsOf(markers), { 0.0, 12.5, 40.0 });
    EXPECT_EQ(markers.getChild(0)[IDs::markerColor].toString(), "ff112233");
    EXPECT_EQ(markers.getChild(1)[IDs::markerColor].toString(), "ff00aa00");
    EXPECT_EQ(markers.getChild(2)[IDs::markerColor].toString(), "ffabc");
}

TEST_F(SectionsDataModelTest, UnusableLevelsAreLoggedAndGiveNoMarkers)
{
    // Each broken level sits at index 1 after a valid level 0; asking for level 7 clamps to it,
    // fails, empties the list that held "old" and logs one line naming index 1.
    const Level cases[] = {
        { 3, "0,10,20", "A|B" }, // more times than labels
        { 3, "", "" }, // no times at all
        { 3, "0,x,20", "A|B|C" }, // a time that is no number
        { 3, "0,nan", "A|B" },
    };
    CapturingLogger logger;
    juce::Logger::setCurrentLogger(&logger);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.times);
        model.ApplyHierarchy(makeHierarchy({ { 3, "0", "A" }, c }), nullptr);
        auto markers = makeMarkers(IDs::SectionTimings, { { 0.0f, "old" } });
        // Cleared after ApplyHierarchy so only lines from LevelToMarkers are compared.
        logger.lines.clear();
        EXPECT_FALSE(model.LevelToMarkers(7, markers)); // clamped to the last level
        EXPECT_EQ(markers.getNumChildren(), 0);
        EXPECT_EQ(logger.lines, juce::StringArray { "Invalid section hierarchy times and/or labels for index=1" });
    }
    juce::Logger::setCurrentLogger(nullptr);
}

TEST_F(SectionsDataModelTest, LevelTextsSurviveARoundTripThroughTheMarkers)
{
    // The level has colours, so its times are not snapped and 123.457 comes back exactly when the
    // unedited markers are written back.
    model.ApplyHierarchy(makeHierarchy({ { 3, "0,123.457,150", "A|B|C", "ff0000ff,ff00ff00,ffff0000" } }), nullptr);
    juce::ValueTree markers(IDs::SectionTimings);
    ASSERT_TRUE(model.LevelToMarkers(0, markers));
    model.MarkersToLevel(0, markers);
    const auto level = model.GetHierarchy().getChild(0);
    EXPECT_EQ(level[IDs::Times].toString(), "0,123.457,150");
    EXPECT_EQ(level[IDs::Labels].toString(), "A|B|C");
    EXPECT_EQ(level[IDs::Colors].toString(), "ff0000ff,ff00ff00,ffff0000");

    // Edited markers are written with six significant digits.
    markers.getChild(1).setProperty(IDs::startTime, 123.4567, nullptr);
    // Times are written in list order without sorting, so the tiny start still lands third.
    markers.getChild(2).setProperty(IDs::startTime, 0.000012345, nullptr);
    model.MarkersToLevel(0, markers);
    EXPECT_EQ(model.GetHierarchy().getChild(0)[IDs::Times].toString(), "0,123.457,1.2345e-05");
}

TEST_F(SectionsDataModelTest, MarkersToLevelAppendsOnlyRightAfterTheLastLevel)
{
    const auto markers = makeMarkers(IDs::SectionTimings, { { 0.0f, "A" }, { 10.0f, "B" } });

    // Without a hierarchy there is nowhere to write.
    model.MarkersToLevel(0, markers);
    EXPECT_FALSE(model.GetHierarchy().isValid());

    model.ApplyHierarchy(juce::ValueTree(IDs::Hierarchy), nullptr);
    model.MarkersToLevel(0, markers); // the first level gets Id 3
    model.MarkersToLevel(2, markers); // one past the end + 1: nothing
    EXPECT_EQ(model.GetNumLevels(), 1);
    // Changing level 0's Id to 6 shows that an appended level copies its predecessor's Id instead
    // of using 3.
    model.GetHierarchy().getChild(0).setProperty(IDs::Id, 6, nullptr);
    model.MarkersToLevel(1, markers); // takes the Id of the level before
    // A negative index adds no level, as the count of 2 shows.
    model.MarkersToLevel(-1, markers);
    ASSERT_EQ(model.GetNumLevels(), 2);
    EXPECT_EQ(static_cast<int>(model.GetHierarchy().getChild(1)[IDs::Id]), 6);
    EXPECT_EQ(model.GetHierarchy().getChild(1)[IDs::Times].toString(), "0,10");
    EXPECT_EQ(model.GetHierarchy().getChild(1)[IDs::Labels].toString(), "A|B");

    // An empty hierarchy again gives its first level Id 3, whatever Ids earlier hierarchies had.
    juce::ValueTree fresh(IDs::Hierarchy);
    model.ApplyHierarchy(fresh, nullptr);
    model.MarkersToLevel(0, markers);
    EXPECT_EQ(static_cast<int>(model.GetHierarchy().getChild(0)[IDs::Id]), 3);
}

TEST_F(SectionsDataModelTest, BarCountsGoToTheNearestBarLines)
{
    struct Case
    {
        float start, end;
        int numBars;
    };
    // Bar n sits at 2n s. In the third row 0.9 is nearest bar 0 at 0 s and 3.1 nearest bar 2 at 4
    // s, so the section counts 2 bars; the last row spans all 30.
    const Case cases[] = {
        { 1.1f, 4.9f, 1 }, // start nearest bar 1, end nearest bar 2
        { 1.0f, 3.0f, 1 }, // ties go to the later bar
        { 0.9f, 3.1f, 2 },
        { 0.0f, 60.0f, 30 },
    };
    // All rows go into one list, so a single UpdateNumBars call fills every marker and marker i is
    // checked against row i; ends are set explicitly rather than taken from the next start.
    juce::ValueTree markers(IDs::SectionTimings);
    for (const auto& c : cases)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, c.start, nullptr);
        marker.setProperty(IDs::endTime, c.end, nullptr);
        markers.appendChild(marker, nullptr);
    }
    model.UpdateNumBars(markers);
    for (int i = 0; i < markers.getNumChildren(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<int>(markers.getChild(i)[IDs::numBars]), cases[i].numBars);
    }
}

TEST_F(SectionsDataModelTest, BarCountsFollowMarkerEditsAndGridChanges)
{
    showSections({ { 0.0f, "A" }, { 8.0f, "B" } });
    auto main = model.GetSectionTimings();
    // 0..8 s gives 4 bars and 8..60 s gives 26, so the last section, built without an end, is
    // expected to end at 60 s.
    EXPECT_EQ(static_cast<int>(main.getChild(0)[IDs::numBars]), 4);
    EXPECT_EQ(static_cast<int>(main.getChild(1)[IDs::numBars]), 26);

    // No UpdateNumBars call follows, so the count of 6 for 0..12 s must come from the model
    // reacting to the edit.
    main.getChild(0).setProperty(IDs::endTime, 12.0, nullptr);
    EXPECT_EQ(static_cast<int>(main.getChild(0)[IDs::numBars]), 6);

    // A new grid of 1 s bars doubles every count.
    song.beats.SetBeatTimings(beatgrid::evenBars(0.0f, 60.0f, 1.0f), false, nullptr, true);
    EXPECT_EQ(static_cast<int>(main.getChild(0)[IDs::numBars]), 12);
    EXPECT_EQ(static_cast<int>(main.getChild(1)[IDs::numBars]), 52);
}

TEST_F(SectionsDataModelTest, OnlyMainMarkerEditsThatShowAreReported)
{
    showSections({ { 0.0f, "A" }, { 8.0f, "B" } });
    model.SetSubSectionTimings(makeMarkers(IDs::SubSectionTimings, { { 0.0f, "a" }, { 4.0f, "b" } }), nullptr);
    auto main = model.GetSectionTimings();
    auto sub = model.GetSubSectionTimings();

    // An end change on a sub marker gives no call and no numBars, while a label change on a main
    // marker and a start change on a sub marker each give one "markers Marker" call.
    listener.calls.clear();
    sub.getChild(0).setProperty(IDs::endTime, 5.0, nullptr);
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_FALSE(sub.getChild(0).hasProperty(IDs::numBars));

    main.getChild(1).setProperty(IDs::markerText, "C", nullptr);
    sub.getChild(1).setProperty(IDs::startTime, 4.5, nullptr);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "markers Marker", "markers Marker" }));

    // Without a bar grid marker edits go unreported; added markers still show.
    song.beats.ReplaceBeatTimings(std::make_shared<BeatTimings>(), false, nullptr, false);
    listener.calls.clear();
    main.getChild(1).setProperty(IDs::markerText, "D", nullptr);
    EXPECT_TRUE(listener.calls.empty());
    main.appendChild(juce::ValueTree(IDs::Marker), nullptr);
    EXPECT_EQ(listener.calls, std::vector<std::string> { "markers Marker" });
}

TEST_F(SectionsDataModelTest, DefaultMainLevelTable)
{
    struct Case
    {
        std::vector<int> ids;
        int level;
    };
    // Each row lists level Ids in order and the expected index; the answer can point past the last
    // level, as it does for a single level with Id 4.
    const Case cases[] = {
        { { 2, 3, 5, 7 }, 2 }, { { 4, 6 }, 1 }, { { 2, 3, 7 }, 1 }, { { 2, 3 }, 1 }, { { 4 }, 1 }, { { 8, 9 }, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        model.ApplyHierarchy(hierarchyOfIds(c.ids), nullptr);
        EXPECT_EQ(model.GetDefaultMainLevel(), c.level);
    }

    // A single level with Id 4 names level 1, which building markers clamps to 0.
    model.ApplyHierarchy(makeHierarchy({ { 4, "0,20", "A|B" } }), nullptr);
    juce::ValueTree markers(IDs::SectionTimings);
    EXPECT_TRUE(model.LevelToMarkers(model.GetDefaultMainLevel(), markers));
    EXPECT_EQ(markers.getNumChildren(), 2);
}

TEST_F(SectionsDataModelTest, DefaultSubLevelTable)
{
    struct Case
    {
        std::vector<int> ids; // level 0 is shown as main sections
        int level;
    };
    const Case cases[] = {
        { { 3, 4, 5 }, 2 }, // the level with two labels more
        { { 3, 4, 7 }, 1 }, // past it: the level before
        { { 3, 7 }, 1 }, // unless that is the main level itself
        { { 3, 4 }, 1 }, // none reaches it: the last
        { { -1, -1, 2 }, 2 }, // a main level without Id aims at Id 2; other missing Ids count 1
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(c.ids));
        model.ApplyHierarchy(hierarchyOfIds(c.ids), nullptr);
        // MainIndex is written straight into the tree, so the sub choice is made with level 0 as
        // main without building any markers.
        model.GetTree().setProperty(IDs::MainIndex, 0, nullptr);
        EXPECT_EQ(model.GetDefaultSubLevel(), c.level);
    }
}

TEST_F(SectionsDataModelTest, ApplyHierarchyKeepsTheLevelsThatCanBeShown)
{
    const std::vector<int> ids { 2, 3, 5, 7, 8, 9, 10, 11, 12, 13 }; // main 2, sub 3
    // Stale indexes set before the call are expected back at -1, both from the getters and in the
    // MainIndex property.
    model.GetTree().setProperty(IDs::MainIndex, 4, nullptr);
    model.GetTree().setProperty(IDs::SubIndex, 5, nullptr);
    listener.calls.clear();

    model.ApplyHierarchy(hierarchyOfIds(ids), nullptr);
    EXPECT_EQ(model.GetMainIndex(), -1);
    EXPECT_EQ(model.GetSubIndex(), -1);
    EXPECT_EQ(static_cast<int>(model.GetTree()[IDs::MainIndex]), -1);
    // Among the kept levels, index 3 is the one with Id 7.
    EXPECT_EQ(model.GetDefaultSubLevel(), 3);

    std::vector<int> kept;
    for (const auto& level : model.GetHierarchy())
        kept.push_back(level[IDs::Id]);
    EXPECT_EQ(kept, (std::vector<int> { 2, 3, 5, 7, 8, 9, 12 })); // levels 0..5 and the former level 8
    EXPECT_EQ(model.GetTree().getChild(0), model.GetHierarchy());
    EXPECT_EQ(listener.calls.back(), "hierarchy");
}

TEST_F(SectionsDataModelTest, SwitchingLevelsWritesEditsBackAndSharesOneTreeForOneLevel)
{
    model.ApplyHierarchy(makeHierarchy({ { 3, "0,20", "A|B", "ff000001,ff000002" },
                                         { 4, "0,10,20", "A|B|C", "ff000001,ff000002,ff000003" },
                                         { 5, "0,5,10,20", "A|B|C|D", "ff000001,ff000002,ff000003,ff000004" } }),
                         nullptr);
    model.SetMainIndex(0, nullptr);
    EXPECT_EQ(model.GetMainIndex(), 0);
    EXPECT_EQ(labelsOf(model.GetSectionTimings()), "A|B");
    // Level 0 runs from 0 to 20 s and then from 20 to 60 s, so its first section spans 10 bars of
    // 2 s.
    EXPECT_EQ(static_cast<int>(model.GetSectionTimings().getChild(0)[IDs::numBars]), 10);

    // An edit is saved into its level when another level is shown.
    model.GetSectionTimings().getChild(1).setProperty(IDs::markerText, "Chorus", nullptr);
    model.SetMainIndex(1, nullptr);
    EXPECT_EQ(model.GetHierarchy().getChild(0)[IDs::Labels].toString(), "A|Chorus");
    EXPECT_EQ(labelsOf(model.GetSectionTimings()), "A|B|C");

    // The same level again changes nothing, not even the saved level.
    model.GetSectionTimings().getChild(0).setProperty(IDs::markerText, "Intro", nullptr);
    model.SetMainIndex(1, nullptr);
    EXPECT_EQ(model.GetHierarchy().getChild(1)[IDs::Labels].toString(), "A|B|C");

    // Sub-sections on the main level share its tree...
    model.SetSubIndex(1, nullptr);
    EXPECT_EQ(model.GetSubSectionTimings(), model.GetSectionTimings());
    // ... and switching them away leaves the main tree first in the sections tree.
    model.SetSubIndex(2, nullptr);
    EXPECT_EQ(model.GetSubIndex(), 2);
    EXPECT_EQ(labelsOf(model.GetSubSectionTimings()), "A|B|C|D");
    EXPECT_EQ(labelsOf(model.GetSectionTimings()), "Intro|B|C");
    EXPECT_EQ(model.GetTree().getChild(0), model.GetSectionTimings());

    // Main sections moved onto the sub level share the sub tree; moving the sub
    // level on keeps them.
    model.SetMainIndex(2, nullptr);
    EXPECT_EQ(model.GetSectionTimings(), model.GetSubSectionTimings());
    // Moving the sub level to 0 rebuilds it from hierarchy level 0, which still holds the
    // "A|Chorus" edit saved earlier.
    model.SetSubIndex(0, nullptr);
    EXPECT_EQ(labelsOf(model.GetSectionTimings()), "A|B|C|D");
    EXPECT_EQ(labelsOf(model.GetSubSectionTimings()), "A|Chorus");
    EXPECT_EQ(model.GetSectionTimings().getParent(), model.GetTree());
    EXPECT_EQ(model.GetSubSectionTimings().getParent(), model.GetTree());
}

TEST_F(SectionsDataModelTest, AnUnusableLevelLeavesTheShownSectionsAlone)
{
    model.ApplyHierarchy(makeHierarchy({ { 3, "0,20", "A|B" }, { 4, "0,10,20", "A|B" } }), nullptr);
    model.SetMainIndex(0, nullptr);
    model.SetSubIndex(0, nullptr);

    // Level 1 has three times but only two labels, so switching either index to it fails and both
    // stay at 0.
    model.SetMainIndex(1, nullptr);
    EXPECT_EQ(model.GetMainIndex(), 0);
    model.SetSubIndex(1, nullptr);
    EXPECT_EQ(model.GetSubIndex(), 0);
    EXPECT_EQ(labelsOf(model.GetSectionTimings()), "A|B");
    EXPECT_EQ(model.GetSectionTimings().getParent(), model.GetTree());
}

TEST_F(SectionsDataModelTest, ClearingALevelLeavesOneSectionAndCanBeUndone)
{
    showSections({ { 0.0f, "A" }, { 8.0f, "B" } });
    const auto before = model.GetSectionTimings();

    juce::UndoManager undoManager;
    // The transaction is opened first so ClearSections' changes form one undoable step, and the
    // same undo manager is expected to reach the listener.
    undoManager.beginNewTransaction("delete all section markers");
    listener.calls.clear();
    model.ClearSections(true, &undoManager);
    EXPECT_EQ(labelsOf(model.GetSectionTimings()), "A");
    expectTimes(endsOf(model.GetSectionTimings()), { 60.0 });
    EXPECT_EQ(listener.calls.back(), "sections");
    EXPECT_EQ(listener.lastUndoManager, &undoManager);

    undoManager.undo();
    // ValueTree equality means the same object, so undo must bring back the very tree that was
    // shown, not a copy.
    EXPECT_EQ(model.GetSectionTimings(), before);
    EXPECT_EQ(labelsOf(model.GetSectionTimings()), "A|B");

    // With no song length the one section lasts a second.
    viewArea.totalRange() = juce::Range<double>();
    // false acts on the sub list; with an empty view range its one section ends at 1 s, although
    // the audio length source still returns 60.
    model.ClearSections(false, nullptr);
    EXPECT_EQ(labelsOf(model.GetSubSectionTimings()), "A");
    expectTimes(endsOf(model.GetSubSectionTimings()), { 1.0 });
}

TEST_F(SectionsDataModelTest, NormalisingTouchesOnlyTheOuterEnds)
{
    auto markers = makeMarkers(IDs::SubSectionTimings, { { 2.0f, "A" }, { 10.0f, "B" }, { 20.0f, "C" } });
    markers.getChild(0).setProperty(IDs::endTime, 8.0, nullptr); // a gap before B
    // Only the first start moves, from 2 to 0, and the missing last end becomes 50; the 8 s end
    // before B's 10 s start keeps its gap.
    SectionsDataModel::NormaliseSectionTree(false, markers, 50.0);
    expectTimes(startsOf(markers), { 0.0, 10.0, 20.0 });
    expectTimes(endsOf(markers), { 8.0, 20.0, 50.0 });

    juce::ValueTree missing;
    // An invalid tree passed with true comes back as a SectionTimings tree.
    SectionsDataModel::NormaliseSectionTree(true, missing, 0.0);
    EXPECT_TRUE(missing.hasType(IDs::SectionTimings));
    // While the song's length is unknown the last end stays; one without an end
    // ends at 1 s, or at its start when that is later.
    SectionsDataModel::NormaliseSectionTree(false, markers, 0.0);
    EXPECT_EQ(static_cast<double>(markers.getChild(2)[IDs::endTime]), 50.0);
    markers.getChild(2).removeProperty(IDs::endTime, nullptr);
    SectionsDataModel::NormaliseSectionTree(false, markers, 0.0);
    EXPECT_EQ(static_cast<double>(markers.getChild(2)[IDs::endTime]), 20.0) << "never before its start";
}

TEST_F(SectionsDataModelTest, SectionIndexAtTime)
{
    // With no sections shown, the lookup gives -1.
    EXPECT_EQ(model.GetSectionIndexAtTime(5.0), -1);
    showSections({ { 0.0f, "A" }, { 12.0f, "B" }, { 30.0f, "C" } });
    // 11.999995, just below B's start, already counts as B while 11.9 does not; times before the
    // first start give 0, and times past the last start give the last index.
    const std::pair<double, int> cases[] = {
        { 12.000005, 1 }, { 11.999995, 1 }, { 11.9, 0 }, { 40.0, 2 }, { 0.0, 0 }, { -1.0, 0 }, { 29.99, 1 },
    };
    for (const auto& [time, index] : cases)
    {
        SCOPED_TRACE(time);
        EXPECT_EQ(model.GetSectionIndexAtTime(time), index);
    }
}

TEST_F(SectionsDataModelTest, PreviousAndNextSectionStarts)
{
    EXPECT_EQ(model.GetNextSectionStart(5.0), 60.0f); // no sections: the song length
    EXPECT_EQ(model.GetPreviousSectionStart(5.0), 0.0f);
    showSections({ { 0.0f, "A" }, { 12.0f, "B" }, { 30.0f, "C" } });

    struct Case
    {
        double time;
        float previous, next;
    };
    // A time exactly on a start makes "previous" go one further back (12 gives 0, 30 gives 12);
    // past the last start, "next" is the song's 60 s.
    const Case cases[] = {
        { 15.0, 12.0f, 30.0f }, { 12.0, 0.0f, 30.0f },  { 0.0, 0.0f, 12.0f },
        { 35.0, 30.0f, 60.0f }, { 30.0, 12.0f, 60.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(model.GetPreviousSectionStart(c.time), c.previous);
        EXPECT_EQ(model.GetNextSectionStart(c.time), c.next);
    }
}

TEST_F(SectionsDataModelTest, PreviousAndNextSubSectionStarts)
{
    // With no sub sections, "next" gives 0, unlike the main list, which falls back to the song
    // length.
    EXPECT_EQ(model.GetNextSubSectionStart(5.0), 0.0f);
    model.SetSubSectionTimings(makeMarkers(IDs::SubSectionTimings, { { 0.0f, "a" }, { 6.0f, "b" }, { 12.0f, "c" } }),
                               nullptr);
    struct Case
    {
        double time;
        float previous, next;
    };
    const Case cases[] = {
        { 3.0, 0.0f, 6.0f },   { 6.0, 0.0f, 12.0f },
        { 8.0, 6.0f, 12.0f },  { 15.0, 12.0f, 15.0f }, // the last one: "next" stays where it is instead of going back
        { 12.0, 6.0f, 12.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        EXPECT_EQ(model.GetPreviousSubSectionStart(c.time), c.previous);
        EXPECT_EQ(model.GetNextSubSectionStart(c.time), c.next);
        EXPECT_GE(model.GetNextSubSectionStart(c.time), static_cast<float>(c.time));
    }
    EXPECT_EQ(model.GetSubSectionIndexAtTime(8.0), 1);
    // Range 1 runs from its start to its stored end, which makeMarkers set to the next marker's
    // start.
    EXPECT_EQ(model.GetSubSectionRange(1), juce::Range<float>(6.0f, 12.0f));
}

TEST_F(SectionsDataModelTest, SectionRangesAndInfo)
{
    showSections({ { 0.0f, "A" }, { 12.0f, "B" }, { 30.0f, "C" } });
    model.GetSectionTimings().getChild(1).setProperty(IDs::markerColor, "ff00bb00", nullptr);

    EXPECT_EQ(model.GetSectionRange(1), juce::Range<float>(12.0f, 30.0f));
    // Indexes past either end give an empty range.
    EXPECT_EQ(model.GetSectionRange(3), juce::Range<float>());
    EXPECT_EQ(model.GetSectionRange(-1), juce::Range<float>());
    // An end before the start gives a range clamped to its start, 12..12.
    model.GetSectionTimings().getChild(1).setProperty(IDs::endTime, 5.0, nullptr);
    EXPECT_EQ(model.GetSectionRange(1), juce::Range<float>(12.0f, 12.0f));

    SectionInfo info;
    ASSERT_TRUE(model.GetSectionInfo(1, info));
    EXPECT_EQ(info.index, 1);
    EXPECT_EQ(info.startTime, 12.0f);
    EXPECT_EQ(info.endTime, 5.0f); // reported as stored
    EXPECT_EQ(info.markerText, "B");
    EXPECT_EQ(info.markerColor, "ff00bb00");
    EXPECT_FALSE(model.GetSectionInfo(3, info));
    EXPECT_FALSE(model.GetSectionInfo(-1, info));
}

TEST_F(SectionsDataModelTest, AutoExpandOffForgetsTheCollapsedState)
{
    model.restoreCollapsed() = 2;
    // Turning auto-expand on keeps the saved collapsed state; only turning it off resets it to -1.
    model.SetAutoExpand(1);
    EXPECT_EQ(model.restoreCollapsed().get(), 2);
    model.SetAutoExpand(0);
    EXPECT_EQ(model.GetAutoExpand(), 0);
    EXPECT_EQ(model.restoreCollapsed().get(), -1);
}

TEST_F(SectionsDataModelTest, RepointingAtASongAdoptsItsLists)
{
    juce::ValueTree songSections(IDs::Sections);
    songSections.setProperty(IDs::MainIndex, 1, nullptr);
    auto main = makeMarkers(IDs::SectionTimings, { { 0.0f, "A" }, { 12.0f, "B" } });
    songSections.appendChild(main, nullptr);

    // SetTree adopts the given tree: its MainIndex and SectionTimings child become the model's, no
    // sub list is found, and a hierarchy is expected to be attached under it.
    model.SetTree(songSections);
    EXPECT_EQ(model.GetMainIndex(), 1);
    EXPECT_EQ(model.GetSectionTimings(), main);
    EXPECT_FALSE(model.GetSubSectionTimings().isValid());
    EXPECT_EQ(model.GetHierarchy().getParent(), songSections);
    // Lookups now read the adopted list, so 13 s falls in B, which starts at 12.
    EXPECT_EQ(model.GetSectionIndexAtTime(13.0), 1);

    // The model now listens to the song's tree.
    listener.calls.clear();
    main.getChild(1).setProperty(IDs::markerText, "C", nullptr);
    EXPECT_EQ(listener.calls, std::vector<std::string> { "markers Marker" });
}

} // namespace
