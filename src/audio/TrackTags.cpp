/*
 * Reads a track's text tags, length, rate, channel count and cover art through TagLib into a
 * TrackTags. readAudioFileTags opens the file once and fills the common fields from TagLib's
 * generic tag. Composer and label come from the property map. readCover then picks a reader by the
 * file's concrete format. The two cover helpers return whether their tag holds a cover entry at
 * all, so that the MPEG reader can fall back from ID3v2 to APE.
 */
#include "audio/TrackTags.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>

namespace
{
juce::String toJuce(const TagLib::String& text)
{
    // toCString(true) yields UTF-8 bytes, which JUCE decodes.
    return juce::String::fromUTF8(text.toCString(true));
}

void assignBytes(std::vector<uint8_t>& bytes, const TagLib::ByteVector& data)
{
    // Replaces the vector's contents with the whole byte vector; empty data leaves it empty.
    bytes.assign(reinterpret_cast<const uint8_t*>(data.data()),
                 reinterpret_cast<const uint8_t*>(data.data()) + data.size());
}

// A missing key keeps the caller's current value; several values are joined with a space, so
// composers A and B become "A B".
juce::String joinedProperty(const TagLib::PropertyMap& properties, const char* key, const juce::String& current)
{
    const auto found = properties.find(key);
    if (found == properties.end())
        return current;
    return toJuce(found->second.toString(" "));
}

void readCover(TagLib::File& file, std::vector<uint8_t>& bytes)
{
    // Formats are matched by dynamic_cast in this order. For MPEG, APE is read only when ID3v2 has
    // no APIC frame at all.
    if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&file))
    {
        // false asks TagLib not to create the tag, so a file without one yields null.
        auto* id3 = mpeg->ID3v2Tag(false);
        if (id3 != nullptr && readId3v2Cover(*id3, bytes))
            return;
        if (auto* ape = mpeg->APETag(false))
            readApeCover(*ape, bytes);
    }
    else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(&file))
    {
        // FLAC picture blocks take precedence over an ID3v2 tag; the first picture is taken
        // whatever its type.
        const auto pictures = flac->pictureList();
        if (!pictures.isEmpty())
            assignBytes(bytes, pictures.front()->data());
        else if (auto* id3 = flac->ID3v2Tag(false))
            readId3v2Cover(*id3, bytes);
    }
    else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(&file))
    {
        if (auto* tag = mp4->tag(); tag != nullptr && tag->contains("covr"))
        {
            const auto covers = tag->item("covr").toCoverArtList();
            if (!covers.isEmpty())
                assignBytes(bytes, covers.front().data());
        }
    }
    else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(&file))
    {
        if (auto* tag = asf->tag(); tag != nullptr)
        {
            // Only the first WM/Picture attribute is looked at, and only if it parses as a valid
            // picture.
            const auto attributes = tag->attribute("WM/Picture");
            if (!attributes.isEmpty())
            {
                const auto picture = attributes.front().toPicture();
                if (picture.isValid())
                    assignBytes(bytes, picture.picture());
            }
        }
    }
    else if (auto* ape = dynamic_cast<TagLib::APE::File*>(&file))
    {
        if (auto* tag = ape->APETag(false))
            readApeCover(*tag, bytes);
    }
    else if (auto* mpc = dynamic_cast<TagLib::MPC::File*>(&file))
    {
        if (auto* tag = mpc->APETag(false))
            readApeCover(*tag, bytes);
    }
    else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(&file))
    {
        // The presence check guards the dereference of the ID3v2 tag.
        if (wav->hasID3v2Tag())
            readId3v2Cover(*wav->ID3v2Tag(), bytes);
    }
    else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(&file))
    {
        if (aiff->hasID3v2Tag())
            readId3v2Cover(*aiff->tag(), bytes);
    }
}
}

bool readId3v2Cover(TagLib::ID3v2::Tag& tag, std::vector<uint8_t>& bytes)
{
    // Takes the first APIC frame whatever its picture type; a frame of another class clears the
    // bytes yet still returns true, so no other tag is tried.
    const auto& frames = tag.frameListMap()["APIC"];
    if (frames.isEmpty())
        return false;
    if (auto* picture = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frames.front()))
        assignBytes(bytes, picture->picture());
    else
        bytes.clear();
    return true;
}

bool readApeCover(TagLib::APE::Tag& tag, std::vector<uint8_t>& bytes)
{
    const auto& items = tag.itemListMap();
    // The code keeps everything after the first NUL byte of the item: a NUL at index 9 gives the
    // bytes from index 10 on, and no NUL returns false with the bytes untouched.
    const auto found = items.find("COVER ART (FRONT)");
    if (found == items.end())
        return false;
    const auto data = found->second.binaryData();
    const int zero = data.find(TagLib::ByteVector(1, '\0'));
    if (zero < 0)
        return false;
    assignBytes(bytes, data.mid(static_cast<unsigned int>(zero) + 1));
    return true;
}

bool readAudioFileTags(const std::string& utf8Path, TrackTags& tags)
{
    // The path is set and the old cover cleared before opening, so a file that fails to open still
    // reports its path; the other fields keep their earlier values.
    tags.filePath = juce::String::fromUTF8(utf8Path.c_str());
    tags.coverData.clear();

    // true also reads audio properties, at TagLib's average accuracy.
    TagLib::FileRef file(utf8Path.c_str(), true, TagLib::AudioProperties::Average);
    if (file.isNull())
        return false;

    if (auto* tag = file.tag())
    {
        tags.title = toJuce(tag->title());
        tags.artist = toJuce(tag->artist());
        tags.album = toJuce(tag->album());
        // A tag without a year gives "0".
        tags.year = juce::String(tag->year());
        tags.fallbackArtist = tags.artist;
        tags.genre = toJuce(tag->genre());
        tags.comment = toJuce(tag->comment());
        tags.trackNumber = static_cast<int32_t>(tag->track());

        // The property map covers fields that the generic tag interface lacks.
        const auto properties = file.file()->properties();
        tags.composer = joinedProperty(properties, "COMPOSER", tags.composer);
        tags.label = joinedProperty(properties, "LABEL", tags.label);
    }

    if (auto* properties = file.audioProperties())
    {
        // TagLib reports the length in whole seconds.
        tags.lengthSeconds = static_cast<float>(properties->lengthInSeconds());
        tags.sampleRate = static_cast<float>(properties->sampleRate());
        tags.channels = properties->channels();
    }

    readCover(*file.file(), tags.coverData);
    return true;
}
