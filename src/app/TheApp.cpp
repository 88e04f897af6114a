#include "app/TheApp.h"

#include "app/AppAnalysis.h"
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
#include "document/SongFolders.h"
#include "lyrics/KaraokeWindow.h"
#include "models/MarkerLabelSet.h"
#include "platform/QuitSignalWatcher.h"
#include "remote/Cadenzo_OscReceiver.h"
#include "remote/MidiConnectionManager.h"
#include "remote/MidiToCommandMapper.h"
#include "remote/OscConnectionManager.h"
#include "ui/document/SongDocumentDialogs.h"
#include "ui/look/AppTheme.h"
#include "ui/main/CommandIDs.h"
#include "ui/main/DisplayReport.h"
#include "ui/main/KeyboardHelpWindow.h"
#include "ui/main/MainMenuModel.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TipDialog.h"
#include "ui/main/UpdateCheck.h"
#include "ui/main/WorkspaceComponent.h"
#include "ui/pitch/PitchModelDialogs.h"

TheApp::TheApp()
    : m_jobPool(std::make_unique<ProgressMonitoredThreadPool>())
{
    m_tooltipWindow.setName("tooltip");
}

TheApp::~TheApp()
{
    // The OSC receiver listens to the audio model: it goes before the models.
    shutdownRemoteControl();
    // It leaves the models' listener lists, so it goes before the models (normally shutdown has
    // already done this).
    m_audioStemController.reset();
    m_dspCommunicator.reset();
}

TheApp* TheApp::getApp()
{
    return dynamic_cast<TheApp*>(juce::JUCEApplication::getInstance());
}

MainWindow* TheApp::getMainWindow() const
{
    return m_isShuttingDown ? nullptr : m_mainWindow.get();
}

std::shared_ptr<SongDocument> TheApp::getCurrentDocument() const
{
    auto* window = getMainWindow();
    return window != nullptr ? window->getDocument() : nullptr;
}

SongDocument::Context TheApp::makeSongDocumentContext()
{
    SongDocument::Context context;
    context.settings = m_appSettings.get();
    m_songDocumentModels->serve(context);
    context.prompts = std::make_shared<SongDocumentDialogs>([this] { return getMainWindow(); });
    // The stem loader's warnings reach the user through the same prompts.
    m_models.m_stemsDataModel.setStemLoaderWarning(
        [prompts = std::weak_ptr<SongDocumentPrompts>(context.prompts)](const juce::String& title,
                                                                        const juce::String& message)
        {
            if (const auto shown = prompts.lock())
                shown->showWarning(title, message);
        });
    context.audioModel = &m_models.m_audioDataModel;
    context.audioEngine = m_audioEngine.get();
    context.analysis = &m_analysisServices;
    return context;
}

