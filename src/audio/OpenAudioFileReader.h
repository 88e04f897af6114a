#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opening a reader for an audio file on disk: MP3 through our own fast reader,
// everything else through the format the format manager registers for the
// file's extension, and very long files of mappable formats memory-mapped.

// The format for the file's extension, without case; ".mogg" (multitrack Ogg)
// is read as ".ogg". Null when no format handles it.
juce::AudioFormat* findAudioFormatForFile(juce::AudioFormatManager& formats, const juce::File& file);

// True when the file's duration times its channel count exceeds 9600 seconds
// (counted at the rate the audio will be decoded to).
bool shouldMemoryMapAudio(double targetSampleRate, juce::int64 lengthInSamples, int numChannels, double fileSampleRate);

// Sets result to a reader for the file, or to null with the reason in the
// returned result. The target rate is the rate the audio will be decoded to;
// it only enters the memory-map decision.
juce::Result openAudioFileReader(std::unique_ptr<juce::AudioFormatReader>& result, const juce::File& file,
                                 double targetSampleRate, juce::AudioFormatManager& formats);
