/*
 * Checks how SongInfoDataModel builds a MusicTrackInfo record for an audio file. The record comes
 * from the file's tags and cover, or from a complete record cached in PlaylistsDataModel. The open
 * song's names are laid over it. The tests also cover the song information dialog and the cover
 * and label colour calculations. FakeHost and FakeColourTarget record what the model asks of them.
 * Journal logs listener calls and host document notices in one list, so their order can be
 * checked. The fixture connects playlists, host, colour target and listener before each test, and
 * TagLib writes the test files' tags and covers.
 */
#include "document/SongInfoDataModel.h"

#include "audio/TaggedFiles.h"
#include "core/Identifiers.h"
#include "library/PlaylistsDataModel.h"

#include <taglib/flacpicture.h>
#include <taglib/xiphcomment.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using Colours = std::vector<juce::Colour>;

// What the listeners saw, in order; the host's calls are logged in the same list.
struct Journal : SongInfoDataModel::Listener
{
    // "listener" for each songInfoChanged call and "document <title>" for each tellOpenSong call,
    // in the order they happened.
    juce::StringArray events;
    // The record pointer each listener call saw; tests compare it with getTrackInfo or with
    // nullptr.
    std::vector<MusicTrackInfo::Ptr> seen;

    void songInfoChanged(SongInfoDataModel& model) override
    {
        events.add("listener");
        seen.push_back(model.getTrackInfo());
    }
};

// getOpenSong returns `song`, and setOpenSongNames keeps its names in `stored`. showSongInfoDialog
// keeps its title, names and callback, so a test can later close the dialog by calling
// closeDialog.
struct FakeHost : SongInfoDataModel::Host
{
    explicit FakeHost(Journal& journal)
        : journal(journal)
    {
    }

    Journal& journal;
    std::optional<SongInfoDataModel::OpenSong> song;
    std::optional<SongInfoDataModel::SongNames> stored;
    juce::String dialogTitle;
    SongInfoDataModel::SongNames dialogNames;
    SongInfoDataModel::DialogCallback closeDialog;

    std::optional<SongInfoDataModel::OpenSong> getOpenSong() override { return song; }
    void tellOpenSong(SongInfoDataModel& model) override
    {
        // Logs the title already in the record when the document is told, or "-" with no record.
        // The names test uses this to show the names are in place before the document hears.
        journal.events.add("document " + (model.getTrackInfo() ? model.getTrackInfo()->tags.title : "-"));
    }
    void setOpenSongNames(const SongInfoDataModel::SongNames& names) override { stored = names; }
    void showSongInfoDialog(const juce::String& windowTitle, const SongInfoDataModel::SongNames& names,
                            SongInfoDataModel::DialogCallback onClose) override
    {
        dialogTitle = windowTitle;
        dialogNames = names;
        closeDialog = std::move(onClose);
    }
};

// Cover and label colours are held in optionals, so an untouched target differs from one given an
// empty list. Both generators return `generated`.
struct FakeColourTarget : SongInfoDataModel::CoverColourTarget
{
    int mode = 0;
    std::optional<Colours> coverColours;
    std::optional<Colours> labelColours;
    juce::Colour waveform { 0xff000000 };
    // Mutable because generateDistinctColours is const but must record the base it was given.
    mutable std::optional<juce::Colour> distinctBase;
    Colours generated;

    void setCoverColours(const Colours& colours) override { coverColours = colours; }
    int getLabelColourMode() const override { return mode; }
    void setLabelColours(const Colours& colours) override { labelColours = colours; }
    juce::Colour getWaveformColour() const override { return waveform; }
    Colours generateDistinctColours(juce::Colour base) const override
    {
        distinctBase = base;
        return generated;
    }
    Colours generateLabelColours() const override { return generated; }
};

// Encodes an image as PNG bytes, the form in which the tests embed covers.
juce::MemoryBlock pngOf(const juce::Image& image)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream(image, out);
    return out.getMemoryBlock();
}

// Red and green on top, blue and white below.
juce::Image fourColourCover()
{
    // The last argument clears the image to transparent before the four corners are set.
    juce::Image image(juce::Image::ARGB, 2, 2, true);
    image.setPixelAt(0, 0, juce::Colours::red);
    image.setPixelAt(1, 0, juce::Colours::lime);
    image.setPixelAt(0, 1, juce::Colours::blue);
    image.setPixelAt(1, 1, juce::Colours::white);
    return image;
}

juce::Image solidImage(juce::Image::PixelFormat format, int width, int height, juce::Colour colour)
{
    juce::Image image(format, width, height, true);
    image.clear(image.getBounds(), colour);
    return image;
}

