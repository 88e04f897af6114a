/*
 * Tests the reader that turns file and folder paths into track records on a time-slice thread and
 * hands the records back on the message thread. Requests go in through addRequest. The fixture's
 * change listener drains takeResults and runs each result's callback, while the test pumps the
 * message loop until that callback has fired. The cases cover tag reading, decoding a cover into a
 * thumbnail and palette, fallbacks for folders, missing and non-audio paths, sharing one cover per
 * album, an oversized cover, request order, and dropping queued work on destruction.
 */
#include "audio/MusicTrackInfoReader.h"

#include "core/MessageLoopTestUtils.h"
#include "audio/TaggedFiles.h"

#include <gtest/gtest.h>

namespace
{
constexpr uint32_t greyBackground = 0xff808080u;

// Stands in for the playlists model: takes the reader's results on the
// message thread and runs their callbacks.
class ResultTaker : public juce::ChangeListener
{
public:
    explicit ResultTaker(MusicTrackInfoReader& reader)
        : m_reader(reader)
    {
        m_reader.addChangeListener(this);
    }
    ~ResultTaker() override { m_reader.removeChangeListener(this); }

    // Each broadcast drains every finished result at once, so one callback here can serve several
    // requests; results without a callback are skipped.
    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        for (auto& result : m_reader.takeResults())
            if (result.callback)
                result.callback(result.info);
    }

private:
    MusicTrackInfoReader& m_reader;
};

class MusicTrackInfoReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_thread.startThread();
        m_png = AudioTestFolder::makePng(40, 30, juce::Colours::red, juce::Colours::yellow);
        m_cover = m_files.writeBytes("cover.png", m_png);
        m_wav = m_files.makeTone("tone.wav", 44100, 2, 1.0);
    }
    void TearDown() override
    {
        // The taker goes first because its destructor calls removeChangeListener on the reader.
        // The reader then goes while the thread still runs; the last test shows that destroying a
        // reader removes it as a client of its thread.
        m_taker.reset();
        m_reader.reset();
        m_thread.stopThread(5000);
    }

    juce::File makeTaggedMp3(const juce::String& name, const juce::String& album, const juce::File* cover)
    {
        // The title becomes "Title of " plus the file name, which the tests compare against; the
        // cover option is added only when a cover file is passed.
        juce::String options = "--tt 'Title of " + name + "' --ta Artist --tl '" + album + "'";
        if (cover != nullptr)
            options << " --ti " << AudioTestFolder::quoted(*cover);
        return m_files.makeMp3(name, m_wav, options);
    }

    // Requests one path and waits for its record.
    MusicTrackInfo::Ptr request(const juce::String& path, int32_t kind = MusicTrackInfoReader::kindTagsAndCover)
    {
        MusicTrackInfo::Ptr received;
        bool called = false;
        // The callback captures these locals by reference; if pumpUntil gives up, the function
        // returns null and the caller's ASSERT_NE stops the test.
        m_reader->addRequest({ path, kind,
                               [&](MusicTrackInfo::Ptr info)
                               {
                                   received = std::move(info);
                                   called = true;
                               } });
        EXPECT_TRUE(pumpUntil([&] { return called; }));
        return received;
    }

    AudioTestFolder m_files;
    juce::MemoryBlock m_png;
    juce::File m_cover;
    juce::File m_wav;
    // Declared before m_reader because members are built in declaration order and the reader's
    // initializer takes this thread's address; m_taker must likewise follow m_reader.
    juce::TimeSliceThread m_thread { "tslice" };
    std::unique_ptr<MusicTrackInfoReader> m_reader = std::make_unique<MusicTrackInfoReader>(&m_thread);
    std::unique_ptr<ResultTaker> m_taker = std::make_unique<ResultTaker>(*m_reader);
};
}

