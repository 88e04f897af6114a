#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

// A positionable source whose samples may still be arriving (a file that is
// being decoded in the background).
class ProgressableAudioSource : public juce::PositionableAudioSource
{
public:
    // Samples that may be read now.
    virtual int64_t getAvailableLength() const = 0;
    virtual bool isFullyAvailable() const = 0;
    virtual double getSampleRate() const = 0;
    virtual int getNumChannels() const = 0;
    virtual float getLengthInSeconds() const = 0;
};
