/*
 * Drives AnalysisCommands through the JUCE command-target calls describeCommand, getAllCommands
 * and performCommand. It wires them to real transport, metronome, stems, chords and beat models,
 * and to fakes for the stems host, the work area and the analyzer services. SetUp installs
 * analyzer services whose section job only counts calls and whose beat job never reports back. It
 * also builds a song with an even bar grid and one 4/4 marker, then passes pointers to all of
 * these through an AnalysisCommandContext. TearDown removes the services and clears the Analyzers
 * flags, which are global, so running-analysis state does not leak from one test into the next.
 */
#include "app/AnalysisCommands.h"

#include "analysis/AnalysisWorkArea.h"
#include "analysis/Analyzers.h"
#include "document/SongDocument.h"
#include "models/ChordsDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/TransportModel.h"
#include "separation/StemsDataModel.h"

#include "../models/BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using beatgrid::Song;
using Id = AnalysisCommands::CommandIds;

// Every command id the commands are expected to describe. The name test also expects
// getAllCommands to list exactly this many.
const std::vector<juce::CommandID> allIds = { Id::reanalyzeSections,  Id::reanalyzeBeats,
                                              Id::reanalyzeChords,    Id::reanalyzeKey,
                                              Id::rerunAllAlgorithms, Id::toggleStemActivation,
                                              Id::generateStems,      Id::saveStems,
                                              Id::openStemsFolder,    Id::halveBpm,
                                              Id::doubleBpm,          Id::shiftBeatsLeft,
                                              Id::shiftBeatsRight,    Id::editBarTimes,
                                              Id::editAsFixedBpm,     Id::modifyBarsInLoopRegion };

// Reports no stem files and returns whatever song file a test sets. Stem-folder lookup then
// depends only on songFile and the settings tree.
struct FakeStemsHost : StemsDataModel::Host
{
    juce::File songFile;
    juce::Array<juce::File> findSongStemFiles() override { return {}; }
    void selectPlaybackSource(bool) override { }
    juce::File getSongFile() override { return songFile; }
};

// Hands out a plain edit state that tests can read back, and counts bar-track repaint requests so
// the bar-edit test can check there were two.
struct FakeWorkArea : AnalysisWorkArea
{
    BarTrackEditState state;
    int repaints = 0;
    void addExtraTrack(std::shared_ptr<ExtraMarkerTrack>, const juce::String&) override { }
    void removeExtraTrack(const std::shared_ptr<ExtraMarkerTrack>&) override { }
    BarTrackEditState* getBarTrackEditState() override { return &state; }
    void repaintBarTrack() override { ++repaints; }
};

class AnalysisCommandsTest : public ::testing::Test
{
public:
    Song song { 61.0 };
    TransportModel transport;
    MetronomeDataModel metronome;
    StemsDataModel stems;
    ChordsDataModel chords;
    FakeStemsHost stemsHost;
    FakeWorkArea workArea;
    std::shared_ptr<SongDocument> document = std::make_shared<SongDocument>();
    std::vector<juce::File> revealed;
    int sectionJobs = 0;
    // Installed globally through Analyzers::setServices in SetUp and removed in TearDown. It has
    // to stay alive while any analyzer call can reach it.
    AnalyzerServices services;
    std::unique_ptr<AnalysisCommands> commands;

    void SetUp() override
    {
        Analyzers::resetFlags();
        // The section job only increments sectionJobs. The re-analysis test reads this count to
        // prove a second request started no new job.
        services.reanalysis.sections
            = [this](auto, auto, int, bool, const juce::String&, float, double, float, auto) { ++sectionJobs; };
        // A beat job that never reports: the beat re-analysis stays running.
        services.reanalysis.beats = [](auto, int, const juce::String&, auto) {};
        Analyzers::setServices(&services);
        stems.setHost(&stemsHost);

        // Gives the song an even bar grid and a single 4/4 time signature at 0.25. The BPM cases
        // add a second signature and the loop removes it again.
        song.beats.SetBeatTimings(beatgrid::evenBars(0.25f, 60.25f, 2.0f), false, nullptr, false);
        song.addMarker(0.25, 4, 4, 0);

        AnalysisCommandContext context;
        context.transport = &transport;
        context.metronome = &metronome;
        context.stems = &stems;
        context.beats = &song.beats;
        context.timeSignatures = &song.timeSignatures;
        context.chords = &chords;
        // The document, work area and reveal action are passed as callbacks. Reveal only records
        // each folder, so tests can check what would have been shown.
        context.currentDocument = [this] { return document; };
        context.workArea = [this]() -> AnalysisWorkArea* { return &workArea; };
        context.reveal = [this](const juce::File& folder) { revealed.push_back(folder); };
        commands = std::make_unique<AnalysisCommands>(context);
    }

