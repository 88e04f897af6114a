/*
 * Tests the song information panel, its search hyperlinks and the song information dialog, driving
 * the JUCE message loop by hand. The SongInfoPanel fixture connects a SongInfoDataModel to a
 * PlaylistsDataModel and to NamesHost, whose open-song names take precedence over the track tags.
 * showSong writes a small file, caches a MusicTrackInfo for it and announces the file name; that
 * is how each test changes the cover, duration and record artist. HyperlinkSearchButton tests give
 * it a lookup callback that runs off the message thread and pump until isSearching turns false.
 * OpenDialog shows the modal dialog and captures its result callback, and a shared "WindowPos"
 * tree carries the window's place from one dialog to the next.
 */
#include "ui/document/SongInfoComponent.h"
#include "ui/document/SongInfoDialog.h"

#include "library/PlaylistsDataModel.h"
#include "lyrics/LyricDataModel.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/look/ThemeColours.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace
{
// Runs the message loop for the given time, so that async calls and modal state changes take
// effect.
void pump(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}

// Always reports an open song with the names below and ignores name updates and dialog requests,
// so the names change only through m_host.names.
struct NamesHost : SongInfoDataModel::Host
{
    // The title has a dash part and a bracketed year, which the title link is expected to drop
    // from its search text.
    SongInfoDataModel::SongNames names { "My Song - Live (2011)", "The Album", "The Artist" };
    std::optional<SongInfoDataModel::OpenSong> getOpenSong() override
    {
        return SongInfoDataModel::OpenSong { names, "file" };
    }
    void tellOpenSong(SongInfoDataModel&) override { }
    void setOpenSongNames(const SongInfoDataModel::SongNames&) override { }
    void showSongInfoDialog(const juce::String&, const SongInfoDataModel::SongNames&,
                            SongInfoDataModel::DialogCallback) override
    {
    }
};

class SongInfoPanel : public ::testing::Test
{
protected:
    SongInfoPanel()
    {
        // Gives the song model the playlists model that showSong fills, and the host whose names
        // the panel shows.
        m_songInfo.SetPlaylistsModel(&m_playlists);
        m_songInfo.setHost(&m_host);
    }

    // Reports a song whose track information (cover, length, tags) is the given record.
    void showSong(const juce::Image& cover, float lengthSeconds, const juce::String& recordArtist = "Record Artist")
    {
        // A counter gives each call a new file name, so every call announces a file change; the
        // placeholder text only makes the file exist.
        const auto file = juce::File("~").getChildFile("song" + juce::String(++m_songs) + ".wav");
        ASSERT_TRUE(file.replaceWithText("audio"));
        auto info = std::make_shared<MusicTrackInfo>();
        info->path = file.getFullPathName();
        // The cover is marked processed, and cover bytes are set only when a valid cover is given.
        info->coverProcessed = true;
        info->coverImage = cover;
        if (cover.isValid())
            info->tags.coverData = { 1, 2, 3 };
        // With a cover, the first palette entry becomes the background and the last becomes the
        // secondary text, as the colour test expects.
        info->palette = { 0xff102030, 0xff405060, 0xff708090, 0xffa0b0c0, 0xffd0e0f0 };
        info->tags.artist = recordArtist;
        info->tags.lengthSeconds = lengthSeconds;
        m_playlists.storeCachedTrackInfo(info->path, info);
        // The panel learns of the song only through this call, which leads it to the cached info
        // stored above.
        m_songInfo.onAudioFilenameChanged(file.getFullPathName());
    }

    // A solid orange image, so any snapshot pixel inside the cover has a known colour.
    static juce::Image coverOf(int w, int h)
    {
        juce::Image image(juce::Image::RGB, w, h, true);
        image.clear(image.getBounds(), juce::Colours::orange);
        return image;
    }

    AppLookAndFeel m_lookAndFeel;
    PlaylistsDataModel m_playlists;
    NamesHost m_host;
    SongInfoDataModel m_songInfo;
    // Its tree's children decide whether the download button is shown.
    LyricDataModel m_lyrics;
    int m_songs = 0;
};

TEST_F(SongInfoPanel, LaysOutCoverDetailsAndDuration)
{
    SongInfoComponent panel(m_songInfo, m_lyrics);
    panel.setLookAndFeel(&m_lookAndFeel);

    // A 1000 by 500 cover at width 300 keeps its aspect ratio, giving a 300 by 150 area; 125.4996
    // seconds rounds to 125, shown as 2:05.
    showSong(coverOf(1000, 500), 125.4996f);
    panel.setSize(300, 600);
    EXPECT_EQ(panel.getCoverArea(), juce::Rectangle<int>(0, 0, 300, 150));
    EXPECT_TRUE(panel.showsDetails());
    EXPECT_EQ(panel.getDurationText(), "2:05");
    EXPECT_EQ(panel.getTitleLink().getBounds(), juce::Rectangle<int>(10, 160, 280, 24));
    EXPECT_EQ(panel.getAlbumLink().getBounds(), juce::Rectangle<int>(10, 184, 280, 24));
    EXPECT_EQ(panel.getArtistLink().getBounds(), juce::Rectangle<int>(10, 204, 280, 24));
    // Rows: 160 + 24 + 20 + 20 + 17 (separator) + 18 (duration) = 259.
    EXPECT_EQ(panel.getDownloadLyricsButton().getBounds(), juce::Rectangle<int>(70, 271, 100, 16));
    // The lyrics view starts at 290 and gets 600 - 259 - 36 = 305 pixels of height.
    EXPECT_EQ(panel.getLyricsView().getBounds(), juce::Rectangle<int>(10, 290, 280, 600 - 259 - 36));

    // Details need 191 pixels of height; the duration row a text width above 96.
    panel.setSize(300, 190);
    // At 190 high the panel is one pixel short of 191, so the details hide.
    EXPECT_FALSE(panel.showsDetails());
    // The text runs 20 pixels narrower than the panel (x 10, width 280 at 300), so 116 gives 96,
    // which is not above 96, and 117 gives 97.
    panel.setSize(116, 600);
    EXPECT_TRUE(panel.showsDetails());
    EXPECT_EQ(panel.getDurationText(), "");
    panel.setSize(117, 600);
    EXPECT_EQ(panel.getDurationText(), "2:05");

    // Without a cover the area becomes a square inset by 2 on each side (296 by 296 at width 300),
    // and a length of 0 shows no duration.
    showSong({}, 0.0f);
    panel.setSize(300, 800);
    EXPECT_EQ(panel.getCoverArea(), juce::Rectangle<int>(2, 2, 296, 296));
    EXPECT_EQ(panel.getDurationText(), "");
    panel.setLookAndFeel(nullptr);
}

TEST_F(SongInfoPanel, DurationsAsMinutesAndSeconds)
{
    // Rounding comes before the split into minutes, so 59.9996 gives 1:00; there is no hour field
    // (3600 gives 60:00); a negative length shows without its sign.
    const std::pair<double, const char*> cases[] = {
        { 125.4996, "2:05" }, { 59.9996, "1:00" }, { 0.4, "0:00" }, { 3600.0, "60:00" }, { -61.0, "1:01" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(SongInfoComponent::formatDuration(seconds), text) << seconds;
}

TEST_F(SongInfoPanel, LinksSearchCleanedNamesWithTheRecordArtist)
{
    SongInfoComponent panel(m_songInfo, m_lyrics);
    showSong({}, 10.0f);
    EXPECT_EQ(panel.getTitleLink().getButtonText(), "My Song - Live (2011)");
    // " - " and "(2011)" are dropped, and the two spaces around the dash remain.
    EXPECT_EQ(panel.getTitleLink().getSearchText(), "My Song  Live");
    // The open song's names win over the tags, so the record's artist is the song's.
    EXPECT_EQ(panel.getTitleLink().getSearchQualifier(), "The Artist song");
    // The qualifier is the artist followed by "song" or "album", depending on the link.
    EXPECT_EQ(panel.getAlbumLink().getSearchQualifier(), "The Artist album");
    EXPECT_EQ(panel.getArtistLink().getButtonText(), "The Artist");
    // The artist is searched as it stands, not cleaned.
    m_host.names.artist = "The-Artist (Band)";
    showSong({}, 10.0f);
    EXPECT_EQ(panel.getArtistLink().getSearchText(), "The-Artist (Band)");
    // The artist link's qualifier is just "band".
    EXPECT_EQ(panel.getArtistLink().getSearchQualifier(), "band");

    // An empty album hides only the album link.
    m_host.names.album = "";
    showSong({}, 10.0f);
    EXPECT_FALSE(panel.getAlbumLink().isVisible());
    EXPECT_TRUE(panel.getTitleLink().isVisible());
}

TEST_F(SongInfoPanel, ColoursComeFromTheThemeWithoutACoverAndFromTheCoverWithOne)
{
    SongInfoComponent panel(m_songInfo, m_lyrics);
    panel.setLookAndFeel(&m_lookAndFeel);
    panel.setSize(300, 600);
    // No cover, so the scheme comes from the look and feel's theme.
    showSong({}, 10.0f);

    const auto surface = m_lookAndFeel.findColour(ThemeColours::controlSurface);
    EXPECT_EQ(panel.getSchemeColour(SongInfoComponent::background), surface);
    // The scheme chooses black or white from this brightness test: title at alpha 0xcc, and artist
    // a grey of 72 on light or 182 on dark at alpha 0x99.
    const bool light = surface.getPerceivedBrightness() >= 0.5f;
    EXPECT_EQ(panel.getSchemeColour(SongInfoComponent::title),
              (light ? juce::Colours::black : juce::Colours::white).withAlpha(static_cast<juce::uint8>(0xcc)));
    const juce::uint8 soft = light ? 72 : 182;
    EXPECT_EQ(panel.getSchemeColour(SongInfoComponent::artist), juce::Colour(soft, soft, soft, juce::uint8(0x99)));

    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // A point near the bottom edge shows the background colour.
    EXPECT_EQ(image.getPixelAt(150, 590).getARGB(), surface.getARGB());
    // The "No Cover" frame is the contrasting colour at 10 % over the surface.
    const auto frame = surface.overlaidWith(
        (light ? juce::Colours::black : juce::Colours::white).withAlpha(static_cast<juce::uint8>(0x1a)));
    // y 2 is the top edge of the 2-pixel-inset cover square, where the frame is drawn; only red
    // and green are compared, within 3.
    const auto edge = image.getPixelAt(150, 2);
    EXPECT_NEAR(edge.getRed(), frame.getRed(), 3);
    EXPECT_NEAR(edge.getGreen(), frame.getGreen(), 3);

    showSong(coverOf(100, 100), 10.0f);
    EXPECT_EQ(panel.getSchemeColour(SongInfoComponent::background), juce::Colour(0xff102030));
    EXPECT_EQ(panel.getSchemeColour(SongInfoComponent::secondaryText), juce::Colour(0xffd0e0f0));
    const auto withCover = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    EXPECT_EQ(withCover.getPixelAt(150, 590).getARGB(), 0xff102030u);
    // A 100 by 100 cover fills 300 by 300 at this width, so (150, 150) lies inside it.
    EXPECT_EQ(withCover.getPixelAt(150, 150).getARGB(), juce::Colour(juce::Colours::orange).getARGB());
    panel.setLookAndFeel(nullptr);
}

TEST_F(SongInfoPanel, DownloadButtonShowsOnlyWithoutLyrics)
{
    SongInfoComponent panel(m_songInfo, m_lyrics);
    // No pumping is done between these changes, so the button must follow changes to the lyrics
    // tree synchronously.
    EXPECT_TRUE(panel.getDownloadLyricsButton().isVisible());
    juce::ValueTree line("LyricLine");
    line.setProperty("markerText", "first line", nullptr);
    m_lyrics.GetTree().appendChild(line, nullptr);
    EXPECT_FALSE(panel.getDownloadLyricsButton().isVisible());
    m_lyrics.GetTree().removeAllChildren(nullptr);
    EXPECT_TRUE(panel.getDownloadLyricsButton().isVisible());
}

TEST(HyperlinkSearch, LooksUpOffTheMessageThreadAndOpensOnlySecurePages)
{
    struct Case
    {
        juce::String page;
        bool opened;
    };
    // Only the https result may be opened; every other result must leave the link disabled.
    const Case cases[] = {
        { "https://encyclopedia.example/wiki/Song", true },
        { "http://encyclopedia.example/wiki/Song", false },
        { "file:///etc/passwd", false },
        { "", false },
    };
    const auto messageThread = std::this_thread::get_id();
    for (const auto& c : cases)
    {
        // Starts true, so a lookup that never runs fails the check below.
        std::atomic<bool> onMessageThread { true };
        juce::StringArray asked;
        HyperlinkSearchButton link(
            [&](const juce::StringArray& queries, std::function<bool()>)
            {
                // Recorded inside the lookup to show that it ran on a thread other than the
                // test's.
                onMessageThread = std::this_thread::get_id() == messageThread;
                asked = queries;
                return c.page;
            });
        juce::StringArray opened;
        link.setPageOpener([&](const juce::String& page) { opened.add(page); });
        link.setSearchLink(juce::Colours::red, "Name", "Name", "band", 18, 0);

        link.clicked();
        link.clicked(); // ignored while the first look-up runs
        // Up to 100 rounds of 10 ms, about one second, for the lookup and the delivery of its
        // result.
        for (int i = 0; i < 100 && link.isSearching(); ++i)
            pump(10);

        EXPECT_FALSE(link.isSearching());
        EXPECT_FALSE(onMessageThread.load());
        // The search text alone first, then the text and the qualifier joined by a space.
        EXPECT_EQ(asked, juce::StringArray({ "Name", "Name band" }));
        EXPECT_EQ(opened.size(), c.opened ? 1 : 0) << c.page;
        // A result that is not opened leaves the link disabled.
        EXPECT_EQ(link.isEnabled(), c.opened) << c.page;

        // A new name brings a dead link back.
        link.setSearchLink(juce::Colours::red, "Other", "Other", "band", 18, 0);
        EXPECT_TRUE(link.isEnabled());
    }
}

TEST(HyperlinkSearch, DestroyingTheLinkDuringALookUpIsSafe)
{
    // Set by the lookup, so the test knows the link is mid-search before destroying it.
    std::atomic<bool> started { false };
    {
        HyperlinkSearchButton link(
            [&](const juce::StringArray&, std::function<bool()> shouldStop)
            {
                started = true;
                // Spins until the link's stop predicate reports true; the enclosing block is left
                // while it spins.
                while (!shouldStop())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return juce::String("https://late.example/");
            });
        // Any call here, whenever it comes, fails the test.
        link.setPageOpener([](const juce::String&) { ADD_FAILURE() << "opened after destruction"; });
        link.setSearchLink(juce::Colours::red, "Name", "Name", "band", 18, 0);
        link.clicked();
        // Waits until the lookup is running, so that destruction happens during it.
        while (!started)
            std::this_thread::yield();
    }
    // Gives any result posted by the ending lookup a chance to be delivered, where the opener
    // would report it.
    pump(50);
}

// Opens the dialog, lets it settle, and closes it with a key.
struct OpenDialog
{
    // Shows the dialog with the texts "T", "Al" and "Ar", pumps 50 ms so it becomes modal, and
    // takes the modal window; the callback stores the result code and the three texts.
    explicit OpenDialog(juce::ValueTree positions)
    {
        SongInfoDialog::ShowDialog(
            "Song Information", "T", "Al", "Ar",
            [this](int r, juce::String t, juce::String al, juce::String ar)
            {
                result = r;
                texts = { t, al, ar };
            },
            positions, nullptr);
        pump(50);
        // Stays null when no modal window is up, which each test checks before using it.
        window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
    }

    juce::DialogWindow* window = nullptr;
    std::optional<int> result;
    juce::StringArray texts;
};

TEST(SongInfoDialogTest, RowsAndEscapeStoreThePlace)
{
    SongInfoDialog content;
    // Labels are 70 wide and 34 pixels apart from y 10, and editors start at x 80 and are 310
    // wide, so the third row (the artist) is at 10 + 2 * 34 = 78.
    content.resized();
    for (int row = 0; row < 3; ++row)
    {
        EXPECT_EQ(content.getLabel(row).getBounds(), juce::Rectangle<int>(10, 10 + 34 * row, 70, 24));
    }
    EXPECT_EQ(content.getTitleEditor().getBounds(), juce::Rectangle<int>(80, 10, 310, 24));
    EXPECT_EQ(content.getArtistEditor().getBounds(), juce::Rectangle<int>(80, 78, 310, 24));
    EXPECT_EQ(content.getName(), "Info for Lyrics");

    juce::ValueTree positions("WindowPos");
    OpenDialog dialog(positions);
    ASSERT_NE(dialog.window, nullptr);
    EXPECT_EQ(dialog.window->getContentComponent()->getWidth(), 420);
    EXPECT_EQ(dialog.window->getContentComponent()->getHeight(), 200);
    // Escape must give result 0 with the texts unchanged, and store the window's place under
    // "SInfoWS" in the positions tree.
    dialog.window->getContentComponent()->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    pump(100);
    EXPECT_EQ(dialog.result, 0);
    EXPECT_EQ(dialog.texts, juce::StringArray({ "T", "Al", "Ar" }));
    EXPECT_TRUE(positions["SInfoWS"].toString().isNotEmpty());
}

TEST(SongInfoDialogTest, OkGivesTheEditedTextsAndReopensWhereItWas)
{
    juce::ValueTree positions("WindowPos");
    {
        OpenDialog dialog(positions);
        ASSERT_NE(dialog.window, nullptr);
        // Moved before closing so that the reopened dialog can be checked against this point.
        dialog.window->setTopLeftPosition(123, 77);
        auto* panel = dialog.window->getContentComponent();
        // The dialog content is the first child of the window's content component.
        auto* content = dynamic_cast<SongInfoDialog*>(panel->getChildComponent(0));
        ASSERT_NE(content, nullptr);
        content->getAlbumEditor().setText("New Album");
        // Return closes the dialog with result 1 and the edited album text.
        panel->keyPressed(juce::KeyPress(juce::KeyPress::returnKey));
        pump(100);
        EXPECT_EQ(dialog.result, 1);
        EXPECT_EQ(dialog.texts, juce::StringArray({ "T", "New Album", "Ar" }));
    }
    // Reusing the same positions tree must reopen the dialog at the stored top-left corner.
    OpenDialog again(positions);
    ASSERT_NE(again.window, nullptr);
    EXPECT_EQ(again.window->getPosition(), juce::Point<int>(123, 77));
    // Closes the dialog; the pump lets the modal state end before the test returns.
    again.window->exitModalState(0);
    pump(50);
}
} // namespace
