/*
 * Drives the application object inside this process through its command manager. RecordingApp
 * overrides the desktop-facing virtuals (shift state, warnings, launch arguments, the file
 * chooser) so each test can feed inputs and read back what the app asked for. SetUp builds a fresh
 * RecordingApp, each test calls start() to initialise it, and TearDown cancels modal windows,
 * shuts the app down and restores std::cout. Tests that check persistence call stop() and then
 * start a new RecordingApp, so settings, key mappings and the recent list carry over only through
 * the settings file. pumpUntil runs the message loop until asynchronous work such as song switches
 * or modal dismissal finishes.
 */
#include "app/AnalysisCommands.h"
#include "app/AppSettings.h"
#include "app/TheApp.h"
#include "core/Identifiers.h"
#include "core/MessageLoopTestUtils.h"
#include "ui/main/AboutWindow.h"
#include "ui/main/CommandIDs.h"
#include "ui/main/KeyboardHelpWindow.h"
#include "ui/main/MainMenuModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/WorkspaceComponent.h"
#include "ui/remote/ConnectionEditors.h"
#include "ui/settings/SettingsDialog.h"

#include "../audio/AudioTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <set>

namespace
{
// Collects every logged message in lines while it exists. It is built after start() in the test,
// so only messages from the calls under test are captured.
struct TestLog : juce::Logger
{
    // The comma operator stores the old logger before replacing it, so the destructor can put it
    // back.
    TestLog() { previous = juce::Logger::getCurrentLogger(), juce::Logger::setCurrentLogger(this); }
    ~TestLog() override { juce::Logger::setCurrentLogger(previous); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
    juce::Logger* previous = nullptr;
};

// The program in this process, its desktop seams replaced by recorders.
struct RecordingApp : TheApp
{
    bool isShiftDown() const override { return shift; }
    // Records "title | message" and calls onDismissed at once, so code waiting for the box to
    // close goes on immediately; the launch test relies on this to see the audio settings open
    // after the warning.
    void showWarning(const juce::String& title, const juce::String& message, std::function<void()> onDismissed) override
    {
        warnings.add(title + " | " + message);
        if (onDismissed)
            onDismissed();
    }
    juce::StringArray getLaunchArguments() const override { return arguments; }
    // Records "title | folder | patterns" for each request and returns whatever the test put in
    // chosen, which is a default File unless set.
    juce::File chooseFileToOpen(const juce::String& title, const juce::File& folder,
                                const juce::String& patterns) override
    {
        choosers.add(title + " | " + folder.getFullPathName() + " | " + patterns);
        return chosen;
    }

    // Returned by isShiftDown, so a test can simulate the shift key being held.
    bool shift = false;
    juce::StringArray warnings;
    juce::StringArray arguments;
    juce::StringArray choosers;
    juce::File chosen;
};

class TheAppCommandsTest : public ::testing::Test
{
protected:
    // Saves std::cout's buffer so TearDown can undo any redirection made during the test.
    void SetUp() override
    {
        m_standardOutput = std::cout.rdbuf();
        m_app = std::make_unique<RecordingApp>();
    }

    // ASSERT_NE inside a void helper returns only from start(), not from the calling test, so the
    // test goes on after a failure here.
    void start()
    {
        m_app->initialise({});
        ASSERT_NE(m_app->getMainWindow(), nullptr);
        // Another program may hold the default OSC port; its message box must not keep the
        // choosers from opening.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    }

    // The null check lets a test call stop() itself while TearDown calls it again harmlessly;
    // reset destroys the app only after shutdown has run.
    void stop()
    {
        if (m_app != nullptr)
        {
            m_app->shutdown();
            m_app.reset();
        }
    }

    // Modals are cancelled before shutdown and std::cout is restored last, after everything the
    // app owns is gone.
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        stop();
        std::cout.rdbuf(m_standardOutput);
    }

    // The run log so far, for failure messages.
    static std::string runLog()
    {
        juce::String text;
        for (const auto& f : juce::File("~/.local/state/Veltrano/Cadenzo Pro/logs")
                                 .findChildFiles(juce::File::findFiles, false, "*.txt"))
            text << f.loadFileAsString();
        return text.toStdString();
    }

