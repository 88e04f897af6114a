#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <memory>

// Decoded audio of a song or stem, shared by the loading job, the playable
// source and the views. The job fills the samples front to back and raises
// samplesLoaded (release) only after the samples below it are complete, so any
// thread that loads samplesLoaded (acquire) may read below it without a lock.
struct ReferenceCountedBuffer : public juce::ReferenceCountedObject
{
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceCountedBuffer>;

    ReferenceCountedBuffer(const juce::String& nameToUse, double rate, int numChannels, int numSamples)
        : name(nameToUse)
        , sampleRate(rate)
        , buffer(numChannels, numSamples) // allocated once, not cleared: the loader overwrites it
    {
    }

    // Presents audio kept elsewhere (channel pointers into memory that keepAlive
    // holds) without copying it; every sample counts as loaded.
    ReferenceCountedBuffer(const juce::String& nameToUse, double rate, float* const* channels, int numChannels,
                           int numSamples, std::shared_ptr<void> keepAlive)
        : name(nameToUse)
        , sampleRate(rate)
        , userData(std::move(keepAlive))
        , buffer(channels, numChannels, numSamples)
    {
        samplesLoaded.store(numSamples, std::memory_order_release);
    }

    int getNumSamplesLoaded() const { return samplesLoaded.load(std::memory_order_acquire); }
    void setNumSamplesLoaded(int count) { samplesLoaded.store(count, std::memory_order_release); }

    juce::String name;
    double sampleRate = 0.0;
    std::atomic<int32_t> samplesLoaded { 0 };
    // Free for the buffer's consumers; the loader leaves them empty.
    int64_t userValue1 = 0;
    int64_t userValue2 = 0;
    std::shared_ptr<void> userData;
    juce::AudioBuffer<float> buffer;

private:
    JUCE_DECLARE_NON_COPYABLE(ReferenceCountedBuffer)
};
