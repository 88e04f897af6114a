#include "app/TheApp.h"

#include "app/AppSettings.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "core/RunLog.h"
#include "audio/AudioEngine.h"
#include "audio/CzAudioDeviceManager.h"
#include "audio/AudioStemController.h"
#include "audio/DspCommunicator.h"
#include "audio/DspProcessor.h"
#include "audio/MetronomeAudioSource.h"
#include "audio/MetronomeController.h"
#include "audio/SongAudioPlayer.h"
#include "lyrics/KaraokeWindow.h"
#include "platform/QuitSignalWatcher.h"
#include "remote/MidiConnectionManager.h"
#include "remote/MidiToCommandMapper.h"
#include "remote/OscConnectionManager.h"
#include "ui/look/AppTheme.h"
#include "ui/main/KeyboardHelpWindow.h"
#include "ui/main/MainMenuModel.h"
#include "ui/main/MainWindow.h"

TheApp::TheApp()
    : m_jobPool(std::make_unique<ProgressMonitoredThreadPool>())
{
    m_tooltipWindow.setName("tooltip");
}

TheApp::~TheApp()
{
    // It leaves the models' listener lists, so it goes before the models (normally shutdown has
    // already done this).
    m_dspCommunicator.reset();
    // The beats model leaves the time-signature model before that one goes.
    m_beatsDataModel.SetTimeSignatureModel(nullptr);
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

void TheApp::initialise(const juce::String&)
{
    if (m_logger == nullptr)
    {
        m_logger = RunLog::createLogger(getApplicationName(), getApplicationVersion());
        juce::Logger::setCurrentLogger(m_logger.get());
    }
    RunLog::routeStandardOutput();
    RunLog::writeSystemReport();

    initialiseSettingsAndDataModels();

    juce::Logger::writeToLog("Initializing audio...");
    m_audioEngine = std::make_unique<AudioEngine>();
    m_audioDataModel.setLoaderServices(*m_jobPool, m_audioEngine->getFormatManager());
    m_stemsDataModel.setLoaderServices(*m_jobPool, m_audioEngine->getFormatManager());
    juce::File(m_appSettings->getSongDir()).createDirectory();

    juce::Logger::writeToLog("Loading theme...");
    m_appSettings->getTheme().loadStartupTheme(m_appSettings->m_settings[IDs::ThemeFilename].toString());
    juce::Logger::writeToLog("    ...loaded");

    m_audioEngine->openDeviceAtStartUp(m_appSettings->m_audioSettings, &m_appSettings->getPropertiesFile());
    juce::Logger::writeToLog("    ...audio initialized");

    juce::Logger::writeToLog("Initializing player...");
    try
    {
        m_songAudioPlayer = std::make_unique<SongAudioPlayer>(m_audioEngine.get(), m_audioEngine->getDeviceManager(),
                                                              &m_audioDataModel, &m_transportModel,
                                                              std::make_unique<DspProcessor>(m_audioEngine.get()));
    }
    catch (...)
    {
        m_songAudioPlayer.reset();
        juce::Logger::writeToLog("Error Initializing Audio Player.");
        juce::AlertWindow::showMessageBox(juce::MessageBoxIconType::WarningIcon, "Fatel error initializing audio player",
                                          "Try restarting Cadenzo and select an audio device from Settings.", "OK");
        // Only the audio set-up is suspect: the rest of the user's settings stay.
        m_appSettings->resetAudioDeviceState();
        quit();
        return;
    }
    // Joins the "Audio", "Dsp" and "Transport" listener lists, in that order.
    m_dspCommunicator = std::make_unique<DspCommunicator>(m_songAudioPlayer->getProcessor().getCommandChannel(),
                                                          &m_audioDataModel, &m_dspDataModel, &m_transportModel);
    m_songAudioPlayer->setCommunicator(m_dspCommunicator.get());
    juce::Logger::writeToLog("    ...initialized");

    m_quitSignalWatcher = std::make_unique<QuitSignalWatcher>(
        [this]
        {
            // A terminate signal means quit: open dialogs must not hold it up.
            juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
            systemRequestedQuit();
        });

    juce::Logger::writeToLog("Creating main window...");
    m_mainWindow = std::make_unique<MainWindow>(getApplicationName(), m_commandManager, m_songAudioPlayer.get());
    m_tooltipWindow.setMillisecondsBeforeTipAppears(1200);
    juce::Logger::writeToLog("    ...created");

    // From here on the recent lists and key mappings may be stored.
    m_appSettings->setReadyToSave(true);
    triggerAsyncUpdate();
}

void TheApp::handleAsyncUpdate()
{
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
    registerDataModels();
    wireDataModels();
    juce::Logger::writeToLog("    ...initialized");
}

void TheApp::registerDataModels()
{
    const std::pair<const char*, void*> entries[] = {
        { "Dsp", &m_dspDataModel },
        { "Transport", &m_transportModel },
        { "Metronome", &m_metronomeDataModel },
        { "Audio", &m_audioDataModel },
        { "AudioThumbnail", &m_audioThumbnailDataModel },
        { "Bars", &m_beatsDataModel },
        { "Chords", &m_chordsDataModel },
        { "Lyric", &m_lyricDataModel },
        { "Sections", &m_sectionsDataModel },
        { "TimeSignatures", &m_timeSignatureDataModel },
        { "Markers", &m_notesDataModel },
        { "ViewArea", &m_viewAreaDataModel },
        { "PhraseTrainer", &m_phraseTrainerDataModel },
        { "KeyTrainer", &m_keyTrainerDataModel },
        { "Stems", &m_stemsDataModel },
        { "SongInfo", &m_songInfoDataModel },
        { "Playlists", &m_playlistsDataModel },
        { "ControllerData", &m_controllersDataModel },
        { "Pitch", &m_pitchDataModel },
        { "SongSheet", &m_songSheetDataModel },
        { "PianoBar", &m_pianoBarDataModel },
        { "MultiMidiPlayer", &m_multiMidiTrackPlayer },
        // Filled once the audio engine exists.
        { "SynthFactory", &m_synthFactory },
    };
    for (const auto& [name, model] : entries)
        m_dataModelStore.Register(name, model);
}

void TheApp::wireDataModels()
{
    auto& settings = m_appSettings->m_settings;
    const std::function<double()> audioLength = [this] { return m_audioDataModel.getAudioLength(); };

    m_transportModel.SetBeatsModel(&m_beatsDataModel);
    m_transportModel.SetDataModelStore(&m_dataModelStore);
    m_transportModel.SetAudioLengthSource(audioLength);

    // The label-colour schemes edit the settings' own tree from now on.
    m_markerLabelSets.bindTo(m_appSettings->m_markerLabelSets);

    m_transportModel.LoadSettings(settings);
    if (m_audioDataModel.getThumbnailModel() == nullptr)
        m_audioDataModel.setThumbnailModel(&m_audioThumbnailDataModel);
    m_beatsDataModel.SetTimeSignatureModel(&m_timeSignatureDataModel);
    m_songInfoDataModel.SetDataModelStore(&m_dataModelStore);
    m_audioDataModel.addListener(&m_songInfoDataModel);
    m_audioDataModel.setStemsModel(&m_stemsDataModel);
    m_stemsDataModel.setAudioModel(&m_audioDataModel);

    m_metronomeDataModel.LoadSettings(settings);
    m_metronomeDataModel.SetBeatsModel(&m_beatsDataModel);
    m_metronomeDataModel.SetTransport(&m_transportModel);

    m_phraseTrainerDataModel.SetModels(&m_transportModel, &m_dspDataModel, &m_beatsDataModel);
    m_keyTrainerDataModel.SetDspModel(&m_dspDataModel);
    m_keyTrainerDataModel.SetChordsModel(&m_chordsDataModel);

    m_sectionsDataModel.SetBeatsModel(&m_beatsDataModel);
    m_sectionsDataModel.SetDataModelStore(&m_dataModelStore);
    m_sectionsDataModel.SetAudioLengthSource(audioLength);
    m_sectionsDataModel.SetSectionLabelSet(m_markerLabelSets.getSectionLabelSet());

    m_chordsDataModel.SetDataModelStore(&m_dataModelStore);
    m_viewAreaDataModel.SetTransport(&m_transportModel);

    m_controllersDataModel.SetSectionsModel(&m_sectionsDataModel);
    m_controllersDataModel.SetBeatsModel(&m_beatsDataModel);
    m_transportModel.addListener(&m_controllersDataModel);
    m_stemsDataModel.addListener(&m_controllersDataModel);
    m_dspDataModel.addListener(&m_controllersDataModel);
    m_metronomeDataModel.addListener(&m_controllersDataModel);
    m_chordsDataModel.addListener(&m_controllersDataModel);
    m_pianoBarDataModel.addListener(&m_controllersDataModel);
    m_controllersDataModel.SetPlaylistsModel(&m_playlistsDataModel);
    m_playlistsDataModel.addListener(&m_controllersDataModel);
    m_controllersDataModel.SetDspSpeed(m_dspDataModel.speed().get());

    m_songSheetDataModel.initOptions();

    m_pitchDataModel.setMidiExportOptions(settings.getProperty(IDs::MidiExpOptions, 7));
    m_audioDataModel.addListener(&m_pitchDataModel);
    m_stemsDataModel.addListener(&m_pitchDataModel);
    m_pitchDataModel.setRememberedAlgorithms(PitchDataModel::parseRememberedAlgorithms(
        m_appSettings->getPropertiesFile().getValue(IDs::LastStemAlgos.toString())));
    m_pitchDataModel.setWaveformLabelSet(m_markerLabelSets.getWaveformLabelSet());

    m_transportModel.addListener(&m_lyricDataModel);
    m_audioDataModel.addListener(&m_lyricDataModel);

    m_pianoBarDataModel.SetTransportModel(&m_transportModel);
    m_pianoBarDataModel.SetPitchModel(&m_pitchDataModel);
    m_dspDataModel.addListener(&m_pianoBarDataModel);
    m_pianoBarDataModel.attachSettingsTree(m_appSettings->m_pianoBar);
    m_pianoBarDataModel.SetStemColours(m_pitchDataModel.getWaveformLabelSet());
    m_pitchDataModel.addListener(&m_pianoBarDataModel);
    m_transportModel.addListener(&m_pianoBarDataModel);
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
    m_quitSignalWatcher.reset();

    m_commandManager.setFirstCommandTarget(nullptr);
    m_keyboardHelpWindow.reset();
    m_karaokeWindow.reset();
    m_mainWindow.reset();
    m_mainMenuModel.reset();

    m_midiConnectionManager.reset();
    m_oscConnectionManager.reset();
    m_midiToCommandMapper.reset();

    m_metronomeController.reset();
    // The communicator sends into the player's processor: it goes first.
    m_dspCommunicator.reset();
    m_songAudioPlayer.reset();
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
