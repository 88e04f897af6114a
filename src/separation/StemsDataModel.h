#pragma once

#include "app/LambdaTimer.h"
#include "separation/SourceSeparation_Backend.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class MarkerLabelSet;
class MultiMixer;

// The stem tracks of the current song and their mix: the model's own "Stems"
// tree (one "StemTrack" child per track, filled from the song when it is
// activated and copied back when it is saved), whether stems are switched on,
// and the separation back end that makes new stems. Message thread only.
class StemsDataModel
{
public:
    using MixerPtr = std::shared_ptr<MultiMixer>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void stemMixerChanged(const MixerPtr& mixer, bool mixerInUse) { }
        // The song's stem files have been loaded into a mixer.
        virtual void onStemsLoaded(const MixerPtr& mixer) { }
        virtual void stemsEnabledChanged(bool available, bool on) { }
        virtual void generationStateChanged(int state) { }
        virtual void stemsSavedChanged(bool saved) { }
        virtual void trackListChanged(int track, const juce::String& name) { }
        virtual void trackVolumeChanged(int track, float volume) { }
        virtual void trackPanChanged(int track, float pan) { }
        virtual void trackMuteChanged(int track, bool muted) { }
        virtual void soloTrackChanged(int track, bool solo) { }
        // The audio of a track that was ignored has been loaded.
        virtual void ignoredTrackLoaded(int track) { }
        // The tracks' StemOrder was renumbered.
        virtual void trackOrderChanged() { }
    };

    // Whether a file is audio the application can read.
    using AudioFileCheck = std::function<bool(const juce::File&)>;

    static constexpr int noSoloTrack = -1;

    StemsDataModel();
    ~StemsDataModel();

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    juce::CachedValue<bool>& stemsEnabled() { return m_stemsEnabled; }

    int getNumTracks() const { return m_numTracks; }
    int getSoloTrack() const { return m_soloTrack; }
    bool areStemsAvailable() const { return m_stemsAvailable; }

    // ---- Song activation
    // Takes over the song's saved stem tracks (its "Stems" tree), each setting
    // with its default; the track count; the solo track (the one unmuted track
    // when exactly one is, else none); a new track order when the saved one is
    // no numbering; and StemsEnabled, which also counts as the stems being
    // available until the audio has loaded. Tells the listeners
    // stemsEnabledChanged.
    void RestoreTracksFromSong(const juce::ValueTree& songStems);

    // Renumbers StemOrder: tracks whose display name the stem label set knows
    // come first, in the set's order, then the others in track order. Tells
    // the listeners trackOrderChanged.
    void applyTrackOrder();
    void setStemLabelSet(std::shared_ptr<MarkerLabelSet> labelSet) { m_labelSet = std::move(labelSet); }

    // For each track in order, the first file directly in the folder that is
    // audio and whose name without extension is the track's StemName (letter
    // case counts); tracks without a file give nothing.
    juce::Array<juce::File> findStemFiles(const juce::File& folder, const AudioFileCheck& isAudioFile) const;
    // The song's folder in the stem cache: the cache root, the song's folder
    // relative to the song folder (or that folder's own name when the song
    // lies elsewhere), then the song's name and ".stems". A song inside its
    // project folder keeps the cache folder it had as a lone song file.
    static juce::File getStemCacheFolder(const juce::File& songFile, const juce::File& stemCacheRoot,
                                         const juce::File& songDir);
    // Extension of the stem files this model writes.
    const juce::String& getStemFileExtension() const { return m_stemFileExtension; }

    // Takes ownership; a back end already held is destroyed first.
    void setBackend(std::unique_ptr<SourceSeparation_Backend> backend);
    SourceSeparation_Backend* getBackend() const { return m_backend.get(); }

private:
    juce::ValueTree m_tree;
    juce::CachedValue<bool> m_stemsEnabled;
    int m_numTracks = 0;
    int m_soloTrack = noSoloTrack;
    bool m_stemsAvailable = false;
    std::shared_ptr<MarkerLabelSet> m_labelSet;
    juce::String m_stemFileExtension { ".ogg" };
    std::unique_ptr<SourceSeparation_Backend> m_backend;
    juce::ListenerList<Listener> m_listeners;

    // Deferred actions of the stem mixer (sending OSC state again, redrawing
    // the stem waveforms). Stopped until the mixer schedules them.
    LambdaTimer m_reenbleOsc;
    LambdaTimer m_deferredStemThumbnailRefresh;

    JUCE_DECLARE_NON_COPYABLE(StemsDataModel)
};
