/*
 * Hosts the main component and drives song switching, saving, playhead updates and quitting.
 * EditDocument only prepares a switch: it pauses the transport, settles the current song and stops
 * background jobs. It then leaves the pending song to a 100 ms timer, which waits until no
 * stem-saving job runs before deactivating the old song and loading the new one. A display-refresh
 * attachment calls updatePlayheadFromPlayback, which turns the player's read position into the
 * transport's playhead time. Quitting waits on the same stem-saving check, retried by a
 * self-deleting timer.
 */
#include "ui/main/MainWindow.h"

#include "analysis/AlgoController.h"
#include "audio/DspProcessor.h"
#include "audio/SongAudioPlayer.h"
#include "core/DataModelStore.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/SongDocument.h"
#include "ui/main/CommandIDs.h"
#include "ui/main/MainCommandTable.h"
#include "ui/main/WorkspaceComponent.h"

namespace
{
// The job a song switch never stops and waits for.
const char* const savingStemsTitle = "Saving Stems";
// Playback this close to the end of the song pauses and rewinds.
constexpr juce::int64 endMarginSamples = 500;

// Retries the quit every 500 ms once no stems are being written.
class AsyncQuitRetrier : private juce::Timer
{
public:
    AsyncQuitRetrier(std::function<bool()> isBusy, std::function<void()> retry)
        : m_isBusy(std::move(isBusy))
        , m_retry(std::move(retry))
    {
        startTimer(500);
    }

private:
    // Keeps polling every 500 ms while busy. Once idle, the callback is moved out before delete
    // this, since the member dies with the object, and the local copy then runs.
    void timerCallback() override
    {
        if (m_isBusy())
            return;
        stopTimer();
        auto retry = std::move(m_retry);
        delete this;
        retry();
    }

    std::function<bool()> m_isBusy;
    std::function<void()> m_retry;
};
} // namespace

MainWindow::MainWindow(const juce::String& name, juce::ApplicationCommandManager& commandManager,
                       SongAudioPlayer* player, Services services)
    : juce::DocumentWindow(
        name, juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
        juce::DocumentWindow::allButtons)
    , m_services(std::move(services))
    , m_commandManager(commandManager)
    , m_player(player)
{
    setOpaque(true);
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setResizeLimits(500, 400, 10000, 10000);

    auto contentServices = m_services.content;
    contentServices.commandManager = &commandManager;
    contentServices.player = player;
    contentServices.bringWindowToFront = [this] { bringToFront(); };
    // The window takes ownership through setContentOwned; the raw pointer is kept only for calls.
    m_mainComponent = new MainComponent(contentServices);
    setContentOwned(m_mainComponent, true);

    const auto position = m_services.windowPositions[IDs::MainWindowPosition].toString();
    // An empty or unreadable stored state centres the window at its current size.
    if (position.isEmpty() || !restoreWindowStateFromString(position))
        centreWithSize(getWidth(), getHeight());
    // A stored state that leaves the window too small or off every display falls back to the centre.
    if (getWidth() < 500 || getHeight() < 400
        || juce::Desktop::getInstance().getDisplays().getDisplayForRect(getBounds()) == nullptr)
        centreWithSize(juce::jmax(500, getWidth()), juce::jmax(400, getHeight()));
    setVisible(true);

    commandManager.registerAllCommandsForTarget(this);
    commandManager.registerAllCommandsForTarget(m_mainComponent);
    if (auto* mappings = commandManager.getKeyMappings())
    {
        // If restoring fails, the mappings are reset to defaults again, so the window never runs
        // with a partly restored set.
        mappings->resetToDefaultMappings();
        if (auto xml = m_services.storedKeyMappings ? m_services.storedKeyMappings() : nullptr)
            if (!mappings->restoreFromXml(*xml))
            {
                juce::Logger::writeToLog("Error restoring KeyMappings from settings file.");
                mappings->resetToDefaultMappings();
            }
        addKeyListener(mappings);
    }
    setWantsKeyboardFocus(false);
    m_songNameValue.addListener(this);
    // Calls the playhead writer once per display refresh.
    m_vblank = std::make_unique<juce::VBlankAttachment>(this, [this] { updatePlayheadFromPlayback(); });
}

