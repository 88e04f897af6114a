/*
 * Runs the whole application in this process, with a fake audio output chosen through an
 * environment variable. The tests open a generated song and drive it by key presses and direct
 * command invocations. SetUp starts the application, writes a 24-second tone and a song file that
 * describes it, and turns off the save prompt. Each test opens the song through openAndLoad and
 * then checks transport moves, loops, count-in, document switches, copies, undo of marker deletion
 * and the per-song workspace. TearDown shuts the application down before restoring standard output
 * and the environment. pumpUntil runs the message loop, so asynchronous results such as audio
 * loading, processor updates and switches are awaited rather than assumed.
 */
#include "app/AppSettings.h"
#include "app/TheApp.h"
#include "audio/DspProcessor.h"
#include "audio/SongAudioPlayer.h"
#include "core/Identifiers.h"
#include "core/MessageLoopTestUtils.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "ui/controls/CountInComponent.h"
#include "ui/main/CommandIDs.h"
#include "ui/main/FloatingToolWindow.h"
#include "ui/main/MainWindow.h"
#include "ui/main/WorkspaceComponent.h"

#include "../../audio/AudioTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
struct TestLog : juce::Logger
{
    // The comma operator saves the current logger before installing this one, and the destructor
    // puts the saved logger back.
    TestLog() { previous = juce::Logger::getCurrentLogger(), juce::Logger::setCurrentLogger(this); }
    ~TestLog() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
    juce::Logger* previous = nullptr;
};

// Twelve bars of 4/4 at 120 BPM (2 s a bar) over a 24-second recording, three
// sections of four bars and Note markers at 3, 9 and 15 s. Every analysis has
// its result, so none is requested.
juce::String songText(const juce::File& audio)
{
    juce::String bars;
    // Bars 0 to 12 give 13 bar lines at 0, 2, ..., 24 s, and openAndLoad checks that count. Every
    // analyzer flag is 0, so loading starts no analysis.
    for (int bar = 0; bar <= 12; ++bar)
        bars << "<BarBeat time=\"" << bar * 2 << "\" bar=\"" << bar << "\" beat=\"1\"/>";
    return "<SongData songName=\"Practice\" audioFilename=\"" + audio.getFullPathName() + "\">"
        + "<Beats Bpm=\"120\"><BeatTimings>" + bars + "</BeatTimings></Beats>" + R"(<Sections><SectionTimings>
               <Marker markerText="A" startTime="0" endTime="8"/>
               <Marker markerText="B" startTime="8" endTime="16"/>
               <Marker markerText="C" startTime="16" endTime="24"/>
             </SectionTimings></Sections>
             <Markers>
               <Marker markerText="one" startTime="3" endTime="3"/>
               <Marker markerText="two" startTime="9" endTime="9"/>
               <Marker markerText="three" startTime="15" endTime="15"/>
             </Markers>
             <Tonal Key="C" RealKey="C"><Chords>
               <Marker markerText="C" startTime="0" endTime="12"/>
               <Marker markerText="G" startTime="12" endTime="24"/>
             </Chords></Tonal>
             <Analyzers computeTuning="0" computeBeats="0" computeChords="0" computeSections="0" computeKey="0"/>
           </SongData>)";
}

