/*
 * Runs the application's whole life. initialise builds the settings and data models, the analysis
 * services, the audio engine and player chain, the main window with its command chain, and the
 * MIDI and OSC remote control; it then leaves the start file, the audio check and tips to
 * handleAsyncUpdate. Commands pass from the main component through the window to this object,
 * which answers its own table and hands the rest to the delegated commands. File opening goes
 * through AppFileOpener, fed by closures over this object. shutdown tears things down roughly in
 * reverse, and once it sets m_isShuttingDown, getMainWindow returns null so closures stop reaching
 * the window.
 */
#include "app/TheApp.h"

#include "separation/Quillon_Backend.h"

#include "app/AppAnalysis.h"
#include "app/AppCommandTable.h"
#include "app/AppDelegatedCommands.h"
#include "app/AppSettings.h"
#include "audio/AudioEngine.h"
#include "audio/AudioStemController.h"
#include "audio/CzAudioDeviceManager.h"
#include "audio/CzSynth.h"
#include "audio/DspCommand.h"
#include "audio/DspCommunicator.h"
#include "audio/DspProcessor.h"
#include "audio/MetronomeAudioSource.h"
#include "audio/MetronomeController.h"
#include "audio/SongAudioPlayer.h"
#include "core/ConnectionIdentifiers.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "core/RunLog.h"
#include "document/SongFile.h"
#include "document/SongFolders.h"
#include "lyrics/KaraokeWindow.h"
#include "models/MarkerLabelSet.h"
#include "platform/QuitSignalWatcher.h"
#include "platform/SystemOpener.h"
#include "remote/Cadenzo_OscReceiver.h"
#include "remote/MidiConnectionManager.h"
#include "remote/MidiToCommandMapper.h"
#include "remote/OscConnectionManager.h"
#include "ui/document/SongDocumentDialogs.h"
#include "ui/look/AppTheme.h"
#include "ui/main/AboutWindow.h"
#include "ui/main/CommandIDs.h"
#include "ui/main/DisplayReport.h"
#include "ui/main/FloatingToolWindow.h"
#include "ui/main/KeyboardHelpWindow.h"
#include "ui/main/MainMenuModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TipDialog.h"
#include "ui/main/UpdateCheck.h"
#include "ui/main/WorkspaceComponent.h"
#include "ui/pitch/PitchModelDialogs.h"
#include "ui/remote/ConnectionEditors.h"
#include "ui/settings/SettingsDialog.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <map>

// The pool exists from construction because initialise dereferences it before any other member is
// built.
TheApp::TheApp()
    : m_jobPool(std::make_unique<ProgressMonitoredThreadPool>())
{
    m_tooltipWindow.setName("tooltip");
}

// Each step here tolerates running after shutdown: shutdownRemoteControl checks for null managers,
// and resetting an empty pointer does nothing.
TheApp::~TheApp()
{
    // The OSC receiver listens to the audio model: it goes before the models.
    shutdownRemoteControl();
    // It leaves the models' listener lists, so it goes before the models (normally shutdown has
    // already done this).
    m_audioStemController.reset();
    // The communicator joined the audio, DSP and transport models' listener lists in
    // initialisePlayer, so it too is released while those models still exist.
    m_dspCommunicator.reset();
}

// Null when no application instance is running or the running one is not a TheApp; callers such as
// the tip dialog's callback check for that.
TheApp* TheApp::getApp()
{
    return dynamic_cast<TheApp*>(juce::JUCEApplication::getInstance());
}

// Null from the moment shutdown sets m_isShuttingDown, even while the window object still exists,
// so every lambda that asks for the window here stops touching it during teardown.
MainWindow* TheApp::getMainWindow() const
{
    return m_isShuttingDown ? nullptr : m_mainWindow.get();
}

// Null with no window, and so also during shutdown.
std::shared_ptr<SongDocument> TheApp::getCurrentDocument() const
{
    auto* window = getMainWindow();
    return window != nullptr ? window->getDocument() : nullptr;
}

// Called once per new document through the file opener's makeDocument. Each call makes new prompts
// and rebinds the stem loader's warning to them, so warnings go to the prompts of the most
// recently made document.
SongDocument::Context TheApp::makeSongDocumentContext()
{
    SongDocument::Context context;
    context.settings = m_appSettings.get();
    m_songDocumentModels->serve(context);
    // The prompts ask for the window each time they show, so they follow getMainWindow's null
    // during shutdown.
    context.prompts = std::make_shared<SongDocumentDialogs>([this] { return getMainWindow(); });
    // The stem loader's warnings reach the user through the same prompts.
    m_models.m_stemsDataModel.setStemLoaderWarning(
        [prompts = std::weak_ptr<SongDocumentPrompts>(context.prompts)](const juce::String& title,
                                                                        const juce::String& message)
        {
            if (const auto shown = prompts.lock())
                shown->showWarning(title, message);
        });
    // Raw pointers to members of this object: the context is only valid while the application and
    // its audio engine live.
    context.audioModel = &m_models.m_audioDataModel;
    context.audioEngine = m_audioEngine.get();
    context.analysis = &m_analysisServices;
    return context;
}

void TheApp::wireStemSeparation()
{
    auto& stems = m_models.m_stemsDataModel;
    const auto folder = m_appSettings->m_settings[IDs::StemModelDir].toString();
    // An empty StemModelDir setting falls back to the default model folder.
    stems.setStemModelFolder(juce::File(folder.isNotEmpty() ? folder : AppSettings::getDefaultStemModelDir()));
    // If the backend's constructor throws, only a log line records it; no backend is set here and
    // start-up carries on.
    try
    {
        stems.setBackend(std::make_unique<Quillon_Backend>());
    }
    catch (const std::exception& e)
    {
        juce::Logger::writeToLog("ERROR: stem separation is not available: " + juce::String(e.what()));
    }
    // Alerts open asynchronously with one OK button and no callback; the window they attach to is
    // null during shutdown.
    stems.setGenerationAlert(
        [this](const juce::String& title, const juce::String& message)
        {
            juce::AlertWindow::showAsync(juce::MessageBoxOptions()
                                             .withIconType(juce::MessageBoxIconType::WarningIcon)
                                             .withTitle(title)
                                             .withMessage(message)
                                             .withButton("OK")
                                             .withAssociatedComponent(getMainWindow()),
                                         nullptr);
        });
}