    juce::ApplicationCommandManager& commands() { return m_app->getCommandManager(); }
    // A juce::ValueTree copy shares its data, so setProperty on the result changes the running
    // app's settings.
    juce::ValueTree settings() { return m_app->getAppSettings()->m_settings; }

    // The title of the song the window shows once a switch has finished; empty without one.
    juce::String openedSong()
    {
        // Waits up to 3000 ms for a pending switch to end; if it is still pending then, the
        // current document is read anyway.
        pumpUntil([this] { return !m_app->getMainWindow()->isSwitchPending(); }, 3000);
        const auto document = m_app->getCurrentDocument();
        return document != nullptr ? document->getDocumentTitle() : juce::String();
    }

    std::unique_ptr<RecordingApp> m_app;
    std::streambuf* m_standardOutput = nullptr;
};

// Builds a remote-style invocation: the remote method from AnalysisCommands is cast into JUCE's
// invocation-method enum, and isKeyDown carries the on/off state the remote asks for, so
// remote(id, false) switches a toggle off rather than flipping it.
juce::ApplicationCommandTarget::InvocationInfo remote(juce::CommandID id, bool on)
{
    juce::ApplicationCommandTarget::InvocationInfo info(id);
    info.invocationMethod = static_cast<juce::ApplicationCommandTarget::InvocationInfo::InvocationMethod>(
        AnalysisCommands::remoteInvocation);
    info.isKeyDown = on;
    return info;
}
} // namespace

TEST_F(TheAppCommandsTest, EveryIdHasOneTargetAndNoTwoCommandsShareAKey)
{
    start();
    // Every target of the chain, from the first one on.
    std::map<juce::CommandID, int> owners;
    std::set<juce::ApplicationCommandTarget*> seen;
    // Walks the target chain from the first target; seen.insert fails on a target already visited,
    // which ends the loop if the chain points back on itself.
    for (auto* target = commands().getFirstCommandTarget(0); target != nullptr && seen.insert(target).second;
         target = target->getNextCommandTarget())
    {
        juce::Array<juce::CommandID> ids;
        target->getAllCommands(ids);
        std::set<juce::CommandID> own(ids.begin(), ids.end());
        // Converting to a set drops repeats, so a size mismatch means this target lists some id
        // more than once.
        EXPECT_EQ(own.size(), (size_t)ids.size()) << "a target lists an id twice";
        for (auto id : own)
            ++owners[id];
    }
    // Counts, for each id, how many targets list it; every id must have exactly one owner.
    EXPECT_TRUE(seen.count(m_app.get())) << "the application ends the chain";
    for (const auto& [id, count] : owners)
        EXPECT_EQ(count, 1) << std::hex << id;
    // Each of these ids, given as raw numbers, must belong to exactly one target of the chain.
    for (auto id : { 0x100001, 0x100002, 0x200013, 0x300100, 0x390003, 0x301004, 0x305028, 0x1001 })
        EXPECT_EQ(owners.count(id), 1u) << std::hex << id;

    // Keys are compared as (key code, raw modifier flags), so ctrl+S and ctrl+shift+S are
    // different entries.
    std::map<std::pair<int, int>, juce::String> keyOwners;
    for (const auto& [id, count] : owners)
    {
        const auto* info = commands().getCommandForID(id);
        ASSERT_NE(info, nullptr) << std::hex << id;
        for (const auto& key : info->defaultKeypresses)
        {
            // emplace fails when the key is already taken, and the message names both commands
            // that claim it.
            const auto [place, added]
                = keyOwners.emplace(std::pair { key.getKeyCode(), key.getModifiers().getRawFlags() }, info->shortName);
            EXPECT_TRUE(added) << (key.getTextDescription() + ": " + place->second + " and " + info->shortName);
        }
    }
    // operator[] inserts an empty name for an unbound key, so an unbound key compares as ""
    // instead of failing.
    const auto ownerOf = [&](const char* keyText)
    {
        const auto key = juce::KeyPress::createFromDescription(keyText);
        return keyOwners[{ key.getKeyCode(), key.getModifiers().getRawFlags() }];
    };
    EXPECT_EQ(ownerOf("ctrl + O"), "Open song file...");
    EXPECT_EQ(ownerOf("ctrl + ,"), "Settings...");
    EXPECT_EQ(ownerOf("ctrl + shift + S"), "Settings...");
    EXPECT_EQ(ownerOf("M"), "Toggle Metronome");
    EXPECT_EQ(ownerOf("alt + K"), "Karaoke Lyrics Window");
}

TEST_F(TheAppCommandsTest, ACountInGreysEveryIdAndRemoteTogglesObeyTheirState)
{
    start();
    auto& metronome = *m_app->getMetronomeDataModel();
    juce::Array<juce::CommandID> ids;
    m_app->getAllCommands(ids);
    ASSERT_TRUE(ids.contains(CommandIDs::quit));
    ASSERT_TRUE(ids.contains(CommandIDs::rerunAllAlgorithms));
    ASSERT_TRUE(ids.contains(0x305000));

    // Gathers the ids whose info lacks isDisabled, and checks on the way that every command has a
    // name.
    const auto activeIds = [&]
    {
        juce::Array<juce::CommandID> active;
        for (auto id : ids)
        {
            juce::ApplicationCommandInfo info(id);
            m_app->getCommandInfo(id, info);
            EXPECT_TRUE(info.shortName.isNotEmpty()) << std::hex << id;
            if ((info.flags & juce::ApplicationCommandInfo::isDisabled) == 0)
                active.add(id);
        }
        return active;
    };
    const auto before = activeIds();
    EXPECT_TRUE(before.contains(CommandIDs::quit));
    EXPECT_TRUE(before.contains(CommandIDs::openSongFile));
    // Without a song the metronome commands are greyed.
    EXPECT_FALSE(before.contains(CommandIDs::toggleMetronome));
    metronome.SetCountInRunning(true);
    // While a count-in runs, every command the app lists is greyed, quit included.
    EXPECT_TRUE(activeIds().isEmpty());
    metronome.SetCountInRunning(false);

    // A remote toggle sets the state it carries; a key press toggles.
    metronome.SetEnabled(true);
    // With the metronome on, a remote "off" turns it off, and a second remote "off" leaves it off
    // instead of toggling it back.
    EXPECT_TRUE(m_app->perform(remote(CommandIDs::toggleMetronome, false)));
    EXPECT_FALSE(metronome.IsEnabled());
    EXPECT_TRUE(m_app->perform(remote(CommandIDs::toggleMetronome, false)));
    EXPECT_FALSE(metronome.IsEnabled());
    // A plain invocation without the remote method toggles, so the metronome comes back on.
    EXPECT_TRUE(m_app->perform(juce::ApplicationCommandTarget::InvocationInfo(CommandIDs::toggleMetronome)));
    EXPECT_TRUE(metronome.IsEnabled());
    EXPECT_TRUE(m_app->perform(remote(CommandIDs::metronomeOnPlay, true)));
    EXPECT_TRUE(metronome.IsAutoOnPlay());

    // Window sizes keep the window where it is.
    auto* window = m_app->getMainWindow();
    // If the window sits at (x, y), the size command gives bounds (x, y, 1280, 720): only width
    // and height change.
    const auto place = window->getPosition();
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::windowSize1280x720, false));
    EXPECT_EQ(window->getBounds(), juce::Rectangle<int>(place.x, place.y, 1280, 720));
}

