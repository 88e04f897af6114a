#pragma once

#include "audio/MusicTrackInfo.h"
#include "audio/MusicTrackInfoReader.h"
#include "document/AudioDataModel.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <unordered_map>

// The playlists: the active playlist with its playback order, the folder the
// playlist files live in, and the track information of the listed songs, read
// in the background by the model's own reader. The model has no tree of its
// own. Message thread only.
class PlaylistsDataModel : public juce::ChangeListener, public AudioDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
    };

    PlaylistsDataModel();
    ~PlaylistsDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    void setPlaylistFolder(const juce::File& folder) { m_playlistFolder = folder; }
    const juce::File& getPlaylistFolder() const { return m_playlistFolder; }

    // Takes ownership and listens to the reader's change messages; the reader
    // held before stops telling this model and is deleted. None just drops it.
    void setTrackInfoReader(std::unique_ptr<MusicTrackInfoReader> reader);
    MusicTrackInfoReader* getTrackInfoReader() const { return m_trackInfoReader.get(); }

    // The cached track information of a file, by its exact path text; none when
    // it has not been read. Never queues a read.
    MusicTrackInfo::Ptr findCachedTrackInfo(const juce::String& path) const;
    // Keeps a read record in the cache under its exact path text, replacing an older one.
    void storeCachedTrackInfo(const juce::String& path, MusicTrackInfo::Ptr info);

    // Playback order switches, set at start-up from "PLRandomize" and
    // "PLAutoAdvance". The playlists' own work stores them and acts on them.
    void setRandomize(bool randomize) { m_randomize = randomize; }
    bool isRandomize() const { return m_randomize; }
    void setAutoAdvance(bool autoAdvance) { m_autoAdvance = autoAdvance; }
    bool isAutoAdvance() const { return m_autoAdvance; }

    // Makes the file the active playlist; true when a playlist is active
    // afterwards. Playlist files are read by the playlists' own work; until
    // then nothing is opened.
    bool openPlaylist(const juce::File& file);

    // The reader's finished records: each goes to the callback that asked for it.
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;

private:
    std::unordered_map<juce::String, MusicTrackInfo::Ptr> m_trackInfoCache;
    juce::File m_playlistFolder;
    bool m_randomize = false;
    bool m_autoAdvance = true;
    std::unique_ptr<MusicTrackInfoReader> m_trackInfoReader;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(PlaylistsDataModel)
};