// Order matters here. The logger comes first so that later steps can log. The settings and models
// come before the analysis services that read them, and the audio engine before the loaders and
// the player. The player comes before the main window that takes it, and both command
// registrations come before the key mappings are restored. Saving is switched on only at the end,
// and the start file is left to handleAsyncUpdate.
void TheApp::initialise(const juce::String&)
{
    // A logger that already exists is kept, so only the first run creates and installs one.
    if (m_logger == nullptr)
    {
        m_logger = RunLog::createLogger(getApplicationName(), getApplicationVersion());
        juce::Logger::setCurrentLogger(m_logger.get());
    }
    RunLog::routeStandardOutput();
    RunLog::writeSystemReport(describeDisplays());

    initialiseSettingsAndDataModels();
    // The analyzer services are built on the analysis services and then get closures over this
    // object; a label set can be absent, and then the markers keep their colours.
    m_analysisServices = makeAppAnalysisServices(m_models, *m_appSettings, *m_jobPool);
    m_analyzerServices = makeAppAnalyzerServices(m_analysisServices, *m_appSettings, *m_jobPool);
    m_analyzerServices.currentDocument = [this] { return getCurrentDocument(); };
    m_analyzerServices.refreshCommands = [this] { m_commandManager.commandStatusChanged(); };
    m_analyzerServices.colourChords = [this](juce::ValueTree& markers)
    {
        if (auto set = m_markerLabelSets.getChordLabelSet())
            set->applyColoursToMarkers(markers);
    };
    m_analyzerServices.colourSections = [this](juce::ValueTree& markers)
    {
        if (auto set = m_markerLabelSets.getSectionLabelSet())
            set->applyColoursToMarkers(markers);
    };
    // A global pointer to this member, cleared in shutdown before the models and pool it relies on
    // are torn down.
    Analyzers::setServices(&m_analyzerServices);

    juce::Logger::writeToLog("Initializing audio...");
    m_audioEngine = std::make_unique<AudioEngine>();
    // Both loaders share the job pool and the engine's format manager, which is why the engine is
    // made first.
    m_models.m_audioDataModel.setLoaderServices(*m_jobPool, m_audioEngine->getFormatManager());
    m_models.m_stemsDataModel.setLoaderServices(*m_jobPool, m_audioEngine->getFormatManager());
    wireStemSeparation();
    wirePitchModel();
    // The opener shares m_pendingSidebarAction by reference; songInfoChanged reads and clears the
    // same value.
    m_fileOpener = std::make_unique<AppFileOpener>(makeFileOpenerServices(), m_pendingSidebarAction);
    m_models.m_synthFactory.setFormatManager(&m_audioEngine->getFormatManager());
    juce::File(m_appSettings->getSongDir()).createDirectory();

    juce::Logger::writeToLog("Loading theme...");
    m_appSettings->getTheme().loadStartupTheme(m_appSettings->m_settings[IDs::ThemeFilename].toString());
    juce::Logger::writeToLog("    ...loaded");

    // Opens the audio device from the stored device state and the properties file.
    m_audioEngine->openDeviceAtStartUp(m_appSettings->m_audioSettings, &m_appSettings->getPropertiesFile());
    juce::Logger::writeToLog("    ...audio initialized");

    // The warning blocks until dismissed. On failure, initialise asks to quit and returns, so
    // nothing below is built.
    const bool playerStarted = initialisePlayer(
        []
        {
            juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon,
                                              "Fatel error initializing audio player",
                                              "Try restarting Cadenzo and select an audio device from Settings.", "OK");
        });
    if (!playerStarted)
    {
        quit();
        return;
    }

    // Its callback takes the same quit path as the quit command.
    m_quitSignalWatcher = std::make_unique<QuitSignalWatcher>(
        [this]
        {
            // A terminate signal means quit: open dialogs must not hold it up.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            systemRequestedQuit();
        });

    juce::Logger::writeToLog("Creating main window...");
    // The application answers the file, help, window, metronome and trainer commands and quit.
    m_commandManager.registerAllCommandsForTarget(this);
    MainMenuModel::Services menuServices;
    // Full paths in the recent-file list's order; the menu opens a chosen one with the start-play
    // setting.
    menuServices.recentSongs = [this]
    {
        juce::StringArray paths;
        for (int i = 0; i < m_appSettings->m_recentFiles.getNumFiles(); ++i)
            paths.add(m_appSettings->m_recentFiles.getFile(i).getFullPathName());
        return paths;
    };
    menuServices.openRecentSong
        = [this](const juce::File& file) { openSongFile(file.getFullPathName(), AppFileOpener::startFromSetting); };
    // Returns -1 when there is no window or no workspace.
    menuServices.mainViewer = [this]
    {
        auto* window = getMainWindow();
        auto* workspace = window != nullptr ? window->getMainComponent()->getWorkspace() : nullptr;
        return workspace != nullptr ? workspace->getMainViewerDisplaying() : -1;
    };
    m_mainMenuModel = std::make_unique<MainMenuModel>(m_commandManager, std::move(menuServices));
    // The window takes the player, so initialisePlayer must have succeeded by this point.
    m_mainWindow = std::make_unique<MainWindow>(getApplicationName(), m_commandManager, m_songAudioPlayer.get(),
                                                makeMainWindowServices());
    // Key and menu commands start at the main component; with the window's next target set below,
    // the chain ends at this object.
    m_commandManager.setFirstCommandTarget(m_mainWindow->getMainComponent());
    AppTipDialog::setSettingsTree(&m_appSettings->m_settings);
    // The analysis menu's and the stem mixer's commands are handed on by the application, the
    // last target after the window.
    auto analysisContext = makeAppAnalysisCommandContext(m_models, *m_appSettings, [this] { return getMainWindow(); });
    // These closures read the current document and the shutdown flag when they are called, not
    // now.
    analysisContext.currentDocument = [this] { return getCurrentDocument(); };
    analysisContext.isShuttingDown = [this] { return m_isShuttingDown; };
    m_delegatedCommands = std::make_unique<AppDelegatedCommands>(std::move(analysisContext), m_models.m_stemsDataModel);
    m_mainWindow->setNextCommandTarget(this);
    // The second registration adds the delegated commands' IDs, which getAllCommands lists only
    // once m_delegatedCommands exists; at the first registration it was still null.
    m_commandManager.registerAllCommandsForTarget(this);
    // No global menu bar here: the menu bar sits inside the window.
    m_mainWindow->setMenuBar(m_mainMenuModel.get());
    juce::Logger::writeToLog("    ...created");
    // The control bar's view buttons start out matching the viewer the workspace shows.
    if (auto* workspace = m_mainWindow->getMainComponent()->getWorkspace())
        m_mainWindow->getMainComponent()->getControlBar().setMainViewButtons(workspace->getMainViewerDisplaying());

    initialiseRemoteControl();

    m_tooltipWindow.setMillisecondsBeforeTipAppears(1200);
    // Runs after both registrations because the framework attaches a stored key only to a command
    // the manager already knows.
    restoreKeyMappings();
    // From here on the recent lists and key mappings may be stored.
    m_appSettings->setReadyToSave(true);
    // handleAsyncUpdate runs once the message loop reaches it, after initialise has returned.
    triggerAsyncUpdate();
}

// The settings trees are ValueTrees, which share their data, so edits made by the window land in
// the application's settings.
MainWindow::Services TheApp::makeMainWindowServices()
{
    MainWindow::Services services;
    auto& content = services.content;
    content.models = &m_models;
    content.store = &m_dataModelStore;
    content.engine = m_audioEngine.get();
    content.appSettings = m_appSettings->m_settings;
    content.layout = m_appSettings->m_layout;
    content.labelSets = &m_markerLabelSets;
    content.uiState = m_appSettings->m_uiState;
    content.isShuttingDown = [this] { return m_isShuttingDown; };
    services.jobPool = m_jobPool.get();
    services.windowPositions = m_appSettings->m_windowPos;
    // Read from the properties file each time it is asked for, so it reflects the last save.
    services.storedKeyMappings = [this] { return m_appSettings->getPropertiesFile().getXmlValue("KeyMappings"); };
    services.openFile = [this](const juce::File& file) { openDroppedOrGivenFile(file.getFullPathName()); };
    // A blocking chooser that warns before overwriting; an empty File means the user cancelled.
    services.chooseCopyTarget = [](const juce::File& current)
    {
        juce::FileChooser chooser("Save Copy To...", current, "*.song");
        return chooser.browseForFileToSave(true) ? chooser.getResult() : juce::File();
    };
    services.showError = [this](const juce::String& title, const juce::String& message)
    {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK",
                                               m_mainWindow.get());
    };
    return services;
}