TEST_F(TheAppCommandsTest, AboutAndKeyboardHelpOpenTheirWindowsAndQuittingClosesThem)
{
    start();
    // Returns the first visible top-level desktop component with the given name, or nullptr if
    // none.
    const auto findWindow = [](const juce::String& name) -> juce::Component*
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* c = juce::Desktop::getInstance().getComponent(i); c->getName() == name && c->isVisible())
                return c;
        return nullptr;
    };

    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::keyboardHelp, false));
    auto* help = dynamic_cast<juce::DocumentWindow*>(findWindow("Keyboard Help"));
    ASSERT_NE(help, nullptr);
    EXPECT_NE(dynamic_cast<KeyboardHelpWindow*>(help->getContentComponent()), nullptr);
    // A second request brings the same window forward.
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::keyboardHelp, false));
    // Same pointer after a second request: the existing window is reused, not duplicated.
    EXPECT_EQ(findWindow("Keyboard Help"), help);

    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::about, false));
    auto* about = dynamic_cast<juce::DialogWindow*>(findWindow("About"));
    ASSERT_NE(about, nullptr);
    auto* content = dynamic_cast<AboutWindow*>(about->getContentComponent());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->getVersion().getText(), AboutWindow::versionText());

    // Shutting down closes both windows, so neither is still found visible afterwards.
    stop();
    EXPECT_EQ(findWindow("Keyboard Help"), nullptr);
    EXPECT_EQ(findWindow("About"), nullptr);
}

