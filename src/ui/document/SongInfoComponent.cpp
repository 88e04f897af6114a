/*
 * Lays out and paints the song info panel: a cover image or placeholder frame, search links for
 * title, album and artist, an optional duration row, and a lyrics view with its download button
 * beneath. songInfoChanged runs when the listened-to model changes. It refreshes the shared track
 * info, picks the five scheme colours, updates the links and then relays out. resized fixes the
 * cover area and the detail mode. paint and textRowsBottom both recompute the same row heights
 * from these, so a row height changed in one of textRowsBottom, placeLinks and paint must be
 * changed in all three.
 */
#include "ui/document/SongInfoComponent.h"

#include "document/SongTitle.h"
#include "lyrics/LyricDataModel.h"
#include "ui/look/ThemeColours.h"

#include <cmath>

namespace
{
// A panel shorter than this takes the compact mode: textRowsBottom and paint skip the link,
// separator and duration rows, while the cover and lyrics still show.
constexpr int detailsMinHeight = 191;
constexpr float towardsBackground = 0.71428573f;

// The colour moved part of the way towards the background, channel by channel.
juce::Colour softened(juce::Colour colour, juce::Colour background)
{
    // A colour no brighter than the background has its distance to 255 scaled by
    // towardsBackground, which lifts it. A brighter colour has its channels scaled directly, which
    // lowers it. White over a dark surface gives 255 × 0.71428573 ≈ 182.14, and black over a light
    // one gives 255 − 182.14 ≈ 72.86.
    const bool darker = colour.getBrightness() <= background.getBrightness();
    const auto channel = [darker](juce::uint8 c)
    {
        const float v = darker ? 255.0f - (255.0f - c) * towardsBackground : c * towardsBackground;
        // Truncates rather than rounds, so 182.14 becomes 182 and 72.86 becomes 72.
        return static_cast<juce::uint8>(static_cast<int>(v));
    };
    return juce::Colour(channel(colour.getRed()), channel(colour.getGreen()), channel(colour.getBlue()));
}
} // namespace

SongInfoComponent::SongInfoComponent(SongInfoDataModel& songInfo, LyricDataModel& lyrics, WebSearchApi::Provider search)
    : m_songInfo(songInfo)
    , m_lyrics(lyrics)
    , m_titleLink(search)
    , m_albumLink(search)
    , m_artistLink(search)
    , m_lyricsView(lyrics, "LyTab")
{
    // All five children are added hidden. The lyrics view is then shown and the links are kept
    // hidden, while the download button's visibility is left to the lyrics presence callback.
    for (auto* child : std::initializer_list<juce::Component*> { &m_titleLink, &m_albumLink, &m_artistLink,
                                                                 &m_downloadLyricsButton, &m_lyricsView })
        addChildComponent(child);
    m_lyricsView.setVisible(true);
    for (auto* link : { &m_titleLink, &m_albumLink, &m_artistLink })
        link->setVisible(false);

    m_downloadLyricsButton.onClick = [this]
    {
        // The names are read fresh from the host's open song at click time; with no host or no
        // open song the fetch gets empty names. The length comes from the last track info, which
        // the initialiser and songInfoChanged keep non-null.
        const auto info = m_songInfo.getHost() != nullptr ? m_songInfo.getHost()->getOpenSong() : std::nullopt;
        const auto names = info ? info->names : SongInfoDataModel::SongNames {};
        m_lyrics.FetchAndImportLyrics(names.title, names.artist, names.album, m_trackInfo->tags.lengthSeconds, true,
                                      true);
    };
    // The button is shown only while the lyrics view reports that it has no lyrics.
    m_lyricsView.setLyricsPresenceCallback([this](bool hasLyrics) { m_downloadLyricsButton.setVisible(!hasLyrics); });

    m_songInfo.addListener(this);
}

SongInfoComponent::~SongInfoComponent()
{
    // Pairs with the addListener call in the constructor.
    m_songInfo.removeListener(this);
}