// Compares every channel, alpha included, within the tolerance, and prints the actual colour on
// failure.
void expectNear(juce::Colour actual, juce::Colour expected, int tolerance)
{
    EXPECT_NEAR(actual.getRed(), expected.getRed(), tolerance) << actual.toString();
    EXPECT_NEAR(actual.getGreen(), expected.getGreen(), tolerance) << actual.toString();
    EXPECT_NEAR(actual.getBlue(), expected.getBlue(), tolerance) << actual.toString();
    EXPECT_NEAR(actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toString();
}

class SongInfoDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Everything is connected before a test first calls onAudioFilenameChanged.
        m_model.SetPlaylistsModel(&m_playlists);
        m_model.setHost(&m_host);
        m_model.setCoverColourTarget(&m_colours);
        m_model.addListener(&m_journal);
    }
    // The listener is removed before the fixture's members are destroyed.
    void TearDown() override { m_model.removeListener(&m_journal); }

    // A two-second FLAC made by sox, tagged (and given a cover) by TagLib.
    juce::File makeTaggedFlac(const juce::String& name, const juce::String& title, const juce::Image& cover = {})
    {
        // The 2.0 here is the length that the tag test later expects back as lengthSeconds.
        auto flac = m_files.makeTone(name, 44100, 1, 2.0);
        TagLib::FLAC::File file(flac.getFullPathName().toRawUTF8());
        EXPECT_TRUE(file.isValid());
        // The true argument makes TagLib create the Vorbis comment block when the file has none.
        auto* comment = file.xiphComment(true);
        comment->setTitle(title.toRawUTF8());
        comment->setArtist("Tag Artist");
        comment->setAlbum("Tag Album");
        if (cover.isValid())
        {
            // Given to addPicture, which makes the file the owner, so it is not deleted here.
            auto* picture = new TagLib::FLAC::Picture();
            picture->setType(TagLib::FLAC::Picture::FrontCover);
            picture->setMimeType("image/png");
            picture->setWidth(cover.getWidth());
            picture->setHeight(cover.getHeight());
            picture->setData(TaggedFiles::toByteVector(pngOf(cover)));
            file.addPicture(picture);
        }
        // Tags are written to disk here, so the model reads them when it opens the file.
        EXPECT_TRUE(file.save());
        return flac;
    }

    // A record as the background reader leaves it, with a title of its own.
    MusicTrackInfo::Ptr cacheRecord(const juce::File& file, bool complete)
    {
        // Its titles differ from the file's tags, so a test can tell which source the model used.
        // `complete` sets coverProcessed, which decides whether the model takes the cached record.
        auto info = std::make_shared<MusicTrackInfo>();
        info->path = file.getFullPathName();
        info->coverProcessed = complete;
        info->tags.title = "Cached Title";
        info->tags.album = "Cached Album";
        info->tags.artist = "Cached Artist";
        // Stored under the full path, the same key the model looks up.
        m_playlists.storeCachedTrackInfo(info->path, info);
        return info;
    }

    AudioTestFolder m_files;
    PlaylistsDataModel m_playlists;
    Journal m_journal;
    FakeHost m_host { m_journal };
    FakeColourTarget m_colours;
    // Declared last so it is destroyed first, before the playlists, host, colour target and
    // journal it points to.
    SongInfoDataModel m_model;
};

TEST_F(SongInfoDataModelTest, FreshModelKnowsNoAudioFile)
{
    // A model with no host, playlists or colour target has an empty SongInfo tree and no record.
    SongInfoDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::SongInfo);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_TRUE(model.getAudioFilePath().isEmpty());
    EXPECT_EQ(model.getTrackInfo(), nullptr);
}

