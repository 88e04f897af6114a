/*
 * Adds the lyric track: a MarkerTrack built with fixed settings for lyrics, marked Kind::Lyric,
 * and holding the lyric data model it was given.
 */
#pragma once

#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"

class LyricDataModel;

// The lyric track.
class LyricMarkerTrack : public MarkerTrack
{
public:
    LyricMarkerTrack(const juce::ValueTree& markersTree, MarkerFactory factory, ViewAreaDataModel& viewArea,
                     BeatsDataModel& beats, LyricDataModel& lyrics, std::shared_ptr<MarkerLabelSet> labelSet)
        : MarkerTrack(
            markersTree, std::move(factory), viewArea, beats,
            { "Lyrics", "Searching...", {}, ThemeColours::chordTrackBackgroundColourId, std::move(labelSet), true })
        , m_lyrics(lyrics)
    {
        // The kind is set after the base class is built, so it is not yet Lyric while the
        // MarkerTrack constructor runs.
        setKind(Kind::Lyric);
    }

    LyricDataModel& getLyrics() const { return m_lyrics; }

private:
    // Held by reference, so the LyricDataModel must outlive the track.
    LyricDataModel& m_lyrics;
};