// The whole program in this process, playing on a fake output device.
class MainCommandsPlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable must be set before the application is created, so its audio setup opens the
        // fake device.
        setenv("CADENZO_FAKE_AUDIO_DEVICES", "Fake Out", 1);
        m_app = std::make_unique<TheApp>();
        // Start-up routes standard output into the run log, which ends with the application.
        m_standardOutput = std::cout.rdbuf();
        m_app->initialise({});
        ASSERT_NE(m_app->getMainWindow(), nullptr);
        // A 24-second stereo tone at 44.1 kHz, matching the song's last bar line and section end.
        m_audioFile = m_audio.makeTone("song.wav", 44100, 2, 24.0);
        // A changed song is saved on a switch without a question.
        m_app->getAppSettings()->m_settings.setProperty("PromptToSave", false, nullptr);
        m_songFile = juce::File("~/songs/practice.czsong/practice.song");
        m_songFile.getParentDirectory().createDirectory();
        // The song file points at the tone's full path, so loading finds the audio.
        ASSERT_TRUE(m_songFile.replaceWithText(songText(m_audioFile)));
    }

    void TearDown() override
    {
        // m_app may be null when SetUp stopped early, so shutdown runs only on a created
        // application.
        if (m_app != nullptr)
        {
            m_app->shutdown();
            m_app.reset();
        }
        std::cout.rdbuf(m_standardOutput);
        unsetenv("CADENZO_FAKE_AUDIO_DEVICES");
    }

    // The document is handed to the window, which must accept it. It is returned so the caller can
    // hold it and compare against it.
    std::shared_ptr<SongDocument> openSong(const juce::File& file)
    {
        auto doc
            = std::make_shared<SongDocument>(file, SongDocument::StartPlayMode::none, m_app->makeSongDocumentContext());
        EXPECT_TRUE(window().EditDocument(doc));
        return doc;
    }

    // Opens the fixture song and waits until its audio can play.
    void openAndLoad()
    {
        openSong(m_songFile);
        // Loading is asynchronous: the document is attached first, and the state becomes Paused
        // only once the audio can play.
        ASSERT_TRUE(pumpUntil([this] { return window().getDocument() != nullptr && state() == Paused; }));
        ASSERT_EQ(m_app->getBeatsDataModel()->GetBeatTimings()->size(), 13u);
    }

    bool press(const juce::KeyPress& key)
    {
        // The key goes through the command manager's key mappings with the main component as
        // origin, as a keystroke would. The result says whether any command took it.
        return m_app->getCommandManager().getKeyMappings()->keyPressed(key, window().getMainComponent());
    }

    MainWindow& window() { return *m_app->getMainWindow(); }
    MainComponent& main() { return *window().getMainComponent(); }
    TransportModel& transport() { return *m_app->getTransportModel(); }
    TransportModel::PlayState state() { return transport().GetPlayState(); }
    void seek(double seconds) { transport().SetPlayheadTime(true, seconds); }
    double playhead() { return transport().GetPlayheadTime(); }

    static constexpr auto Paused = TransportModel::PlayState::Paused;
    static constexpr auto Playing = TransportModel::PlayState::Playing;

    AudioTestFolder m_audio;
    juce::File m_audioFile;
    juce::File m_songFile;
    std::unique_ptr<TheApp> m_app;
    std::streambuf* m_standardOutput = nullptr;
};
} // namespace

TEST_F(MainCommandsPlaybackTest, SpacePlaysAndPausesAndTheWindowIsTitledBySong)
{
    openAndLoad();
    // The title adds the song file's name, without its extension, to the application's name.
    EXPECT_EQ(window().getName(), "Cadenzo Pro 5 - practice");
    EXPECT_EQ(main().getDocument(), window().getDocument().get());
    // Quit stays the framework's, on Ctrl+Q.
    EXPECT_EQ(m_app->getCommandManager().getKeyMappings()->findCommandForKeyPress(
                  juce::KeyPress('Q', juce::ModifierKeys::ctrlModifier, 0)),
              juce::StandardApplicationCommandIDs::quit);

    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(state(), Playing);
    // The playhead follows playback on the display refresh.
    EXPECT_TRUE(pumpUntil([this] { return playhead() > 0.05; }, 5000));
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(state(), Paused);

    // While the device is lost, the key pauses rather than plays.
    transport().SetPlayState(TransportModel::PlayState::DeviceLost);
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(state(), Paused);
}

