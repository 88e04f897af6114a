#pragma once

#include "audio/AudioEngine.h"
#include "document/SongDocument.h"
#include "document/SongInfoDataModel.h"
#include "separation/StemsDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AppModels;
class AppSettings;
class SongAudioPlayer;
class TransportModel;

// The song save's writer of stems: the stems model writes its current stems
// when they are not on disk yet. Without a stem mixer there is nothing to write.
class StemsModelWriter : public StemWriter
{
public:
    explicit StemsModelWriter(StemsDataModel& stems)
        : m_stems(stems)
    {
    }
    bool areStemsSaved() const override { return m_stems.getMixer() == nullptr || m_stems.areStemsSaved(); }
    void saveStems() override { m_stems.saveCurrentStems(); }

private:
    StemsDataModel& m_stems;
};

// Binds the application's data models to the song that becomes current. The
// content models (sections, chords, note markers, lyrics, controller markers,
// time signatures, beats, song sheet) are re-pointed at the song's children, so
// their edits land in the song tree; the application-wide models (view area,
// metronome, piano bar, stems, playback settings, transport, trainers) keep
// their own trees and are filled from the song's saved children, with a
// default for every missing value and a limit for some.
//
// The application owns one instance; documents reach it through their
// context. Settings, commands, player and audio engine may each be missing
// (every setting at its default, no command, nothing plays, no audio format is
// known). Message thread only.
class AppSongDocumentModels : public SongModelBinding,
                              public SongPlayback,
                              public SongLyrics,
                              public SongSaving,
                              public SongStemFiles,
                              public SongDocumentListener
{
public:
    AppSongDocumentModels(AppModels& models, AppSettings* settings, juce::ApplicationCommandManager* commands);
    ~AppSongDocumentModels() override;

    // Gives a document's context every service this object offers, the stem
    // writer stand-in, and this object as a listener.
    void serve(SongDocumentContext& context);

    // Start-up hands over the player and the engine once they exist; shutdown
    // takes them back before they go.
    void setPlayer(SongAudioPlayer* player, AudioEngine* engine);
    // The main window's content, which takes the keyboard focus when a song
    // becomes current.
    void setMainWindowContent(std::function<juce::Component*()> content) { m_mainWindowContent = std::move(content); }

    void activate(SongDocument& document) override;
    void deactivate(SongDocument& document) override;
    float getMasterVolume() const override;
    void fillLyricTagsFromSong(SongDocument& document) override;

    void addDocumentListener(SongDocument& document) override;
    void removeDocumentListener(SongDocument& document) override;

    // The song's audio
    void setSongLength(double seconds) override;
    double getVisibleLength() const override;
    void setVisibleRange(double start, double end) override;
    void selectPlaybackSource(bool stems) override;
    TransportModel::PlayState getPlayState() const override;
    void setPlayState(TransportModel::PlayState state) override;
    void startPlaying() override;
    void movePlayheadToStart() override;
    void rewindPlayheadIfAtEnd() override;

    // Lyrics
    bool importLrc(const juce::String& lrcText, double lengthSeconds) override;
    void downloadLyrics(const juce::String& title, const juce::String& artist, const juce::String& album,
                        double lengthSeconds) override;

    juce::Result savePitchCaches(const juce::File& pitchFolder) override;
    std::vector<std::pair<juce::Identifier, juce::ValueTree>> getSettingsTreesToSave() override;
    std::vector<juce::ValueTree> getContentTreesToSave() override;

    juce::File getStemCacheFolder(const juce::File& songFile) const override;
    juce::Array<juce::File> findStemFiles(const juce::File& folder) const override;
    void loadSongStems() override;

    // A new song's audio brings the waveform view to the front.
    void newSongAudioArrived(SongDocument& document) override;

private:
    // The transport's tree as the song keeps it.
    juce::ValueTree transportTreeToSave() const;
    // Carries the audio engine's device reports to the transport model.
    struct TransportDeviceListener : AudioEngine::Listener
    {
        explicit TransportDeviceListener(TransportModel& transport)
            : m_transport(transport)
        {
        }
        void OnAudioDeviceChanged(juce::AudioIODevice* device) override;
        TransportModel& m_transport;
    };

    // One method per model, in the order activation runs them.
    void restoreViewArea(const juce::ValueTree& waveView);
    void bindSections(SongDocument& document);
    void bindChords(SongDocument& document);
    void bindContentModels(SongDocument& document);
    void bindBeats(SongDocument& document);
    void restoreMetronome(const juce::ValueTree& metronome);
    void restorePianoBar(const juce::ValueTree& keyboard);
    void restoreStems(SongDocument& document);
    void restoreDsp(const juce::ValueTree& dspData);
    void restoreTransport(SongDocument& document);
    void restorePhraseTrainer(const juce::ValueTree& trainers);
    void restoreKeyTrainer(const juce::ValueTree& keyTrainer);
    void registerTransportWithAudioEngine();
    void startFromBeginning();
    void requestMissingAnalyses(SongDocument& document);
    void focusMainWindowContent();
    void bindSongSheet(SongDocument& document);
    static void postDeferredCleanUp(SongDocument& document);

    // The song's stem files, in its project's "stems" folder or else in the stem cache.
    juce::Array<juce::File> findSongStemFiles(const SongDocument& document) const;
    bool songHasStemFiles(const SongDocument& document) const { return !findSongStemFiles(document).isEmpty(); }
    // A song that waits for stems that will not come starts with what it has.
    void stopWaitingForStems();
    bool isReadableAudioFile(const juce::File& file) const;

    // The song information model's view of the current song.
    class SongInfoHost : public SongInfoDataModel::Host
    {
    public:
        explicit SongInfoHost(AppSongDocumentModels& owner)
            : m_owner(owner)
        {
        }
        std::optional<SongInfoDataModel::OpenSong> getOpenSong() override;
        void tellOpenSong(SongInfoDataModel& model) override;
        void setOpenSongNames(const SongInfoDataModel::SongNames& names) override;
        // The modal "Song Information" dialog over the main window.
        void showSongInfoDialog(const juce::String& windowTitle, const SongInfoDataModel::SongNames& names,
                                SongInfoDataModel::DialogCallback onClose) override;

    private:
        AppSongDocumentModels& m_owner;
    };

    // The stems model's view of the current song and the player.
    class StemsHost : public StemsDataModel::Host, public StemsDataModel::Listener
    {
    public:
        explicit StemsHost(AppSongDocumentModels& owner)
            : m_owner(owner)
        {
        }
        juce::Array<juce::File> findSongStemFiles() override;
        void selectPlaybackSource(bool stems) override { m_owner.selectPlaybackSource(stems); }
        juce::File getSongFile() override;
        juce::File getAudioFile() override;
        bool isExternalStemSong() override;
        juce::StringArray getSongTitleArtistAlbum() override;
        bool isPlaying() override;
        bool isCountInRunning() override;
        void resetPlayback() override;
        void rebuildStemWaveforms() override;
        void stemsLoadingChanged(int state) override;

    private:
        AppSongDocumentModels& m_owner;
    };

    AppModels& m_models;
    AppSettings* m_settings;
    juce::ApplicationCommandManager* m_commands;
    SongAudioPlayer* m_player = nullptr;
    AudioEngine* m_audioEngine = nullptr;
    std::function<juce::Component*()> m_mainWindowContent;
    TransportDeviceListener m_transportDeviceListener;
    StemsModelWriter m_stemWriter;
    // The active song, from activation to deactivation.
    juce::WeakReference<SongDocument> m_activeDocument;
    SongInfoHost m_songInfoHost { *this };
    StemsHost m_stemsHost { *this };
    // The engine the transport listens to: registration happens once per run
    // (and again only for a new engine).
    juce::WeakReference<AudioEngine> m_engineWithTransport;

    JUCE_DECLARE_NON_COPYABLE(AppSongDocumentModels)
};