MainWindow::~MainWindow()
{
    stopTimer();
    // Released first so no refresh callback reaches a window being destroyed.
    m_vblank.reset();
    m_songNameValue.removeListener(this);
    if (auto* mappings = m_commandManager.getKeyMappings())
        removeKeyListener(mappings);
    m_services.windowPositions.setProperty(IDs::MainWindowPosition, getWindowStateAsString(), nullptr);
    // Nulled before clearContentComponent deletes the content, so the pointer is not left
    // dangling.
    m_mainComponent = nullptr;
    clearContentComponent();
    if (m_currentDoc != nullptr && m_currentDoc->isActive())
        m_currentDoc->Deactivate();
    m_currentDoc.reset();
}

// ---- Song switch

bool MainWindow::EditDocument(std::shared_ptr<SongDocument> doc)
{
    auto& models = *m_services.content.models;
    // The transport is paused before any check, so even a refused switch stops playback.
    models.m_transportModel.SetPlayState(TransportModel::PlayState::Paused);
    if (m_pendingDoc != nullptr)
    {
        juce::Logger::writeToLog("\nEditDocument  called but waiting on another doc to load----------");
        return false;
    }
    if (m_currentDoc != nullptr)
    {
        // Any answer other than savedOk, such as a cancelled prompt, keeps the current song and
        // refuses the switch.
        if (m_currentDoc->saveIfNeededWithPrompt() != SongDocument::savedOk)
            return false;
        m_currentDoc->setClosing(true);
        if (const auto& load = m_currentDoc->getPendingAudioLoad())
            load->cancel();
        if (auto* algo = m_currentDoc->getAlgoController())
            algo->AbortProcessing();
    }
    auto* pool = m_services.jobPool;
    if (pool != nullptr && pool->getNumJobs() != 0)
    {
        juce::Logger::writeToLog("EditDocument calling abortJobs()----------");
        // The outgoing song stays alive while its jobs stop. StopAllJobs is given the stem-saving
        // title, the job the switch waits for instead of stopping.
        m_outgoingDoc = m_currentDoc;
        if (pool->getNumJobs() != 0)
            pool->StopAllJobs(savingStemsTitle);
        juce::Logger::writeToLog("EditDocument  returned from abortJobs()----------");
    }
    else
        m_outgoingDoc.reset();

    m_pendingDoc = std::move(doc);
    // The switch itself happens in timerCallback, 100 ms later at the earliest.
    startTimer(100);
    return true;
}

bool MainWindow::isSavingStems() const
{
    if (m_services.jobPool == nullptr)
        return false;
    for (const auto& task : m_services.jobPool->getTasks())
        if (task != nullptr && task->m_title == savingStemsTitle)
            return true;
    return false;
}