    void TearDown() override
    {
        Analyzers::setServices(nullptr);
        Analyzers::resetFlags();
        stems.setHost(nullptr);
    }

    // Collects the ids whose description lacks isDisabled. It also expects describeCommand to
    // return true for every table id.
    std::set<juce::CommandID> enabledIds()
    {
        std::set<juce::CommandID> enabled;
        for (const auto id : allIds)
        {
            juce::ApplicationCommandInfo info(id);
            EXPECT_TRUE(commands->describeCommand(id, info)) << std::hex << id;
            if ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0)
                enabled.insert(id);
        }
        return enabled;
    }

    void setAverageBpm(float bpm) { song.beats.GetTree().setProperty(IDs::AvgBpm, bpm, nullptr); }

    // method is cast to the JUCE InvocationMethod enum. That lets a value such as
    // AnalysisCommands::remoteInvocation be passed through as an int.
    bool invoke(juce::CommandID id, int method = 0, bool keyDown = false)
    {
        juce::ApplicationCommandTarget::InvocationInfo info(id);
        info.invocationMethod = static_cast<juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod>(method);
        info.isKeyDown = keyDown;
        return commands->performCommand(info);
    }
};

TEST_F(AnalysisCommandsTest, CommandStatesFollowSongAnalysisCountInAndTempo)
{
    const std::set<juce::CommandID> everyId(allIds.begin(), allIds.end());
    const std::set<juce::CommandID> stemCommands = { Id::toggleStemActivation, Id::generateStems, Id::saveStems };
    auto without = [&](std::set<juce::CommandID> ids, std::initializer_list<juce::CommandID> removed)
    {
        for (const auto id : removed)
            ids.erase(id);
        return ids;
    };
    // With a song, idle, not looping and no stem mixer: everything but the
    // stem folder (no mixer) and the loop-region editor.
    const auto idle = without(everyId, { Id::openStemsFolder, Id::modifyBarsInLoopRegion });

    struct Case
    {
        const char* name;
        std::function<void(AnalysisCommandsTest&)> setUp;
        std::set<juce::CommandID> enabled;
    };
    // Each case starts from the baseline restored in the loop below and applies one change. The
    // BPM cases show the limits: 39.9 disables halving but 40 allows it, unless a second time
    // signature exists. At 200, doubling is disabled.
    const std::vector<Case> cases = {
        { "no song",
          [](auto& t) { t.transport.playState() = static_cast<int>(TransportModel::PlayState::NoAudio); },
          {} },
        { "song idle", [](auto&) {}, idle },
        { "analysis running", [](auto&) { Analyzers::setAnalysisRunning(true); }, stemCommands },
        { "count-in", [](auto& t) { t.metronome.SetCountInRunning(true); }, {} },
        { "AvgBpm 40, one signature", [](auto& t) { t.setAverageBpm(40.0f); }, idle },
        { "AvgBpm 39.9", [](auto& t) { t.setAverageBpm(39.9f); }, without(idle, { Id::halveBpm }) },
        { "AvgBpm 40, two signatures",
          [](auto& t)
          {
              t.setAverageBpm(40.0f);
              t.song.addMarker(20.25, 3, 4, 10);
          },
          without(idle, { Id::halveBpm }) },
        { "AvgBpm 200", [](auto& t) { t.setAverageBpm(200.0f); }, without(idle, { Id::doubleBpm }) },
        { "beats running", [](auto&) { Analyzers::computeBeats(0, false); },
          without(idle,
                  { Id::reanalyzeBeats, Id::rerunAllAlgorithms, Id::halveBpm, Id::doubleBpm, Id::shiftBeatsLeft,
                    Id::shiftBeatsRight, Id::editBarTimes, Id::editAsFixedBpm }) },
        { "looping, stems saved",
          [](auto& t)
          {
              t.transport.SetLooping(true);
              t.stems.setStemsSaved(true);
          },
          without(everyId, { Id::openStemsFolder, Id::saveStems }) },
    };
    // The baseline is: flags cleared, count-in off, 120 BPM, only the first time signature,
    // paused, and mix audio present.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Analyzers::resetFlags();
        metronome.SetCountInRunning(false);
        setAverageBpm(120.0f);
        // Extra signatures are removed straight from the tree, then the time-signature model is
        // told about the change.
        while (song.timeSigsTree.getNumChildren() > 1)
            song.timeSigsTree.removeChild(1, nullptr);
        song.timeSignatures.NotifyTimeSignaturesChanged();
        transport.SetPlayState(TransportModel::PlayState::Paused);
        stems.setSongHasMixAudio(true);
        c.setUp(*this);
        EXPECT_EQ(enabledIds(), c.enabled);
    }

    // A count-in greys ids outside the table too, which are not described.
    metronome.SetCountInRunning(true);
    // An id outside the table is not described, since describeCommand returns false, yet during a
    // count-in its flags still get isDisabled.
    juce::ApplicationCommandInfo other(0x301010);
    EXPECT_FALSE(commands->describeCommand(0x301010, other));
    EXPECT_NE(other.flags & juce::ApplicationCommandInfo::isDisabled, 0);
}