// Reads tags, length and cover from a tagged FLAC and makes the thumbnails and palette. It then
// notifies the listener once.
TEST_F(SongInfoDataModelTest, TaggedFileGivesTagsAndA102PixelThumbnailOfItsCover)
{
    const auto flac = makeTaggedFlac("tagged.flac", "Tag Title", fourColourCover());
    m_model.onAudioFilenameChanged(flac.getFullPathName());

    const auto info = m_model.getTrackInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(m_model.getAudioFilePath(), flac.getFullPathName());
    EXPECT_EQ(info->path, flac.getFullPathName());
    EXPECT_FALSE(info->coverProcessed); // made here, not by the background reader
    EXPECT_EQ(info->tags.title, "Tag Title");
    EXPECT_EQ(info->tags.artist, "Tag Artist");
    EXPECT_EQ(info->tags.album, "Tag Album");
    EXPECT_FLOAT_EQ(info->tags.lengthSeconds, 2.0f);

    ASSERT_TRUE(info->coverImage.isValid());
    EXPECT_EQ(info->coverImage.getBounds(), juce::Rectangle<int>(0, 0, 2, 2));
    ASSERT_TRUE(info->thumbnail.isValid());
    // The 2x2 cover is scaled to a 102x102 thumbnail. The inner thumbnail is that square less a
    // one-pixel border on each side, so it is 100x100.
    EXPECT_EQ(info->thumbnail.getWidth(), 102);
    EXPECT_EQ(info->thumbnail.getHeight(), 102);
    ASSERT_TRUE(info->thumbnailInner.isValid());
    EXPECT_EQ(info->thumbnailInner.getWidth(), 100);
    EXPECT_EQ(info->thumbnailInner.getHeight(), 100);
    // The inner thumbnail starts one pixel in: its corners are the cover's corners.
    expectNear(info->thumbnailInner.getPixelAt(0, 0), info->thumbnail.getPixelAt(1, 1), 0);
    // A tolerance of 12 allows for blending where the scaled colours meet near each corner.
    expectNear(info->thumbnailInner.getPixelAt(0, 0), juce::Colours::red, 12);
    expectNear(info->thumbnailInner.getPixelAt(99, 0), juce::Colours::lime, 12);
    expectNear(info->thumbnailInner.getPixelAt(0, 99), juce::Colours::blue, 12);
    expectNear(info->thumbnailInner.getPixelAt(99, 99), juce::Colours::white, 12);

    // The scheme comes from the inner thumbnail: opaque, background first.
    EXPECT_EQ(info->palette, imageToPackedRgb(info->thumbnailInner));
    // The top byte of the packed background is its alpha, so 0xff means opaque.
    EXPECT_EQ(info->palette.background >> 24, 0xffu);

    // One listener call, after the cover colours were made.
    EXPECT_EQ(m_journal.events, juce::StringArray("listener"));
    EXPECT_EQ(m_journal.seen.front(), info);
    ASSERT_TRUE(m_colours.coverColours.has_value());
    EXPECT_FALSE(m_colours.coverColours->empty());
    for (const auto& colour : *m_colours.coverColours)
        EXPECT_TRUE(colour.isOpaque());
}

TEST_F(SongInfoDataModelTest, FileWithoutTagsOrCoverGivesAnEmptyRecord)
{
    const auto wav = m_files.makeTone("plain.wav", 44100, 1, 1.0);
    // Set first to show that a song without a cover replaces earlier colours with an empty list
    // rather than leaving them.
    m_colours.coverColours = Colours { juce::Colours::red }; // from an earlier song
    m_model.onAudioFilenameChanged(wav.getFullPathName());

    const auto info = m_model.getTrackInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->tags.title.isEmpty()); // the file name is not put in here
    EXPECT_TRUE(info->tags.artist.isEmpty());
    EXPECT_TRUE(info->tags.album.isEmpty());
    // The length still comes from the audio when there are no tags.
    EXPECT_FLOAT_EQ(info->tags.lengthSeconds, 1.0f);
    EXPECT_FALSE(info->coverImage.isValid());
    EXPECT_FALSE(info->thumbnail.isValid());
    EXPECT_FALSE(info->thumbnailInner.isValid());
    EXPECT_EQ(info->palette, CoverPalette {}); // transparent
    ASSERT_TRUE(m_colours.coverColours.has_value());
    EXPECT_TRUE(m_colours.coverColours->empty()); // the previous cover's colours go
    EXPECT_EQ(m_journal.events.size(), 1);
}

TEST_F(SongInfoDataModelTest, UnreadableFilesAndUndecodableCoversGiveEmptyRecords)
{
    // Random bytes with a .flac name cannot be read, yet a record is still made, with no tags, a
    // length of 0 and one notice.
    auto garbage = m_files.makeRandomBytes("noise.flac", 5000);
    m_model.onAudioFilenameChanged(garbage.getFullPathName());
    ASSERT_NE(m_model.getTrackInfo(), nullptr);
    EXPECT_TRUE(m_model.getTrackInfo()->tags.title.isEmpty());
    EXPECT_FLOAT_EQ(m_model.getTrackInfo()->tags.lengthSeconds, 0.0f);
    EXPECT_EQ(m_journal.events.size(), 1);

    // Cover bytes that are no picture.
    auto flac = m_files.makeTone("badcover.flac", 44100, 1, 1.0);
    {
        TagLib::FLAC::File file(flac.getFullPathName().toRawUTF8());
        auto* picture = new TagLib::FLAC::Picture();
        picture->setType(TagLib::FLAC::Picture::FrontCover);
        picture->setMimeType("image/png");
        // The cover bytes are kept in coverData but cannot be decoded, so no image, thumbnail or
        // palette follows.
        picture->setData(TagLib::ByteVector("just some text, not a picture"));
        file.addPicture(picture);
        ASSERT_TRUE(file.save());
    }
    m_model.onAudioFilenameChanged(flac.getFullPathName());
    const auto info = m_model.getTrackInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->tags.coverData.empty());
    EXPECT_FALSE(info->coverImage.isValid());
    EXPECT_FALSE(info->thumbnail.isValid());
    EXPECT_EQ(info->palette, CoverPalette {});
}

