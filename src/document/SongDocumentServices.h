#pragma once

#include "models/TransportModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <utility>
#include <vector>

class SongDocument;

// The services a song document asks of the application, one interface per
// concern. The application implements them over its data models; a document
// given none of a kind goes without it (see SongDocumentContext). Message
// thread only.

// Binds the application's data models to the song that becomes current.
class SongModelBinding
{
public:
    virtual ~SongModelBinding() = default;

    // Activation binds the models to the document's song and registers the
    // document as their listener; deactivation undoes that and stops playback.
    virtual void activate(SongDocument& document) = 0;
    virtual void deactivate(SongDocument& document) = 0;
    // The models whose news reaches a document for its whole life (stems, song
    // information, note groups) take it on and let it go.
    virtual void addDocumentListener(SongDocument& document) = 0;
    virtual void removeDocumentListener(SongDocument& document) = 0;

    // The playback settings' master volume, which every loaded song takes over.
    virtual float getMasterVolume() const = 0;
    // The lyrics' empty title, album and artist take the song's names.
    virtual void fillLyricTagsFromSong(SongDocument& document) = 0;
};

// The view and the transport, as the song's audio arrives and plays.
class SongPlayback
{
public:
    virtual ~SongPlayback() = default;

    // The view's whole range and the beats' audio length follow the audio, and
    // the song's last chord and section end with it.
    virtual void setSongLength(double seconds) = 0;
    // Length of the view's visible range: 0 for a song without a saved view.
    virtual double getVisibleLength() const = 0;
    virtual void setVisibleRange(double start, double end) = 0;
    // Playback takes the stem mixer (true) or the full mix.
    virtual void selectPlaybackSource(bool stems) = 0;

    virtual TransportModel::PlayState getPlayState() const = 0;
    virtual void setPlayState(TransportModel::PlayState state) = 0;
    virtual void startPlaying() = 0;
    virtual void movePlayheadToStart() = 0;
    // The playhead goes back to the start when there is no audio or the audio
    // has played to its end.
    virtual void rewindPlayheadIfAtEnd() = 0;
};

// The song's lyrics beyond its own tree: imported files and online look-ups.
class SongLyrics
{
public:
    virtual ~SongLyrics() = default;

    // Imports an LRC text into the song's lyrics; true when it did.
    virtual bool importLrc(const juce::String& lrcText, double lengthSeconds) = 0;
    // Looks the song's lyrics up online without asking anything.
    virtual void downloadLyrics(const juce::String& title, const juce::String& artist, const juce::String& album,
                                double lengthSeconds)
        = 0;
};

// What a save copies back into the song and writes beside it.
class SongSaving
{
public:
    virtual ~SongSaving() = default;

    // The trees of the application-wide models, each with the type of the song
    // child it is saved into ("DspData", "Metronome", ... "KeyTrainer").
    virtual std::vector<std::pair<juce::Identifier, juce::ValueTree>> getSettingsTreesToSave() = 0;
    // The content models' own trees that go into the song as they are ("Tonal",
    // then "Beats"), each brought up to date first.
    virtual std::vector<juce::ValueTree> getContentTreesToSave() = 0;
    // Writes the caches of every note group whose results are not yet on disk
    // into the song's "pitch" folder (created when needed). Cache file names
    // come from pitchCacheFileName. A failure carries the message for the user;
    // the song is saved all the same.
    virtual juce::Result savePitchCaches(const juce::File& pitchFolder) = 0;
};

// The song's stem files: where they lie and loading them.
class SongStemFiles
{
public:
    virtual ~SongStemFiles() = default;

    // The stem cache folder of a song file and the stem files in a folder.
    virtual juce::File getStemCacheFolder(const juce::File& songFile) const = 0;
    virtual juce::Array<juce::File> findStemFiles(const juce::File& folder) const = 0;
    // Loads the song's stem files; the stems model reports them loaded.
    virtual void loadSongStems() = 0;
};

// Writes stem tracks that exist only in memory into files.
class StemWriter
{
public:
    virtual ~StemWriter() = default;

    // False while the stem tracks are not yet in files.
    virtual bool areStemsSaved() const = 0;
    // Writes them in the background.
    virtual void saveStems() = 0;
};
