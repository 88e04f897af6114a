#pragma once

#include "analysis/Analyzers.h"
#include "app/AppFileOpener.h"
#include "app/AppModels.h"
#include "app/AppSongDocumentModels.h"
#include "core/DataModelStore.h"
#include "document/SongDocument.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/MarkerLabelSets.h"
#include "ui/main/MainWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppDelegatedCommands;
class AppSettings;
class AudioEngine;
class AudioStemController;
class DspCommunicator;
class FloatingToolWindow;
class MainMenuModel;
class MetronomeAudioSource;
class MetronomeController;
class MidiConnectionManager;
class MidiToCommandMapper;
class OscConnectionManager;
class ProgressMonitoredThreadPool;
class QuitSignalWatcher;
class SongAudioPlayer;
class WaveformWorkArea;
class SongSheetViewerCZ;

class PitchModelPrompts;

// The one application object. It owns every data model and service for the
// whole run; members are declared in construction order and destroyed in
// reverse, after shutdown() has released the start-up objects itself.
class TheApp : public juce::JUCEApplication, public juce::AsyncUpdater, public SongInfoDataModel::Listener
{
public:
    TheApp();
    ~TheApp() override;

    const juce::String getApplicationName() override { return CADENZO_APP_NAME; }
    const juce::String getApplicationVersion() override { return CADENZO_APP_VERSION; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String& commandLine) override;
    // The first half of start-up: look and feel, settings, and the data models
    // registered in the store and wired to each other.
    void initialiseSettingsAndDataModels();
    // Hands the pitch model the models, the job pool, the song's folders and the dialogs it uses.
    void wirePitchModel();
    // The separation back end, its model folder and the alerts of stem generation.
    void wireStemSeparation();
    // Builds the song player and its command channel on the audio engine. When
    // that fails, the user is warned, the audio set-up (and nothing else) is
    // reset and the answer is false: start-up cannot go on.
    bool initialisePlayer(const std::function<void()>& warnUser);
    // Builds the MIDI and OSC connections and the MIDI-to-command map from the
    // settings and wires them to the controller model and the OSC receiver.
    // A connection set that fails to load is logged and replaced by an empty
    // one; the others are kept.
    void initialiseRemoteControl();
    // Stops the OSC receiver and releases the connections, in that order.
    void shutdownRemoteControl();
    // What the main window and its content work on.
    MainWindow::Services makeMainWindowServices();
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;

    // The deferred start-up tasks: the version check, the launch file (or the
    // most recent song), the audio device warning, the karaoke window and the
    // project-files tip.
    void handleAsyncUpdate() override;

    // Opening files by their kind (a dropped or given file, the File menu's
    // choosers, the recent list).
    void openDroppedOrGivenFile(const juce::String& path);
    bool openAudioFile(const juce::File& audio, bool lookForExistingSong);
    std::shared_ptr<SongDocument> openSongFile(const juce::String& path, int startPlayingMode);
    bool openPlaylistFile(const juce::File& file);
    void chooseAndOpenAudioFile();
    void chooseAndOpenSongFile();
    void showAudioSettings(const juce::String& title);
    void showKaraokeWindow();
    // Switches the right sidebar to the tab that suits what was loaded, as the settings ask.
    void showSidebarTabAfterLoad(PendingSidebarAction action);
    void songInfoChanged(SongInfoDataModel& model) override;
    PendingSidebarAction getPendingSidebarAction() const { return m_pendingSidebarAction; }
    // The file a second launch handed over; empty until one did.
    const juce::String& getLaunchFile() const { return m_launchFile; }

    // The application's own commands besides the framework's quit.
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;

    static TheApp* getApp();

    AppSettings* getAppSettings() const { return m_appSettings.get(); }
    juce::ApplicationCommandManager& getCommandManager() { return m_commandManager; }
    MainWindow* getMainWindow() const;
    std::shared_ptr<SongDocument> getCurrentDocument() const;
    // What a song document uses of the running application: its settings,
    // models, dialogs and audio formats.
    SongDocument::Context makeSongDocumentContext();

    DataModelStore& getDataModelStore() { return m_dataModelStore; }
    AppModels& getModels() { return m_models; }
    DspDataModel* getDspDataModel() { return &m_models.m_dspDataModel; }
    TransportModel* getTransportModel() { return &m_models.m_transportModel; }
    MetronomeDataModel* getMetronomeDataModel() { return &m_models.m_metronomeDataModel; }
    BeatsDataModel* getBeatsDataModel() { return &m_models.m_beatsDataModel; }
    TimeSignatureDataModel* getTimeSignatureDataModel() { return &m_models.m_timeSignatureDataModel; }
    StemsDataModel* getStemsDataModel() { return &m_models.m_stemsDataModel; }
    PhraseTrainerDataModel* getPhraseTrainerDataModel() { return &m_models.m_phraseTrainerDataModel; }
    KeyTrainerDataModel* getKeyTrainerDataModel() { return &m_models.m_keyTrainerDataModel; }
    ProgressMonitoredThreadPool& getJobPool() { return *m_jobPool; }
    juce::TimeSliceThread& getTimeSliceThread() { return m_timeSliceThread; }