TEST_F(TheAppCommandsTest, SettingsAndExternalConnectionsOpenModallyAndSaveTheSettingsWhenClosed)
{
    start();
    // The start-up tasks run first (without a sound card they open the audio settings).
    m_app->handleUpdateNowIfNeeded();
    pumpUntil([] { return false; }, 200);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pumpUntil([] { return false; }, 100);
    const auto settingsFile = m_app->getAppSettings()->getSettingsFile();
    // ASSERT inside a void lambda returns only from the lambda; on timeout the message names the
    // window that is still modal.
    const auto closeModal = []
    {
        auto* modal = juce::Component::getCurrentlyModalComponent();
        ASSERT_NE(modal, nullptr);
        modal->exitModalState(0);
        ASSERT_TRUE(pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000))
            << juce::Component::getCurrentlyModalComponent()->getName();
    };

    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::settings, false));
    auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Settings");
    auto* settingsDialog = dynamic_cast<SettingsDialog*>(window->getContentComponent());
    ASSERT_NE(settingsDialog, nullptr);
    EXPECT_EQ(settingsDialog->getTabs().getTabNames(), juce::StringArray({ "Audio" }));
    // While it is open a second request opens nothing.
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::settings, false));
    // The second request left the modal count at one, so no second dialog opened.
    EXPECT_EQ(juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1);
    // Polls the file for up to 2000 ms rather than expecting the write to be done when closeModal
    // returns.
    const auto fileHolds = [&settingsFile](const char* text)
    { return pumpUntil([&] { return settingsFile.loadFileAsString().contains(text); }, 2000); };
    settings().setProperty("ChangedWhileSettingsOpen", 1, nullptr);
    closeModal();
    EXPECT_TRUE(fileHolds("ChangedWhileSettingsOpen")) << "closing the dialog saves the settings";

    // The editor opens on the stored tab and stores the tab it closes on.
    auto windowPos = m_app->getAppSettings()->m_windowPos;
    windowPos.setProperty("ConnectionsEditor.ActiveTab", 1, nullptr);
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::externalConnections, false));
    window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    auto* editors = dynamic_cast<ConnectionEditors*>(window->getContentComponent());
    ASSERT_NE(editors, nullptr);
    EXPECT_EQ(editors->getTabs().getCurrentTabName(), "OSC");
    editors->getTabs().setCurrentTabIndex(ConnectionEditors::midiTab);
    settings().setProperty("ChangedWhileEditorOpen", 1, nullptr);
    closeModal();
    EXPECT_TRUE(fileHolds("ChangedWhileEditorOpen")) << "closing the editor saves the settings";
    EXPECT_EQ(static_cast<int>(windowPos.getProperty("ConnectionsEditor.ActiveTab")), 0);

    // A stored tab out of range opens the first.
    windowPos.setProperty("ConnectionsEditor.ActiveTab", 7, nullptr);
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::externalConnections, false));
    window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(window, nullptr);
    editors = dynamic_cast<ConnectionEditors*>(window->getContentComponent());
    ASSERT_NE(editors, nullptr);
    EXPECT_EQ(editors->getTabs().getCurrentTabIndex(), ConnectionEditors::midiTab);
    // Quitting with the editor open closes it.
    stop();
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST_F(TheAppCommandsTest, TheKaraokeCommandFollowsTheSettingAndQuittingStoresTheState)
{
    start();
    const auto karaokeShown = [this] { return (bool)settings().getProperty(IDs::KaraokeShown, false); };
    const auto karaoke = [this]
    {
        juce::ApplicationCommandInfo info(CommandIDs::karaokeWindow);
        m_app->getCommandInfo(CommandIDs::karaokeWindow, info);
        // The menu tick is read from the isTicked flag of the command info.
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    };
    EXPECT_FALSE(karaoke());
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::karaokeWindow, false));
    EXPECT_TRUE(karaoke());
    EXPECT_TRUE(karaokeShown());
    ASSERT_NE(m_app->m_karaokeWindow, nullptr);
    EXPECT_EQ(m_app->m_karaokeWindow->getName(), "Karaoke Lyrics");
    EXPECT_EQ(m_app->m_karaokeWindow->getContentComponent()->getName(), "LyWin");

    // The setting decides, not the window: set but closed, the command only clears it.
    m_app->m_karaokeWindow.reset();
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::karaokeWindow, false));
    EXPECT_FALSE(karaokeShown());
    EXPECT_EQ(m_app->m_karaokeWindow, nullptr);
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::karaokeWindow, false));
    ASSERT_NE(m_app->m_karaokeWindow, nullptr);

    // Written just before quitting so the saved UiState can be checked for this exact value.
    m_app->getDspDataModel()->masterVolume() = 0.25f;
    const auto settingsFile = m_app->getAppSettings()->getSettingsFile();
    stop();

    // What the next start reads.
    juce::PropertiesFile file(settingsFile, AppSettings::defaultFileOptions());
    const auto appSettings = juce::ValueTree::fromXml(*file.getXmlValue("AppSettings"));
    EXPECT_TRUE((bool)appSettings.getProperty(IDs::KaraokeShown));
    const auto uiState = juce::ValueTree::fromXml(*file.getXmlValue("UiState"));
    EXPECT_DOUBLE_EQ((double)uiState.getProperty(IDs::masterVolume), 0.25);
    EXPECT_TRUE(file.containsKey(IDs::LastStemAlgos.toString()));
    // The key exists but holds an empty value; the "unset" default would show if it were missing.
    EXPECT_EQ(file.getValue(IDs::LastStemAlgos.toString(), "unset"), "");

    // The next start reopens the window.
    m_app = std::make_unique<RecordingApp>();
    start();
    // The startup tasks run here, and they reopen the karaoke window because the saved setting is
    // true.
    m_app->handleUpdateNowIfNeeded();
    EXPECT_NE(m_app->m_karaokeWindow, nullptr);
}

