#pragma once

#include "core/LambdaTimer.h"
#include "document/AudioDataModel.h"
#include "document/SongInfoDataModel.h"
#include "songsheet/SongSheetOptions.h"
#include "songsheet/SongSheetToChordMarkOptions.h"

#include <juce_data_structures/juce_data_structures.h>

// The song sheet: the chord chart of the current song laid out in bars, built
// from the song's sections, time signatures, chords, note markers, lyrics and
// beats, with its display and export options. While a song is active the
// model watches those six trees of the song. Message thread only.
class SongSheetDataModel : public juce::ValueTree::Listener,
                           public AudioDataModel::Listener,
                           public SongInfoDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // A song was activated: the chart was emptied and is rebuilt next.
        virtual void songSheetReset(SongSheetDataModel& model) { }
    };

    static constexpr float defaultAverageBpm = 120.0f;
    static constexpr int defaultZoomLevel = 100;

    SongSheetDataModel();
    ~SongSheetDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // Start-up: reads the options and the export settings from the settings.
    // Comes with the song sheet's own work; until then the options keep their
    // constructed values.
    void initOptions();
    // Rebuilds the chart from the song's trees. Comes with the song sheet's own
    // work; until then there is no chart to build.
    void buildSongSheet();

    // Song activation: stops watching the previous song, points the model at
    // the song's root and its "Sections", "TimeSigs", "Tonal", "Markers",
    // "Lyric" and "Beats" children (absent ones stay invalid), takes the song
    // length (the beats model's audio length), empties the chart, tells every
    // listener, rebuilds and watches the six trees again.
    void BindToSong(juce::ValueTree songTree, double songLength);

    const SongSheetOptions& getOptions() const { return m_options; }
    const SongSheetToChordMarkOptions& getChordMarkOptions() const { return m_chordMarkOptions; }
    int getZoomLevel() const { return m_zoomLevel; }
    double getSongLength() const { return m_songLength; }
    float getAverageBpm() const { return m_avgBpm; }
    const juce::String& getKey() const { return m_key; }
    bool hasChords() const { return m_hasChords; }

    const juce::ValueTree& getSongTree() const { return m_songTree; }
    const juce::ValueTree& getSectionsTree() const { return m_sectionsTree; }
    const juce::ValueTree& getTimeSigsTree() const { return m_timeSigsTree; }
    const juce::ValueTree& getChordsTree() const { return m_chordsTree; }
    const juce::ValueTree& getNotesTree() const { return m_notesTree; }
    const juce::ValueTree& getLyricTree() const { return m_lyricTree; }
    const juce::ValueTree& getBeatsTree() const { return m_beatsTree; }

private:
    void watchSongTrees(bool watch);

    SongSheetOptions m_options;
    double m_songLength = 0.0;
    float m_avgBpm = defaultAverageBpm;
    juce::String m_key;
    LambdaTimer m_refreshTimer;

    juce::ValueTree m_songTree;
    juce::ValueTree m_sectionsTree;
    juce::ValueTree m_timeSigsTree;
    juce::ValueTree m_chordsTree;
    juce::ValueTree m_notesTree;
    juce::ValueTree m_lyricTree;
    juce::ValueTree m_beatsTree;
    juce::ListenerList<Listener> m_listeners;

    SongSheetToChordMarkOptions m_chordMarkOptions;
    int m_zoomLevel = defaultZoomLevel;
    bool m_hasChords = false;

    JUCE_DECLARE_NON_COPYABLE(SongSheetDataModel)
};
