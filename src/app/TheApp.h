#pragma once

#include "app/AppSongDocumentModels.h"
#include "core/DataModelStore.h"
#include "audio/MultiMidiTrackPlayer.h"
#include "document/AudioDataModel.h"
#include "document/AudioThumbnailDataModel.h"
#include "document/SongInfoDataModel.h"
#include "library/PlaylistsDataModel.h"
#include "lyrics/LyricDataModel.h"
#include "models/BeatsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/DspDataModel.h"
#include "models/KeyTrainerDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/NotesDataModel.h"
#include "models/PhraseTrainerDataModel.h"
#include "models/PianoBarDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/TimeSignatureDataModel.h"
#include "models/TransportModel.h"
#include "models/ViewAreaDataModel.h"
#include "remote/ControllersDataModel.h"
#include "separation/StemsDataModel.h"
#include "songsheet/SongSheetDataModel.h"
#include "transcription/PitchDataModel.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/MarkerLabelSets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AppSettings;
class AudioEngine;
class AudioStemController;
class DspCommunicator;
class KaraokeWindow;
class KeyboardHelpWindow;
class MainMenuModel;
class MainWindow;
class MetronomeAudioSource;
class MetronomeController;
class MidiConnectionManager;
class MidiToCommandMapper;
class OscConnectionManager;
class ProgressMonitoredThreadPool;
class QuitSignalWatcher;
class SongAudioPlayer;
class SongDocument;
class WaveformWorkArea;
class SongSheetViewerCZ;

// What the side bar shows once a load has finished.
enum class PendingSidebarAction : int32_t
{
    None = 0,
    SongLoaded = 1,
    PlaylistLoaded = 2,
};

// The one application object. It owns every data model and service for the
// whole run; members are declared in construction order and destroyed in
// reverse, after shutdown() has released the start-up objects itself.
class TheApp : public juce::JUCEApplication, public juce::AsyncUpdater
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
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;

    void handleAsyncUpdate() override;

    static TheApp* getApp();

    AppSettings* getAppSettings() const { return m_appSettings.get(); }
    juce::ApplicationCommandManager& getCommandManager() { return m_commandManager; }
    MainWindow* getMainWindow() const;
    std::shared_ptr<SongDocument> getCurrentDocument() const;

    DataModelStore& getDataModelStore() { return m_dataModelStore; }
    DspDataModel* getDspDataModel() const { return m_dataModelStore.Get<DspDataModel>("Dsp"); }
    TransportModel* getTransportModel() const { return m_dataModelStore.Get<TransportModel>("Transport"); }
    MetronomeDataModel* getMetronomeDataModel() const { return m_dataModelStore.Get<MetronomeDataModel>("Metronome"); }
    BeatsDataModel* getBeatsDataModel() const { return m_dataModelStore.Get<BeatsDataModel>("Bars"); }
    TimeSignatureDataModel* getTimeSignatureDataModel() const
    {
        return m_dataModelStore.Get<TimeSignatureDataModel>("TimeSignatures");
    }
    StemsDataModel* getStemsDataModel() const { return m_dataModelStore.Get<StemsDataModel>("Stems"); }
    PhraseTrainerDataModel* getPhraseTrainerDataModel() const
    {
        return m_dataModelStore.Get<PhraseTrainerDataModel>("PhraseTrainer");
    }
    KeyTrainerDataModel* getKeyTrainerDataModel() const { return m_dataModelStore.Get<KeyTrainerDataModel>("KeyTrainer"); }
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
    std::unique_ptr<SongAudioPlayer> m_songAudioPlayer;
    std::unique_ptr<DspCommunicator> m_dspCommunicator;

    // On-demand windows.
    juce::Component::SafePointer<juce::Component> m_aboutWindow;
    std::unique_ptr<KeyboardHelpWindow> m_keyboardHelpWindow;
    std::unique_ptr<KaraokeWindow> m_karaokeWindow;

private:
    DataModelStore m_dataModelStore;

public:
    // The data models, for the whole run. Parts find them by name in the store.
    TransportModel m_transportModel;
    MetronomeDataModel m_metronomeDataModel;
    StemsDataModel m_stemsDataModel;
    AudioDataModel m_audioDataModel;
    SongInfoDataModel m_songInfoDataModel;
    PlaylistsDataModel m_playlistsDataModel;
    DspDataModel m_dspDataModel;
    AudioThumbnailDataModel m_audioThumbnailDataModel;
    BeatsDataModel m_beatsDataModel;
    ChordsDataModel m_chordsDataModel;
    TimeSignatureDataModel m_timeSignatureDataModel;
    SectionsDataModel m_sectionsDataModel;
    NotesDataModel m_notesDataModel;
    LyricDataModel m_lyricDataModel;
    ControllersDataModel m_controllersDataModel;
    PitchDataModel m_pitchDataModel;
    SongSheetDataModel m_songSheetDataModel;
    ViewAreaDataModel m_viewAreaDataModel;
    PhraseTrainerDataModel m_phraseTrainerDataModel;
    KeyTrainerDataModel m_keyTrainerDataModel;
    PianoBarDataModel m_pianoBarDataModel;
    MultiMidiTrackPlayer m_multiMidiTrackPlayer;
    // Binds the models above to the song that becomes current.
    AppSongDocumentModels m_songDocumentModels { *this };

    // The synthesiser factory: start-up points it at the audio engine's format manager.
    void* m_synthFactory = nullptr;

    std::unique_ptr<MidiConnectionManager> m_midiConnectionManager;
    std::unique_ptr<OscConnectionManager> m_oscConnectionManager;
    std::unique_ptr<MidiToCommandMapper> m_midiToCommandMapper;

private:
    std::unique_ptr<ProgressMonitoredThreadPool> m_jobPool;
    juce::TimeSliceThread m_timeSliceThread { "tslice" };
    juce::TooltipWindow m_tooltipWindow { nullptr, 700 };

    bool m_isShuttingDown = false;
    PendingSidebarAction m_pendingSidebarAction = PendingSidebarAction::None;
    juce::String m_launchFile;

    juce::ApplicationCommandManager m_commandManager;
    std::unique_ptr<AppSettings> m_appSettings;

    std::unique_ptr<QuitSignalWatcher> m_quitSignalWatcher;

    void registerDataModels();
    void wireDataModels();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TheApp)
};