TEST_F(MusicTrackInfoReaderTest, ReadsTagsAndMakesThumbnailAndPalette)
{
    const auto mp3 = makeTaggedMp3("song.mp3", "Album", &m_cover);
    const auto info = request(mp3.getFullPathName());
    ASSERT_NE(info, nullptr);

    EXPECT_EQ(info->path, mp3.getFullPathName());
    EXPECT_EQ(info->status, MusicTrackInfo::statusRead);
    EXPECT_TRUE(info->coverProcessed);
    EXPECT_EQ(info->tags.title, "Title of song.mp3");
    EXPECT_EQ(info->tags.lengthSeconds, 1.0f);

    ASSERT_TRUE(info->coverImage.isValid());
    EXPECT_EQ(info->coverImage.getBounds(), juce::Rectangle<int>(0, 0, 40, 30));
    ASSERT_TRUE(info->thumbnail.isValid());
    EXPECT_EQ(info->thumbnail.getHeight(), 100);
    EXPECT_EQ(info->thumbnail.getWidth(), 133); // 40 * 100 / 30, truncated
    ASSERT_TRUE(info->thumbnailInner.isValid());
    // The inner thumbnail is two pixels smaller than the thumbnail in each dimension: 133 - 2 =
    // 131 and 100 - 2 = 98.
    EXPECT_EQ(info->thumbnailInner.getWidth(), 131);
    EXPECT_EQ(info->thumbnailInner.getHeight(), 98);
    // The palette is computed from the inner thumbnail alone, so recomputing it from that image
    // must give the same value.
    EXPECT_EQ(info->palette, imageToPackedRgb(info->thumbnailInner));
    const juce::Colour background(info->palette.background);
    EXPECT_GT(background.getRed(), 200) << "the red left edge";
    EXPECT_LT(background.getGreen(), 40);
}

TEST_F(MusicTrackInfoReaderTest, RecordsForPathsWithoutReadableTags)
{
    auto folder = m_files.file("album folder");
    folder.createDirectory();
    makeTaggedMp3("song.mp3", "Folder Album", nullptr).copyFileTo(folder.getChildFile("track.mp3"));
    auto crowded = m_files.file("crowded");
    crowded.createDirectory();
    // Twenty-one copies, one more than the 20 a folder may hold before it gets no representative
    // file.
    for (int i = 0; i < 21; ++i)
        m_wav.copyFileTo(crowded.getChildFile("t" + juce::String(i) + ".wav"));

    struct Case
    {
        const char* name;
        juce::File path;
        int32_t status;
        const char* title;
    };
    // Only the non-audio file is reported as unopenable; its title "noise" is the file name
    // without its extension. Gone paths and crowded folders still count as read, with an empty
    // title.
    const Case cases[] = {
        { "folder: its audio file stands for it", folder, MusicTrackInfo::statusRead, "Title of song.mp3" },
        { "folder of more than 20 audio files", crowded, MusicTrackInfo::statusRead, "" },
        { "path gone when served", m_files.file("gone.mp3"), MusicTrackInfo::statusRead, "" },
        { "not an audio file", m_files.makeRandomBytes("noise.xyz", 4096), MusicTrackInfo::statusCannotOpen, "noise" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto info = request(c.path.getFullPathName());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->path, c.path.getFullPathName());
        EXPECT_EQ(info->status, c.status);
        EXPECT_EQ(info->tags.title, c.title);
        EXPECT_TRUE(info->coverProcessed);
        EXPECT_FALSE(info->coverImage.isValid());
        EXPECT_FALSE(info->thumbnail.isValid());
        // Each case without a cover gets the same default palette, built on the grey background.
        EXPECT_EQ(info->palette, (CoverPalette { greyBackground, 0xcc000000u, 0x66000000u, 0x33000000u, 0x33000000u }));
    }
}

TEST_F(MusicTrackInfoReaderTest, TagsOnlyRequestsSkipTheCover)
{
    const auto info = request(makeTaggedMp3("song.mp3", "Tags Only Album", &m_cover).getFullPathName(),
                              MusicTrackInfoReader::kindTagsOnly);
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->coverProcessed);
    // A tags-only request still keeps the raw cover bytes but never decodes them, so the palette
    // stays default-constructed rather than falling back to grey.
    EXPECT_FALSE(info->tags.coverData.empty());
    EXPECT_FALSE(info->coverImage.isValid());
    EXPECT_EQ(info->palette, CoverPalette {});
}