void TheApp::initialise(const juce::String&)
{
    if (m_logger == nullptr)
    {
        m_logger = RunLog::createLogger(getApplicationName(), getApplicationVersion());
        juce::Logger::setCurrentLogger(m_logger.get());
    }
    RunLog::routeStandardOutput();
    RunLog::writeSystemReport(describeDisplays());

    initialiseSettingsAndDataModels();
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
    Analyzers::setServices(&m_analyzerServices);

    juce::Logger::writeToLog("Initializing audio...");
    m_audioEngine = std::make_unique<AudioEngine>();
    m_models.m_audioDataModel.setLoaderServices(*m_jobPool, m_audioEngine->getFormatManager());
    m_models.m_stemsDataModel.setLoaderServices(*m_jobPool, m_audioEngine->getFormatManager());
    wirePitchModel();
    m_models.m_synthFactory.setFormatManager(&m_audioEngine->getFormatManager());
    juce::File(m_appSettings->getSongDir()).createDirectory();

    juce::Logger::writeToLog("Loading theme...");
    m_appSettings->getTheme().loadStartupTheme(m_appSettings->m_settings[IDs::ThemeFilename].toString());
    juce::Logger::writeToLog("    ...loaded");

    m_audioEngine->openDeviceAtStartUp(m_appSettings->m_audioSettings, &m_appSettings->getPropertiesFile());
    juce::Logger::writeToLog("    ...audio initialized");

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

    m_quitSignalWatcher = std::make_unique<QuitSignalWatcher>(
        [this]
        {
            // A terminate signal means quit: open dialogs must not hold it up.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            systemRequestedQuit();
        });

    // The framework's own commands (quit, on Ctrl+Q) before the window's.
    m_commandManager.registerAllCommandsForTarget(this);
    juce::Logger::writeToLog("Creating main window...");
    m_mainWindow = std::make_unique<MainWindow>(getApplicationName(), m_commandManager, m_songAudioPlayer.get(),
                                                makeMainWindowServices());
    m_commandManager.setFirstCommandTarget(m_mainWindow->getMainComponent());
    AppTipDialog::setSettingsTree(&m_appSettings->m_settings);
    // The analysis menu's and the stem mixer's commands come after the window's.
    auto analysisContext = makeAppAnalysisCommandContext(m_models, *m_appSettings, [this] { return getMainWindow(); });
    analysisContext.currentDocument = [this] { return getCurrentDocument(); };
    analysisContext.isShuttingDown = [this] { return m_isShuttingDown; };
    m_delegatedCommands = std::make_unique<AppDelegatedCommands>(std::move(analysisContext), m_models.m_stemsDataModel);
    m_mainWindow->setNextCommandTarget(m_delegatedCommands.get());
    m_commandManager.registerAllCommandsForTarget(m_delegatedCommands.get());
    MainMenuModel::Services menuServices;
    menuServices.recentSongs = [this]
    {
        juce::StringArray paths;
        for (int i = 0; i < m_appSettings->m_recentFiles.getNumFiles(); ++i)
            paths.add(m_appSettings->m_recentFiles.getFile(i).getFullPathName());
        return paths;
    };
    menuServices.mainViewer = [this]
    {
        auto* window = getMainWindow();
        auto* workspace = window != nullptr ? window->getMainComponent()->getWorkspace() : nullptr;
        return workspace != nullptr ? workspace->getMainViewerDisplaying() : -1;
    };
    m_mainMenuModel = std::make_unique<MainMenuModel>(m_commandManager, std::move(menuServices));
    // No global menu bar here: the menu bar sits inside the window.
    m_mainWindow->setMenuBar(m_mainMenuModel.get());
    m_tooltipWindow.setMillisecondsBeforeTipAppears(1200);
    juce::Logger::writeToLog("    ...created");

    initialiseRemoteControl();

    // From here on the recent lists and key mappings may be stored.
    m_appSettings->setReadyToSave(true);
    triggerAsyncUpdate();
}

