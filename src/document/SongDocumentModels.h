#pragma once

#include "models/TransportModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

class SongDocument;

// What a song document needs of the application's data models: binding them to
// the song, the values a save copies back into the song, and the stem and
// note-cache files a save looks after. The application implements it over its
// data-model store; each default does what a song without models needs, which
// is nothing. Message thread only.
class SongDocumentModels
{
public:
    virtual ~SongDocumentModels() = default;

    // Activation binds the models to the document's song and registers the
    // document as their listener; deactivation undoes that and stops playback.
    virtual void activate(SongDocument& document) { }
    virtual void deactivate(SongDocument& document) { }

    // The playback settings' master volume, which every loaded song takes over.
    virtual float getMasterVolume() const { return 1.0f; }

    // True while the song's analysis chain runs: a key or tuning that arrives
    // then is an analysis result and settles that analysis.
    virtual bool isAnalysisRunning(const SongDocument& document) const { return false; }
    // The song's analysis requests changed.
    virtual void refreshAnalyzerStatus(SongDocument& document) { }

    // The song's names changed: the song information shows the new ones.
    virtual void songNamesChanged(const juce::String& songName, const juce::String& albumName,
                                  const juce::String& artistName)
    {
    }

    // The models whose news reaches a document for its whole life (stems, song
    // information, note groups) take it on and let it go.
    virtual void addDocumentListener(SongDocument& document) { }
    virtual void removeDocumentListener(SongDocument& document) { }

    // ---- The song's audio: the document decides, the models carry it out

    // The view's whole range and the beats' audio length follow the audio, and
    // the song's last chord and section end with it.
    virtual void setSongLength(double seconds) { }
    // Length of the view's visible range: 0 for a song without a saved view.
    virtual double getVisibleLength() const { return 0.0; }
    virtual void setVisibleRange(double start, double end) { }
    // Brings the waveform view to the front.
    virtual void showWaveform() { }
    // Playback takes the stem mixer (true) or the full mix.
    virtual void selectPlaybackSource(bool stems) { }

    virtual TransportModel::PlayState getPlayState() const { return TransportModel::PlayState::NoAudio; }
    virtual void setPlayState(TransportModel::PlayState state) { }
    virtual void startPlaying() { }
    virtual void movePlayheadToStart() { }
    // Loads the song's stem files; the stems model reports them loaded.
    virtual void loadSongStems() { }

    // ---- Lyrics

    // The lyrics' empty title, album and artist take the song's names.
    virtual void fillLyricTagsFromSong(SongDocument& document) { }
    // Imports an LRC text into the song's lyrics; true when it did.
    virtual bool importLrc(const juce::String& lrcText, double lengthSeconds) { return false; }
    // The lyrics track of the timeline is shown.
    virtual void showLyricsTrack() { }
    // Looks the song's lyrics up online without asking anything.
    virtual void downloadLyrics(const juce::String& title, const juce::String& artist, const juce::String& album,
                                double lengthSeconds)
    {
    }

    // ---- Telling others

    // The song sheet shows the hint instead of the sheet; an empty hint shows the sheet.
    virtual void showSongSheetHint(const juce::String& hint) { }
    // Remote controllers hear that the song has loaded.
    virtual void announceSongLoaded(const juce::String& songName, const juce::String& audioFile, float seconds) { }

    // ---- Saving

    // The trees of the application-wide models, each with the type of the song
    // child it is saved into ("DspData", "Metronome", ... "KeyTrainer").
    virtual std::vector<std::pair<juce::Identifier, juce::ValueTree>> getSettingsTreesToSave() { return {}; }
    // The content models' own trees that go into the song as they are ("Tonal",
    // then "Beats"), each brought up to date first.
    virtual std::vector<juce::ValueTree> getContentTreesToSave() { return {}; }

    // False while the stem tracks are not yet in files; saveStems writes them
    // in the background.
    virtual bool areStemsSaved() const { return true; }
    virtual void saveStems() { }
    // The stem cache folder of a song file and the stem files in a folder.
    virtual juce::File getStemCacheFolder(const juce::File& songFile) const { return {}; }
    virtual juce::Array<juce::File> findStemFiles(const juce::File& folder) const { return {}; }

    // Writes the caches of every note group whose results are not yet on disk
    // into the song's "pitch" folder (created when needed). Cache file names
    // come from pitchCacheFileName. A failure carries the message for the user;
    // the song is saved all the same.
    virtual juce::Result savePitchCaches(const juce::File& pitchFolder) { return juce::Result::ok(); }

    // A song without a saved view: the playhead goes back to the start when
    // there is no audio or the audio has played to its end.
    virtual void rewindPlayheadIfAtEnd() { }
};
