/*
 * Tests readAudioFileTags on files made by the lame, flac and oggenc command-line tools and by the
 * TaggedFiles writers. The fixture writes a PNG cover and two WAV tones for the cases to encode. A
 * table gives, for each kind of file, the expected title, artist, year, track number, composer,
 * label, audio properties and cover bytes, and each file is read and checked against it. A second
 * test checks files the tag library cannot open: the read returns false, but the path is still
 * recorded and the title and cover stay empty.
 */
#include "audio/TrackTags.h"

#include "audio/TaggedFiles.h"

#include <gtest/gtest.h>

namespace
{
// TrackTags keeps its cover as a byte vector, so the expected images are converted before they are
// compared.
std::vector<uint8_t> toVector(const juce::MemoryBlock& bytes)
{
    const auto* data = static_cast<const uint8_t*>(bytes.getData());
    return { data, data + bytes.getSize() };
}

class TrackTagsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This 40×30 PNG is the expected cover in most cases; it is also written to disk so that
        // lame and flac can take it by path.
        m_png = AudioTestFolder::makePng(40, 30, juce::Colours::red, juce::Colours::yellow);
        m_cover = m_files.writeBytes("cover.png", m_png);
        // Sources: a stereo tone at 44.1 kHz and a mono tone at 48 kHz, whose rates and channel
        // counts reappear in the expected properties.
        m_stereo = m_files.makeTone("stereo.wav", 44100, 2);
        m_mono48 = m_files.makeTone("mono48.wav", 48000, 1);
    }

    juce::String lameTags() const
    {
        // Sets title, artist, album, year, track, genre and comment, plus the TCOM (composer) and
        // TPUB (publisher) frames; the publisher is expected back as the label.
        return "--tt 'Song Title' --ta 'The Artist' --tl 'The Album' --ty 1999 --tn 7 --tg Rock --tc 'A comment' "
               "--tv TCOM=Composer --tv 'TPUB=The Label' --id3v2-only";
    }

    AudioTestFolder m_files;
    juce::MemoryBlock m_png;
    juce::File m_cover;
    juce::File m_stereo;
    juce::File m_mono48;
};
}

