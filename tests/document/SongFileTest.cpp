/*
 * Checks that malformed, oversized and oddly encoded song files are either refused with "Not a
 * valid song file" or opened. Each load must finish within ten seconds. Every file that opens must
 * save and reload to an equivalent tree. Further tests cover writing XML to a target, creating a
 * new song's folder, reading the audio path and names without a full load, and creating songs for
 * an audio file or a set of stems. Test bytes are built in memory by the helpers below and written
 * to disk before each load.
 */
#include "document/SongFile.h"
#include "document/SongTestSupport.h"

#include <chrono>
#include <vector>

namespace
{
using SongFileCorpus = SongWorld;
using SongFileCreation = SongWorld;
using SongFileHeader = SongWorld;

// A well-formed song with CRLF line ends, used as the source for the truncated cases.
const char* const validSong = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                              "<SongData uuid=\"Abc123\" songName=\"Song\" audioFilename=\"/a/b.mp3\">\r\n"
                              "  <Sections><SectionTimings><Marker markerText=\"Intro\" startTime=\"0.0\""
                              " endTime=\"10.0\"/></SectionTimings></Sections>\r\n"
                              "  <TimeSigs><Marker markerText=\"4\" barNumber=\"0\"/></TimeSigs>\r\n"
                              "</SongData>\r\n";

juce::MemoryBlock bytesOf(const juce::String& text)
{
    // Only the UTF-8 bytes, without a terminating zero, so the file ends exactly where the text
    // does.
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

juce::MemoryBlock manyMarkers(int count)
{
    juce::MemoryOutputStream out;
    out << "<SongData><Markers>";
    for (int i = 0; i < count; ++i)
        out << "<Marker markerText=\"m" << i << "\" startTime=\"" << i * 0.5 << "\" endTime=\"" << i * 0.5 + 0.5
            << "\"/>";
    out << "</Markers></SongData>";
    return out.getMemoryBlock();
}

juce::MemoryBlock nested(int depth)
{
    juce::MemoryOutputStream out;
    out << "<SongData>";
    for (int i = 0; i < depth; ++i)
        out << "<a>";
    for (int i = 0; i < depth; ++i)
        out << "</a>";
    out << "</SongData>";
    return out.getMemoryBlock();
}

juce::MemoryBlock withBytes(const juce::String& before, std::initializer_list<unsigned char> raw,
                            const juce::String& after)
{
    juce::MemoryBlock block = bytesOf(before);
    for (auto byte : raw)
        block.append(&byte, 1);
    block.append(after.toRawUTF8(), after.getNumBytesAsUTF8());
    return block;
}

juce::MemoryBlock utf16(const juce::String& text, bool bigEndian)
{
    juce::MemoryOutputStream out;
    out.writeByte(static_cast<char>(bigEndian ? 0xFE : 0xFF));
    out.writeByte(static_cast<char>(bigEndian ? 0xFF : 0xFE));
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = static_cast<juce::uint16>(p.getAndAdvance());
        if (bigEndian)
            out.writeShortBigEndian(static_cast<short>(c));
        else
            out.writeShort(static_cast<short>(c));
    }
    return out.getMemoryBlock();
}

// What a hostile file must give: refused with the message, or opened.
enum class Outcome
{
    // The loader must give "Not a valid song file".
    refused,
    // The loader must succeed, and the document must then save and reload to the same tree.
    opens
};
} // namespace