// A path that is not a readable file gives a null record, keeps the path and notifies once. Unlike
// a file without a cover, it leaves the cover colours untouched.
TEST_F(SongInfoDataModelTest, MissingFileOrFolderDropsTheRecordAndLeavesTheColoursAlone)
{
    const auto flac = makeTaggedFlac("first.flac", "First", fourColourCover());
    struct Case
    {
        const char* name;
        juce::String path;
    };
    const Case cases[] = {
        { "missing file", m_files.file("gone.flac").getFullPathName() },
        { "folder", m_files.folder().getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Load the tagged file each round so there is a record to drop.
        m_model.onAudioFilenameChanged(flac.getFullPathName());
        ASSERT_NE(m_model.getTrackInfo(), nullptr);
        m_journal.events.clear();
        // Clearing the journal and the colours leaves only the second call's effects to check.
        m_colours.coverColours.reset();

        m_model.onAudioFilenameChanged(c.path);
        EXPECT_EQ(m_model.getTrackInfo(), nullptr);
        EXPECT_EQ(m_model.getAudioFilePath(), c.path);
        EXPECT_EQ(m_journal.events, juce::StringArray("listener"));
        EXPECT_EQ(m_journal.seen.back(), nullptr);
        EXPECT_FALSE(m_colours.coverColours.has_value());
    }
}

// The same path, typed exactly or in upper case, keeps the first record and the first spelling of
// the path. Only the first load sends a notice.
TEST_F(SongInfoDataModelTest, SameFileInAnyLetterCaseIsNotReadAgain)
{
    const auto flac = makeTaggedFlac("Song.flac", "Once");
    m_model.onAudioFilenameChanged(flac.getFullPathName());
    const auto first = m_model.getTrackInfo();
    ASSERT_NE(first, nullptr);

    m_model.onAudioFilenameChanged(flac.getFullPathName());
    m_model.onAudioFilenameChanged(flac.getFullPathName().toUpperCase());
    EXPECT_EQ(m_model.getTrackInfo(), first);
    EXPECT_EQ(m_model.getAudioFilePath(), flac.getFullPathName());
    EXPECT_EQ(m_journal.events.size(), 1);
}

// The second file replaces the first completely. Its empty cover colours show nothing of the first
// cover is kept.
TEST_F(SongInfoDataModelTest, TheNewestFileNameWins)
{
    const auto first = makeTaggedFlac("first.flac", "First", fourColourCover());
    const auto second = makeTaggedFlac("second.flac", "Second");
    m_model.onAudioFilenameChanged(first.getFullPathName());
    m_model.onAudioFilenameChanged(second.getFullPathName());

    ASSERT_NE(m_model.getTrackInfo(), nullptr);
    EXPECT_EQ(m_model.getTrackInfo()->tags.title, "Second");
    EXPECT_FALSE(m_model.getTrackInfo()->coverImage.isValid()); // nothing left of the first cover
    ASSERT_EQ(m_journal.seen.size(), 2u);
    EXPECT_EQ(m_journal.seen.back(), m_model.getTrackInfo());
    EXPECT_TRUE(m_colours.coverColours->empty());

    // And back to the first: it is read again.
    m_model.onAudioFilenameChanged(first.getFullPathName());
    EXPECT_EQ(m_model.getTrackInfo()->tags.title, "First");
    EXPECT_TRUE(m_model.getTrackInfo()->thumbnail.isValid());
}

// A complete cached record is used. With an open song, its names go into a copy, and the cached
// record keeps its own names.
TEST_F(SongInfoDataModelTest, CompleteCachedRecordIsUsedAndNeverModified)
{
    const auto flac = makeTaggedFlac("cached.flac", "Tag Title");
    const auto cached = cacheRecord(flac, true);
    // The song's own title differs from the second field, "cached", so it counts as its own name
    // and is used.
    m_host.song = SongInfoDataModel::OpenSong { { "Song Title", "Song Album", "Song Artist" }, "cached" };

    m_model.onAudioFilenameChanged(flac.getFullPathName());

    // The song's names win, in a copy: the playlists keep the file's own record.
    const auto info = m_model.getTrackInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info, cached);
    EXPECT_EQ(info->tags.title, "Song Title");
    EXPECT_EQ(info->tags.album, "Song Album");
    EXPECT_EQ(info->tags.artist, "Song Artist");
    // The copy keeps the cached record's coverProcessed flag.
    EXPECT_TRUE(info->coverProcessed);
    EXPECT_EQ(m_playlists.findCachedTrackInfo(flac.getFullPathName()), cached);
    EXPECT_EQ(cached->tags.title, "Cached Title");
    EXPECT_EQ(cached->tags.album, "Cached Album");
    EXPECT_EQ(cached->tags.artist, "Cached Artist");

    // Edited names from the dialog go to the model's record only, too.
    m_model.ShowSongInfoDialog({});
    ASSERT_TRUE(m_host.closeDialog);
    // Result 1 confirms the dialog; the edited title goes only to the model's copy.
    m_host.closeDialog(1, "Edited", "Edited Album", "Edited Artist");
    EXPECT_EQ(m_model.getTrackInfo()->tags.title, "Edited");
    EXPECT_EQ(cached->tags.title, "Cached Title");

    // Without a song there is nothing to change: the cache's record itself is shared.
    m_host.song.reset();
    const auto other = makeTaggedFlac("other.flac", "Other");
    const auto otherCached = cacheRecord(other, true);
    m_model.onAudioFilenameChanged(other.getFullPathName());
    EXPECT_EQ(m_model.getTrackInfo(), otherCached);
    EXPECT_EQ(otherCached->tags.title, "Cached Title");
}

