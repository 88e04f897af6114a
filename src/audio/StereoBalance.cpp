/*
 * Scales the first two channels in place by the gain, lowering the side opposite the clamped
 * balance linearly.
 */
#include "audio/StereoBalance.h"

#include <algorithm>

void applyStereoBalance(juce::AudioBuffer<float>& buffer, float balance, float gain)
{
    if (buffer.getNumChannels() < 2)
        return;
    balance = std::clamp(balance, -1.0f, 1.0f);
    // Balance 0.5 at gain 0.8 gives left 0.4 and right 0.8; balance 0 gives both sides the plain
    // gain.
    const float left = balance > 0.0f ? gain * (1.0f - balance) : gain;
    const float right = balance < 0.0f ? gain * (1.0f + balance) : gain;
    const int numSamples = buffer.getNumSamples();
    // A factor of 1 skips a pass over the samples.
    if (left != 1.0f)
        juce::FloatVectorOperations::multiply(buffer.getWritePointer(0), left, numSamples);
    if (right != 1.0f)
        juce::FloatVectorOperations::multiply(buffer.getWritePointer(1), right, numSamples);
}