// Every case is written to the same path, loaded into a new document and checked against its
// outcome. An optional `check` then inspects the loaded document.
TEST_F(SongFileCorpus, HostileSongsOpenOrAreRefusedWithAMessage)
{
    const juce::String valid(validSong);
    // Each entity repeats the one before ten times: `a` is 10 characters, `b` 100, `c` 1,000 and
    // `d` 10,000. The three uses in `songName` would therefore expand to 30,000 characters.
    const auto billionLaughs
        = "<?xml version=\"1.0\"?><!DOCTYPE SongData [<!ENTITY a \"aaaaaaaaaa\">"
          "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
          "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><SongData songName=\"&d;&d;&d;\"/>";
    const auto selfReference = "<!DOCTYPE SongData [<!ENTITY e \"&e;\">]><SongData songName=\"&e;\"/>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        Outcome outcome;
        std::function<void(const SongDocument&)> check;
    };
    const std::vector<Case> cases = {
        { "truncated in an attribute", bytesOf(valid.substring(0, 120)), Outcome::refused, {} },
        { "truncated in a tag", bytesOf(valid.substring(0, valid.indexOf("<TimeSigs") + 4)), Outcome::refused, {} },
        { "truncated before the end tag",
          bytesOf(valid.upToLastOccurrenceOf("</SongData>", false, false)),
          Outcome::refused,
          {} },
        { "only the declaration", bytesOf("<?xml version=\"1.0\"?>"), Outcome::refused, {} },
        { "garbage", withBytes("", { 0x00, 0x01, 0xFF, 0x7F }, "<<<>>>"), Outcome::refused, {} },
        { "a zero byte inside", withBytes("<SongData songName=\"a", { 0x00 }, "b\"/>"), Outcome::refused, {} },
        { "entity expansion", bytesOf(billionLaughs), Outcome::refused, {} },
        { "self-referencing entity", bytesOf(selfReference), Outcome::refused, {} },
        { "nested a million levels", nested(1000000), Outcome::refused, {} },
        { "nested a little", nested(40), Outcome::opens, {} },
        { "huge numbers",
          bytesOf("<SongData><TimeSigs><Marker barNumber=\"-2147483648\" startTime=\"1e999999\"/></TimeSigs>"
                  "<Analyzers computeBeats=\"-9223372036854775808\" computeKey=\"99999999999999999999\"/>"
                  "<Transport LooperNumRepeats=\"4294967296\"/><TempoAdvance x=\"1e308\"/></SongData>"),
          Outcome::opens,
          [](const SongDocument& d)
          {
              EXPECT_EQ(d.getChildTree(IDs::TimeSigs).getNumChildren(), 2) << "the default bar-0 marker comes first";
              EXPECT_TRUE(d.isAnalysisRequested(IDs::computeBeats));
              EXPECT_TRUE(d.isAnalysisRequested(IDs::computeKey));
          } },
        { "negative and NaN times",
          bytesOf("<SongData><Markers><Marker startTime=\"-5\" endTime=\"nan\"/><Marker startTime=\"inf\""
                  " endTime=\"-inf\"/></Markers><Analyzers computeTuning=\"nan\"/></SongData>"),
          Outcome::opens,
          [](const SongDocument& d)
          {
              EXPECT_EQ(d.getChildTree(IDs::Markers).getNumChildren(), 2);
              // A flag of "nan" counts as no request.
              EXPECT_FALSE(d.isAnalysisRequested(IDs::computeTuning)) << "not a number is no request";
          } },
        { "a hundred thousand markers", manyMarkers(100000), Outcome::opens,
          [](const SongDocument& d) { EXPECT_EQ(d.getChildTree(IDs::Markers).getNumChildren(), 100000); } },
        { "unknown children and attributes",
          bytesOf("<SongData future=\"1\"><Hologram depth=\"3\"><Beam/></Hologram><Sections><Mystery/></Sections>"
                  "</SongData>"),
          Outcome::opens,
          [](const SongDocument& d)
          {
              EXPECT_TRUE(d.getSongTree().getChildWithName("Hologram").getChildWithName("Beam").isValid());
              EXPECT_EQ(d.getSongTree()["future"].toString(), "1");
          } },
        { "text between elements", bytesOf("<SongData>stray text<Sections>more</Sections></SongData>"), Outcome::opens,
          [](const SongDocument& d) { EXPECT_EQ(d.getChildTree(IDs::Sections).getNumChildren(), 0); } },
        { "Latin-1 text", withBytes("<SongData songName=\"Caf", { 0xE9 }, "\"/>"), Outcome::opens,
          [](const SongDocument& d) { EXPECT_EQ(d.getSongName(), juce::String::fromUTF8("Caf\xc3\xa9")); } },
        { "a cut UTF-8 sequence", withBytes("<SongData songName=\"x\"/>", { 0xE2, 0x82 }, ""), Outcome::opens, {} },
        { "an overlong UTF-8 form", withBytes("<SongData songName=\"", { 0xC0, 0xAF }, "\"/>"), Outcome::opens,
          [](const SongDocument& d) { EXPECT_FALSE(d.getSongName().containsChar('/')); } },
        { "a byte-order mark", withBytes("", { 0xEF, 0xBB, 0xBF }, "<SongData songName=\"bom\"/>"), Outcome::opens,
          [](const SongDocument& d) { EXPECT_EQ(d.getSongName(), "bom"); } },
        { "UTF-16", utf16("<SongData songName=\"wide\"/>", false), Outcome::opens,
          [](const SongDocument& d) { EXPECT_EQ(d.getSongName(), "wide"); } },
        { "UTF-16 big-endian, cut", utf16("<SongData songName=\"wide\"/", true), Outcome::refused, {} },
        { "binary attribute",
          bytesOf("<SongData><Beats base64:blob=\"!!!not base64\"/></SongData>"),
          Outcome::opens,
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = path("corpus/song.song");
        ASSERT_TRUE(file.getParentDirectory().createDirectory());
        ASSERT_TRUE(file.replaceWithData(c.bytes.getData(), c.bytes.getSize()));

        auto document = makeDocument();
        const auto start = std::chrono::steady_clock::now();
        const auto result = document->loadDocument(file);
        // Loads are timed, so expansion or deep nesting must fail quickly rather than hang.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

        if (c.outcome == Outcome::refused)
        {
            EXPECT_EQ(result.getErrorMessage(), "Not a valid song file");
            // A refused file also gives an empty header read.
            EXPECT_EQ(readSongFileHeader(file, nullptr, SongFolders::fromSettings({})), "");
            continue;
        }

        ASSERT_TRUE(result.wasOk()) << result.getErrorMessage();
        // At least the seventeen standard children, plus any unknown ones kept from the file.
        EXPECT_GE(document->getSongTree().getNumChildren(), 17);
        if (c.check)
            c.check(*document);

        // What opened can be saved and opened again, unchanged.
        ASSERT_TRUE(path("corpus/saved.czsong").createDirectory());
        document->setFile(path("corpus/saved.czsong/saved.song"));
        ASSERT_TRUE(document->saveSong().wasOk());
        auto reread = makeDocument();
        ASSERT_TRUE(reread->loadDocument(document->getSongFile()).wasOk());
        EXPECT_TRUE(reread->getSongTree().isEquivalentTo(document->getSongTree()));
    }
}

