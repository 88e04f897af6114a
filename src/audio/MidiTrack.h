#pragma once

#include "audio/SynthBase.h"
#include "transcription/NoteEventList.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <thread>

// One playable note track: the notes of one note group on its own sampled
// instrument, with volume and pan. The message thread changes its notes and
// indexes under the busy flag; the audio thread only tries that flag.
struct MidiTrack
{
    enum State
    {
        fresh = 0,
        playing = 1,
        stopped = 2
    };

    std::atomic<bool> busy { false };
    std::shared_ptr<NoteEventList> notes;
    std::atomic<int> state { fresh };
    double sampleRate = 44100.0;
    double timeOffset = 0.0;
    std::atomic<bool> resync { true };
    std::atomic<int> nextNoteOn { 0 };
    std::atomic<int> nextNoteOff { 0 };
    std::atomic<int> position { 0 };
    juce::uint32 listChanges = 0;
    std::unique_ptr<SynthBase> instrument;
    juce::AudioBuffer<float> renderBuffer;
    std::atomic<float> volume { 1.0f };
    std::atomic<float> leftGain { 0.7071f };
    std::atomic<float> rightGain { 0.7071f };
    float pan = 0.0f;
    int blockSize = 512;
    double preparedRate = 44100.0;

    // Message thread: spins until the flag is held.
    void lockBusy()
    {
        while (busy.exchange(true, std::memory_order_acquire))
            std::this_thread::yield();
    }
    bool tryLockBusy() { return !busy.exchange(true, std::memory_order_acquire); }
    void unlockBusy() { busy.store(false, std::memory_order_release); }

    // Equal-power gains for a pan of -1 (left) ... 1 (right).
    void setPan(float newPan)
    {
        pan = juce::jlimit(-1.0f, 1.0f, newPan);
        const float angle = (pan + 1.0f) * juce::MathConstants<float>::pi * 0.25f;
        leftGain.store(std::cos(angle));
        rightGain.store(std::sin(angle));
    }
};