void SongInfoComponent::songInfoChanged(SongInfoDataModel& model)
{
    // A model without track info is replaced by an empty MusicTrackInfo, so every later
    // m_trackInfo access has an object to read.
    m_trackInfo = model.getTrackInfo();
    if (m_trackInfo == nullptr)
        m_trackInfo = std::make_shared<MusicTrackInfo>();
    // Colours are chosen before the links are set because each setSearchLink call below is passed
    // its colour from m_schemeColours.
    chooseColours();

    SongInfoDataModel::SongNames names;
    if (auto* host = model.getHost())
        if (const auto song = host->getOpenSong())
            names = song->names;
    // The artist from the track's tags, not the song's artist name, goes into the extra words of
    // the title and album links and is the artist link's third argument. A tag artist of "Foo"
    // gives the title link "Foo song".
    const auto recordArtist = m_trackInfo->tags.artist;

    m_titleLink.setSearchLink(m_schemeColours[title], names.title.toStdString(),
                              juce::String::fromUTF8(cleanSongTitle(names.title.toStdString()).c_str()),
                              recordArtist + " song", 24, juce::Font::plain);
    m_albumLink.setSearchLink(m_schemeColours[album], names.album.toStdString(),
                              juce::String::fromUTF8(cleanSongTitle(names.album.toStdString()).c_str()),
                              recordArtist + " album", 18, juce::Font::plain);
    m_artistLink.setSearchLink(m_schemeColours[artist], names.artist.toStdString(), recordArtist, "band", 18,
                               juce::Font::italic);
    // The track length and cover image that resized and paint read may have changed, so layout and
    // painting are redone.
    resized();
    repaint();
}

void SongInfoComponent::chooseColours()
{
    // Only a track with cover data uses its stored palette, whose five entries are mapped in
    // SchemeColour order.
    if (!m_trackInfo->tags.coverData.empty())
    {
        const auto& p = m_trackInfo->palette;
        m_schemeColours = { juce::Colour(p.background), juce::Colour(p.primary), juce::Colour(p.secondary),
                            juce::Colour(p.detail), juce::Colour(p.extra) };
        return;
    }
    const auto back = findColour(ThemeColours::controlSurface);
    // Without a cover, black or white is chosen against the theme's control surface by perceived
    // brightness. The title gets that contrast colour at alpha 0xcc. The album gets the softened
    // colour at 0xcc, and the artist and secondary text get it at 0x99.
    const auto contrast = back.getPerceivedBrightness() >= 0.5f ? juce::Colours::black : juce::Colours::white;
    const auto soft = softened(contrast, back);
    m_schemeColours
        = { back, contrast.withAlpha(static_cast<juce::uint8>(0xcc)), soft.withAlpha(static_cast<juce::uint8>(0xcc)),
            soft.withAlpha(static_cast<juce::uint8>(0x99)), soft.withAlpha(static_cast<juce::uint8>(0x99)) };
}

bool SongInfoComponent::showsDurationRow() const
{
    // Needs a panel wider than 116 px, because the width less 20 must exceed the 96 px where paint
    // starts the value text. A length of exactly zero also hides the row.
    return getWidth() - 20 > 96 && m_trackInfo->tags.lengthSeconds != 0.0f;
}

int SongInfoComponent::textRowsBottom(int coverBottom) const
{
    // Uses the same heights as placeLinks and paint: 24 for the title, 20 each for album and
    // artist, 17 for the separator gap and 18 for the duration row. A cover bottom of 200 with
    // every row gives 200 + 10 + 24 + 20 + 20 + 17 + 18 = 309.
    int y = coverBottom + 10;
    if (!m_showDetails)
        return y;
    if (m_titleLink.isVisible())
        y += 24;
    for (const auto* link : { &m_albumLink, &m_artistLink })
        if (link->isVisible())
            y += 20;
    y += 17;
    if (showsDurationRow())
        y += 18;
    return y;
}

void SongInfoComponent::resized()
{
    const int width = getWidth();
    const int height = getHeight();
    // Detail mode depends only on the height and is recomputed on every resize, before
    // textRowsBottom reads it.
    m_showDetails = height >= detailsMinHeight;

    const auto& cover = m_trackInfo->coverImage;
    // A cover spans the full width at its own aspect, capped at the panel height; a 500×250 cover
    // in a 300 px wide panel gives a 150 px area. Without one, a square of the smaller side is
    // reserved, inset by 2 px all round and never negative.
    if (cover.isValid() && cover.getWidth() > 0)
        m_coverArea
            = { 0, 0, width,
                juce::jmin(height,
                           static_cast<int>(static_cast<double>(cover.getHeight()) * width / cover.getWidth())) };
    else
        m_coverArea = { 2, 2, juce::jmax(0, width - 4), juce::jmax(0, juce::jmin(height, width) - 4) };

    const int coverBottom = m_coverArea.getBottom();
    const int rowsBottom = textRowsBottom(coverBottom);
    const int w = width - 20;
    // The 16 px button shares its middle, rowsBottom + 20, with the 30 px "Lyrics:" box that paint
    // draws at rowsBottom + 5. It sits right of that text.
    m_downloadLyricsButton.setBounds(70, rowsBottom + 12, 100, 16);
    const int lyricsHeight = juce::jmax(0, juce::jmax(height, coverBottom + 10) - rowsBottom - 36);
    m_lyricsView.setBounds(10, rowsBottom + 31, juce::jmax(0, w), lyricsHeight);
    placeLinks();
}