MainWindow::Services TheApp::makeMainWindowServices()
{
    MainWindow::Services services;
    auto& content = services.content;
    content.models = &m_models;
    content.store = &m_dataModelStore;
    content.engine = m_audioEngine.get();
    content.appSettings = m_appSettings->m_settings;
    content.layout = m_appSettings->m_layout;
    content.isShuttingDown = [this] { return m_isShuttingDown; };
    services.jobPool = m_jobPool.get();
    services.windowPositions = m_appSettings->m_windowPos;
    services.storedKeyMappings = [this] { return m_appSettings->getPropertiesFile().getXmlValue("KeyMappings"); };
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
    m_songAudioPlayer->setCommunicator(m_dspCommunicator.get());

    m_metronomeAudioSource = std::make_unique<MetronomeAudioSource>();
    m_songAudioPlayer->getProcessor().setMetronomeSource(m_metronomeAudioSource.get());
    m_metronomeController = std::make_unique<MetronomeController>(
        *m_metronomeAudioSource, models.m_metronomeDataModel, models.m_dspDataModel, models.m_timeSignatureDataModel,
        models.m_beatsDataModel,
        [communicator = m_dspCommunicator.get()](DspCommand::Ptr command) { communicator->sendCommand(command); });

    auto& midiPlayer = models.m_multiMidiTrackPlayer;
    auto& processor = m_songAudioPlayer->getProcessor();
    midiPlayer.setAudioFormatManager(&m_audioEngine->getFormatManager());
    midiPlayer.setSynthFactory(&models.m_synthFactory);
    midiPlayer.setProcessorPosition(
        [&processor]
        {
            const double rate = processor.getSampleRate();
            return rate > 0.0 ? static_cast<double>(processor.getReadPosition()) / rate : 0.0;
        });
    m_songAudioPlayer->setMidiTrackPlayer(&midiPlayer);

    // The piano bar's instrument plays beside the song on the same device.
    auto& pianoBar = models.m_pianoBarDataModel;
    pianoBar.SetDeviceManager(m_audioEngine->getDeviceManager());
    pianoBar.SetSynth(std::make_unique<CzSynth>(&pianoBar.GetKeyboardState(), &m_audioEngine->getFormatManager()));
    pianoBar.GetSynth()->setGain1(pianoBar.volume().get());
    if (pianoBar.shown().get() || pianoBar.useExtController().get())
        pianoBar.LoadSoundSet();
    m_songDocumentModels->setPlayer(m_songAudioPlayer.get(), m_audioEngine.get());
    m_audioStemController = std::make_unique<AudioStemController>(
        models.m_stemsDataModel, models.m_dspDataModel, models.m_metronomeDataModel, models.m_pianoBarDataModel);
    juce::Logger::writeToLog("    ...initialized");
    return true;
}

std::unique_ptr<SongAudioPlayer> TheApp::createSongAudioPlayer()
{
    return std::make_unique<SongAudioPlayer>(m_audioEngine.get(), m_audioEngine->getDeviceManager(),
                                             &m_models.m_audioDataModel, &m_models.m_transportModel,
                                             std::make_unique<DspProcessor>(m_audioEngine.get()));
}

std::unique_ptr<MidiConnectionManager> TheApp::createMidiConnectionManager(juce::ValueTree connectionDefs)
{
    return std::make_unique<MidiConnectionManager>(
        std::move(connectionDefs), m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr);
}

void TheApp::initialiseRemoteControl()
{
    auto& connections = m_appSettings->m_externalConnections;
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

    m_midiConnectionManager->setMidiToCommandMapper(m_midiToCommandMapper.get());
    auto& controllers = m_models.m_controllersDataModel;
    controllers.SetMidiConnectionManager(m_midiConnectionManager.get());
    controllers.SetOscConnectionManager(m_oscConnectionManager.get());

    auto receiver = std::make_unique<Cadenzo_OscReceiver>(m_commandManager);
    receiver->setOscConnectionManager(m_oscConnectionManager.get());
    receiver->setLogMessages(m_appSettings->m_settings.getProperty(IDs::LogOscMessages, false));
    receiver->setErrorReporter(
        [](const juce::String& title, const juce::String& message)
        { juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, "OK"); });
    m_models.m_audioDataModel.addListener(receiver.get());
    auto* oscReceiver = receiver.get();
    controllers.SetOscReceiver(std::move(receiver));

    const auto& input = m_oscConnectionManager->getReceiveConnection();
    if (input.isActive)
        oscReceiver->setListenPort(input.port);
    else
        oscReceiver->disconnect();
    m_oscConnectionManager->addListener(&controllers);

    juce::Logger::writeToLog("    ...completed Midi and OSC initialization");
}

void TheApp::shutdownRemoteControl()
{
    auto& controllers = m_models.m_controllersDataModel;
    if (m_oscConnectionManager != nullptr)
        m_oscConnectionManager->removeListener(&controllers);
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

void TheApp::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    juce::JUCEApplication::getAllCommands(commands);
    commands.add(CommandIDs::checkForNewVersion);
}