// A cached record that is not complete is passed over and the file is read. A .CZPL file is never
// taken from the cache, even when its record is complete, and reading it gives empty tags.
TEST_F(SongInfoDataModelTest, IncompleteCachedRecordOrPlaylistFileIsReadFromTheFile)
{
    const auto flac = makeTaggedFlac("partly.flac", "Tag Title");
    const auto incomplete = cacheRecord(flac, false);
    m_model.onAudioFilenameChanged(flac.getFullPathName());
    ASSERT_NE(m_model.getTrackInfo(), nullptr);
    EXPECT_NE(m_model.getTrackInfo(), incomplete);
    EXPECT_EQ(m_model.getTrackInfo()->tags.title, "Tag Title");
    EXPECT_EQ(incomplete->tags.title, "Cached Title");

    // A playlist file never comes from the cache; the tag library cannot read it.
    const auto playlist = m_files.writeBytes("list.CZPL", juce::MemoryBlock("songs", 5));
    cacheRecord(playlist, true);
    m_model.onAudioFilenameChanged(playlist.getFullPathName());
    ASSERT_NE(m_model.getTrackInfo(), nullptr);
    EXPECT_TRUE(m_model.getTrackInfo()->tags.title.isEmpty());
    EXPECT_FALSE(m_model.getTrackInfo()->coverProcessed);
}

// A song titled the same as the second field counts as named after its file, so the tag title
// stays. For example, "names" with file name "names" gives "Tag Title". Non-empty album and artist
// replace the tags, and empty fields keep the tags.
TEST_F(SongInfoDataModelTest, OpenSongsOwnNamesWinOverTags)
{
    struct Case
    {
        const char* name;
        SongInfoDataModel::SongNames song;
        SongInfoDataModel::SongNames expected;
    };
    const Case cases[] = {
        { "song named after its file keeps the tag title",
          { "names", "Song Album", "Song Artist" },
          { "Tag Title", "Song Album", "Song Artist" } },
        { "own name wins", { "My Song", "", "" }, { "My Song", "Tag Album", "Tag Artist" } },
        { "file name in another letter case counts as own name",
          { "NAMES", "", "" },
          { "NAMES", "Tag Album", "Tag Artist" } },
        { "empty names keep the tags", { "", "", "" }, { "Tag Title", "Tag Album", "Tag Artist" } },
    };
    int index = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto flac = makeTaggedFlac("song" + juce::String(index++) + ".flac", "Tag Title");
        // The title is compared with "names". "NAMES" counts as the song's own name, so the
        // comparison is case-sensitive.
        m_host.song = SongInfoDataModel::OpenSong { c.song, "names" };
        m_journal.events.clear();

        m_model.onAudioFilenameChanged(flac.getFullPathName());
        const auto info = m_model.getTrackInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->tags.title, c.expected.title);
        EXPECT_EQ(info->tags.album, c.expected.album);
        EXPECT_EQ(info->tags.artist, c.expected.artist);
        // The document hears first, with the names already in place; then every listener.
        EXPECT_EQ(m_journal.events, juce::StringArray("document " + c.expected.title, "listener"));
    }
}

TEST_F(SongInfoDataModelTest, WithoutPlaylistsTheFilesOwnTagsAreRead)
{
    const auto flac = makeTaggedFlac("uncached.flac", "Tag Title");
    const auto cached = cacheRecord(flac, true);
    m_model.SetPlaylistsModel(nullptr);

    m_model.onAudioFilenameChanged(flac.getFullPathName());

    const auto info = m_model.getTrackInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_NE(info, cached);
    EXPECT_EQ(info->tags.title, "Tag Title");
}