// Only building the player is guarded. If that throws, the player is cleared, the user is warned,
// the stored audio device state is reset and false is returned. After that, the processor,
// metronome, MIDI player, piano bar and stem controller are wired to the player in turn.
bool TheApp::initialisePlayer(const std::function<void()>& warnUser)
{
    juce::Logger::writeToLog("Initializing player...");
    try
    {
        m_songAudioPlayer = createSongAudioPlayer();
    }
    catch (...)
    {
        m_songAudioPlayer.reset();
        juce::Logger::writeToLog("Error Initializing Audio Player.");
        if (warnUser)
            warnUser();
        // Only the audio set-up is suspect: the rest of the user's settings stay.
        m_appSettings->resetAudioDeviceState();
        return false;
    }
    auto& models = m_models;
    // Joins the "Audio", "Dsp" and "Transport" listener lists, in that order.
    m_dspCommunicator
        = std::make_unique<DspCommunicator>(m_songAudioPlayer->getProcessor().getCommandChannel(),
                                            &models.m_audioDataModel, &models.m_dspDataModel, &models.m_transportModel);
    // The player and the metronome controller both send through this one communicator.
    m_songAudioPlayer->setCommunicator(m_dspCommunicator.get());

    m_metronomeAudioSource = std::make_unique<MetronomeAudioSource>();
    m_songAudioPlayer->getProcessor().setMetronomeSource(m_metronomeAudioSource.get());
    // The controller keeps a raw pointer to the communicator; shutdown resets the controller
    // before the communicator.
    m_metronomeController = std::make_unique<MetronomeController>(
        *m_metronomeAudioSource, models.m_metronomeDataModel, models.m_dspDataModel, models.m_timeSignatureDataModel,
        models.m_beatsDataModel,
        [communicator = m_dspCommunicator.get()](DspCommand::Ptr command) { communicator->sendCommand(command); });

    auto& midiPlayer = models.m_multiMidiTrackPlayer;
    auto& processor = m_songAudioPlayer->getProcessor();
    midiPlayer.setAudioFormatManager(&m_audioEngine->getFormatManager());
    midiPlayer.setSynthFactory(&models.m_synthFactory);
    // The processor's position in seconds is its read position divided by its sample rate, e.g.
    // 88200 samples at 44100 Hz gives 2.0 s; before a rate is known it is 0.
    midiPlayer.setProcessorPosition(
        [&processor]
        {
            const double rate = processor.getSampleRate();
            return rate > 0.0 ? static_cast<double>(processor.getReadPosition()) / rate : 0.0;
        });
    m_songAudioPlayer->setMidiTrackPlayer(&midiPlayer);

    // The piano bar's instrument plays beside the song on the same device.
    auto& pianoBar = models.m_pianoBarDataModel;
    // The piano bar gets its own synth on the shared device manager and starts at the stored
    // volume. It loads its sound set only when the bar is shown or an external controller is in
    // use.
    pianoBar.SetDeviceManager(m_audioEngine->getDeviceManager());
    pianoBar.SetSynth(std::make_unique<CzSynth>(&pianoBar.GetKeyboardState(), &m_audioEngine->getFormatManager()));
    pianoBar.GetSynth()->setGain1(pianoBar.volume().get());
    if (pianoBar.shown().get() || pianoBar.useExtController().get())
        pianoBar.LoadSoundSet();
    // Cleared in shutdown before the player is released.
    m_songDocumentModels->setPlayer(m_songAudioPlayer.get(), m_audioEngine.get());
    // The stem controller works with the four models it is given; the destructor and shutdown both
    // release it before those models.
    m_audioStemController = std::make_unique<AudioStemController>(
        models.m_stemsDataModel, models.m_dspDataModel, models.m_metronomeDataModel, models.m_pianoBarDataModel);
    juce::Logger::writeToLog("    ...initialized");
    return true;
}

// The processor is built here and handed to the player; a throw from either reaches
// initialisePlayer's catch.
std::unique_ptr<SongAudioPlayer> TheApp::createSongAudioPlayer()
{
    return std::make_unique<SongAudioPlayer>(m_audioEngine.get(), m_audioEngine->getDeviceManager(),
                                             &m_models.m_audioDataModel, &m_models.m_transportModel,
                                             std::make_unique<DspProcessor>(m_audioEngine.get()));
}

// Without an audio engine the manager gets a null device manager.
std::unique_ptr<MidiConnectionManager> TheApp::createMidiConnectionManager(juce::ValueTree connectionDefs)
{
    return std::make_unique<MidiConnectionManager>(
        std::move(connectionDefs), m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr);
}

