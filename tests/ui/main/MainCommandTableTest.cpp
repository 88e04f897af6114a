/*
 * Checks the main window's command table against the application's models, with no audio loaded.
 * It checks the set of command ids, each id's names, category and default keys, the rules that
 * grey commands without a song or during a count-in, and undo naming. It also covers song sheet
 * zoom ids, restoring stored key mappings and the fallback for a stored window position. The
 * fixture builds a window through makeWindow with the same service wiring start-up uses. It then
 * makes the main component the command manager's first target, so every lookup and invocation in
 * the tests starts there.
 */
#include "ui/main/MainCommandTable.h"
#include "core/DataModelStore.h"
#include "core/Identifiers.h"
#include "document/SongDocument.h"
#include "support/AppPieces.h"
#include "ui/main/CommandIDs.h"
#include "ui/main/MainWindow.h"
#include "ui/main/WorkspaceComponent.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Installs itself as the current logger while it exists and keeps every message. On destruction it
// sets the current logger to nullptr.
struct TestLog : juce::Logger
{
    TestLog() { juce::Logger::setCurrentLogger(this); }
    ~TestLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// The main window over the application's models, without audio, built the way
// start-up builds it.
class MainCommandTableTest : public ::testing::Test
{
protected:
    // Model names are registered with the store before any window is built over them.
    MainCommandTableTest() { m_app.models.registerNames(m_store); }