// The dialog is filled from the open song's names. Only a confirmed close stores names, and the
// caller hears every close.
TEST_F(SongInfoDataModelTest, DialogStoresConfirmedNamesOnly)
{
    const auto flac = makeTaggedFlac("dialog.flac", "Tag Title");
    m_model.onAudioFilenameChanged(flac.getFullPathName());
    m_host.song = SongInfoDataModel::OpenSong { { "Name", "Album", "Artist" }, "dialog" };

    std::vector<juce::String> results;
    // Logs each close as "result title/album/artist".
    auto callback = [&](int result, juce::String title, juce::String album, juce::String artist)
    { results.push_back(juce::String(result) + " " + title + "/" + album + "/" + artist); };

    // Cancelled: nothing stored, the caller still hears the edited texts.
    m_journal.events.clear();
    m_model.ShowSongInfoDialog(callback);
    // The dialog shows the song's names, not the record's title "Tag Title".
    EXPECT_EQ(m_host.dialogTitle, "Song Information");
    EXPECT_EQ(m_host.dialogNames.title, "Name");
    EXPECT_EQ(m_host.dialogNames.album, "Album");
    EXPECT_EQ(m_host.dialogNames.artist, "Artist");
    // Result 0 cancels: nothing is stored, the record keeps its title and no listener hears.
    m_host.closeDialog(0, "T", "", "");
    EXPECT_FALSE(m_host.stored.has_value());
    EXPECT_EQ(m_model.getTrackInfo()->tags.title, "Tag Title");
    EXPECT_TRUE(m_journal.events.isEmpty());

    // Ok: all three names replace the song's and the record's, empty ones too.
    m_model.ShowSongInfoDialog(callback);
    // Result 1 stores all three names, so the empty album replaces "Album" in both the song and
    // the record.
    m_host.closeDialog(1, "New Title", "", "New Artist");
    ASSERT_TRUE(m_host.stored.has_value());
    EXPECT_EQ(m_host.stored->title, "New Title");
    EXPECT_EQ(m_host.stored->album, "");
    EXPECT_EQ(m_host.stored->artist, "New Artist");
    EXPECT_EQ(m_model.getTrackInfo()->tags.title, "New Title");
    EXPECT_EQ(m_model.getTrackInfo()->tags.album, "");
    EXPECT_EQ(m_model.getTrackInfo()->tags.artist, "New Artist");
    EXPECT_EQ(m_journal.events, juce::StringArray("listener"));

    // No song open: no dialog, the caller hears a cancel.
    m_host.song.reset();
    m_host.closeDialog = nullptr;
    m_model.ShowSongInfoDialog(callback);
    EXPECT_FALSE(m_host.closeDialog);
    EXPECT_EQ(results, (std::vector<juce::String> { "0 T//", "1 New Title//New Artist", "0 //" }));
}

// The dialog's callback can outlive the model. Closing it then reaches only the caller and stores
// nothing.
TEST_F(SongInfoDataModelTest, DialogClosingAfterTheModelIsGoneOnlyCallsTheCaller)
{
    SongInfoDataModel::DialogCallback close;
    int calls = 0;
    {
        SongInfoDataModel model;
        model.setHost(&m_host);
        m_host.song = SongInfoDataModel::OpenSong { { "Name", "", "" }, "x" };
        model.ShowSongInfoDialog([&](int, juce::String, juce::String, juce::String) { ++calls; });
        // The callback is copied out before the model goes out of scope.
        close = m_host.closeDialog;
    }
    close(1, "A", "B", "C");
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(m_host.stored.has_value());
}

// Cover colours from a uniform inner thumbnail. The quantiser's histogram has
// 8-value cells and gives the cell's middle: a fill of 200 comes back as 204.
struct CoverColourCase
{
    const char* name;
    juce::Image::PixelFormat format;
    juce::Colour fill;
    // Nothing expected means no pixel passes the alpha test, so no colour is made.
    std::optional<juce::Colour> expected; // nothing: no pixel qualifies
};

// Gives gtest the case's name to print in place of its raw bytes.
void PrintTo(const CoverColourCase& c, std::ostream* os)
{
    *os << c.name;
}

class SongInfoDataModelCoverColoursTest : public ::testing::TestWithParam<CoverColourCase>
{
};