void SongInfoComponent::placeLinks()
{
    // Hidden links take no row. Each visible link gets a 24 px box, but only the title advances y
    // by 24; album and artist advance it by 20, matching textRowsBottom.
    int y = m_coverArea.getBottom() + 10;
    const int w = juce::jmax(0, getWidth() - 20);
    for (auto* link : { &m_titleLink, &m_albumLink, &m_artistLink })
    {
        if (!link->isVisible())
            continue;
        link->setBounds(10, y, w, 24);
        y += link == &m_titleLink ? 24 : 20;
    }
}

juce::String SongInfoComponent::formatDuration(double seconds)
{
    // Rounds to milliseconds before truncating to whole seconds, and ignores the sign. 125.9996 s
    // becomes 126000 ms and shows 2:06. Minutes do not wrap into hours, so 3700 s shows 61:40.
    const auto milliseconds = static_cast<long long>(std::llround(std::abs(seconds) * 1000.0));
    const auto wholeSeconds = milliseconds / 1000;
    return juce::String::formatted("%d:%02d", static_cast<int>(wholeSeconds / 60), static_cast<int>(wholeSeconds % 60));
}

juce::String SongInfoComponent::getDurationText() const
{
    // Empty in compact mode or when the duration row is hidden, matching exactly what paint draws.
    return m_showDetails && showsDurationRow() ? formatDuration(m_trackInfo->tags.lengthSeconds) : juce::String();
}

void SongInfoComponent::paint(juce::Graphics& g)
{
    g.fillAll(m_schemeColours[background]);

    const auto& cover = m_trackInfo->coverImage;
    if (cover.isValid() && cover.getWidth() > 0 && cover.getHeight() > 0)
    {
        // The cover is scaled uniformly to fit the cover area and is centred in it. resized shaped
        // the area to the cover's aspect, so the fit is exact unless the panel height capped it.
        const float scale = juce::jmin(static_cast<float>(m_coverArea.getHeight()) / cover.getHeight(),
                                       static_cast<float>(m_coverArea.getWidth()) / cover.getWidth());
        const float x = m_coverArea.getX() + (m_coverArea.getWidth() - cover.getWidth() * scale) / 2.0f;
        const float y = m_coverArea.getY() + (m_coverArea.getHeight() - cover.getHeight() * scale) / 2.0f;
        g.drawImageTransformed(cover, juce::AffineTransform::scale(scale).translated(x, y));
        g.setColour(m_schemeColours[title]);
        g.drawRect(m_coverArea, 1);
    }
    else
    {
        // Without a cover, a faint frame and the "No Cover" text are drawn in black or white at
        // alpha 0x1a, chosen against the background's perceived brightness.
        const auto ink = (m_schemeColours[background].getPerceivedBrightness() >= 0.5f ? juce::Colours::black
                                                                                       : juce::Colours::white)
                             .withAlpha(static_cast<juce::uint8>(0x1a));
        g.setColour(ink);
        g.drawRoundedRectangle(m_coverArea.toFloat(), 4.0f, 2.0f);
        g.drawText("No Cover", m_coverArea, juce::Justification::centred);
    }

    const int w = getWidth() - 20;
    const int coverBottom = m_coverArea.getBottom();
    if (m_showDetails)
    {
        // Places the links again on each paint, so their bounds follow their current visibility
        // even when no resize has happened since it last changed.
        placeLinks();
        // Repeats textRowsBottom's offsets without the separator and duration terms, giving the y
        // just below the last visible link. The separator line sits at y + 12 and the duration
        // text at y + 17.
        int y = coverBottom + 10;
        if (m_titleLink.isVisible())
            y += 24;
        for (const auto* link : { &m_albumLink, &m_artistLink })
            if (link->isVisible())
                y += 20;
        if (w > 0)
        {
            g.setColour(m_schemeColours[title].withAlpha(static_cast<juce::uint8>(0x80)));
            g.fillRect(10, y + 12, w, 1);
        }
        g.setFont(juce::Font(16.0f));
        g.setColour(m_schemeColours[secondaryText]);
        if (showsDurationRow())
        {
            g.drawText("Duration:", 10, y + 17, 76, 30, juce::Justification::centredLeft, true);
            g.drawText(formatDuration(m_trackInfo->tags.lengthSeconds), 96, y + 17, w - 86, 30,
                       juce::Justification::centredLeft, true);
        }
    }

    g.setFont(juce::Font(20.0f));
    g.setColour(m_schemeColours[secondaryText]);
    // The lyrics label is drawn 5 px below the text rows, inside the 31 px gap that resized left
    // above the lyrics view.
    g.drawText("Lyrics:", 10, textRowsBottom(coverBottom) + 5, juce::jmax(0, w), 30, juce::Justification::centredLeft,
               true);
}