TEST_F(MainCommandsPlaybackTest, SpeedKeysAndTempoStepsReachTheProcessor)
{
    openAndLoad();
    auto& dsp = *m_app->getDspDataModel();
    EXPECT_TRUE(press(juce::KeyPress('3')));
    // The model changes at once, but the processor applies the speed asynchronously, hence the
    // wait.
    EXPECT_FLOAT_EQ(dsp.speed().get(), 0.5f);
    auto& processor = m_app->m_songAudioPlayer->getProcessor();
    EXPECT_TRUE(pumpUntil([&] { return std::abs(processor.getSpeed() - 0.5) < 1e-6; }, 3000));

    // numberPad0 puts the speed back to 1 before the tempo steps, so they start from a known
    // value.
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::numberPad0)));
    EXPECT_FLOAT_EQ(dsp.speed().get(), 1.0f);
    ASSERT_FLOAT_EQ(m_app->getBeatsDataModel()->GetBpm(), 120.0f);
    EXPECT_TRUE(m_app->getCommandManager().invokeDirectly(0x302100, false));
    // At 120 BPM, the step up sets the speed to 121/120, one BPM faster.
    EXPECT_FLOAT_EQ(dsp.speed().get(), 121.0f / 120.0f);
    EXPECT_TRUE(m_app->getCommandManager().invokeDirectly(0x302102, false));
    // Stepping from 121/120 lands next to 1, and the result is snapped to exactly 1.0 rather than
    // a rounded neighbour.
    EXPECT_EQ(dsp.speed().get(), 1.0f) << "a step landing next to 1 gives exactly 1";
}

TEST_F(MainCommandsPlaybackTest, BarAndSectionKeysMoveThePlayheadWithTheLookBackWhilePlaying)
{
    openAndLoad();
    seek(5.0);
    // Bars are 2 s long, so from 5 s the next bar line is 6.
    EXPECT_TRUE(press(juce::KeyPress('C')));
    EXPECT_DOUBLE_EQ(playhead(), 6.0);
    // From exactly 6 s, the previous-bar key goes to 4 rather than staying on the line it is on.
    EXPECT_TRUE(press(juce::KeyPress('Z')));
    EXPECT_DOUBLE_EQ(playhead(), 4.0) << "from a bar line to the one before";
    seek(23.5);
    EXPECT_TRUE(press(juce::KeyPress('C')));
    EXPECT_DOUBLE_EQ(playhead(), 24.0) << "the last bar line";

    // 0.2 s after the start of section B: paused, back to B's start ...
    seek(8.2);
    // Paused, from 8.2 s, the section key goes back to 8, the start of B.
    EXPECT_TRUE(press(juce::KeyPress('Q')));
    EXPECT_NEAR(playhead(), 8.0, 1e-6);
    // ... while playing the search starts 0.4 s earlier, inside A.
    auto& processorTransport = transport();
    seek(8.2);
    processorTransport.SetPlayState(Playing);
    // While playing, the search starts 0.4 s earlier, at 7.8 s, which is inside A, so the playhead
    // goes to A's start at 0. The state is set back to Paused before reading, so playback does not
    // move the playhead.
    ASSERT_TRUE(m_app->getCommandManager().invokeDirectly(0x300041, false));
    processorTransport.SetPlayState(Paused);
    EXPECT_NEAR(playhead(), 0.0, 0.05);

    seek(20.5);
    // From inside the last section, C (16 to 24 s), there is no later section start, so E goes to
    // the song's end.
    EXPECT_TRUE(press(juce::KeyPress('E')));
    EXPECT_NEAR(playhead(), 24.0, 1e-3) << "from the last section to the song's end";
}

TEST_F(MainCommandsPlaybackTest, LoopTogglesCoverTheUnitUnderThePlayhead)
{
    openAndLoad();
    seek(18.5); // bar 9 (from 0), the tenth of twelve
    EXPECT_TRUE(press(juce::KeyPress('L')));
    EXPECT_TRUE(transport().IsLooping());
    // From 18.5 s, L loops 18 to 24, up to the last bar line.
    EXPECT_EQ(transport().GetLoopInnerRegion(), juce::Range<float>(18.0f, 24.0f)) << "up to the last bar line";
    EXPECT_TRUE(press(juce::KeyPress('L')));
    EXPECT_FALSE(transport().IsLooping());

    seek(5.0);
    EXPECT_TRUE(press(juce::KeyPress('X')));
    EXPECT_TRUE(transport().IsLooping());
    // From 5 s, X loops the bar it is in, 4 to 6.
    EXPECT_EQ(transport().GetLoopInnerRegion(), juce::Range<float>(4.0f, 6.0f));
    EXPECT_TRUE(press(juce::KeyPress('X')));
    EXPECT_FALSE(transport().IsLooping()) << "a second press on the same bar ends looping";
    // Turning the bar loop off keeps its region, so the range still reads 4 to 6.
    EXPECT_EQ(transport().GetLoopInnerRegion(), juce::Range<float>(4.0f, 6.0f));

    // A remote request equal to the current state changes nothing.
    juce::ApplicationCommandTarget::InvocationInfo remote(0x300050);
    // An invocation method outside the framework's set marks a remote request. isKeyDown then
    // carries the wanted looping state: false while already off changes nothing, and true turns
    // looping on.
    remote.invocationMethod = static_cast<juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod>(99);
    remote.isKeyDown = false;
    EXPECT_TRUE(m_app->getCommandManager().invoke(remote, false));
    EXPECT_FALSE(transport().IsLooping());
    remote.isKeyDown = true;
    EXPECT_TRUE(m_app->getCommandManager().invoke(remote, false));
    EXPECT_TRUE(transport().IsLooping());
}