void TheApp::getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& info)
{
    if (commandID == CommandIDs::checkForNewVersion)
        info.setInfo("Check for new version", {}, "General", 0);
    else
        juce::JUCEApplication::getCommandInfo(commandID, info);
    if (m_models.m_metronomeDataModel.IsCountInRunning())
        info.setActive(false);
}

bool TheApp::perform(const InvocationInfo& info)
{
    if (info.commandID == CommandIDs::checkForNewVersion)
    {
        if (m_appSettings != nullptr)
            LatestVersionCheckerAndUpdater::getInstance(*m_appSettings).startCheck(true);
        return true;
    }
    return juce::JUCEApplication::perform(info);
}

void TheApp::handleAsyncUpdate()
{
    if (m_appSettings != nullptr)
        LatestVersionCheckerAndUpdater::checkAtStartUp(*m_appSettings);

    // Deferred start-up tasks, once the message loop runs.
    auto* deviceManager = m_audioEngine != nullptr ? m_audioEngine->getDeviceManager() : nullptr;
    if (deviceManager == nullptr || deviceManager->getCurrentAudioDevice() == nullptr)
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Audio Error",
                                               "Failed to initialize an audio device", "OK", m_mainWindow.get());
}

void TheApp::suspended()
{
    if (m_audioEngine != nullptr)
        if (auto* deviceManager = m_audioEngine->getDeviceManager())
            deviceManager->closeAudioDevice();
}

void TheApp::resumed()
{
    if (m_audioEngine != nullptr)
        m_audioEngine->restoreAudioDevice();
}

void TheApp::initialiseSettingsAndDataModels()
{
    juce::LookAndFeel::setDefaultLookAndFeel(&m_lookAndFeel);
    m_lookAndFeel.onThemeColoursApplied = [this]
    {
        if (auto* window = getMainWindow())
            window->sendLookAndFeelChange();
    };
    m_timeSliceThread.startThread();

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
    m_launchFile = commandLine;
}

void TheApp::systemRequestedQuit()
{
    juce::Logger::writeToLog("System requested quit");
    if (m_mainWindow != nullptr && !m_isShuttingDown)
        m_mainWindow->tryToQuit();
    else
        quit();
}

void TheApp::shutdown()
{
    juce::Logger::writeToLog("Shutting down...");
    m_isShuttingDown = true;
    Analyzers::setServices(nullptr);
    m_quitSignalWatcher.reset();

    m_commandManager.setFirstCommandTarget(nullptr);
    m_keyboardHelpWindow.reset();
    m_karaokeWindow.reset();
    m_mainWindow.reset();
    AppTipDialog::setSettingsTree(nullptr);
    m_delegatedCommands.reset();
    m_mainMenuModel.reset();

    shutdownRemoteControl();

    m_models.m_pianoBarDataModel.DeactivateOutput();
    m_audioStemController.reset();
    m_metronomeController.reset();
    if (m_songAudioPlayer != nullptr)
        m_songAudioPlayer->setMidiTrackPlayer(nullptr);
    // The communicator sends into the player's processor: it goes first.
    m_dspCommunicator.reset();
    if (m_songDocumentModels != nullptr)
        m_songDocumentModels->setPlayer(nullptr, nullptr);
    m_songAudioPlayer.reset();
    m_metronomeAudioSource.reset();
    m_audioEngine.reset();

    while (m_timeSliceThread.getNumClients() > 0)
        m_timeSliceThread.removeTimeSliceClient(m_timeSliceThread.getClient(0));
    if (m_jobPool->getNumJobs() > 0)
        m_jobPool->StopAllJobs({});
    m_timeSliceThread.stopThread(5000);

    m_appSettings.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);

    juce::Logger::writeToLog("Shut down.");
    RunLog::closeAndPrune(m_logger);
}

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
    services.averageTempo = [this] { return static_cast<float>(m_models.m_beatsDataModel.GetTree()[IDs::AvgBpm]); };
    services.pitchFolder = [this](bool create)
    {
        const auto document = getCurrentDocument();
        const auto folder = document != nullptr ? pitchCacheFolder(document->getFile()) : juce::File();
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