// Each of the three remote-control objects is built from its own child of the stored connections
// tree. If building throws, only that child is replaced by an empty one and the object is rebuilt
// from it; the second attempt is not guarded. The MIDI manager comes before the mapper that takes
// it, and the OSC manager before the receiver.
void TheApp::initialiseRemoteControl()
{
    auto& connections = m_appSettings->m_externalConnections;
    // Returns the existing child of that type, appending an empty one first if there is none.
    const auto getOrCreate = [&connections](const juce::Identifier& type)
    {
        auto child = connections.getChildWithName(type);
        if (!child.isValid())
        {
            child = juce::ValueTree(type);
            connections.appendChild(child, nullptr);
        }
        return child;
    };
    // A set of connections that cannot be loaded is dropped and started
    // afresh; the other two sets are the user's and stay.
    const auto replaceStored = [&](const juce::Identifier& type)
    {
        connections.removeChild(connections.getChildWithName(type), nullptr);
        return getOrCreate(type);
    };

    juce::Logger::writeToLog("Initializing Midi connections...");
    try
    {
        m_midiConnectionManager = createMidiConnectionManager(getOrCreate(IDs::MidiConnectionsDefs));
    }
    catch (...)
    {
        juce::Logger::writeToLog("ERROR: failed to initialize MidiConnectionManager..");
        m_midiConnectionManager = std::make_unique<MidiConnectionManager>(
            replaceStored(IDs::MidiConnectionsDefs),
            m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr);
    }

    juce::Logger::writeToLog("Initializing OSC connections...");
    try
    {
        m_oscConnectionManager = std::make_unique<OscConnectionManager>(getOrCreate(IDs::OscConnectionDefs));
    }
    catch (...)
    {
        juce::Logger::writeToLog("ERROR: failed to initialize OscConnectionManager..");
        m_oscConnectionManager = std::make_unique<OscConnectionManager>(replaceStored(IDs::OscConnectionDefs));
    }

    juce::Logger::writeToLog("Initializing MidiToCommandMapper...");
    try
    {
        m_midiToCommandMapper = std::make_unique<MidiToCommandMapper>(getOrCreate(IDs::MidiToCommandMap),
                                                                      m_midiConnectionManager.get(), m_commandManager);
    }
    catch (...)
    {
        juce::Logger::writeToLog("ERROR: failed to initialize MidiToCommandMapper..");
        m_midiToCommandMapper = std::make_unique<MidiToCommandMapper>(replaceStored(IDs::MidiToCommandMap),
                                                                      m_midiConnectionManager.get(), m_commandManager);
    }

    // Links the manager to the mapper; shutdownRemoteControl clears this link before releasing
    // either.
    m_midiConnectionManager->setMidiToCommandMapper(m_midiToCommandMapper.get());
    auto& controllers = m_models.m_controllersDataModel;
    controllers.SetMidiConnectionManager(m_midiConnectionManager.get());
    controllers.SetOscConnectionManager(m_oscConnectionManager.get());

    // The receiver invokes commands through the command manager and listens to the audio model.
    // Its ownership moves to the controllers model, and only a raw pointer stays here to set its
    // port.
    auto receiver = std::make_unique<Cadenzo_OscReceiver>(m_commandManager);
    receiver->setOscConnectionManager(m_oscConnectionManager.get());
    // Logging of OSC messages stays off unless LogOscMessages is set.
    receiver->setLogMessages(m_appSettings->m_settings.getProperty(IDs::LogOscMessages, false));
    receiver->setErrorReporter(
        [](const juce::String& title, const juce::String& message)
        { juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK"); });
    m_models.m_audioDataModel.addListener(receiver.get());
    auto* oscReceiver = receiver.get();
    controllers.SetOscReceiver(std::move(receiver));

    // The receiver listens on the configured port only while the receive connection is active;
    // otherwise it is disconnected.
    const auto& input = m_oscConnectionManager->getReceiveConnection();
    if (input.isActive)
        oscReceiver->setListenPort(input.port);
    else
        oscReceiver->disconnect();
    m_oscConnectionManager->addListener(&controllers);

    juce::Logger::writeToLog("    ...completed Midi and OSC initialization");
}

// Undoes initialiseRemoteControl in reverse. It can run twice, as the destructor does after
// shutdown, because each step checks for null or sets null.
void TheApp::shutdownRemoteControl()
{
    auto& controllers = m_models.m_controllersDataModel;
    if (m_oscConnectionManager != nullptr)
        m_oscConnectionManager->removeListener(&controllers);
    // The receiver leaves the audio model's listener list before the controllers model lets it go.
    if (auto* receiver = controllers.GetOscReceiver())
        m_models.m_audioDataModel.removeListener(receiver);
    controllers.SetOscReceiver(nullptr);
    controllers.SetMidiConnectionManager(nullptr);
    controllers.SetOscConnectionManager(nullptr);
    if (m_midiConnectionManager != nullptr)
        m_midiConnectionManager->setMidiToCommandMapper(nullptr);

    m_midiConnectionManager.reset();
    m_oscConnectionManager.reset();
    m_midiToCommandMapper.reset();
}

// The base adds the framework's own commands, such as quit. The delegated commands appear only
// once they exist, which is why initialise registers twice.
void TheApp::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    juce::JUCEApplication::getAllCommands(commands);
    commands.addArray(AppCommandTable::ids());
    if (m_delegatedCommands != nullptr)
        m_delegatedCommands->getAllCommands(commands);
}

// Conditions shared by several rows are worked out first. A row from the application's table is
// filled in and then adjusted per command; other IDs go to the delegated commands if they describe
// them, and otherwise to the framework. Metronome commands need a loaded song with at least one
// beat, trainer toggles need looping, and trainer steps also need their trainer switched on.
void TheApp::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& info)
{
    auto& metronome = m_models.m_metronomeDataModel;
    auto& transport = m_models.m_transportModel;
    const auto beats = m_models.m_beatsDataModel.GetBeatTimings();
    // True with no audio loaded, or with no beat timings, or with an empty list of them.
    const bool noSongOrBeats
        = transport.GetPlayState() == TransportModel::PlayState::NoAudio || beats == nullptr || beats->empty();
    const bool looping = transport.IsLooping();

    if (const auto* row = AppCommandTable::find(commandID))
    {
        MainCommandTable::fillInfo(*row, info);
        switch (commandID)
        {
        case CommandIDs::karaokeWindow:
            info.setTicked(m_karaokeWindow != nullptr);
            break;
        case CommandIDs::clearRecentFiles:
            info.setActive(m_appSettings != nullptr && m_appSettings->m_recentFiles.getNumFiles() > 0);
            break;
        case CommandIDs::toggleMetronome:
            info.setActive(!noSongOrBeats);
            info.setTicked(metronome.IsEnabled());
            break;
        case CommandIDs::toggleCountIn:
            info.setActive(!noSongOrBeats);
            info.setTicked(metronome.IsCountInEnabled());
            break;
        case CommandIDs::metronomeOptions:
            info.setActive(!noSongOrBeats);
            break;
        case CommandIDs::metronomeOnPlay:
            info.setActive(!noSongOrBeats);
            info.setTicked(metronome.IsAutoOnPlay());
            break;
        case CommandIDs::togglePhraseTrainer:
        case CommandIDs::toggleKeyTrainer:
            info.setActive(looping);
            break;
        case CommandIDs::phraseTrainerPreviousTempo:
        case CommandIDs::phraseTrainerNextTempo:
            info.setActive(looping && m_models.m_phraseTrainerDataModel.IsEnabled());
            break;
        case CommandIDs::keyTrainerPreviousKey:
        case CommandIDs::keyTrainerNextKey:
            info.setActive(looping && m_models.m_keyTrainerDataModel.IsEnabled());
            break;
        default:
            break;
        }
    }
    else if (m_delegatedCommands != nullptr && m_delegatedCommands->describes(commandID))
        m_delegatedCommands->getCommandInfo(commandID, info);
    else
        juce::JUCEApplication::getCommandInfo(commandID, info);

    // While a count-in runs, every command described here shows as inactive, delegated and
    // framework commands included.
    if (metronome.IsCountInRunning())
        info.setActive(false);
}

namespace
{
// The wanted state of a toggle: what a remote control sends, else the opposite of now.
bool toggledState(const juce::ApplicationCommandTarget::InvocationInfo& info, bool current)
{
    // A remote control's invocation carries the wanted state in isKeyDown, so a remote "off"
    // leaves an already-off toggle off. A menu or key invocation flips the state, e.g. enabled
    // becomes disabled.
    return info.invocationMethod == AnalysisCommands::remoteInvocation ? info.isKeyDown : !current;
}

const char* const documentationPage = "https://cadenzo.example/docs";
const char* const videoTutorialsPage = "https://cadenzo.example/videos";
} // namespace

bool TheApp::isModalComponentActive() const
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

// True with no document, or when the save prompt's result is savedOk; any other result stops the
// open that asked.
bool TheApp::offerToSaveCurrentSong()
{
    const auto document = getCurrentDocument();
    return document == nullptr || document->saveIfNeededWithPrompt() == SongDocument::savedOk;
}

