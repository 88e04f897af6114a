#include "document/SongFile.h"

#include "core/Identifiers.h"
#include "core/SafeFileReplace.h"
#include "document/SongDocument.h"

#include <vector>

namespace
{
// Song files are small (a song with a hundred thousand markers is a few
// megabytes); anything far larger is not one and is not read into memory.
constexpr juce::int64 maxSongFileBytes = 256 * 1024 * 1024;
// Song trees are a handful of levels deep. The XML parser and the tree
// conversion recurse once per level, so a hostile file could exhaust the stack.
constexpr int maxNestingDepth = 256;

using Utf32Text = std::vector<juce::juce_wchar>;

juce::String fromUtf32(Utf32Text& text)
{
    text.push_back(0);
    return juce::String(juce::CharPointer_UTF32(text.data()));
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const juce::uint8* data, size_t size)
{
    size_t i = 0;
    while (i < size)
    {
        const auto lead = data[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }

        size_t extra = 0;
        juce::uint32 code = 0;
        juce::uint32 minimum = 0;
        if ((lead & 0xE0) == 0xC0)
            extra = 1, code = lead & 0x1Fu, minimum = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, code = lead & 0x0Fu, minimum = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, code = lead & 0x07u, minimum = 0x10000;
        else
            return false;

        if (size - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = data[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

juce::String decodeUtf16(const juce::uint8* data, size_t size, bool bigEndian)
{
    Utf32Text text;
    text.reserve(size / 2);
    for (size_t i = 2; i + 1 < size; i += 2)
    {
        const auto unit
            = static_cast<juce::uint32>(bigEndian ? (data[i] << 8) | data[i + 1] : data[i] | (data[i + 1] << 8));
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size)
        {
            const auto low = static_cast<juce::uint32>(bigEndian ? (data[i + 2] << 8) | data[i + 3]
                                                                 : data[i + 2] | (data[i + 3] << 8));
            if (low >= 0xDC00 && low <= 0xDFFF)
            {
                text.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                i += 2;
                continue;
            }
        }
        text.push_back(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
    }
    return fromUtf32(text);
}

// The file's text. Files written by the program are UTF-8; a file saved by
// another editor may carry a byte-order mark or be UTF-16, and bytes that are
// not UTF-8 are read as Latin-1 rather than refusing the whole song.
juce::String decodeSongText(const juce::MemoryBlock& bytes)
{
    auto* data = static_cast<const juce::uint8*>(bytes.getData());
    auto size = bytes.getSize();

    if (size >= 2 && ((data[0] == 0xFF && data[1] == 0xFE) || (data[0] == 0xFE && data[1] == 0xFF)))
        return decodeUtf16(data, size, data[0] == 0xFE);

    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF)
        data += 3, size -= 3;

    if (isValidUtf8(data, size))
        return juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    Utf32Text text(data, data + size);
    return fromUtf32(text);
}

// A quick look at the markup before the parser sees it: refuses document type
// declarations (the parser expands their entities recursively, so a few lines
// can blow up into gigabytes or recurse without end) and nesting deeper than
// maxNestingDepth.
bool hasSafeMarkup(const juce::String& text)
{
    const std::string_view s(text.toRawUTF8(), text.getNumBytesAsUTF8());
    const auto skipPast = [&s](size_t from, std::string_view end)
    {
        const auto at = s.find(end, from);
        return at == std::string_view::npos ? s.size() : at + end.size();
    };

    int depth = 0;
    size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos)
    {
        const auto rest = s.substr(i);
        if (rest.starts_with("<!--"))
            i = skipPast(i + 4, "-->");
        else if (rest.starts_with("<![CDATA["))
            i = skipPast(i + 9, "]]>");
        else if (rest.starts_with("<!"))
            return false;
        else if (rest.starts_with("<?"))
            i = skipPast(i + 2, "?>");
        else if (rest.starts_with("</"))
        {
            --depth;
            i = skipPast(i + 2, ">");
        }
        else
        {
            // A start tag: find its end outside quoted attribute values.
            char quote = 0;
            size_t j = i + 1;
            for (; j < s.size(); ++j)
            {
                const char c = s[j];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            if (j >= s.size())
                break; // truncated: the parser reports it
            if (s[j - 1] != '/' && ++depth > maxNestingDepth)
                return false;
            i = j + 1;
        }
    }
    return true;
}

// Trees have no text content; text between elements is dropped.
void removeTextElements(juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeTextElements(*child);
}
} // namespace

juce::ValueTree createMarkerTree(const juce::String& text)
{
    juce::ValueTree marker(IDs::Marker);
    marker.setProperty(IDs::markerText, text, nullptr);
    marker.setProperty(IDs::startTime, 0.0, nullptr);
    marker.setProperty(IDs::endTime, 0.0, nullptr);
    return marker;
}

std::unique_ptr<juce::XmlElement> readSongXml(const juce::File& file)
{
    if (!file.existsAsFile() || file.getSize() > maxSongFileBytes)
        return nullptr;

    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.getSize() == 0)
        return nullptr;

    const auto text = decodeSongText(bytes);
    if (!hasSafeMarkup(text))
        return nullptr;

    auto xml = juce::XmlDocument(text).getDocumentElement();
    if (xml == nullptr || !xml->hasTagName(IDs::SongData.toString()))
        return nullptr;

    removeTextElements(*xml);
    return xml;
}

juce::Result writeSongXml(const juce::ValueTree& songTree, const juce::File& target, int lineWrapLength)
{
    const auto cantWrite = juce::Result::fail("Couldn't write to the file");
    if (target == juce::File())
        return cantWrite;

    const auto xml = songTree.createXml();
    if (xml == nullptr)
        return cantWrite;

    const auto outcome = replaceFileSafely(
        target,
        [&](juce::OutputStream& out)
        {
            juce::XmlElement::TextFormat format;
            format.newLineChars = "\r\n";
            format.lineWrapLength = lineWrapLength;
            xml->writeTo(out, format);
        },
        juce::TemporaryFile::putNumbersInBrackets);
    if (outcome == SafeFileReplace::couldNotWrite)
        return cantWrite;
    // A save that leaves the old file in place has not saved the song.
    if (outcome == SafeFileReplace::couldNotReplace)
        return juce::Result::fail("Couldn't replace the song file");
    return juce::Result::ok();
}

juce::Result writeSongFile(SongDocument& document)
{
    const auto songFile = document.getSongFile();
    if (document.needsNewFile())
    {
        const auto folder = songFile.getParentDirectory();
        if (!folder.isDirectory())
            folder.createDirectory();
    }

    auto& song = document.getSongTree();
    song.setProperty(IDs::version, songVersionText, nullptr);
    song.setProperty(IDs::songFormatVersion, songFormatVersionText, nullptr);

    // An empty tree is no song: writing nothing must not count as success.
    if (!song.isValid())
        return juce::Result::fail("There is no song to write");

    auto result = writeSongXml(song, songFile, 60);
    // Only a song that is on disk has its folder; a failed write tries again next time.
    if (result.wasOk())
        document.setNeedsNewFile(false);
    return result;
}

juce::String readSongFileHeader(const juce::File& songFile, SongNames* names, const SongFolders& folders)
{
    const auto xml = readSongXml(songFile);
    if (xml == nullptr)
        return {};

    if (names != nullptr)
    {
        names->songName = xml->getStringAttribute(IDs::songName);
        names->albumName = xml->getStringAttribute(IDs::albumNameMeta);
        names->artistName = xml->getStringAttribute(IDs::artistNameMeta);
    }
    return resolveAudioFilePath(xml->getStringAttribute(IDs::audioFilename), songFile, folders);
}

namespace
{
juce::Result createSong(SongDocument& document, const juce::File& audio, bool externalStems)
{
    document.completeSongTree();
    // The song exists only in memory until its first save: the switch to it reads no file.
    document.setNewlyCreated(true);
    document.setNeedsNewFile(true);
    document.setExternalStem(externalStems);
    document.setAudioFilePath(audio.getFullPathName());

    const auto songFile = songFileForAudioFile(audio, document.getFolders());
    document.setFile(songFile);
    document.setChangedFlag(true);

    juce::Logger::writeToLog(
        juce::String(externalStems ? "\nCreated Song file for external stems: '" : "\nCreated Song file: '")
        + songFile.getFullPathName() + "'");
    return juce::Result::ok();
}
} // namespace

juce::Result createSongFileForAudio(SongDocument& document, const juce::File& audio)
{
    return createSong(document, audio, false);
}

juce::Result createSongFileForExternalStems(SongDocument& document, const std::vector<juce::File>& stemFiles)
{
    if (stemFiles.empty())
        return juce::Result::fail("There are no stem files");
    return createSong(document, stemFiles.front().getParentDirectory(), true);
}