    // Player objects, built by start-up.
    std::unique_ptr<MetronomeAudioSource> m_metronomeAudioSource;
    std::unique_ptr<MetronomeController> m_metronomeController;
    std::unique_ptr<AudioStemController> m_audioStemController;

    // Views registered by the main component when it is built (not owned).
    WaveformWorkArea* m_waveformWorkArea = nullptr;
    SongSheetViewerCZ* m_songSheetViewer = nullptr;

    MarkerLabelSets m_markerLabelSets;
    AppLookAndFeel m_lookAndFeel;

    juce::String m_lastAudioFolder;
    juce::String m_lastSongFolder;

    std::unique_ptr<juce::FileLogger> m_logger;
    std::unique_ptr<AudioEngine> m_audioEngine;
    std::unique_ptr<MainWindow> m_mainWindow;
    std::unique_ptr<MainMenuModel> m_mainMenuModel;
    // The analysis and stem mixer commands, after the main window's in the command chain.
    std::unique_ptr<AppDelegatedCommands> m_delegatedCommands;
    std::unique_ptr<SongAudioPlayer> m_songAudioPlayer;
    std::unique_ptr<DspCommunicator> m_dspCommunicator;

    // On-demand windows.
    juce::Component::SafePointer<juce::Component> m_aboutWindow;
    juce::Component::SafePointer<juce::Component> m_settingsDialog;
    juce::Component::SafePointer<juce::Component> m_connectionsEditor;
    FloatingToolWindow* m_keyboardHelpWindow = nullptr; // the open keyboard help, if any
    std::unique_ptr<juce::DocumentWindow> m_karaokeWindow;

private:
    DataModelStore m_dataModelStore;

    // The application-wide data models and the synthesiser-factory slot, for
    // the whole run; remote control and scripts find them by name in the store.
    AppModels m_models;
    AlgoServices m_analysisServices;
    AnalyzerServices m_analyzerServices;

public:
    // Binds the models to the song that becomes current; built once the
    // settings are loaded.
    std::unique_ptr<AppSongDocumentModels> m_songDocumentModels;

    std::unique_ptr<MidiConnectionManager> m_midiConnectionManager;
    std::unique_ptr<OscConnectionManager> m_oscConnectionManager;
    std::unique_ptr<MidiToCommandMapper> m_midiToCommandMapper;

protected:
    virtual std::unique_ptr<SongAudioPlayer> createSongAudioPlayer();
    virtual std::unique_ptr<MidiConnectionManager> createMidiConnectionManager(juce::ValueTree connectionDefs);
    // What the program touches of the desktop: the modifier keys, message
    // boxes, the open-file chooser and the launch arguments.
    virtual bool isShiftDown() const;
    virtual void showWarning(const juce::String& title, const juce::String& message,
                             std::function<void()> onDismissed = {});
    // The chosen file, or an empty one when cancelled.
    virtual juce::File chooseFileToOpen(const juce::String& title, const juce::File& folder,
                                        const juce::String& patterns);
    virtual juce::StringArray getLaunchArguments() const;

private:
    AppFileOpener::Services makeFileOpenerServices();
    // Restores the user's key mappings from the settings file; the defaults stay when they can't be read.
    void restoreKeyMappings();
    bool isModalComponentActive() const;
    // Asks to save the current song first; false when the user cancelled.
    bool offerToSaveCurrentSong();
    void toggleKaraokeWindow();
    void showAboutWindow();
    // The preferences dialog; closing it stores the audio device state and saves the settings.
    void showSettingsDialog();
    void saveSettingsAfterDialog();

    std::unique_ptr<ProgressMonitoredThreadPool> m_jobPool;
    std::unique_ptr<PitchModelPrompts> m_pitchModelPrompts;
    std::unique_ptr<AppFileOpener> m_fileOpener;
    juce::TimeSliceThread m_timeSliceThread { "tslice" };
    juce::TooltipWindow m_tooltipWindow { nullptr, 700 };

    bool m_isShuttingDown = false;
    PendingSidebarAction m_pendingSidebarAction = PendingSidebarAction::None;
    juce::String m_launchFile;

    juce::ApplicationCommandManager m_commandManager;
    std::unique_ptr<AppSettings> m_appSettings;

    std::unique_ptr<QuitSignalWatcher> m_quitSignalWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TheApp)
};