void MainWindow::timerCallback()
{
    // While stems are being written the timer keeps firing every 100 ms and the switch waits.
    if (isSavingStems())
        return;
    stopTimer();
    if (m_pendingDoc == nullptr)
        return;

    if (m_currentDoc != nullptr)
    {
        // The old song is deactivated and detached before the new one loads, so a failed load
        // leaves the window with no document.
        m_currentDoc->Deactivate();
        m_currentDoc.reset();
        m_mainComponent->setDocument(nullptr);
    }

    auto pending = m_pendingDoc;
    juce::Result result = juce::Result::ok();
    if (!pending->isNewlyCreated())
    {
        const auto file = pending->getFile();
        juce::Logger::writeToLog("Loading Song: '" + file.getFullPathName() + "'");
        // A missing file fails without calling loadFrom; a newly created song skips loading and
        // counts as ok.
        result = file.existsAsFile() ? pending->loadFrom(file) : juce::Result::fail("The file doesn't exist");
        if (result.failed() && m_services.showError)
            m_services.showError("Failed to open document",
                                 "Failed to open \"" + file.getFullPathName() + "\"\n\n" + result.getErrorMessage());
    }

    if (result.wasOk())
    {
        m_currentDoc = pending;
        m_currentDoc->Activate();
        setName(m_currentDoc->getDocumentTitle());
        m_mainComponent->setDocument(m_currentDoc.get());
        auto workspaceTree = m_currentDoc->getSongTree().getOrCreateChildWithName(IDs::Workspace, nullptr);
        if (auto* workspace = m_mainComponent->getWorkspace())
        {
            workspace->setStateTree(workspaceTree);
            workspace->setBottomPanelTab(workspaceTree.getProperty(IDs::BottomPanelActiveTab, 0));
            // A stored viewer value of 3 opens the song sheet through its command; any other
            // value, including a missing one, shows the work area.
            const int viewer = workspaceTree.getProperty(IDs::MainViewerDisplaying, 0);
            // The stored bottom tab stays: only the song sheet goes through its command.
            if (viewer == 3)
                m_commandManager.invokeDirectly(CommandIDs::showSongSheet, true);
            else
                workspace->getMainPanels().showWorkArea();
        }
        workspaceTree.getOrCreateChildWithName(IDs::Layout, nullptr);
    }

    // Refreshes the save commands, whose active state depends on having a document.
    m_commandManager.commandStatusChanged();
    // The Value follows the song tree's name property, so a rename or its undo retitles the window
    // through valueChanged.
    if (m_currentDoc != nullptr)
        m_songNameValue.referTo(
            m_currentDoc->getSongTree().getPropertyAsValue(IDs::songName, &m_currentDoc->getUndoManager()));
    else
        m_songNameValue.referTo(juce::Value());
    // Called directly so the title is right at once; this also replaces the bare document title
    // set after activation.
    valueChanged(m_songNameValue);
    m_pendingDoc.reset();
    if (onDocumentSwitched)
        onDocumentSwitched();
}

void MainWindow::valueChanged(juce::Value&)
{
    setName(m_currentDoc != nullptr ? juce::String(titleText) + " - " + m_currentDoc->getDocumentTitle()
                                    : juce::String(titleText));
}

// ---- Playhead writer

void MainWindow::updatePlayheadFromPlayback()
{
    auto& transport = m_services.content.models->m_transportModel;
    // Only a playing transport with a player is updated.
    if (m_player == nullptr || transport.GetPlayState() != TransportModel::PlayState::Playing)
        return;

    auto& processor = m_player->getProcessor();
    const double rate = processor.getSampleRate();
    // A zero sample rate would divide by zero below, so that refresh is skipped.
    if (rate <= 0.0)
        return;
    m_player->setPlayheadFromPlayback(true);
    // Subtracts the output latency in samples: at 48000 Hz, a read position of 48000 and a latency
    // of 480 give 47520 / 48000 = 0.99 s.
    const auto position
        = static_cast<int32_t>(processor.getReadPosition()) - static_cast<int32_t>(processor.getOutputLatency());
    const double seconds = position / rate;
    const double old = transport.playheadTime().get();
    if (seconds != old)
    {
        const double clamped = clampTimeToAudioLength(seconds, transport.GetAudioLength());
        // Writes when the clamped time differs or the property is not in the tree yet, so the
        // first write creates it even if the value is unchanged.
        if (clamped != transport.playheadTime().get() || !transport.GetTree().hasProperty(IDs::playheadTime))
            transport.playheadTime() = clamped;
        // A backward move of more than 1 ms that starts within 0.2 s of the loop end counts as a
        // loop restart. With the loop ending at 10.0, a move from 9.9 back to 2.0 qualifies, while
        // a jump back from 5.0 does not. The stored jump time is the unclamped one.
        if (transport.IsLooping() && old > transport.playheadTime().get() + 0.001
            && old + 0.2 > static_cast<double>(transport.GetLoopRegion().getEnd()))
        {
            transport.GetTree().setProperty(IDs::playheadJumpedToTime, seconds, nullptr);
            transport.NotifyLoopRestarted();
        }
    }
    m_player->setPlayheadFromPlayback(false);

    const auto& source = m_player->getCurrentSource();
    // Outside looping, reaching within 500 samples of the source's end pauses and rewinds; for a
    // 1,000,000-sample source that is from read position 999,500.
    if (source != nullptr && !transport.IsLooping()
        && source->getNextReadPosition() >= source->getTotalLength() - endMarginSamples)
    {
        m_commandManager.invokeDirectly(CommandIDs::pausePlay, false);
        m_commandManager.invokeDirectly(CommandIDs::gotoStart, false);
    }
}