TEST_F(MainCommandsPlaybackTest, ACountInStartsBeforeTheBeatGreysCommandsThenPlays)
{
    openAndLoad();
    auto& metronome = *m_app->getMetronomeDataModel();
    // One bar of count-in, two clicks a beat.
    metronome.SetCountInEnabled(true);
    // Two clicks per beat over one count-in bar.
    metronome.SetSubdivisions(2);
    metronome.SetCountInBars(1);

    // Beats are 0.5 s, so 5.1 s is in bar 2 (4 to 6 s) on the beat at 5.0.
    seek(5.1); // beat 3 of bar 2 (4..6 s)
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::spaceKey)));
    auto* countIn = main().getCountIn();
    ASSERT_NE(countIn, nullptr);
    EXPECT_EQ(state(), Paused);
    // The playhead is set back to the beat, 5.0 plus 0.0001 minus 0.005, to wait for the count-in,
    // and the transport stays Paused meanwhile.
    EXPECT_NEAR(playhead(), 5.0 + 0.0001 - 0.005, 1e-6);
    // (3 + 4 × 1 − 1) × 2 gives 12 clicks.
    EXPECT_EQ(countIn->getSettings().totalClicks, (3 + 4 * 1 - 1) * 2);
    EXPECT_TRUE(metronome.IsCountInRunning());
    juce::ApplicationCommandInfo info(0x300038);
    m_app->getCommandManager().getTargetForCommand(0x300038, info);
    // Goto next bar (0x300038) is greyed and refused while the count-in runs.
    EXPECT_TRUE(info.flags & juce::ApplicationCommandInfo::isDisabled);
    EXPECT_FALSE(m_app->getCommandManager().invokeDirectly(0x300038, false));

    // Once the clicks finish, playback starts on its own within 10 s and commands are enabled
    // again.
    ASSERT_TRUE(pumpUntil([this] { return state() == Playing; }, 10000));
    EXPECT_FALSE(metronome.IsCountInRunning());
    m_app->getCommandManager().getTargetForCommand(0x300038, info);
    EXPECT_FALSE(info.flags & juce::ApplicationCommandInfo::isDisabled);
}

TEST_F(MainCommandsPlaybackTest, ASecondSwitchWithinTheTimerIsRefusedAndPauses)
{
    openAndLoad();
    transport().SetPlayState(Playing);
    TestLog log;
    // The first switch is accepted while playing and stays pending for a while.
    EXPECT_TRUE(window().EditDocument(std::make_shared<SongDocument>(m_songFile, SongDocument::StartPlayMode::none,
                                                                     m_app->makeSongDocumentContext())));
    transport().SetPlayState(Playing);
    // A second switch during the pending one is refused, logged and pauses playback.
    EXPECT_FALSE(window().EditDocument(std::make_shared<SongDocument>(m_songFile, SongDocument::StartPlayMode::none,
                                                                      m_app->makeSongDocumentContext())));
    EXPECT_TRUE(log.lines.contains("\nEditDocument  called but waiting on another doc to load----------"));
    EXPECT_EQ(state(), Paused);
    // Waiting for the first switch to finish keeps TearDown from shutting down during it.
    ASSERT_TRUE(pumpUntil([this] { return !window().isSwitchPending(); }));
}