TEST_F(AnalysisCommandsTest, CommandsCarryTheirNamesAndOnlyTableIdsArePerformed)
{
    juce::ApplicationCommandInfo info(Id::halveBpm);
    ASSERT_TRUE(commands->describeCommand(Id::halveBpm, info));
    EXPECT_EQ(info.shortName, "Halve BPM");
    EXPECT_EQ(info.description, "Cut in half the current bpm rate");
    EXPECT_EQ(info.categoryName, "Analyzers");
    juce::ApplicationCommandInfo toggle(Id::toggleStemActivation);
    commands->describeCommand(Id::toggleStemActivation, toggle);
    EXPECT_EQ(toggle.categoryName, "Tools");

    juce::Array<juce::CommandID> listed;
    commands->getAllCommands(listed);
    EXPECT_EQ(listed.size(), static_cast<int>(allIds.size()));
    // Ids outside the table are refused by performCommand.
    EXPECT_FALSE(invoke(0x301009));
    EXPECT_FALSE(invoke(0x301027));
}

TEST_F(AnalysisCommandsTest, ReanalyzeSectionsTwiceStartsOneJob)
{
    transport.SetPlayState(TransportModel::PlayState::Paused);
    // The fake section job never reports back, so after the first request the analysis stays
    // running. The second request starts nothing, and the command is described as disabled.
    EXPECT_TRUE(invoke(Id::reanalyzeSections));
    EXPECT_TRUE(invoke(Id::reanalyzeSections));
    EXPECT_EQ(sectionJobs, 1);
    juce::ApplicationCommandInfo info(Id::reanalyzeSections);
    commands->describeCommand(Id::reanalyzeSections, info);
    EXPECT_NE(info.flags & juce::ApplicationCommandInfo::isDisabled, 0);
}

TEST_F(AnalysisCommandsTest, HalveBpmAndALaterEditAreTwoUndoSteps)
{
    // Both edits go to the document's undo manager. Halving records its own named step and the
    // chords edit records an unnamed one. Undoing twice restores the original timings.
    auto& undo = document->getUndoManager();
    const auto before = *song.beats.GetBeatTimings();
    ASSERT_TRUE(invoke(Id::halveBpm));
    EXPECT_NE(*song.beats.GetBeatTimings(), before);

    chords.GetTree().setProperty("edited", true, &undo);

    const auto steps = undo.getUndoDescriptions();
    ASSERT_EQ(steps.size(), 2);
    // The beats model names the step it records itself.
    EXPECT_TRUE(steps[1].equalsIgnoreCase("Halve BPM")) << steps[1];
    EXPECT_EQ(steps[0], "");
    undo.undo();
    undo.undo();
    EXPECT_EQ(*song.beats.GetBeatTimings(), before);
}