TEST_F(SongFileCorpus, AWriteThatCannotStartLeavesTheTargetAlone)
{
    auto song = juce::ValueTree(IDs::SongData);
    const auto target = writeFile("w/a.song", "previous");

    // A write to a missing folder or to a default-constructed file fails with this message and
    // leaves the existing target's content untouched.
    EXPECT_EQ(writeSongXml(song, path("missing/a.song"), 60).getErrorMessage(), "Couldn't write to the file");
    EXPECT_EQ(writeSongXml(song, juce::File(), 60).getErrorMessage(), "Couldn't write to the file");
    EXPECT_EQ(target.loadFileAsString(), "previous");

    ASSERT_TRUE(writeSongXml(song, target, 60).wasOk());
    EXPECT_TRUE(target.loadFileAsString().contains("<SongData/>"));
    // After a successful write the folder holds only the target file.
    EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(juce::File::findFiles), 1) << "no temporary file left";
}

// `writeSongFile` creates the song's folder only when the document is flagged as needing a new
// file, and it clears that flag after writing.
TEST_F(SongFileCorpus, WriteSongFileGivesANewSongItsFolderOnlyWhenItIsNew)
{
    auto document = makeDocument();
    document->completeSongTree();
    document->setFile(path("S/n.czsong/n.song"));

    const auto refused = writeSongFile(*document);
    EXPECT_EQ(refused.getErrorMessage(), "Couldn't write to the file") << "an old song's folder is not made up";

    document->setNeedsNewFile(true);
    ASSERT_TRUE(writeSongFile(*document).wasOk());
    EXPECT_FALSE(document->needsNewFile());
    EXPECT_TRUE(path("S/n.czsong/n.song").existsAsFile());
}