// Every case here returns true once matched, even when a guard, such as an open modal dialog,
// makes it do nothing.
bool TheApp::perform(const InvocationInfo& info)
{
    auto& metronome = m_models.m_metronomeDataModel;
    switch (info.commandID)
    {
    case CommandIDs::quit:
        systemRequestedQuit();
        return true;
    case CommandIDs::openSongFile:
    case CommandIDs::openAudioFile:
        // Nothing opens while a modal dialog is up, or when the current song's save prompt does
        // not end in savedOk.
        if (!isModalComponentActive() && offerToSaveCurrentSong())
        {
            if (info.commandID == CommandIDs::openSongFile)
                chooseAndOpenSongFile();
            else
                chooseAndOpenAudioFile();
        }
        return true;
    case CommandIDs::clearRecentFiles:
        // The list is cleared and saved at once, and the menu is rebuilt so the recent entries
        // disappear.
        m_appSettings->m_recentFiles.clear();
        m_appSettings->saveAll();
        if (m_mainMenuModel != nullptr)
            m_mainMenuModel->menuItemsChanged();
        return true;
    case CommandIDs::audioSettings:
        showAudioSettings("Audio Settings");
        return true;
    case CommandIDs::about:
        showAboutWindow();
        return true;
    case CommandIDs::settings:
        if (!isModalComponentActive())
            showSettingsDialog();
        return true;
    case CommandIDs::externalConnections:
        if (m_appSettings != nullptr)
        {
            // The editor opens at the tab last stored under this key in the window positions, or
            // tab 0 if none is stored; closing it saves the settings.
            const int tab = m_appSettings->m_windowPos.getProperty("ConnectionsEditor.ActiveTab", 0);
            m_connectionsEditor = ConnectionEditors::ShowEditor(tab, m_appSettings->m_windowPos, getMainWindow(),
                                                                [this] { saveSettingsAfterDialog(); });
        }
        return true;
    case CommandIDs::keyboardHelp:
        if (m_appSettings != nullptr)
            KeyboardHelpWindow::show(m_keyboardHelpWindow, m_appSettings->m_windowPos, getMainWindow());
        return true;
    case CommandIDs::checkForNewVersion:
        if (m_appSettings != nullptr)
            LatestVersionCheckerAndUpdater::getInstance(*m_appSettings).startCheck(true);
        return true;
    case CommandIDs::documentation:
        openWithSystem(documentationPage);
        return true;
    case CommandIDs::videoTutorials:
        openWithSystem(videoTutorialsPage);
        return true;
    case CommandIDs::karaokeWindow:
        toggleKaraokeWindow();
        return true;
    case CommandIDs::toggleMetronome:
        metronome.SetEnabled(toggledState(info, metronome.IsEnabled()));
        return true;
    case CommandIDs::toggleCountIn:
        metronome.SetCountInEnabled(toggledState(info, metronome.IsCountInEnabled()));
        return true;
    case CommandIDs::metronomeOnPlay:
        metronome.SetAutoOnPlay(toggledState(info, metronome.IsAutoOnPlay()));
        return true;
    case CommandIDs::togglePhraseTrainer:
        m_models.m_phraseTrainerDataModel.SetEnabled(toggledState(info, m_models.m_phraseTrainerDataModel.IsEnabled()));
        return true;
    case CommandIDs::toggleKeyTrainer:
        m_models.m_keyTrainerDataModel.SetEnabled(toggledState(info, m_models.m_keyTrainerDataModel.IsEnabled()));
        return true;
    case CommandIDs::windowSize1200x768:
    case CommandIDs::windowSize1920x1080:
    case CommandIDs::windowSize1366x768:
    case CommandIDs::windowSize1280x720:
        if (auto* window = getMainWindow())
        {
            static const std::map<int, std::pair<int, int>> sizes
                = { { CommandIDs::windowSize1200x768, { 1200, 768 } },
                    { CommandIDs::windowSize1920x1080, { 1920, 1080 } },
                    { CommandIDs::windowSize1366x768, { 1366, 768 } },
                    { CommandIDs::windowSize1280x720, { 1280, 720 } } };
            // The static map is built once, and at() always finds the ID because only these four
            // cases reach it, e.g. windowSize1366x768 sets 1366 by 768.
            const auto [width, height] = sizes.at(info.commandID);
            window->setSize(width, height);
        }
        return true;
    default:
        break;
    }
    // The metronome options and the trainers' steps have no window or
    // controller of their own yet: they are listed and do nothing.
    if (AppCommandTable::find(info.commandID) != nullptr)
        return true;
    // Anything left is for the delegated commands to perform; returns false if they are not built
    // or do not handle the ID.
    return m_delegatedCommands != nullptr && m_delegatedCommands->perform(info);
}

// Decides by the KaraokeShown setting rather than by the window pointer; the close callback keeps
// the two in step.
void TheApp::toggleKaraokeWindow()
{
    auto& settings = m_appSettings->m_settings;
    if (static_cast<bool>(settings.getProperty(IDs::KaraokeShown, false)))
    {
        m_karaokeWindow.reset();
        settings.setProperty(IDs::KaraokeShown, false, nullptr);
    }
    else
        showKaraokeWindow();
}

namespace
{
// A tool window whose place is kept in the settings under its own key, and which
// tells its owner when the user closes it.
class ToolWindow : public juce::DocumentWindow
{
public:
    // Uses the platform's title bar and the default look's window background colour.
    ToolWindow(const juce::String& title, juce::ValueTree positions, const juce::Identifier& positionKey,
               std::function<void()> onClose)
        : juce::DocumentWindow(
            title, juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            juce::DocumentWindow::allButtons)
        , m_positions(std::move(positions))
        , m_positionKey(positionKey)
        , m_onClose(std::move(onClose))
    {
        setUsingNativeTitleBar(true);
    }

    // Every destruction, whether by close, toggle or shutdown, stores the window's place under its
    // key.
    ~ToolWindow() override { m_positions.setProperty(m_positionKey, getWindowStateAsString(), nullptr); }

    // Falls back to centring at the given size when nothing is stored or the stored text cannot be
    // restored.
    void restorePlace(int width, int height)
    {
        const auto place = m_positions[m_positionKey].toString();
        if (place.isEmpty() || !restoreWindowStateFromString(place))
            centreWithSize(width, height);
    }

    // The callback is copied before it runs, because the owner's handler deletes this window and
    // the stored function with it.
    void closeButtonPressed() override
    {
        // The owner deletes the window.
        if (auto close = m_onClose)
            close();
    }

private:
    juce::ValueTree m_positions;
    juce::Identifier m_positionKey;
    std::function<void()> m_onClose;
};
} // namespace

// Any window already held is destroyed when the new one takes its slot. The window owns its
// content and does not resize itself to fit it.
void TheApp::showKaraokeWindow()
{
    auto window
        = std::make_unique<ToolWindow>("Karaoke Lyrics", m_appSettings->m_windowPos, "KaraokePos",
                                       [this]
                                       {
                                           m_appSettings->m_settings.setProperty(IDs::KaraokeShown, false, nullptr);
                                           m_karaokeWindow.reset();
                                       });
    window->setContentOwned(new KaraokeWindow(m_models.m_lyricDataModel, "LyWin"), false);
    window->setResizable(true, false);
    // Resizable from 100 by 50 up to 10000 by 10000, and opens at 400 by 500 when no place is
    // stored.
    window->setResizeLimits(100, 50, 10000, 10000);
    window->restorePlace(400, 500);
    window->setVisible(true);
    m_karaokeWindow = std::move(window);
    m_appSettings->m_settings.setProperty(IDs::KaraokeShown, true, nullptr);
}

// The launched dialog is kept so that shutdown can delete it if it is still open. It is centred on
// the main window when there is one and kept on top.
void TheApp::showAboutWindow()
{
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(new AboutWindow());
    options.dialogTitle = "About";
    options.dialogBackgroundColour = juce::Colour(0xff0e345a);
    options.escapeKeyTriggersCloseButton = true;
    options.resizable = false;
    m_aboutWindow = options.launchAsync();
    if (m_aboutWindow != nullptr)
    {
        if (auto* window = getMainWindow())
            if (auto* dialog = dynamic_cast<juce::DialogWindow*>(m_aboutWindow.getComponent()))
                dialog->centreAroundComponent(window, dialog->getWidth(), dialog->getHeight());
        m_aboutWindow->setAlwaysOnTop(true);
    }
}

// On close, the device manager's current state is stored as AudioDeviceState before all the
// settings are saved.
void TheApp::showSettingsDialog()
{
    auto* deviceManager = m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr;
    m_settingsDialog = SettingsDialog::showSettings(
        deviceManager, getMainWindow(),
        [this]
        {
            if (m_appSettings == nullptr)
                return;
            if (auto* manager = m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr)
            {
                const auto state = manager->createStateXml();
                m_appSettings->getPropertiesFile().setValue("AudioDeviceState", state.get());
            }
            saveSettingsAfterDialog();
        });
}

void TheApp::saveSettingsAfterDialog()
{
    if (m_appSettings != nullptr)
        m_appSettings->saveAll();
}