TEST_F(TheAppCommandsTest, ASecondLaunchKeepsOneExistingFile)
{
    start();
    TestLog log;
    // A folder and file name containing spaces, so the quoted path on the command line must stay
    // one argument.
    const auto folder = juce::File("~/with blanks");
    ASSERT_TRUE(folder.createDirectory());
    const auto song = folder.getChildFile("my song.wav");
    ASSERT_TRUE(song.replaceWithText("x"));

    // A command line carrying a -psn_ argument leaves the launch file empty, even though the
    // quoted path exists.
    m_app->anotherInstanceStarted("-psn_0_12345 \"" + song.getFullPathName() + "\"");
    EXPECT_EQ(m_app->getLaunchFile(), "");
    // Leading blanks, a tab separator, a missing file before and another after: only the one
    // existing quoted path is taken, and it is logged once.
    m_app->anotherInstanceStarted("  missing.wav\t\"" + song.getFullPathName() + "\" other.wav");
    EXPECT_EQ(m_app->getLaunchFile(), song.getFullPathName());
    EXPECT_EQ(log.lines, juce::StringArray("File passed on commandline: " + song.getFullPathName()));
}

TEST_F(TheAppCommandsTest, TheLaunchArgumentOrTheRecentListOpensASongUnlessLoadLastSongIsOff)
{
    AudioTestFolder audio;
    const auto take = audio.makeTone("take.wav", 44100, 1, 1.5);
    // The first argument does not exist, so the existing second one must be the one opened.
    m_app->arguments = { "no-such-file.wav", take.getFullPathName() };
    start();
    // Keeps the loaded song from starting playback.
    settings().setProperty(IDs::OnAudioSongLoadedStartPlaying, false, nullptr);
    m_app->handleUpdateNowIfNeeded();
    // No sound card here: the user hears of it, and the audio settings open once the box goes.
    EXPECT_TRUE(m_app->warnings.contains("Audio Error | Failed to initialize an audio device"));
    // Waits up to 3000 ms for the audio settings box to become the first modal component.
    EXPECT_TRUE(pumpUntil(
        []
        {
            auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent(0);
            return modal != nullptr && modal->getName() == "Audio Settings";
        },
        3000));
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // On failure the run log is printed to show what the load did.
    EXPECT_EQ(openedSong(), "take") << runLog();
    // Saved, the song heads the recent list.
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::saveSong, false));
    stop();

    m_app = std::make_unique<RecordingApp>();
    m_app->arguments = { take.getFullPathName() };
    start();
    // With LoadLastSong off, neither the launch argument nor the recent list opens a song at
    // start.
    settings().setProperty(IDs::LoadLastSong, false, nullptr);
    m_app->handleUpdateNowIfNeeded();
    EXPECT_EQ(openedSong(), "");
    EXPECT_FALSE(m_app->getMainWindow()->isSwitchPending());

    // The File menu's recent list opens it.
    ASSERT_EQ(m_app->getAppSettings()->m_recentFiles.getNumFiles(), 1);
    // With one entry on the recent list, the base id picks it; 0 is the top-level menu index
    // passed to the model.
    m_app->m_mainMenuModel->menuItemSelected(MainMenuModel::recentSongBaseId, 0);
    EXPECT_EQ(openedSong(), "take");
}

