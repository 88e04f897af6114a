#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Applies a gain and a left-right balance to the first two channels of a buffer, in place:
    a positive balance turns the left channel down by gain * (1 - balance), a negative one the
    right channel by gain * (1 + balance); the other side keeps the plain gain. The balance is
    clamped to -1 ... 1; a factor of exactly 1 leaves its channel alone; further channels and
    buffers with fewer than two channels are left untouched. Real-time safe. */
void applyStereoBalance(juce::AudioBuffer<float>& buffer, float balance, float gain);