TEST_F(AnalysisCommandsTest, RemoteToggleWithKeyUpSwitchesStemsOff)
{
    stems.stemsEnabled() = true;
    // A remote invocation with key up switches stems off instead of toggling, so repeating it
    // leaves them off.
    EXPECT_TRUE(invoke(Id::toggleStemActivation, AnalysisCommands::remoteInvocation, false));
    EXPECT_FALSE(stems.stemsEnabled().get());
    EXPECT_TRUE(invoke(Id::toggleStemActivation, AnalysisCommands::remoteInvocation, false));
    EXPECT_FALSE(stems.stemsEnabled().get());
}

TEST_F(AnalysisCommandsTest, StemFolderOrItsParentIsRevealed)
{
    // Cases: an existing "song.stems" folder is revealed, a missing one reveals its cache root,
    // and a missing cache root reveals nothing. The command still reports success in every case.
    const auto root = juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile("stems-root");
    ASSERT_TRUE(root.createDirectory());
    // The stems of a song directly in the song folder live in the cache root, in "<song>.stems".
    const auto songs = root.getChildFile("songs");
    juce::ValueTree settings("AppSettings");
    settings.setProperty("SongDir", songs.getFullPathName(), nullptr);
    stems.setSettingsTree(settings);
    struct Case
    {
        juce::File cacheRoot;
        juce::String song;
        juce::File expected;
    };
    const auto existing = root.getChildFile("song.stems");
    ASSERT_TRUE(existing.createDirectory());
    // Only the first case creates the stems folder beforehand, so the second and third fall back
    // to the parent and to nothing.
    const std::vector<Case> cases = {
        { root, "song", existing },
        { root, "missing", root },
        { root.getChildFile("gone"), "missing", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.song + " in " + c.cacheRoot.getFullPathName());
        revealed.clear();
        settings.setProperty("StemCacheDir", c.cacheRoot.getFullPathName(), nullptr);
        stemsHost.songFile = songs.getChildFile(c.song + ".czsong");
        EXPECT_TRUE(invoke(Id::openStemsFolder));
        if (c.expected == juce::File())
            EXPECT_TRUE(revealed.empty());
        else
            EXPECT_EQ(revealed, std::vector<juce::File>({ c.expected }));
    }
}

TEST_F(AnalysisCommandsTest, BarEditCommandsSwitchTheBarTracksModes)
{
    // Entering bar edit mode sets the mode and entered flags and repaints the bar track twice.
    // While paused, the command is then described as ticked.
    EXPECT_TRUE(invoke(Id::editBarTimes));
    EXPECT_TRUE(workArea.state.barEditMode);
    EXPECT_TRUE(workArea.state.editModeEntered);
    EXPECT_EQ(workArea.repaints, 2);
    juce::ApplicationCommandInfo info(Id::editBarTimes);
    transport.SetPlayState(TransportModel::PlayState::Paused);
    commands->describeCommand(Id::editBarTimes, info);
    EXPECT_NE(info.flags & juce::ApplicationCommandInfo::isTicked, 0);

    workArea.state.editModeEntered = false;
    // Fixed-BPM editing turns bar editing off. Invoking it a second time turns fixed-BPM editing
    // off again.
    EXPECT_TRUE(invoke(Id::editAsFixedBpm));
    EXPECT_TRUE(workArea.state.fixedBpmEditMode);
    EXPECT_FALSE(workArea.state.barEditMode);
    EXPECT_TRUE(workArea.state.editModeEntered);
    EXPECT_TRUE(invoke(Id::editAsFixedBpm));
    EXPECT_FALSE(workArea.state.fixedBpmEditMode);
}
} // namespace