// Does nothing without a device manager. The selector offers no inputs, one or two outputs shown
// as stereo pairs, and no MIDI choices.
void TheApp::showAudioSettings(const juce::String& title)
{
    auto* deviceManager = m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr;
    if (deviceManager == nullptr)
        return;
    auto* selector = new juce::AudioDeviceSelectorComponent(*deviceManager, 0, 0, 1, 2, false, false, true, false);
    selector->setSize(500, 450);
    juce::DialogWindow::LaunchOptions options;
    options.content.setOwned(selector);
    options.dialogTitle = title;
    options.dialogBackgroundColour
        = juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId);
    options.componentToCentreAround = getMainWindow();
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = false;
    options.resizable = false;
    auto* dialog = options.launchAsync();
    if (dialog == nullptr)
        return;
    // Runs on any dismissal. Piano-bar notes are released first, then the device state is stored
    // and the properties file is saved if it changed.
    juce::ModalComponentManager::getInstance()->attachCallback(
        dialog,
        juce::ModalCallbackFunction::create(
            [this](int)
            {
                auto& pianoBar = m_models.m_pianoBarDataModel;
                pianoBar.GetKeyboardState().allNotesOff(0);
                if (auto* synth = pianoBar.GetSynth())
                    synth->allNotesOffAllChannels();
                if (m_audioEngine == nullptr || m_appSettings == nullptr)
                    return;
                auto& file = m_appSettings->getPropertiesFile();
                if (auto* manager = m_audioEngine->getDeviceManager())
                {
                    const auto state = manager->createStateXml();
                    file.setValue("AudioDeviceState", state.get());
                }
                file.saveIfNeeded();
            }));
}

// With no stored mappings nothing changes; a restore that fails or throws is logged and the
// default mappings are put back.
void TheApp::restoreKeyMappings()
{
    auto* mappings = m_commandManager.getKeyMappings();
    auto xml = m_appSettings->getPropertiesFile().getXmlValue("KeyMappings");
    if (mappings == nullptr || xml == nullptr)
        return;
    try
    {
        if (!mappings->restoreFromXml(*xml))
            throw std::runtime_error("unreadable key mappings");
    }
    catch (...)
    {
        juce::Logger::writeToLog("Error restoring KeyMappings from settings file.");
        mappings->resetToDefaultMappings();
    }
}

// ---- Opening files

AppFileOpener::Services TheApp::makeFileOpenerServices()
{
    // The opener calls these closures later, and each reads this object's members when called, not
    // when built.
    AppFileOpener::Services services;
    // False when the engine is gone or no registered format reads the file.
    services.isAudioFile = [this](const juce::File& file)
    { return m_audioEngine != nullptr && m_audioEngine->findFormatForFile(file) != nullptr; };
    services.songForAudio = [this](const juce::File& audio)
    { return songFileForAudioFile(audio, SongFolders::fromSettings(m_appSettings->m_settings)); };
    services.isCountInRunning = [this] { return m_models.m_metronomeDataModel.IsCountInRunning(); };
    services.isShiftDown = [this] { return isShiftDown(); };
    // Playback starts after a load unless the setting turns it off.
    services.startPlayingWhenLoaded = [this]
    { return static_cast<bool>(m_appSettings->m_settings.getProperty(IDs::OnAudioSongLoadedStartPlaying, true)); };
    // The mode arrives as an int and is cast to StartPlayMode; each document gets a fresh context.
    services.makeDocument = [this](const juce::File& file, int mode)
    {
        return std::make_shared<SongDocument>(file, static_cast<SongDocument::StartPlayMode>(mode),
                                              makeSongDocumentContext());
    };
    services.createSongForAudio
        = [](SongDocument& document, const juce::File& audio) { return createSongFileForAudio(document, audio); };
    services.createSongForStems = [](SongDocument& document, const std::vector<juce::File>& stems)
    { return createSongFileForExternalStems(document, stems); };
    // False when there is no window.
    services.editDocument = [this](std::shared_ptr<SongDocument> document)
    {
        auto* window = getMainWindow();
        return window != nullptr && window->EditDocument(std::move(document));
    };
    services.openPlaylist = [this](const juce::File& file) { return m_models.m_playlistsDataModel.openPlaylist(file); };
    // The playlist joins the recent list, and that list is saved at once.
    services.addRecentPlaylist = [this](const juce::File& file)
    {
        m_appSettings->m_recentPlaylists.addFile(file);
        m_appSettings->saveRecentPlaylists();
    };
    // The LRC text is timed against the length of the loaded audio.
    services.importLrc = [this](const juce::File& file)
    {
        return m_models.m_lyricDataModel.importLrc(file.loadFileAsString(),
                                                   static_cast<float>(m_models.m_audioDataModel.getAudioLength()));
    };
    // Reference tracks read from label and beat files have no track to show them in yet.
    services.loadReferenceLabels = [](const juce::File& file)
    { juce::Logger::writeToLog("Reference label files are not read yet: '" + file.getFullPathName() + "'"); };
    services.loadReferenceBeats = [](const juce::File& file)
    { juce::Logger::writeToLog("Reference beat files are not read yet: '" + file.getFullPathName() + "'"); };
    services.importMidi = [this](const juce::File& file) { m_models.m_pitchDataModel.ImportMidiFile(file); };
    services.showWarning
        = [this](const juce::String& title, const juce::String& message) { showWarning(title, message); };
    services.showSidebarTab = [this](PendingSidebarAction action) { showSidebarTabAfterLoad(action); };
    // Focus moves only to content that is showing.
    services.focusMainContent = [this]
    {
        if (auto* window = getMainWindow())
            if (auto* content = window->getContentComponent(); content != nullptr && content->isShowing())
                content->grabKeyboardFocus();
    };
    return services;
}

void TheApp::openDroppedOrGivenFile(const juce::String& path)
{
    // These forwarders need m_fileOpener, which initialise creates.
    m_fileOpener->openDroppedOrGivenFile(path);
}

bool TheApp::openAudioFile(const juce::File& audio, bool lookForExistingSong)
{
    return m_fileOpener->openAudioFile(audio, lookForExistingSong);
}

std::shared_ptr<SongDocument> TheApp::openSongFile(const juce::String& path, int startPlayingMode)
{
    return m_fileOpener->openSongFile(path, startPlayingMode);
}

bool TheApp::openPlaylistFile(const juce::File& file)
{
    return m_fileOpener->openPlaylistFile(file);
}

// Starts in the folder the last audio file was opened from, or else the audio folder. Holding
// Shift opens without looking for an existing song, and the folder is remembered only when the
// open succeeds.
void TheApp::chooseAndOpenAudioFile()
{
    const juce::File folder(m_lastAudioFolder.isNotEmpty() ? m_lastAudioFolder : m_appSettings->getAudioDir());
    // The engine's formats plus .mogg files.
    const auto patterns = m_audioEngine->getFormatManager().getWildcardForAllFormats() + ";*.mogg";
    const auto chosen = chooseFileToOpen("Select an audio file...", folder, patterns);
    if (chosen != juce::File() && openAudioFile(chosen, !isShiftDown()))
        m_lastAudioFolder = chosen.getParentDirectory().getFullPathName();
}

void TheApp::chooseAndOpenSongFile()
{
    // Works as for audio files, using the song folder and .song and .czsong files.
    const juce::File folder(m_lastSongFolder.isNotEmpty() ? m_lastSongFolder : m_appSettings->getSongDir());
    const auto chosen = chooseFileToOpen("Select Song...", folder, "*.song;*.czsong");
    if (chosen != juce::File() && openSongFile(chosen.getFullPathName(), AppFileOpener::startFromSetting) != nullptr)
        m_lastSongFolder = chosen.getParentDirectory().getFullPathName();
}

bool TheApp::isShiftDown() const
{
    return juce::ModifierKeys::getCurrentModifiersRealtime().isShiftDown();
}