TEST_F(MainCommandsPlaybackTest, ADeletedSongFileLeavesNoSong)
{
    openAndLoad();
    const auto gone = juce::File("~/songs/practice.czsong/gone.song");
    ASSERT_TRUE(m_songFile.copyFileTo(gone));
    auto doc
        = std::make_shared<SongDocument>(gone, SongDocument::StartPlayMode::none, m_app->makeSongDocumentContext());
    // The document is created while its file exists, and the file is deleted before the switch, so
    // the load fails.
    ASSERT_TRUE(gone.deleteFile());
    // The error goes to the user through the window's alert; here it is logged too.
    TestLog log;
    // The switch is still accepted; the failure shows only once it completes.
    EXPECT_TRUE(window().EditDocument(doc));
    ASSERT_TRUE(pumpUntil([this] { return !window().isSwitchPending(); }));
    EXPECT_EQ(window().getDocument(), nullptr);
    EXPECT_EQ(main().getDocument(), nullptr);
    // After the failed load there is no document, and the title is the application's name alone.
    EXPECT_EQ(window().getName(), "Cadenzo Pro 5");
    EXPECT_TRUE(log.lines.contains("Loading Song: '" + gone.getFullPathName() + "'"));
    // Closes the alert that the failed load opened, so nothing modal is left for TearDown.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
}

TEST_F(MainCommandsPlaybackTest, TheSwitchWaitsWhileStemsAreSaved)
{
    openAndLoad();
    struct SavingStems : JobWithTaskMonitoring
    {
        explicit SavingStems(std::atomic<bool>& release)
            : JobWithTaskMonitoring("Saving Stems")
            , m_release(release)
        {
        }
        JobStatus runJob() override
        {
            // The job waits until released, and it stops early if the pool asks it to.
            while (!m_release.load() && !shouldStop())
                juce::Thread::sleep(5);
            setProgress(1.0);
            return jobHasFinished;
        }
        std::atomic<bool>& m_release;
    };
    std::atomic<bool> release { false };
    m_app->getJobPool().addJob(new SavingStems(release));
    auto next = std::make_shared<SongDocument>(m_songFile, SongDocument::StartPlayMode::none,
                                               m_app->makeSongDocumentContext());
    EXPECT_TRUE(window().EditDocument(next));
    // The loop runs for 400 ms with no condition, so the switch has time to finish if the job did
    // not hold it.
    pumpUntil([] { return false; }, 400);
    EXPECT_TRUE(window().isSwitchPending()) << "the saving job was neither stopped nor passed";
    // Releasing the job lets the pending switch go ahead, and next becomes the document.
    release = true;
    ASSERT_TRUE(pumpUntil([this] { return !window().isSwitchPending(); }));
    EXPECT_EQ(window().getDocument(), next);
}

TEST_F(MainCommandsPlaybackTest, SaveCopyToWritesTheCopyAndKeepsTheSongsFile)
{
    openAndLoad();
    const auto copy = juce::File("~/copies/copy.czsong/copy.song");
    ASSERT_TRUE(copy.getParentDirectory().createDirectory());
    juce::File offered;
    window().setCopyTargetChooser(
        [&](const juce::File& current)
        {
            offered = current;
            return copy;
        });
    EXPECT_TRUE(m_app->getCommandManager().invokeDirectly(0x100004, false));
    // The chooser is offered the song's current file as the starting point.
    EXPECT_EQ(offered, m_songFile);
    ASSERT_TRUE(copy.existsAsFile());
    auto xml = juce::parseXML(copy);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("songName"), "Practice");
    // The copy carries the song's data, but the open document keeps its own file.
    EXPECT_EQ(window().getDocument()->getFile(), m_songFile) << "the song stays attached to its own file";

    // A chooser called off writes nothing.
    ASSERT_TRUE(copy.deleteFile());
    window().setCopyTargetChooser([](const juce::File&) { return juce::File(); });
    // An empty file from the chooser counts as cancelled: the command still reports handled and
    // writes nothing.
    EXPECT_TRUE(m_app->getCommandManager().invokeDirectly(0x100004, false));
    EXPECT_FALSE(copy.exists());
}