TEST_P(SongInfoDataModelCoverColoursTest, QualifyingPixelsGiveAdjustedPaletteColours)
{
    const auto& c = GetParam();
    MusicTrackInfo info;
    // Sets the inner thumbnail directly, with no cover. The fill values are the middles of their
    // 8-value cells, so 180, 100 and 52 come back unchanged.
    info.thumbnailInner = solidImage(c.format, 6, 4, c.fill);

    const auto colours = SongInfoDataModel::makeCoverColours(info);
    if (!c.expected.has_value())
    {
        EXPECT_TRUE(colours.empty());
        return;
    }
    ASSERT_EQ(colours.size(), 1u);
    expectNear(colours.front(), *c.expected, 0);
}

// RGB fills are quantised, for example 30, 200 and 90 give 28, 204 and 92, and then adjusted. ARGB
// pixels count from alpha 125 and are read unpremultiplied. A single-channel image gives grey from
// its value, so 200 gives 204.
INSTANTIATE_TEST_SUITE_P(
    Cases, SongInfoDataModelCoverColoursTest,
    ::testing::Values(CoverColourCase { "white comes back darkened", juce::Image::RGB, juce::Colour(255, 255, 255),
                                        juce::Colour(180, 180, 180) },
                      CoverColourCase { "dark red is lightened per channel", juce::Image::RGB, juce::Colour(200, 0, 0),
                                        juce::Colour(218, 75, 75) },
                      CoverColourCase { "mid colour stays", juce::Image::RGB, juce::Colour(30, 200, 90),
                                        juce::Colour(28, 204, 92) },
                      CoverColourCase { "alpha 125 counts unpremultiplied", juce::Image::ARGB,
                                        juce::Colour::fromRGBA(180, 100, 52, 125), juce::Colour(180, 100, 52) },
                      CoverColourCase { "alpha 124 does not count", juce::Image::ARGB,
                                        juce::Colour::fromRGBA(180, 100, 52, 124), std::nullopt },
                      CoverColourCase { "fully transparent cover gives none", juce::Image::ARGB,
                                        juce::Colours::transparentBlack, std::nullopt },
                      CoverColourCase { "single channel is grey", juce::Image::SingleChannel,
                                        juce::Colour::fromRGBA(0, 0, 0, 200), juce::Colour(204, 204, 204) },
                      CoverColourCase { "single channel below 125 does not count", juce::Image::SingleChannel,
                                        juce::Colour::fromRGBA(0, 0, 0, 124), std::nullopt }),
    [](const ::testing::TestParamInfo<CoverColourCase>& info)
    {
        // Test names may hold only letters, digits and underscores, so other characters are
        // dropped and spaces become underscores.
        auto name = juce::String(info.param.name).retainCharacters("abcdefghijklmnopqrstuvwxyz0123456789 ");
        return name.replaceCharacter(' ', '_').toStdString();
    });

// toLabelColour darkens colours whose channel fractions are all above 0.91 and lightens dark ones,
// as the pairs below show. Every result is opaque.
TEST(SongInfoDataModelCoverTest, PaletteColoursAreLightenedOrDarkenedAtTheLimits)
{
    struct Case
    {
        juce::Colour palette;
        juce::Colour expected;
    };
    const Case cases[] = {
        { juce::Colour(255, 255, 255), juce::Colour(182, 182, 182) }, // all fractions above 0.91
        { juce::Colour(0, 0, 0), juce::Colour(72, 72, 72) }, // luminance 0
        { juce::Colour(232, 255, 255), juce::Colour(232, 255, 255) }, // 232 is 0.9098: kept
        { juce::Colour(233, 233, 233), juce::Colour(166, 166, 166) },
        { juce::Colour(89, 89, 89), juce::Colour(136, 136, 136) }, // luminance 0.349: dark
        { juce::Colour(90, 90, 90), juce::Colour(90, 90, 90) }, // luminance 0.353: light
        { juce::Colour(200, 0, 0), juce::Colour(215, 72, 72) }, // dark: every channel lightened
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.palette.toString());
        const auto adjusted = SongInfoDataModel::toLabelColour(c.palette);
        EXPECT_TRUE(adjusted.isOpaque());
        expectNear(adjusted, c.expected, 0);
    }
}