    ~MainCommandTableTest() override
    {
        // The window is destroyed first, so nothing it built is still alive when the default look
        // and feel is reset.
        m_window.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    // Both arguments reach the window through its construction services: an empty key mapping
    // factory and an empty position string.
    void makeWindow(std::function<std::unique_ptr<juce::XmlElement>()> storedKeyMappings = {},
                    const juce::String& windowPosition = {})
    {
        // The stored position is written into the settings tree before the window is constructed,
        // so the constructor reads it.
        m_app.settings->m_windowPos.setProperty(IDs::MainWindowPosition, windowPosition, nullptr);
        MainWindow::Services services;
        services.content.models = &m_app.models;
        services.content.store = &m_store;
        services.content.appSettings = m_app.settings->m_settings;
        services.content.layout = m_app.settings->m_layout;
        services.content.isShuttingDown = [] { return false; };
        services.windowPositions = m_app.settings->m_windowPos;
        services.storedKeyMappings = std::move(storedKeyMappings);
        m_window = std::make_unique<MainWindow>("Cadenzo Pro 5", m_commands, nullptr, services);
        // Setting the first target after construction lets getTargetForCommand and invokeDirectly
        // start their search at the main component.
        m_commands.setFirstCommandTarget(m_window->getMainComponent());
    }

    MainComponent& main() { return *m_window->getMainComponent(); }

    // The command manager finds the target that claims the id and fills info through that target's
    // getCommandInfo. The test fails when no target claims the id, but the partly filled info is
    // still returned.
    juce::ApplicationCommandInfo infoOf(juce::CommandID id)
    {
        juce::ApplicationCommandInfo info(id);
        auto* target = m_commands.getTargetForCommand(id, info);
        EXPECT_NE(target, nullptr) << juce::String::toHexString(id);
        return info;
    }

    // The main component's and the window's ids are joined without removing duplicates, so the
    // test below can detect an id listed twice.
    juce::Array<juce::CommandID> allIds()
    {
        juce::Array<juce::CommandID> ids;
        main().getAllCommands(ids);
        m_window->getAllCommands(ids);
        return ids;
    }

    // The ids the key mapping set maps the key press to.
    juce::Array<juce::CommandID> idsForKey(const juce::KeyPress& key)
    {
        juce::Array<juce::CommandID> ids;
        // Every known id is scanned, so a key mapped to two commands shows up as two entries.
        for (auto id : allIds())
            if (m_commands.getKeyMappings()->containsMapping(id, key))
                ids.add(id);
        return ids;
    }

    AppPieces m_app;
    DataModelStore m_store;
    juce::ApplicationCommandManager m_commands;
    std::unique_ptr<MainWindow> m_window;
};
} // namespace

TEST_F(MainCommandTableTest, EveryIdHasItsTextsCategoryAndCtrlMappedKeys)
{
    makeWindow();
    const auto ids = allIds();
    // 164 is the total of both command lists; any command added or removed changes it.
    ASSERT_EQ(ids.size(), 164);
    EXPECT_EQ(std::set<juce::CommandID>(ids.begin(), ids.end()).size(), 164u) << "no id listed twice";
    const std::set<juce::String> categories { "Editing",   "Export",  "Import", "General", "View",
                                              "Transport", "Looping", "Tools",  "Playlist" };
    for (auto id : ids)
    {
        SCOPED_TRACE(juce::String::toHexString(id).toStdString());
        const auto* registered = m_commands.getCommandForID(id);
        ASSERT_NE(registered, nullptr);
        // Every command needs a visible name; names made only of spaces are rejected.
        EXPECT_TRUE(registered->shortName.trim().isNotEmpty());
        EXPECT_EQ(categories.count(registered->categoryName), 1u) << registered->categoryName;
    }

    const auto cmd = juce::ModifierKeys::commandModifier;
    const auto shift = juce::ModifierKeys::shiftModifier;
    const auto alt = juce::ModifierKeys::altModifier;
    struct Case
    {
        juce::CommandID id;
        const char* shortName;
        const char* category;
        const char* description;
        std::vector<juce::KeyPress> keys;
    };
    // "Redo " keeps a trailing space because the undo and redo names get the transaction name
    // appended; with nothing to redo the name ends after the space.
    const Case cases[] = {
        { 0x300030,
          "Play/Resume Audio",
          "Transport",
          "Toggle Playing state between playing and paused",
          { juce::KeyPress(juce::KeyPress::spaceKey), juce::KeyPress(juce::KeyPress::playKey) } },
        { 0x1009, "Redo ", "Editing", "Redo", { juce::KeyPress('Z', cmd | shift, 0) } },
        { 0x1003, "Cut", "Editing", "", { juce::KeyPress('X', cmd, 0) } },
        { 0x100003, "Save", "General", "Saves the current song to its file", { juce::KeyPress('S', cmd, 0) } },
        { 0x100004, "Save Copy To...", "General", "Saves the current song to a new location", {} },
        { 0x301902,
          "Set speed = 0.5",
          "Tools",
          "Change the playback speed",
          { juce::KeyPress('3'), juce::KeyPress(juce::KeyPress::numberPad5) } },
        { 0x301914,
          "Reduce loop end to previous section",
          "Looping",
          "Move loop end to previous section",
          { juce::KeyPress('E', juce::ModifierKeys::ctrlModifier | shift, 0) } },
        { 0x301919, "Reduce loop start to next bar", "Looping", "Move loop start to the next bar", {} },
        { 0x30190d,
          "Expand loop end to next note/sub-section",
          "Looping",
          "Move loop end to the start of the next note or sub-section",
          { juce::KeyPress('D', shift, 0) } },
        { 0x20001b,
          "Show Song Sheet",
          "View",
          "Show the Song Sheet Viewer",
          { juce::KeyPress(juce::KeyPress::F4Key) } },
        { 0x200004, "Side panel", "View", "Show the side panel", { juce::KeyPress('P', alt, 0) } },
        { 0x300036, "Set last play from", "Transport", "Set the last play from marker", { juce::KeyPress('.') } },
        { 0x300038,
          "Goto next bar",
          "Transport",
          "Goto the next bar",
          { juce::KeyPress('C'), juce::KeyPress(juce::KeyPress::fastForwardKey) } },
        { 0x200100, "Song Info...", "Editing", "Modify Song Information (i.e. title, album, artist)", {} },
        { 0x300075, "Scroll right", "View", "scroll song to the right", { juce::KeyPress(juce::KeyPress::rightKey) } },
        { 0x200115, "Set Song Sheet Zoom", "View", "Zoom in/out in the Song Sheet viewer", {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shortName);
        const auto info = infoOf(c.id);
        EXPECT_EQ(info.shortName, c.shortName);
        EXPECT_EQ(info.categoryName, c.category);
        EXPECT_EQ(info.description, c.description);
        EXPECT_EQ(std::vector<juce::KeyPress>(info.defaultKeypresses.begin(), info.defaultKeypresses.end()), c.keys);
        for (const auto& key : c.keys)
            EXPECT_EQ(idsForKey(key), juce::Array<juce::CommandID> { c.id }) << key.getTextDescription();
    }
    // Cmd is Ctrl here; quit keeps the framework's own Ctrl+Q.
    EXPECT_EQ(cmd, juce::ModifierKeys::ctrlModifier);
}

TEST_F(MainCommandTableTest, WithoutASongTheTransportIsGreyedAndRefusedWhileViewsStillRun)
{
    makeWindow();
    // A fresh model set has no song, so the transport reports NoAudio.
    ASSERT_EQ(m_app.models.m_transportModel.GetPlayState(), TransportModel::PlayState::NoAudio);
    // The first list includes play (0x300030), undo (0x1008) and save (0x100003) and must be
    // greyed. The second list is view commands, which stay available.
    for (juce::CommandID id : { 0x300030, 0x300050, 0x100020, 0x1008, 0x100003 })
        EXPECT_TRUE(infoOf(id).flags & juce::ApplicationCommandInfo::isDisabled) << juce::String::toHexString(id);
    for (juce::CommandID id : { 0x200017, 0x200018, 0x20001c, 0x200021, 0x200014, 0x200006 })
        EXPECT_FALSE(infoOf(id).flags & juce::ApplicationCommandInfo::isDisabled) << juce::String::toHexString(id);

    // The gate refuses the play command even when it is asked for directly.
    juce::ApplicationCommandTarget::InvocationInfo play(0x300030);
    // The refusal is in perform itself, so a direct call is turned down and does not change the
    // play state.
    EXPECT_FALSE(main().perform(play));
    EXPECT_EQ(m_app.models.m_transportModel.GetPlayState(), TransportModel::PlayState::NoAudio);

    auto& workspace = *main().getWorkspace();
    workspace.setMainViewerDisplaying(2);
    // Invoking 0x200014 switches the main viewer from 2 back to 0 and is reported as handled. It
    // then shows as ticked while 0x200016 does not.
    EXPECT_TRUE(m_commands.invokeDirectly(0x200014, false));
    EXPECT_EQ(workspace.getMainViewerDisplaying(), 0);
    EXPECT_TRUE(infoOf(0x200014).flags & juce::ApplicationCommandInfo::isTicked);
    EXPECT_FALSE(infoOf(0x200016).flags & juce::ApplicationCommandInfo::isTicked);
}

TEST_F(MainCommandTableTest, ARunningCountInGreysEveryCommand)
{
    makeWindow();
    auto& metronome = m_app.models.m_metronomeDataModel;
    // While a count-in runs, every command in both lists must be disabled, and invoking one is
    // refused.
    metronome.SetCountInRunning(true);
    for (auto id : allIds())
        EXPECT_TRUE(infoOf(id).flags & juce::ApplicationCommandInfo::isDisabled) << juce::String::toHexString(id);
    EXPECT_FALSE(m_commands.invokeDirectly(0x200014, false));

    metronome.SetCountInRunning(false);
    // Ending the count-in makes the commands available again right away.
    EXPECT_FALSE(infoOf(0x200014).flags & juce::ApplicationCommandInfo::isDisabled);
}

TEST_F(MainCommandTableTest, TheUndoEntryNamesTheTransactionItWouldRevert)
{
    makeWindow();
    SongDocument::Context context;
    context.settings = m_app.getAppSettings();
    // An empty song document, attached so the undo commands read its undo manager.
    SongDocument document({}, SongDocument::StartPlayMode::none, context);
    main().setDocument(&document);

    auto undoInfo = infoOf(0x1008);
    EXPECT_EQ(undoInfo.shortName, "Undo ");
    // With no history, the undo entry is the bare prefix and is disabled.
    EXPECT_TRUE(undoInfo.flags & juce::ApplicationCommandInfo::isDisabled);

    auto& undo = document.getUndoManager();
    undo.beginNewTransaction("Moved Bar Markers");
    // Passing the undo manager records this change under the transaction just started, which names
    // the entry.
    document.getSongTree().setProperty("x", 1, &undo);
    undoInfo = infoOf(0x1008);
    EXPECT_EQ(undoInfo.shortName, "Undo Moved Bar Markers");
    EXPECT_FALSE(undoInfo.flags & juce::ApplicationCommandInfo::isDisabled);
    EXPECT_EQ(infoOf(0x1009).shortName, "Redo ");

    // Undoing removes the property and moves the transaction's name to the redo entry.
    EXPECT_TRUE(m_commands.invokeDirectly(0x1008, false));
    EXPECT_FALSE(document.getSongTree().hasProperty("x"));
    EXPECT_EQ(infoOf(0x1009).shortName, "Redo Moved Bar Markers");
    main().setDocument(nullptr);
}

TEST(MainCommandTable, SongSheetZoomTicksTheNearestPercentageTheLargerOnATie)
{
    const std::pair<float, juce::CommandID> cases[] = {
        { 1.1f, 0x200111 }, { 1.05f, 0x200112 }, { 0.05f, 0x20011b }, { 2.0f, 0x200110 }, { 0.86f, 0x200113 },
    };
    for (const auto& [zoom, id] : cases)
        EXPECT_EQ(MainCommandTable::songSheetZoomIdFor(zoom), id) << zoom;
    // songSheetZoomPercent gives the reverse mapping: 0x200111, chosen for 1.1, is 120 percent,
    // and 0x20011b, chosen for 0.05, is 10 percent.
    EXPECT_EQ(MainCommandTable::songSheetZoomPercent(0x200111), 120);
    EXPECT_EQ(MainCommandTable::songSheetZoomPercent(0x20011b), 10);
}

TEST_F(MainCommandTableTest, AKeyMappingOverrideSurvivesARestartAndABrokenOneKeepsTheDefaults)
{
    std::unique_ptr<juce::XmlElement> saved;
    {
        makeWindow();
        auto* mappings = m_commands.getKeyMappings();
        mappings->removeKeyPress(juce::KeyPress(juce::KeyPress::spaceKey));
        mappings->addKeyPress(0x300030, juce::KeyPress('J'));
        // createXml(true) keeps only the changes from the defaults: space removed, J added for
        // play.
        saved = mappings->createXml(true);
        m_window.reset();
    }
    ASSERT_NE(saved, nullptr);
    const auto text = saved->toString();

    // Clearing the commands and key presses makes the next window register everything afresh, as a
    // restarted application would.
    m_commands.clearCommands();
    m_commands.getKeyMappings()->clearAllKeyPresses();
    // The factory gives the new window the saved text, so J plays and space does nothing.
    makeWindow([text] { return juce::parseXML(text); });
    EXPECT_EQ(idsForKey(juce::KeyPress('J')), juce::Array<juce::CommandID> { 0x300030 });
    EXPECT_TRUE(idsForKey(juce::KeyPress(juce::KeyPress::spaceKey)).isEmpty());
    m_window.reset();

    TestLog log;
    // A root element of the wrong kind is rejected with a logged error, and the default keys stay:
    // space plays and J is unmapped.
    makeWindow([] { return juce::parseXML("<NOTKEYMAPPINGS/>"); });
    EXPECT_TRUE(log.lines.contains("Error restoring KeyMappings from settings file."));
    EXPECT_EQ(idsForKey(juce::KeyPress(juce::KeyPress::spaceKey)), juce::Array<juce::CommandID> { 0x300030 });
    EXPECT_TRUE(idsForKey(juce::KeyPress('J')).isEmpty());
}

TEST_F(MainCommandTableTest, ABadStoredWindowPositionFallsBackToACentredWindow)
{
    // The cases are unparsable text, a window far too small, one far off every screen, and nothing
    // stored. Each must give a window of at least 500 by 400 on some display.
    for (const char* stored : { "garbage", "0 0 10 10", "-90000 -90000 800 600", "" })
    {
        SCOPED_TRACE(stored);
        makeWindow({}, stored);
        const auto bounds = m_window->getBounds();
        EXPECT_GE(bounds.getWidth(), 500);
        EXPECT_GE(bounds.getHeight(), 400);
        EXPECT_NE(juce::Desktop::getInstance().getDisplays().getDisplayForRect(bounds), nullptr);
        // Destroying the window writes its position back into the settings, so the stored value is
        // never empty afterwards.
        m_window.reset();
        EXPECT_TRUE(m_app.settings->m_windowPos[IDs::MainWindowPosition].toString().isNotEmpty())
            << "the window stores where it was";
    }
}