TEST_F(MainCommandsPlaybackTest, ThePlayheadFollowsPlaybackWrapsLoopsOnceAndStopsAtTheEnd)
{
    openAndLoad();
    struct LoopCounter : TransportModel::Listener
    {
        // Counts each restart of the loop that the transport reports to its listeners.
        void loopRestarted() override { ++wraps; }
        int wraps = 0;
    } counter;
    transport().addListener(&counter);

    // A two-second loop entered just before its end wraps once within a second.
    transport().SetLoopRegion({ 2.0f, 4.0f }, nullptr);
    transport().SetLoopInnerRegion({ 2.0f, 4.0f }, nullptr);
    transport().SetLooping(true);
    // Starting 0.2 s before the loop end at 4 s means the first wrap comes within a second.
    seek(3.8);
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::spaceKey)));
    ASSERT_TRUE(pumpUntil([&] { return counter.wraps > 0; }, 5000));
    // Another 600 ms is too short to reach 4 s again from 2 s, so exactly one wrap is expected.
    pumpUntil([] { return false; }, 600);
    EXPECT_EQ(counter.wraps, 1);
    EXPECT_EQ(state(), Playing) << "looping never stops at the end";
    EXPECT_GE(playhead(), 2.0);
    EXPECT_LT(playhead(), 4.0);

    // Without looping, playback close to the end pauses and rewinds to the start.
    press(juce::KeyPress(juce::KeyPress::spaceKey));
    transport().SetLooping(false);
    seek(23.7);
    EXPECT_TRUE(press(juce::KeyPress(juce::KeyPress::spaceKey)));
    ASSERT_TRUE(pumpUntil([this] { return state() == Paused; }, 5000));
    // Playback from 23.7 s reaches the end, pauses and rewinds to 0.
    EXPECT_DOUBLE_EQ(playhead(), 0.0);
    transport().removeListener(&counter);
}

TEST_F(MainCommandsPlaybackTest, ApplicationAnalysisAndStemMixerCommandsAreReachedThroughTheWindow)
{
    openAndLoad();
    auto& commands = m_app->getCommandManager();
    // Each id must be registered and have a target reached from the main window's command chain.
    for (const juce::CommandID id : { 0x20000c, 0x301000, 0x301020, 0x305000, 0x305028 })
    {
        EXPECT_NE(commands.getCommandForID(id), nullptr) << std::hex << id;
        juce::ApplicationCommandInfo info(id);
        EXPECT_NE(commands.getTargetForCommand(id, info), nullptr) << std::hex << id;
    }
    ASSERT_FLOAT_EQ(m_app->getBeatsDataModel()->GetBpm(), 120.0f);
    // 0x301020 halves the BPM, so 120 becomes 60.
    EXPECT_TRUE(commands.invokeDirectly(0x301020, false)); // Halve BPM
    EXPECT_FLOAT_EQ(m_app->getBeatsDataModel()->GetBpm(), 60.0f);
    // The application's own command: without an update service nothing is asked of the network.
    EXPECT_TRUE(commands.invokeDirectly(0x20000c, false));
}

TEST_F(MainCommandsPlaybackTest, SpaceInAForwardingToolWindowReachesPlayPause)
{
    openAndLoad();
    FloatingToolWindow* slot = nullptr;
    FloatingToolWindow::Options options;
    options.title = "Karaoke Lyrics";
    options.flags = FloatingToolWindow::alwaysOnTop | FloatingToolWindow::forwardKeys;
    // slot receives the new window and is cleared again when the window is deleted, as the check
    // after delete shows.
    auto* tool = new FloatingToolWindow(options, new juce::Component(), &slot, {}, &window());
    ASSERT_EQ(slot, tool);
    ASSERT_NE(tool->getPeer(), nullptr);
    EXPECT_TRUE(tool->isAlwaysOnTop());

    // The key goes in through the tool window's own peer, as a press on it
    // would while no component inside has the focus (and no start-up alert is
    // left open to take it).
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Any alert left from start-up would take the key first, so all modal components are cancelled
    // and the test waits for them to close.
    pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000);
    juce::Component::unfocusAllComponents();
    // With no component focused, the peer's key press is forwarded to the main command mappings.
    EXPECT_TRUE(tool->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(state(), Playing);
    EXPECT_TRUE(tool->getPeer()->handleKeyPress(juce::KeyPress(juce::KeyPress::spaceKey)));
    EXPECT_EQ(state(), Paused);
    // A key that no command maps is reported as unhandled.
    EXPECT_FALSE(tool->getPeer()->handleKeyPress(juce::KeyPress('j', juce::ModifierKeys::altModifier, 0)))
        << "a key nobody maps is not used";
    delete tool;
    EXPECT_EQ(slot, nullptr);
}