TEST_F(TrackTagsTest, ReadsTagsPropertiesAndTheCoverOfEachKindOfFile)
{
    // A second, different picture, used as an APE cover that is expected to lose.
    const auto other = AudioTestFolder::makePng(20, 20, juce::Colours::blue, juce::Colours::white);

    auto apeMp3 = m_files.makeMp3("ape.mp3", m_stereo, lameTags());
    ASSERT_TRUE(TaggedFiles::addApeItem(apeMp3,
                                        [&]
                                        {
                                            // An APE cover value is a description ended by a zero
                                            // byte ("front.png" is 9 characters plus the zero, 10
                                            // bytes), followed by the image; the expected cover is
                                            // exactly m_png.
                                            juce::MemoryBlock value("front.png", 10); // description and its zero byte
                                            value.append(m_png.getData(), m_png.getSize());
                                            return value;
                                        }()));

    auto apeWithoutZero = m_files.makeMp3("ape-nozero.mp3", m_stereo, lameTags());
    // This value has no zero byte, and the case for it expects no cover at all.
    ASSERT_TRUE(TaggedFiles::addApeItem(apeWithoutZero, juce::MemoryBlock("no zero byte here", 17)));

    // An APIC frame wins over an APE cover.
    auto bothMp3 = m_files.makeMp3("both.mp3", m_stereo, lameTags() + " --ti " + AudioTestFolder::quoted(m_cover));
    ASSERT_TRUE(TaggedFiles::addApeItem(bothMp3,
                                        [&]
                                        {
                                            // "x" and its zero byte, then the blue picture; the
                                            // case expects m_png from the APIC frame instead.
                                            juce::MemoryBlock value("x", 2);
                                            value.append(other.getData(), other.getSize());
                                            return value;
                                        }()));

    // The two COMPOSER values are expected back joined as "Anna Bert".
    auto flacTags = "--silent -T TITLE=Flacky -T ARTIST=Fla -T ALBUM=Flalbum -T DATE=2001 -T TRACKNUMBER=3 "
                    "-T COMPOSER=Anna -T COMPOSER=Bert -T LABEL=Indie ";
    auto flacPicture = m_files.file("picture.flac");
    AudioTestFolder::run("flac " + juce::String(flacTags) + "--picture=" + AudioTestFolder::quoted(m_cover) + " -o "
                         + AudioTestFolder::quoted(flacPicture) + " " + AudioTestFolder::quoted(m_mono48));
    auto flacId3 = m_files.file("id3.flac");
    // A FLAC file with only a title, to which TagLib adds an ID3v2 picture.
    AudioTestFolder::run("flac --silent -T TITLE=Plain -o " + AudioTestFolder::quoted(flacId3) + " "
                         + AudioTestFolder::quoted(m_stereo));
    ASSERT_TRUE(TaggedFiles::addId3v2Picture(flacId3, m_png));

    auto wav = m_files.makeTone("tagged.wav", 48000, 2);
    ASSERT_TRUE(TaggedFiles::addId3v2Picture(wav, m_png));
    // Six channels, checked through the AIFF channel count.
    auto aiff = m_files.makeTone("tagged.aiff", 44100, 6);
    ASSERT_TRUE(TaggedFiles::addId3v2Picture(aiff, m_png));

    // This MP4 has no audio track, so its case has sampleRate 0 and skips the property checks.
    auto mp4 = TaggedFiles::makeBareMp4(m_files, "boxed.m4a");
    ASSERT_TRUE(TaggedFiles::addMp4Tags(mp4, m_png));

    auto ogg = m_files.file("plain.ogg");
    AudioTestFolder::run("oggenc --quiet -t Vorbis -a Voice -o " + AudioTestFolder::quoted(ogg) + " "
                         + AudioTestFolder::quoted(m_stereo));

    struct Case
    {
        const char* name;
        juce::File file;
        const char* title;
        const char* artist;
        const char* year;
        int track;
        const char* composer;
        const char* label;
        float sampleRate; // 0: no audio properties to check
        int channels;
        const juce::MemoryBlock* cover; // null: none
    };
    // Files without those tags are expected to give an empty string, year "0" and track 0; each
    // file with audio properties is expected to last exactly 3 seconds.
    const Case cases[] = {
        { "MP3, ID3v2 picture",
          m_files.makeMp3("apic.mp3", m_stereo, lameTags() + " --ti " + AudioTestFolder::quoted(m_cover)), "Song Title",
          "The Artist", "1999", 7, "Composer", "The Label", 44100, 2, &m_png },
        { "MP3, APIC beside an APE cover", bothMp3, "Song Title", "The Artist", "1999", 7, "Composer", "The Label",
          44100, 2, &m_png },
        { "MP3, APE cover only", apeMp3, "Song Title", "The Artist", "1999", 7, "Composer", "The Label", 44100, 2,
          &m_png },
        { "MP3, APE cover without zero byte", apeWithoutZero, "Song Title", "The Artist", "1999", 7, "Composer",
          "The Label", 44100, 2, nullptr },
        { "MP3 without tags", m_files.makeMp3("bare.mp3", m_mono48), "", "", "0", 0, "", "", 48000, 1, nullptr },
        { "FLAC picture", flacPicture, "Flacky", "Fla", "2001", 3, "Anna Bert", "Indie", 48000, 1, &m_png },
        { "FLAC with an ID3v2 picture only", flacId3, "Plain", "", "0", 0, "", "", 44100, 2, &m_png },
        { "WAV, ID3v2 picture", wav, "", "", "0", 0, "", "", 48000, 2, &m_png },
        { "AIFF, ID3v2 picture", aiff, "", "", "0", 0, "", "", 44100, 6, &m_png },
        { "MP4 covr", mp4, "Boxed", "Atom Heart", "0", 0, "", "", 0, 0, &m_png },
        { "Ogg without picture", ogg, "Vorbis", "Voice", "0", 0, "", "", 44100, 2, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.file.existsAsFile());
        TrackTags tags;
        tags.coverData = { 1, 2, 3 }; // a stale cover must not survive
        ASSERT_TRUE(readAudioFileTags(c.file.getFullPathName().toStdString(), tags));
        EXPECT_EQ(tags.filePath, c.file.getFullPathName());
        EXPECT_EQ(tags.title, c.title);
        EXPECT_EQ(tags.artist, c.artist);
        // In every case the fallback artist is expected to equal the artist.
        EXPECT_EQ(tags.fallbackArtist, c.artist);
        EXPECT_EQ(tags.year, c.year);
        EXPECT_EQ(tags.trackNumber, c.track);
        EXPECT_EQ(tags.composer, c.composer);
        EXPECT_EQ(tags.label, c.label);
        if (c.sampleRate > 0)
        {
            EXPECT_EQ(tags.sampleRate, c.sampleRate);
            EXPECT_EQ(tags.channels, c.channels);
            EXPECT_EQ(tags.lengthSeconds, 3.0f);
        }
        // A null cover expects an empty vector, so the stale bytes must be cleared even when the
        // file has no picture.
        EXPECT_EQ(tags.coverData, c.cover != nullptr ? toVector(*c.cover) : std::vector<uint8_t>());
    }

    // Album, genre and comment are checked on the first MP3 only.
    TrackTags mp3Tags;
    ASSERT_TRUE(readAudioFileTags(cases[0].file.getFullPathName().toStdString(), mp3Tags));
    EXPECT_EQ(mp3Tags.album, "The Album");
    EXPECT_EQ(mp3Tags.genre, "Rock");
    EXPECT_EQ(mp3Tags.comment, "A comment");
}

TEST_F(TrackTagsTest, FilesTheTagLibraryCannotOpenReadAsFalse)
{
    struct Case
    {
        const char* name;
        juce::File file;
    };
    // A path that does not exist, random bytes with an unknown extension, and text under a FLAC
    // name.
    const Case cases[] = {
        { "missing", m_files.file("missing.mp3") },
        { "random bytes, unknown type", m_files.makeRandomBytes("noise.xyz", 8192) },
        { "text named .flac", m_files.writeBytes("text.flac", juce::MemoryBlock("hello", 5)) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackTags tags;
        EXPECT_FALSE(readAudioFileTags(c.file.getFullPathName().toStdString(), tags));
        // The path is filled in even when the read fails.
        EXPECT_EQ(tags.filePath, c.file.getFullPathName());
        EXPECT_TRUE(tags.title.isEmpty());
        EXPECT_TRUE(tags.coverData.empty());
    }
}