// A 1x60 cover scales to a 1x102 thumbnail, which is too narrow for a one-pixel border, so there
// is no inner thumbnail and no cover colours. An 8000x1 strip gets no thumbnail and a default
// palette.
TEST(SongInfoDataModelCoverTest, CoverOfOnePixelWidthHasNoInnerThumbnail)
{
    MusicTrackInfo info;
    const auto png = pngOf(solidImage(juce::Image::RGB, 1, 60, juce::Colours::orange));
    info.tags.coverData.assign(static_cast<const uint8_t*>(png.getData()),
                               static_cast<const uint8_t*>(png.getData()) + png.getSize());
    SongInfoDataModel::buildCover(info);

    ASSERT_TRUE(info.coverImage.isValid());
    EXPECT_EQ(info.thumbnail.getWidth(), 1); // 1 x 102 / 60, truncated
    EXPECT_EQ(info.thumbnail.getHeight(), 102);
    EXPECT_FALSE(info.thumbnailInner.isValid());
    // Without an inner thumbnail the palette is whatever imageToPackedRgb makes of an empty image.
    EXPECT_EQ(info.palette, imageToPackedRgb({}));
    EXPECT_TRUE(SongInfoDataModel::makeCoverColours(info).empty());

    // A strip far wider than high would scale up beyond any cover: no thumbnail.
    MusicTrackInfo strip;
    const auto stripPng = pngOf(solidImage(juce::Image::RGB, 8000, 1, juce::Colours::orange));
    strip.tags.coverData.assign(static_cast<const uint8_t*>(stripPng.getData()),
                                static_cast<const uint8_t*>(stripPng.getData()) + stripPng.getSize());
    SongInfoDataModel::buildCover(strip);
    EXPECT_TRUE(strip.coverImage.isValid());
    EXPECT_FALSE(strip.thumbnail.isValid());
    EXPECT_EQ(strip.palette, CoverPalette {});
}

// updateCoverColours always sets cover colours, empty when there is no cover, and sets label
// colours by mode. Mode 2 uses the cover, or without one distinct colours from the lightened
// waveform colour. Mode 3 uses generated colours, and mode 0 leaves the labels alone.
TEST(SongInfoDataModelCoverTest, LabelColourModesFromCoverOrGeneratedColours)
{
    const auto vivid = juce::Colour(255, 72, 72); // saturation 0.72: kept
    const auto grey = juce::Colour(182, 182, 182); // saturation 0: brightened to white
    MusicTrackInfo withCover;
    // The white cover gives a grey of saturation 0, which mode 2 brightens to white.
    withCover.thumbnailInner = solidImage(juce::Image::RGB, 4, 2, juce::Colours::white);
    MusicTrackInfo withoutCover;

    struct Case
    {
        const char* name;
        int mode;
        const MusicTrackInfo* info;
        juce::Colour waveform;
        Colours generated;
        std::optional<Colours> expected; // nothing: label colours untouched
        std::optional<juce::Colour> distinctBase;
    };
    const Case cases[] = {
        { "mode 2 from the cover", 2, &withCover, {}, {}, Colours { juce::Colour(255, 255, 255) }, std::nullopt },
        { "mode 2 without cover: distinct colours of the lightened waveform colour",
          2,
          &withoutCover,
          juce::Colour(0, 100, 255).withAlpha(static_cast<juce::uint8>(0x80)),
          { vivid, grey },
          Colours { vivid, juce::Colour(255, 255, 255) },
          juce::Colour(72, 144, 255).withAlpha(static_cast<juce::uint8>(0x80)) },
        { "mode 3 without cover: generated colours, dull ones veiled in white",
          3,
          &withoutCover,
          {},
          { vivid, juce::Colours::transparentBlack, juce::Colour(40, 40, 40) },
          Colours {
              vivid, juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x66)),
              juce::Colour(60, 60, 60).overlaidWith(juce::Colours::white.withAlpha(static_cast<juce::uint8>(0x66))) },
          std::nullopt },
        { "mode 0 leaves the label colours", 0, &withCover, {}, {}, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeColourTarget target;
        target.mode = c.mode;
        target.waveform = c.waveform;
        target.generated = c.generated;
        SongInfoDataModel::updateCoverColours(c.info, target);

        ASSERT_TRUE(target.coverColours.has_value());
        // Cover colours are empty exactly for the record without a cover.
        EXPECT_EQ(target.coverColours->empty(), c.info == &withoutCover);
        ASSERT_EQ(target.labelColours.has_value(), c.expected.has_value());
        if (c.expected.has_value())
        {
            ASSERT_EQ(target.labelColours->size(), c.expected->size());
            for (size_t i = 0; i < c.expected->size(); ++i)
                expectNear((*target.labelColours)[i], (*c.expected)[i], 1);
        }
        // Only the mode 2 case without a cover asks for distinct colours, so only it records a
        // base.
        ASSERT_EQ(target.distinctBase.has_value(), c.distinctBase.has_value());
        if (c.distinctBase.has_value())
            expectNear(*target.distinctBase, *c.distinctBase, 0);
    }

    // A null record changes nothing.
    FakeColourTarget untouched;
    untouched.mode = 2;
    SongInfoDataModel::updateCoverColours(nullptr, untouched);
    EXPECT_FALSE(untouched.coverColours.has_value());
    EXPECT_FALSE(untouched.labelColours.has_value());
}
}