TEST_F(MainCommandsPlaybackTest, LoopEdgesMoveByBarsSectionsAndNotes)
{
    openAndLoad();
    auto& commands = m_app->getCommandManager();
    using namespace CommandIDs;
    struct Case
    {
        juce::CommandID id;
        float start, end; // the loop before
        float newStart, newEnd; // the loop after
    };
    // Each case sets the loop, runs the command, and checks both the inner region and the outer
    // region.
    const Case cases[] = {
        // Bars of 2 s: the edge moves to the neighbouring bar line.
        { reduceLoopEndPreviousBar, 4, 16, 4, 14 },
        { reduceLoopEndPreviousBar, 4, 17, 4, 14 },
        { expandLoopEndNextBar, 4, 16, 4, 18 },
        { expandLoopStartPreviousBar, 4, 16, 2, 16 },
        { reduceLoopStartNextBar, 4, 16, 6, 16 },
        { reduceLoopEndPreviousBar, 4, 6, 4, 6 }, // would leave nothing: refused
        // Sections start at 0, 8 and 16; past the last one the end goes to the song's end.
        { expandLoopStartPreviousSection, 8, 16, 0, 16 },
        { expandLoopEndNextSection, 8, 16, 8, 24 },
        { reduceLoopStartNextSection, 2, 16, 8, 16 },
        // Note markers at 3, 9 and 15; no Note before the start gives 0.
        { expandLoopStartPreviousNote, 4, 10, 3, 10 },
        { expandLoopEndNextNote, 4, 10, 4, 15 },
        { expandLoopStartPreviousNote, 2, 10, 0, 10 },
        { reduceLoopEndPreviousNote, 4, 10, 4, 9 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String::toHexString(c.id) + " " + juce::String(c.start) + ".." + juce::String(c.end));
        transport().SetLoopRegion({ c.start, c.end }, nullptr);
        // Both regions are set, because the commands move the edges of the inner region and the
        // test expects the outer region to follow.
        transport().SetLoopInnerRegion({ c.start, c.end }, nullptr);
        transport().SetLooping(true);
        ASSERT_TRUE(commands.invokeDirectly(c.id, false));
        EXPECT_EQ(transport().GetLoopInnerRegion(), juce::Range<float>(c.newStart, c.newEnd));
        EXPECT_EQ(transport().GetLoopRegion(), juce::Range<float>(c.newStart, c.newEnd));
    }

    // Zoom to the loop with a 2.5 % margin each side.
    transport().SetLoopRegion({ 4.0f, 16.0f }, nullptr);
    // The loop is 12 s long, so a 2.5 % margin of 0.3 s each side gives a visible range of 3.7 to
    // 16.3.
    ASSERT_TRUE(commands.invokeDirectly(zoomToLoop, false));
    const auto visible = m_app->getModels().m_viewAreaDataModel.visibleRange().get();
    EXPECT_NEAR(visible.getStart(), 3.7, 1e-6);
    EXPECT_NEAR(visible.getEnd(), 16.3, 1e-6);
    transport().SetLooping(false);
    // With looping off, the loop edge commands are refused.
    EXPECT_FALSE(commands.invokeDirectly(expandLoopEndNextBar, false)) << "greyed while not looping";

    // Without Note markers a Note edge command loops nothing at the playhead.
    m_app->getModels().m_notesDataModel.GetTree().removeAllChildren(nullptr);
    transport().SetLooping(true);
    seek(5.0);
    // With no Note markers left, the command collapses the loop to the playhead at 5 s and keeps
    // looping on.
    ASSERT_TRUE(commands.invokeDirectly(expandLoopEndNextNote, false));
    EXPECT_EQ(transport().GetLoopInnerRegion(), juce::Range<float>(5.0f, 5.0f));
    EXPECT_TRUE(transport().IsLooping());
}