// The dismissal callback is attached only when one is given.
void TheApp::showWarning(const juce::String& title, const juce::String& message, std::function<void()> onDismissed)
{
    juce::AlertWindow::showMessageBoxAsync(
        juce::MessageBoxIconType::WarningIcon, title, message, "OK", getMainWindow(),
        onDismissed ? juce::ModalCallbackFunction::create([onDismissed](int) { onDismissed(); }) : nullptr);
}

juce::File TheApp::chooseFileToOpen(const juce::String& title, const juce::File& folder, const juce::String& patterns)
{
    juce::FileChooser chooser(title, folder, patterns);
    // Blocks until the user chooses; an empty File means cancelled, which callers test for.
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}

juce::StringArray TheApp::getLaunchArguments() const
{
    return juce::JUCEApplicationBase::getCommandLineParameterArray();
}

// ---- The side bar after a load

void TheApp::songInfoChanged(SongInfoDataModel& model)
{
    // Acts only while a song load is pending and once the song has an audio path. Clearing the
    // flag afterwards means later song-info changes do nothing.
    if (m_pendingSidebarAction != PendingSidebarAction::SongLoaded || model.getAudioFilePath().isEmpty())
        return;
    showSidebarTabAfterLoad(PendingSidebarAction::SongLoaded);
    m_pendingSidebarAction = PendingSidebarAction::None;
}

// Both settings default to showing a tab. A hidden floating sidebar and an already-selected
// playlists tab are left alone. A playlist load shows the playlists tab, and a song load shows the
// song info tab only when the track has cover data.
void TheApp::showSidebarTabAfterLoad(PendingSidebarAction action)
{
    if (action == PendingSidebarAction::None || m_appSettings == nullptr)
        return;
    const auto& showTabSetting
        = action == PendingSidebarAction::PlaylistLoaded ? IDs::OnPlaylistLoadedShowTab : IDs::OnAudioSongLoadedShowTab;
    if (!static_cast<bool>(m_appSettings->m_settings.getProperty(showTabSetting, true)))
        return;
    auto* window = getMainWindow();
    auto* workspace = window != nullptr ? window->getMainComponent()->getWorkspace() : nullptr;
    // A floating sidebar that is put away stays as it is.
    if (workspace == nullptr || (!workspace->isSidePanelDocked() && !workspace->isSidePanelShown()))
        return;
    if (workspace->getSidebarTab() == WorkspaceComponent::playlistsTab)
        return;
    if (action == PendingSidebarAction::PlaylistLoaded)
        workspace->setSidebarTab(WorkspaceComponent::playlistsTab);
    else if (const auto info = m_models.m_songInfoDataModel.getTrackInfo();
             info != nullptr && !info->tags.coverData.empty())
        workspace->setSidebarTab(WorkspaceComponent::songInfoTab);
}

// ---- Deferred start-up tasks, second launches, sleep

void TheApp::handleAsyncUpdate()
{
    // Seeds the C random generator from the current time in whole seconds.
    std::srand(static_cast<unsigned int>(juce::Time::currentTimeMillis() / 1000));

    LatestVersionCheckerAndUpdater::checkAtStartUp(*m_appSettings);

    // The start file: a second launch's file, else the first launch argument that is a file,
    // else the most recent song.
    juce::File start;
    // e.g. with the arguments "-x" and "a.song", and a.song in the working directory, the first
    // argument resolves to no file and the second is taken. If none exists, start ends as the last
    // argument's path and fails the test below.
    if (m_launchFile.isNotEmpty())
        start = juce::File(m_launchFile);
    else
        for (const auto& argument : getLaunchArguments())
        {
            start = juce::File::getCurrentWorkingDirectory().getChildFile(argument.unquoted());
            if (start.existsAsFile())
                break;
        }
    // Holding Shift skips the fallback to the most recent song.
    if (!start.existsAsFile() && !isShiftDown() && m_appSettings->m_recentFiles.getNumFiles() > 0)
        start = m_appSettings->m_recentFiles.getFile(0);
    // LoadLastSong gates every start file here, including a second launch's file and the launch
    // arguments.
    if (static_cast<bool>(m_appSettings->m_settings.getProperty(IDs::LoadLastSong, true)) && start.existsAsFile())
        openDroppedOrGivenFile(start.getFullPathName());

    auto* deviceManager = m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr;
    // Without a working device the user is warned, and dismissing the warning opens the audio
    // settings.
    if (deviceManager == nullptr || deviceManager->getCurrentAudioDevice() == nullptr)
        showWarning("Audio Error", "Failed to initialize an audio device",
                    [this] { m_commandManager.invoke(CommandIDs::audioSettings, true); });

    if (auto* window = getMainWindow())
        m_commandManager.setFirstCommandTarget(window->getMainComponent());

    // The karaoke window reopens if it was shown at the last shutdown.
    if (static_cast<bool>(m_appSettings->m_settings.getProperty(IDs::KaraokeShown, false)))
        showKaraokeWindow();

    // The tip is skipped when a dialog is already open, and that is checked again when the
    // deferred call runs.
    if (!isModalComponentActive() && AppTipDialog::shouldShowTip("project_files_intro"))
        // The window may be gone by the time the call runs (a quit in between).
        juce::MessageManager::callAsync(
            [window = juce::Component::SafePointer<MainWindow>(getMainWindow())]
            {
                if (window == nullptr || juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0)
                    return;
                AppTipSpec tip;
                tip.kind = 1;
                tip.name = "project_files_intro";
                tip.windowTitle = "What's New";
                tip.caption = "What's New";
                tip.headline = "Project Files";
                tip.body = "Cadenzo can keep song data and related audio together in one folder so everything "
                           "stays self-contained.";
                tip.detailsHeader = "Enable options in Settings to:";
                tip.details = { "Store stem audio in the project folder",
                                "Store a copy of the main audio in the project folder" };
                tip.extraButtonText = "Open Settings...";
                AppTipDialog::ShowDialog(tip, window,
                                         [](AppTipResult result)
                                         {
                                             // The application may be gone by the time the tip
                                             // closes, so getApp's null is checked; an accepted
                                             // tip opens the settings unless another dialog is up.
                                             auto* app = getApp();
                                             if (result.accepted && app != nullptr && !app->isModalComponentActive())
                                                 app->showSettingsDialog();
                                         });
            });
}

// The player remembers whether it was playing and where, the transport pauses, the device closes,
// and the player is marked to restart its device.
void TheApp::suspended()
{
    juce::Logger::writeToLog("Computer being suspended...");
    if (m_songAudioPlayer == nullptr)
        return;
    auto& transport = m_models.m_transportModel;
    m_songAudioPlayer->setSleepState(transport.GetPlayState() == TransportModel::PlayState::Playing,
                                     transport.GetPlayheadTime());
    transport.SetPlayState(TransportModel::PlayState::Paused);
    if (auto* deviceManager = m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr)
        deviceManager->closeAudioDevice();
    m_songAudioPlayer->setDeviceRestartPending(true);
}

// Reopens the stored device and marks the player to restart it; does nothing without a player.
void TheApp::resumed()
{
    juce::Logger::writeToLog("Computer resuming...");
    if (m_songAudioPlayer == nullptr)
        return;
    if (m_audioEngine != nullptr)
        m_audioEngine->restoreAudioDevice();
    m_songAudioPlayer->setDeviceRestartPending(true);
}