// The header read resolves the stored relative audio path against the music folder and fills the
// names. A missing album comes back empty.
TEST_F(SongFileHeader, TheAudioFileAndNamesAreReadWithoutOpeningTheSong)
{
    const auto folders = SongFolders::fromSettings(m_settings->m_settings);
    const auto audio = writeFile("Music/Rock/a.mp3", "x");
    const auto song = writeFile("S/Rock/a.czsong/a.song",
                                "<SongData audioFilename=\"Rock/a.mp3\" songName=\"A\" artistNameMeta=\"B\"/>");

    SongNames names;
    EXPECT_EQ(readSongFileHeader(song, &names, folders), audio.getFullPathName());
    EXPECT_EQ(names.songName, "A");
    EXPECT_EQ(names.albumName, "");
    EXPECT_EQ(names.artistName, "B");

    SongNames untouched { "keep", "keep", "keep" };
    const auto notASong = writeFile("S/x.song", "<Song audioFilename=\"Rock/a.mp3\"/>");
    // A root other than `SongData` gives an empty path and leaves the given names untouched.
    EXPECT_EQ(readSongFileHeader(notASong, &untouched, folders), "");
    EXPECT_EQ(untouched.albumName, "keep");

    const auto lost = writeFile("S/l.song", "<SongData audioFilename=\"Gone/a.mp3\"/>");
    // An audio path that does not resolve to an existing file also gives an empty result.
    EXPECT_EQ(readSongFileHeader(lost, nullptr, folders), "");
}

// A song for `Music/Rock/a.mp3` is placed at `S/Rock/a.song`, mirroring the audio's subfolder. It
// is marked changed and needing a new file, but nothing is written to disk yet; only a log line is
// added.
TEST_F(SongFileCreation, ANewSongForAudioIsCompleteChangedAndNotYetOnDisk)
{
    m_log.lines.clear();
    const auto audio = writeFile("Music/Rock/a.mp3", "x");
    auto document = makeDocument();

    ASSERT_TRUE(createSongFileForAudio(*document, audio).wasOk());
    EXPECT_EQ(document->getSongFile(), path("S/Rock/a.song"));
    EXPECT_FALSE(document->getSongFile().exists());
    EXPECT_TRUE(document->hasChangedSinceSaved());
    EXPECT_TRUE(document->needsNewFile());
    EXPECT_FALSE(document->isExternalStem());
    EXPECT_EQ(document->getAudioFilePath(false), "Rock/a.mp3");
    EXPECT_EQ(document->getSongTree().getNumChildren(), 17);
    EXPECT_TRUE(m_log.lines.contains("\nCreated Song file: '" + path("S/Rock/a.song").getFullPathName() + "'"));
}

// For external stems, the stored audio path is the full path of the stems' folder, and the song is
// named after that folder. An empty stem list fails.
TEST_F(SongFileCreation, ANewSongForStemsNamesTheirFolder)
{
    m_log.lines.clear();
    const auto stem = writeFile("Stems/Rock/a/bass.flac", "x");
    auto document = makeDocument();

    ASSERT_TRUE(createSongFileForExternalStems(*document, { stem, path("Stems/Rock/a/drums.flac") }).wasOk());
    EXPECT_TRUE(document->isExternalStem());
    EXPECT_EQ(document->getAudioFilePath(false), path("Stems/Rock/a").getFullPathName());
    EXPECT_EQ(document->getSongFile(), path("S/Rock/a.song"));
    EXPECT_TRUE(m_log.lines[0].startsWith("\nCreated Song file for external stems: '"));

    auto none = makeDocument();
    EXPECT_TRUE(createSongFileForExternalStems(*none, {}).failed());
}