TEST_F(MainCommandsPlaybackTest, DeletingAllMarkersOfAKindIsOneNamedUndoableStep)
{
    openAndLoad();
    auto& commands = m_app->getCommandManager();
    auto& models = m_app->getModels();
    using namespace CommandIDs;
    const auto chords = [&] { return models.m_chordsDataModel.GetChordsTree().getNumChildren(); };
    const auto sections = [&] { return models.m_sectionsDataModel.GetSectionTimings().getNumChildren(); };
    ASSERT_EQ(chords(), 2);
    ASSERT_EQ(sections(), 3);

    // What is left is one marker over the whole song.
    ASSERT_TRUE(commands.invokeDirectly(deleteAllChords, false));
    EXPECT_EQ(chords(), 1);
    EXPECT_EQ(sections(), 3);
    juce::ApplicationCommandInfo undoInfo(undo);
    ASSERT_NE(commands.getTargetForCommand(undo, undoInfo), nullptr);
    // The whole deletion is one transaction with this name, so one Undo brings back both chords.
    EXPECT_EQ(undoInfo.shortName, "Undo Delete all chord markers");
    ASSERT_TRUE(commands.invokeDirectly(undo, false));
    EXPECT_EQ(chords(), 2) << "one Undo restores every chord";

    // Deleting the sub-sections leaves the three main sections. Deleting all sections then leaves
    // one, and the chords are untouched.
    ASSERT_TRUE(commands.invokeDirectly(deleteAllSubSections, false));
    EXPECT_EQ(sections(), 3) << "the main sections stay";
    ASSERT_TRUE(commands.invokeDirectly(deleteAllSections, false));
    EXPECT_EQ(sections(), 1);
    EXPECT_EQ(chords(), 2);
}

TEST_F(MainCommandsPlaybackTest, EachSongKeepsItsBottomTabAndViewerInItsWorkspace)
{
    // The song remembers the Analyzers tab with the stems viewer.
    auto text
        = songText(m_audioFile)
              .replace("</SongData>", "<Workspace BottomPanelActiveTab=\"3\" MainViewerDisplaying=\"1\"/></SongData>");
    ASSERT_TRUE(m_songFile.replaceWithText(text));
    auto& workspace = *main().getWorkspace();
    // Seen when the switch completes (the arriving audio may show the waveform later).
    int tabAtSwitch = -1, viewerAtSwitch = -1;
    // The existing handler is kept and still called, so the window's own reaction to a switch
    // keeps running.
    auto previous = window().onDocumentSwitched;
    window().onDocumentSwitched = [&, previous]
    {
        // Both values are read at the moment the switch completes, because arriving audio may
        // change the viewer later.
        tabAtSwitch = workspace.getBottomPanelTab();
        viewerAtSwitch = workspace.getMainViewerDisplaying();
        if (previous)
            previous();
    };
    // The song is opened only after the hook is installed, so the hook sees this switch.
    openAndLoad();
    EXPECT_EQ(tabAtSwitch, 3);
    EXPECT_EQ(viewerAtSwitch, 1);
    EXPECT_TRUE(workspace.getRightSidebar().getSongInfo().isEnabled()) << "the song's audio is loaded";
    // showPlaylist selects the playlists tab in the right sidebar.
    ASSERT_TRUE(m_app->getCommandManager().invokeDirectly(CommandIDs::showPlaylist, false));
    EXPECT_EQ(workspace.getRightSidebar().getCurrentTabIndex(), RightSidebarContent::playlistsTab);

    // A change is written into the song's tree, not into the settings.
    const auto settingsTab = m_app->getAppSettings()->m_layout[IDs::BottomPanelActiveTab];
    // Changing the tab writes it into the song's Workspace child, while the settings' layout value
    // stays as it was.
    workspace.setBottomPanelTab(2);
    auto songWorkspace = window().getDocument()->getSongTree().getChildWithName(IDs::Workspace);
    EXPECT_EQ(static_cast<int>(songWorkspace[IDs::BottomPanelActiveTab]), 2);
    EXPECT_EQ(m_app->getAppSettings()->m_layout[IDs::BottomPanelActiveTab], settingsTab);
}