// ---- Close and quit

void MainWindow::closeButtonPressed()
{
    tryToQuit();
}

void MainWindow::tryToQuit()
{
    // Issues a new quit request once no stems are being written. The safe pointer makes the check
    // report not busy if the window is gone.
    auto retryLater = [this]
    {
        auto safe = juce::Component::SafePointer<MainWindow>(this);
        new AsyncQuitRetrier([safe] { return safe != nullptr && safe->isSavingStems(); },
                             [] { juce::JUCEApplicationBase::getInstance()->systemRequestedQuit(); });
    };
    auto* modal = juce::ModalComponentManager::getInstance();
    if (modal->getNumModalComponents() > 0)
    {
        // Open modal components are cancelled and the quit is retried later, instead of prompting
        // on top of them.
        modal->cancelAllModalComponents();
        retryLater();
        return;
    }
    // Cancelling the save prompt ends the quit without a retry.
    if (m_currentDoc != nullptr && m_currentDoc->saveIfNeededWithPrompt() != SongDocument::savedOk)
        return;
    if (!isSavingStems())
    {
        // The quit service takes precedence; juce::JUCEApplicationBase::quit is the fallback.
        if (m_services.quit)
            m_services.quit();
        else
            juce::JUCEApplicationBase::quit();
        return;
    }
    retryLater();
}

void MainWindow::bringToFront()
{
    juce::Process::makeForegroundProcess();
    toFront(true);
}

// ---- Commands

juce::ApplicationCommandTarget* MainWindow::getNextCommandTarget()
{
    // An explicitly set target comes first; otherwise the chain continues with the first parent
    // component that is a command target.
    if (m_nextCommandTarget != nullptr)
        return m_nextCommandTarget;
    return findFirstTargetParentComponent();
}

void MainWindow::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.add(CommandIDs::saveSong, CommandIDs::saveSongCopyTo);
}

void MainWindow::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result)
{
    if (commandID != CommandIDs::saveSong && commandID != CommandIDs::saveSongCopyTo)
        return;
    MainCommandTable::fillInfo(*MainCommandTable::find(commandID), result);
    // Active only with a document, and never while the metronome's count-in runs.
    result.setActive(m_currentDoc != nullptr);
    auto* metronome = static_cast<MetronomeDataModel*>(m_services.content.store->Get("Metronome"));
    if (metronome->IsCountInRunning())
        result.setActive(false);
}

bool MainWindow::perform(const InvocationInfo& info)
{
    if (info.commandID == CommandIDs::saveSong)
    {
        if (m_currentDoc != nullptr)
            m_currentDoc->saveSong();
        // Both save commands report handled even without a document, so they are not passed
        // further down the chain.
        return true;
    }
    if (info.commandID == CommandIDs::saveSongCopyTo)
    {
        if (m_currentDoc != nullptr)
            saveCopy();
        return true;
    }
    return false;
}

void MainWindow::saveCopy()
{
    const auto ownFile = m_currentDoc->getFile();
    const auto target = m_services.chooseCopyTarget ? m_services.chooseCopyTarget(ownFile) : juce::File();
    if (target == juce::File())
        return;
    const bool wasChanged = m_currentDoc->hasChangedSinceSaved();
    // After the copy is written, the document's own file, changed flag and last-opened file are
    // restored, so the copy does not become the song being edited.
    const auto result = m_currentDoc->saveDocument(target);
    m_currentDoc->setFile(ownFile);
    m_currentDoc->setChangedFlag(wasChanged);
    m_currentDoc->setLastDocumentOpened(ownFile);
    if (result.failed() && m_services.showError)
        m_services.showError("Save failed!", "Couldn't save the file:\n" + ownFile.getFullPathName());
}

bool MainWindow::isInterestedInFileDrag(const juce::StringArray&)
{
    return true;
}

void MainWindow::filesDropped(const juce::StringArray& files, int, int)
{
    // Only the first dropped file is opened; an empty list passes a file with an empty path.
    if (m_services.openFile)
        m_services.openFile(juce::File(files.isEmpty() ? juce::String() : files[0]));
}
