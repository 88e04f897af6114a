#pragma once

#include "audio/MusicTrackInfo.h"
#include "document/AudioDataModel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

class PlaylistsDataModel;

// What the application shows about the current song's audio file: its path
// and its track information (tags, cover and cover colours), none until a
// readable file has been reported. Listeners hear when that information is
// replaced. The "SongInfo" tree holds nothing; the model only listens to it.
// Message thread only: tags are read and the cover is scaled synchronously
// when a new file name arrives.
//
// The model stays free of user-interface code: the open song document and
// the song information dialog are reached through a Host, and the look and
// feel's cover and label colours through a CoverColourTarget, both supplied
// by the application.
class SongInfoDataModel : public juce::ValueTree::Listener, public AudioDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The track information was replaced or changed (read it with getTrackInfo).
        virtual void songInfoChanged(SongInfoDataModel& model) { }
    };

    struct SongNames
    {
        juce::String title;
        juce::String album;
        juce::String artist;
    };

    struct OpenSong
    {
        SongNames names; // the song's name (or its file name when it has none), album and artist
        juce::String fileNameWithoutExtension; // of the song file
    };

    // Receives the dialog's result (1 for "Ok") and the three texts as edited.
    using DialogCallback = std::function<void(int, juce::String, juce::String, juce::String)>;

    // The application around the model: its current song document and dialogs.
    class Host
    {
    public:
        virtual ~Host() = default;
        // The open song document's names; nothing while no song is open.
        virtual std::optional<OpenSong> getOpenSong() = 0;
        // The open song document's own songInfoChanged.
        virtual void tellOpenSong(SongInfoDataModel& model) = 0;
        // Replaces all three names of the open song, through its undo manager.
        virtual void setOpenSongNames(const SongNames& names) = 0;
        // Shows the modal song information dialog and returns at once;
        // onClose runs when the dialog closes.
        virtual void showSongInfoDialog(const juce::String& windowTitle, const SongNames& names, DialogCallback onClose)
            = 0;
    };

    // The look and feel's colour lists that a cover's colours feed.
    class CoverColourTarget
    {
    public:
        virtual ~CoverColourTarget() = default;
        virtual void setCoverColours(const std::vector<juce::Colour>& colours) = 0;
        virtual int getLabelColourMode() const = 0;
        virtual void setLabelColours(const std::vector<juce::Colour>& colours) = 0;
        // The theme's "Audio Waveform" colour.
        virtual juce::Colour getWaveformColour() const = 0;
        virtual std::vector<juce::Colour> generateDistinctColours(juce::Colour base) const = 0;
        // The generated label colours, blending on.
        virtual std::vector<juce::Colour> generateLabelColours() const = 0;
    };

    static constexpr int thumbnailHeight = 102;
    // The box count asked of the quantizer for a cover's colours (it may return a few more).
    static constexpr unsigned int maxCoverColours = 30;

    SongInfoDataModel();
    ~SongInfoDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // The playlists model, whose track-information cache is used first;
    // without it no cached record is used.
    void SetPlaylistsModel(const PlaylistsDataModel* playlists) { m_playlistsModel = playlists; }
    // Not owned; may be null (no open song, no dialog).
    void setHost(Host* host) { m_host = host; }
    Host* getHost() const { return m_host; }
    // Not owned; may be null (a new cover then leaves the application colours alone).
    void setCoverColourTarget(CoverColourTarget* target) { m_coverColourTarget = target; }

    juce::ValueTree& GetTree() { return m_tree; }
    // Full path of the audio file last reported; empty before the first one.
    const juce::String& getAudioFilePath() const { return m_audioFilePath; }
    // None until a readable file was reported, and again after a missing one.
    MusicTrackInfo::Ptr getTrackInfo() const { return m_trackInfo; }

    // A new audio file: reads its tags and cover (or takes the playlists'
    // complete record), lets the open song's names win, recomputes the cover
    // colours and tells the listeners. The same path in any letter case does nothing.
    void onAudioFilenameChanged(const juce::String& newName) override;

    // Shows the dialog for the open song's names; "Ok" stores them in the song
    // and in the track information. The callback (when set) then gets the
    // dialog's result either way. Without an open song it gets result 0 at once.
    void ShowSongInfoDialog(DialogCallback callback);

    // The cover's palette, adjusted for use on labels, becomes the target's
    // cover colours; label colour modes 2 and 3 derive the label colours from
    // it. Nothing happens for a null record.
    static void updateCoverColours(const MusicTrackInfo* info, CoverColourTarget& target);

    // The record's cover thumbnail, scaled thumbnail and colour scheme from its
    // cover bytes (all left empty when there is no decodable cover).
    static void buildCover(MusicTrackInfo& info);

    // The palette of the inner thumbnail, each colour made a label colour.
    static std::vector<juce::Colour> makeCoverColours(const MusicTrackInfo& info);
    // A palette colour readable on the application's backgrounds: dark ones
    // lightened, near-white ones darkened, the rest kept; always opaque.
    static juce::Colour toLabelColour(juce::Colour paletteColour);

private:
    void readTrackInfo(const juce::File& file);
    void applyOpenSongNames();
    // The record to edit: a copy when it is the playlists cache's, which must not change.
    MusicTrackInfo& editableTrackInfo();
    void callListeners();

    juce::ValueTree m_tree;
    juce::ListenerList<Listener> m_listeners;
    juce::String m_audioFilePath;
    MusicTrackInfo::Ptr m_trackInfo;
    bool m_trackInfoIsShared = false; // m_trackInfo is the playlists cache's own record

    const PlaylistsDataModel* m_playlistsModel = nullptr;
    Host* m_host = nullptr;
    CoverColourTarget* m_coverColourTarget = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE(SongInfoDataModel)
    JUCE_DECLARE_NON_COPYABLE(SongInfoDataModel)
};
