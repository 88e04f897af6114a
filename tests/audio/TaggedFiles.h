#pragma once

#include "audio/AudioTestFiles.h"

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/wavfile.h>

// Tagged audio fixtures. The tools write what they can (lame: ID3v2 with
// APIC, flac: Vorbis comments and pictures); APE items, ID3v2 tags in FLAC,
// WAV and AIFF files and MP4 cover atoms are written with TagLib's writers.
namespace TaggedFiles
{
inline TagLib::ByteVector toByteVector(const juce::MemoryBlock& bytes)
{
    return TagLib::ByteVector(static_cast<const char*>(bytes.getData()), static_cast<unsigned int>(bytes.getSize()));
}

inline TagLib::ID3v2::AttachedPictureFrame* pictureFrame(const juce::MemoryBlock& png)
{
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame();
    frame->setMimeType("image/png");
    frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
    frame->setPicture(toByteVector(png));
    return frame;
}

inline bool addApeItem(const juce::File& mp3, const juce::MemoryBlock& value)
{
    TagLib::MPEG::File file(mp3.getFullPathName().toRawUTF8());
    file.APETag(true)->setData("COVER ART (FRONT)", toByteVector(value));
    return file.save();
}

inline bool addId3v2Picture(const juce::File& audio, const juce::MemoryBlock& png)
{
    const auto path = audio.getFullPathName().toRawUTF8();
    const auto extension = audio.getFileExtension().toLowerCase();
    if (extension == ".flac")
    {
        TagLib::FLAC::File file(path);
        file.ID3v2Tag(true)->addFrame(pictureFrame(png));
        return file.save();
    }
    if (extension == ".wav")
    {
        TagLib::RIFF::WAV::File file(path);
        file.ID3v2Tag()->addFrame(pictureFrame(png));
        return file.save();
    }
    TagLib::RIFF::AIFF::File file(path);
    file.tag()->addFrame(pictureFrame(png));
    return file.save();
}

inline void appendAtom(juce::MemoryOutputStream& out, const char* type, const juce::MemoryBlock& payload)
{
    out.writeIntBigEndian(static_cast<int>(8 + payload.getSize()));
    out.write(type, 4);
    out.write(payload.getData(), payload.getSize());
}

// The smallest MP4 file the tag library accepts: a file type and a movie
// header, no audio track (no AAC encoder is installed here to make a real one).
inline juce::File makeBareMp4(const AudioTestFolder& files, const juce::String& name)
{
    juce::MemoryOutputStream fileType;
    fileType.write("M4A ", 4);
    fileType.writeIntBigEndian(0);
    fileType.write("M4A mp42isom", 12);

    juce::MemoryOutputStream movieHeader;
    movieHeader.writeIntBigEndian(0); // version, flags
    movieHeader.writeIntBigEndian(0); // created
    movieHeader.writeIntBigEndian(0); // modified
    movieHeader.writeIntBigEndian(1000); // time scale
    movieHeader.writeIntBigEndian(3000); // duration
    movieHeader.writeIntBigEndian(0x00010000); // rate 1.0
    movieHeader.writeShortBigEndian(0x0100); // volume 1.0
    for (int i = 0; i < 10; ++i)
        movieHeader.writeByte(0);
    for (int value : { 0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000 })
        movieHeader.writeIntBigEndian(value);
    for (int i = 0; i < 24; ++i)
        movieHeader.writeByte(0);
    movieHeader.writeIntBigEndian(2); // next track id

    juce::MemoryOutputStream movie;
    appendAtom(movie, "mvhd", movieHeader.getMemoryBlock());

    juce::MemoryOutputStream whole;
    appendAtom(whole, "ftyp", fileType.getMemoryBlock());
    appendAtom(whole, "moov", movie.getMemoryBlock());
    return files.writeBytes(name, whole.getMemoryBlock());
}

inline bool addMp4Tags(const juce::File& mp4, const juce::MemoryBlock& png)
{
    TagLib::MP4::File file(mp4.getFullPathName().toRawUTF8());
    if (!file.isValid())
        return false;
    file.tag()->setTitle("Boxed");
    file.tag()->setArtist("Atom Heart");
    TagLib::MP4::CoverArtList covers;
    covers.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, toByteVector(png)));
    file.tag()->setItem("covr", covers);
    return file.save();
}
}
