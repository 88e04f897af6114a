#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace TagLib
{
namespace ID3v2
{
class Tag;
}
namespace APE
{
class Tag;
}
}

// What an audio file's tags and audio properties say about it.
struct TrackTags
{
    juce::String title; // the file name without extension when the tag has none (set by the track reader)
    juce::String artist;
    juce::String fallbackArtist; // the artist; keys the cover when artist is emptied later
    juce::String album;
    juce::String composer; // every "COMPOSER" value, joined with " "
    juce::String genre;
    juce::String label; // every "LABEL" value, joined with " "
    juce::String year; // decimal digits; "0" when the tag has none
    juce::String reservedText1;
    juce::String reservedText2;
    juce::String comment;
    int32_t trackNumber = 0;
    std::vector<uint8_t> coverData; // the embedded picture exactly as stored (JPEG, PNG ...)
    juce::String reservedText3;
    juce::String reservedText4;
    float lengthSeconds = 0.0f; // whole seconds, as the tag library reports it
    int32_t reservedNumber = 0;
    float sampleRate = 0.0f;
    int32_t channels = 0;
    juce::String filePath;
};

// Reads tags, audio properties and the embedded cover of a file. False when
// the tag library cannot open it (tags then stay empty).
bool readAudioFileTags(const std::string& utf8Path, TrackTags& tags);

// The first "APIC" frame's picture; false (bytes untouched) when there is none.
bool readId3v2Cover(TagLib::ID3v2::Tag& tag, std::vector<uint8_t>& bytes);

// The "COVER ART (FRONT)" item's picture (after its description and the zero
// byte); false (bytes untouched) when the item is missing or has no zero byte.
bool readApeCover(TagLib::APE::Tag& tag, std::vector<uint8_t>& bytes);