TEST_F(MusicTrackInfoReaderTest, CoversAreSharedPerAlbum)
{
    const auto otherPng = AudioTestFolder::makePng(20, 20, juce::Colours::blue, juce::Colours::white);
    const auto otherCover = m_files.writeBytes("other.png", otherPng);

    // Each file is requested and finished before the next, so the first request is the one that
    // sets the album's cover.
    const auto first = request(makeTaggedMp3("one.mp3", "Shared", &m_cover).getFullPathName());
    const auto second = request(makeTaggedMp3("two.mp3", "Shared", &otherCover).getFullPathName());
    const auto third = request(makeTaggedMp3("three.mp3", "Shared", nullptr).getFullPathName());
    const auto elsewhere = request(makeTaggedMp3("four.mp3", "Different", &otherCover).getFullPathName());

    ASSERT_TRUE(first->coverImage.isValid());
    // The album's cover was decoded once; its tracks show it whatever they embed.
    EXPECT_EQ(second->coverImage, first->coverImage);
    EXPECT_EQ(third->coverImage, first->coverImage);
    EXPECT_EQ(third->thumbnail, first->thumbnail);
    ASSERT_TRUE(elsewhere->coverImage.isValid());
    // A different album decodes its own cover: the 20-pixel-wide blue one, not the first album's
    // 40-pixel one.
    EXPECT_EQ(elsewhere->coverImage.getWidth(), 20);
}

TEST_F(MusicTrackInfoReaderTest, OversizedCoverCountsAsNoCover)
{
    // A PNG header that claims 100000 x 100000 pixels, embedded with TagLib.
    auto forged = m_png;
    // Writes 100000 as four big-endian bytes at offsets 16 and 20, where a PNG's IHDR chunk holds
    // its width and height.
    for (size_t at : { size_t(16), size_t(20) })
        for (int i = 0; i < 4; ++i)
            static_cast<uint8_t*>(forged.getData())[at + size_t(i)] = static_cast<uint8_t>(100000u >> (24 - 8 * i));
    const auto mp3 = m_files.makeMp3("bomb.mp3", m_wav, "--tt Bomb");
    {
        TagLib::MPEG::File file(mp3.getFullPathName().toRawUTF8());
        file.ID3v2Tag(true)->addFrame(TaggedFiles::pictureFrame(forged));
        // The file object closes at the end of this scope, so the frame is on disk before the
        // reader opens the file.
        ASSERT_TRUE(file.save());
    }

    const auto info = request(mp3.getFullPathName());
    ASSERT_NE(info, nullptr);
    // The forged bytes are kept whole in the tags; only decoding is refused, so the palette falls
    // back to the grey background.
    EXPECT_EQ(info->tags.coverData.size(), forged.getSize());
    EXPECT_FALSE(info->coverImage.isValid());
    EXPECT_EQ(info->palette.background, greyBackground);
}

TEST_F(MusicTrackInfoReaderTest, ServesRequestsInOrderAndAgainAfterDroppingOut)
{
    std::vector<juce::String> served;
    const auto a = makeTaggedMp3("a.mp3", "A", nullptr);
    const auto b = makeTaggedMp3("b.mp3", "B", nullptr);
    // The same path twice is served twice, in the order it was queued, not merged into one
    // request.
    for (const auto& file : { a, b, a })
        m_reader->addRequest({ file.getFullPathName(), MusicTrackInfoReader::kindTagsOnly,
                               [&](MusicTrackInfo::Ptr info) { served.push_back(info->path); } });
    ASSERT_TRUE(pumpUntil([&] { return served.size() == 3; }));
    EXPECT_EQ(served, (std::vector<juce::String> { a.getFullPathName(), b.getFullPathName(), a.getFullPathName() }));

    // With the queue empty the reader leaves the thread, and comes back for the next request.
    ASSERT_TRUE(pumpUntil([&] { return m_thread.getNumClients() == 0; }));
    const auto info = request(b.getFullPathName(), MusicTrackInfoReader::kindTagsOnly);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->tags.title, "Title of b.mp3");
}

TEST_F(MusicTrackInfoReaderTest, DestructionDropsQueuedRequestsWithoutCallbacks)
{
    // Without a running thread no request is ever served, so all three are still queued when the
    // reader is destroyed.
    juce::TimeSliceThread idle("idle"); // never started: requests stay queued
    int calls = 0;
    {
        MusicTrackInfoReader reader(&idle);
        for (int i = 0; i < 3; ++i)
            reader.addRequest({ m_wav.getFullPathName(), MusicTrackInfoReader::kindTagsAndCover,
                                [&](MusicTrackInfo::Ptr) { ++calls; } });
        // Three requests register the reader with the thread only once.
        EXPECT_EQ(idle.getNumClients(), 1);
    }
    EXPECT_EQ(idle.getNumClients(), 0);
    // Runs the message loop briefly so that any result posted before destruction would reach its
    // callback; the count must still be zero.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(calls, 0);
}