TEST_F(TheAppCommandsTest, ASongWithACoverShowsTheSongInfoTab)
{
    AudioTestFolder audio;
    const auto wav = audio.makeTone("take.wav", 44100, 2, 1.5);
    const auto cover
        = audio.writeBytes("cover.png", AudioTestFolder::makePng(40, 30, juce::Colours::red, juce::Colours::yellow));
    // The same tone encoded twice, once with the PNG passed as an extra encoder argument and once
    // without.
    const auto withCover = audio.makeMp3("covered.mp3", wav, "--ti " + AudioTestFolder::quoted(cover));
    const auto withoutCover = audio.makeMp3("plain.mp3", wav);
    start();
    settings().setProperty(IDs::OnAudioSongLoadedStartPlaying, false, nullptr);
    // A changed song is saved on a switch without a question.
    settings().setProperty(IDs::PromptToSave, false, nullptr);
    auto& workspace = *m_app->getMainWindow()->getMainComponent()->getWorkspace();
    auto& songInfo = m_app->getModels().m_songInfoDataModel;

    // The pending sidebar action is SongLoaded straight after the open request and is cleared to
    // None once the song's audio path reaches the song info model.
    const auto open = [&](const juce::File& file)
    {
        m_app->openDroppedOrGivenFile(file.getFullPathName());
        EXPECT_EQ(m_app->getPendingSidebarAction(), PendingSidebarAction::SongLoaded);
        EXPECT_TRUE(pumpUntil([&] { return songInfo.getAudioFilePath() == file.getFullPathName(); }));
        // Taken once the song's audio is known.
        EXPECT_EQ(m_app->getPendingSidebarAction(), PendingSidebarAction::None);
    };
    open(withoutCover);
    EXPECT_EQ(workspace.getSidebarTab(), 0);
    // A file dropped on the window goes the same way.
    m_app->getMainWindow()->filesDropped({ withCover.getFullPathName(), withoutCover.getFullPathName() }, 10, 10);
    EXPECT_TRUE(pumpUntil([&] { return songInfo.getAudioFilePath() == withCover.getFullPathName(); }));
    EXPECT_EQ(workspace.getSidebarTab(), WorkspaceComponent::songInfoTab);
    // Resets the tab so the next two opens show that only a song with a cover switches to song
    // info.
    workspace.setSidebarTab(0);
    open(withoutCover);
    open(withCover);
    EXPECT_EQ(workspace.getSidebarTab(), WorkspaceComponent::songInfoTab);

    // The Playlists tab stays, and so does a floating sidebar that is put away.
    workspace.setSidebarTab(WorkspaceComponent::playlistsTab);
    // Calls the after-load step directly: an open Playlists tab is kept.
    m_app->showSidebarTabAfterLoad(PendingSidebarAction::SongLoaded);
    EXPECT_EQ(workspace.getSidebarTab(), WorkspaceComponent::playlistsTab);
    workspace.setSidebarTab(0);
    // An undocked side panel that is hidden is not switched either; the tab stays 0.
    workspace.setSidePanelUndocked(true);
    workspace.setSidePanelShown(false);
    m_app->showSidebarTabAfterLoad(PendingSidebarAction::SongLoaded);
    EXPECT_EQ(workspace.getSidebarTab(), 0);
}

