#pragma once

#include "audio/MusicTrackInfo.h"
#include "document/SongInfoDataModel.h"
#include "lyrics/KaraokeWindow.h"
#include "ui/document/HyperlinkSearchButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

class LyricDataModel;

// The sidebar's "Song Info" tab: the cover, the song's name, album and artist
// as encyclopedia links, its duration, and its lyrics with a button that
// fetches them when there are none. Coloured from the cover's colours, or
// from the theme when the song has no cover.
class SongInfoComponent : public juce::Component, private SongInfoDataModel::Listener
{
public:
    // Colours, in order: background, title, album, artist, secondary text.
    enum SchemeColour
    {
        background,
        title,
        album,
        artist,
        secondaryText
    };

    SongInfoComponent(SongInfoDataModel& songInfo, LyricDataModel& lyrics, WebSearchApi::Provider search = {});
    ~SongInfoComponent() override;

    void resized() override;
    void paint(juce::Graphics& g) override;

    juce::Colour getSchemeColour(SchemeColour which) const { return m_schemeColours[which]; }
    juce::Rectangle<int> getCoverArea() const { return m_coverArea; }
    bool showsDetails() const { return m_showDetails; }
    // "m:ss" as the duration row shows it; empty when the row is not shown.
    juce::String getDurationText() const;
    HyperlinkSearchButton& getTitleLink() { return m_titleLink; }
    HyperlinkSearchButton& getAlbumLink() { return m_albumLink; }
    HyperlinkSearchButton& getArtistLink() { return m_artistLink; }
    juce::TextButton& getDownloadLyricsButton() { return m_downloadLyricsButton; }
    KaraokeWindow& getLyricsView() { return m_lyricsView; }

    // A song length as the panel shows it: whole minutes and two-digit seconds.
    static juce::String formatDuration(double seconds);

private:
    void songInfoChanged(SongInfoDataModel& model) override;
    void chooseColours();
    // The y below the text rows (where the lyrics part starts), from the cover's bottom.
    int textRowsBottom(int coverBottom) const;
    bool showsDurationRow() const;
    void placeLinks();

    SongInfoDataModel& m_songInfo;
    LyricDataModel& m_lyrics;
    std::shared_ptr<MusicTrackInfo> m_trackInfo = std::make_shared<MusicTrackInfo>();
    std::array<juce::Colour, 5> m_schemeColours {};
    HyperlinkSearchButton m_titleLink;
    HyperlinkSearchButton m_albumLink;
    HyperlinkSearchButton m_artistLink;
    juce::TextButton m_downloadLyricsButton { "Download Lyrics" };
    KaraokeWindow m_lyricsView;
    juce::Rectangle<int> m_coverArea;
    bool m_showDetails = false;

    JUCE_DECLARE_NON_COPYABLE(SongInfoComponent)
};