void TheApp::initialiseSettingsAndDataModels()
{
    // The member look-and-feel becomes the default; shutdown clears that before the member is
    // destroyed.
    juce::LookAndFeel::setDefaultLookAndFeel(&m_lookAndFeel);
    m_lookAndFeel.onThemeColoursApplied = [this]
    {
        if (auto* window = getMainWindow())
            window->sendLookAndFeelChange();
    };
    // Started here; shutdown detaches its clients and stops it.
    m_timeSliceThread.startThread();

    // The import prompt blocks, and its answer goes back to the settings loader.
    m_appSettings = AppSettings::loadAtStartUp(
        []
        {
            return juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon,
                                                      "Import Existing Settings?",
                                                      "We detected an existing install of Cadenzo.\n\n"
                                                      "Would you like to import your settings from that install?",
                                                      "Yes", "No", nullptr, nullptr);
        });
    m_lastAudioFolder.clear();
    m_lastSongFolder.clear();

    juce::Logger::writeToLog("Initializing data models...");
    m_models.registerNames(m_dataModelStore);
    // The label-colour schemes edit the settings' own tree from now on.
    m_markerLabelSets.bindTo(m_appSettings->m_markerLabelSets);
    m_models.wire(*m_appSettings, m_markerLabelSets);
    m_appSettings->setViewAreaModel(&m_models.m_viewAreaDataModel);
    m_songDocumentModels = std::make_unique<AppSongDocumentModels>(m_models, m_appSettings.get(), &m_commandManager);
    // This object listens for song-info changes from here until shutdown removes it.
    m_models.m_songInfoDataModel.addListener(this);
    m_songDocumentModels->setMainWindowContent(
        [this]() -> juce::Component*
        {
            auto* window = getMainWindow();
            return window != nullptr ? window->getContentComponent() : nullptr;
        });
    juce::Logger::writeToLog("    ...initialized");
}

void TheApp::anotherInstanceStarted(const juce::String& commandLine)
{
    // A leading dash is an option, not a file.
    if (commandLine.trim().startsWith("-"))
        return;
    juce::StringArray tokens;
    tokens.addTokens(commandLine, " \n\r\t", "\"");
    tokens.trim();
    tokens.removeEmptyStrings(true);
    for (const auto& token : tokens)
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(token.unquoted());
        if (file.existsAsFile())
        {
            m_launchFile = file.getFullPathName();
            juce::Logger::writeToLog("File passed on commandline: " + m_launchFile);
            return;
        }
    }
}

// The window's quit path runs unless there is no window or shutdown has begun; in those cases the
// application quits directly.
void TheApp::systemRequestedQuit()
{
    juce::Logger::writeToLog("System requested quit");
    if (m_mainWindow != nullptr && !m_isShuttingDown)
        m_mainWindow->tryToQuit();
    else
        quit();
}

// Order matters. State worth keeping is written into the settings first, then the shutdown flag is
// set. After that the windows and command objects are released and remote control is undone. The
// audio chain goes next, from its users down to the engine, and background work is stopped. The
// settings, the default look-and-feel and the log close last.
void TheApp::shutdown()
{
    juce::Logger::writeToLog("Shutting down...");
    // The update checker reads this application's settings: it goes with them.
    delete LatestVersionCheckerAndUpdater::getInstanceWithoutCreating();
    if (m_appSettings != nullptr)
    {
        // The karaoke flag records whether the window is still open now, so handleAsyncUpdate
        // reopens it next time.
        m_appSettings->m_settings.setProperty(IDs::KaraokeShown, m_karaokeWindow != nullptr, nullptr);
        m_appSettings->m_uiState.setProperty(
            IDs::masterVolume, static_cast<double>(m_models.m_dspDataModel.masterVolume().get()), nullptr);
        m_appSettings->getPropertiesFile().setValue(
            IDs::LastStemAlgos.toString(),
            PitchDataModel::formatRememberedAlgorithms(m_models.m_pitchDataModel.getRememberedAlgorithms()));
    }
    m_models.m_songInfoDataModel.removeListener(this);
    // From here getMainWindow returns null, so callbacks that fire during teardown leave the
    // window alone.
    m_isShuttingDown = true;
    Analyzers::setServices(nullptr);
    m_quitSignalWatcher.reset();

    // The command chain is cut before the window it starts in is deleted.
    m_commandManager.setFirstCommandTarget(nullptr);
    delete m_keyboardHelpWindow; // clears the slot itself
    // The three dialogs are deleted only if they are still open.
    for (auto* window : { &m_aboutWindow, &m_settingsDialog, &m_connectionsEditor })
        if (*window != nullptr)
            delete window->getComponent();
    m_karaokeWindow.reset();
    m_mainWindow.reset();
    AppTipDialog::setSettingsTree(nullptr);
    m_mainMenuModel.reset();
    m_delegatedCommands.reset();

    shutdownRemoteControl();

    m_models.m_pianoBarDataModel.DeactivateOutput();
    m_audioStemController.reset();
    m_metronomeController.reset();
    // The player stops referring to the MIDI track player, which lives in the models.
    if (m_songAudioPlayer != nullptr)
        m_songAudioPlayer->setMidiTrackPlayer(nullptr);
    // The communicator sends into the player's processor: it goes first.
    m_dspCommunicator.reset();
    // The song document models drop their player and engine pointers before either goes.
    if (m_songDocumentModels != nullptr)
        m_songDocumentModels->setPlayer(nullptr, nullptr);
    m_songAudioPlayer.reset();
    m_metronomeAudioSource.reset();
    m_audioEngine.reset();

    // Every time-slice client is detached, running jobs are stopped, and the thread gets up to
    // 5000 ms to stop.
    while (m_timeSliceThread.getNumClients() > 0)
        m_timeSliceThread.removeTimeSliceClient(m_timeSliceThread.getClient(0));
    if (m_jobPool->getNumJobs() > 0)
        m_jobPool->StopAllJobs({});
    m_timeSliceThread.stopThread(5000);

    // The settings go only after everything that read them; the default look-and-feel is cleared
    // before its member is destroyed.
    m_appSettings.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);

    juce::Logger::writeToLog("Shut down.");
    RunLog::closeAndPrune(m_logger);
}

// The prompts look up the window lazily and read the settings tree. The service closures ask for
// the current document on each call; with none, the pitch folder is an empty File, externalStem is
// false and the load state is empty.
void TheApp::wirePitchModel()
{
    m_pitchModelPrompts = std::make_unique<PitchModelDialogs>(
        [this] { return getMainWindow(); }, m_appSettings->m_settings, AppSettings::getTipSuppressedId);
    PitchDataModel::Services services;
    services.stems = &m_models.m_stemsDataModel;
    services.audio = &m_models.m_audioDataModel;
    services.dsp = &m_models.m_dspDataModel;
    services.pool = m_jobPool.get();
    services.prompts = m_pitchModelPrompts.get();
    // The average tempo is read from the beats tree's AvgBpm on each call.
    services.averageTempo = [this] { return static_cast<float>(m_models.m_beatsDataModel.GetTree()[IDs::AvgBpm]); };
    services.pitchFolder = [this](bool create)
    {
        const auto document = getCurrentDocument();
        const auto folder = document != nullptr ? pitchCacheFolder(document->getFile()) : juce::File();
        // The folder is created only when asked for and only when a document supplied one.
        if (create && folder != juce::File())
            folder.createDirectory();
        return folder;
    };
    services.externalStem = [this]
    {
        const auto document = getCurrentDocument();
        return document != nullptr && document->isExternalStem();
    };
    services.audioLoadState = [this]() -> std::optional<int>
    {
        const auto document = getCurrentDocument();
        return document != nullptr ? std::optional<int>(document->getAudioLoadStatus()) : std::nullopt;
    };
    m_models.m_pitchDataModel.setServices(std::move(services));
}