TEST_F(TheAppCommandsTest, TheChoosersRememberTheFolderOfWhatOpened)
{
    AudioTestFolder audio;
    const auto take = audio.makeTone("take.wav", 44100, 1, 1.0);
    const auto text = take.getSiblingFile("notes.txt");
    ASSERT_TRUE(text.replaceWithText("not audio"));
    start();
    settings().setProperty(IDs::PromptToSave, false, nullptr);

    // A text file is chosen: the chooser is shown once, but the audio folder is not remembered
    // because the file is not audio.
    m_app->chosen = text;
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::openAudioFile, false));
    ASSERT_EQ(m_app->choosers.size(), 1);
    EXPECT_TRUE(
        m_app->choosers[0].startsWith("Select an audio file... | " + m_app->getAppSettings()->getAudioDir() + " | "));
    EXPECT_TRUE(m_app->choosers[0].contains("*.wav"));
    // The pattern list contains *.wav and ends with ;*.mogg.
    EXPECT_TRUE(m_app->choosers[0].endsWith(";*.mogg"));
    EXPECT_EQ(m_app->m_lastAudioFolder, "");

    m_app->chosen = take;
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::openAudioFile, false));
    // A real audio file stores its parent folder and opens the song.
    EXPECT_EQ(m_app->m_lastAudioFolder, take.getParentDirectory().getFullPathName());
    EXPECT_EQ(openedSong(), "take");

    // No chooser opens over another modal window (the start-up's audio settings here).
    m_app->chosen = juce::File();
    // After the song opens the startup audio settings come up; while any modal is present
    // openSongFile shows no chooser, so the count stays 2.
    ASSERT_TRUE(pumpUntil([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }));
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::openSongFile, false));
    EXPECT_EQ(m_app->choosers.size(), 2);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    EXPECT_TRUE(commands().invokeDirectly(CommandIDs::openSongFile, false));
    // Once modals are gone the chooser opens on the song folder; the default File returned leaves
    // lastSongFolder empty.
    EXPECT_EQ(m_app->choosers[2], "Select Song... | " + m_app->getAppSettings()->getSongDir() + " | *.song;*.czsong");
    EXPECT_EQ(m_app->m_lastSongFolder, "");
}

TEST_F(TheAppCommandsTest, TheUsersKeysComeBackForEveryCommandAfterARestart)
{
    const juce::KeyPress halveKey('H', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0);
    const juce::KeyPress metronomeKey('J', juce::ModifierKeys::altModifier, 0);
    start();
    auto* mappings = commands().getKeyMappings();
    // Checks the key is free before it is bound, so the later lookup proves the restored mapping.
    ASSERT_EQ(mappings->findCommandForKeyPress(halveKey), 0);
    // A handed-on analysis command and one of the application's own.
    mappings->addKeyPress(CommandIDs::halveBpm, halveKey);
    mappings->addKeyPress(CommandIDs::toggleMetronome, metronomeKey);
    // Quitting stores the key mappings that the next start reads back.
    stop();

    m_app = std::make_unique<RecordingApp>();
    start();
    mappings = commands().getKeyMappings();
    EXPECT_EQ(mappings->findCommandForKeyPress(halveKey), CommandIDs::halveBpm);
    EXPECT_EQ(mappings->findCommandForKeyPress(metronomeKey), CommandIDs::toggleMetronome);
    // The defaults stay beside them.
    EXPECT_EQ(mappings->findCommandForKeyPress(juce::KeyPress('M')), CommandIDs::toggleMetronome);
}
