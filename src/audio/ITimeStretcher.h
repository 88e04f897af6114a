#pragma once

#include <juce_dsp/juce_dsp.h>

/** A real-time time-stretcher and pitch-shifter as the playback processor drives it: feed input
    blocks, take out what is ready. Speed and pitch change independently while it runs.

    Every operation but prepare needs a prepared instance. Not thread-safe: one thread at a time.
*/
class ITimeStretcher
{
public:
    virtual ~ITimeStretcher() = default;

    /** Frequency ratio of the output (2 = an octave up); the value prepare restores is not changed. */
    virtual void setPitchScale(float ratio) = 0;

    /** Playback speed (2 = twice as fast); the time ratio becomes 1 / speed. */
    virtual void setSpeed(float speed) = 0;

    /** Type 5: the pitch scale, kept and restored by every prepare. Type 4: stored only. */
    virtual void setParameter(int type, float value) = 0;

    /** Type 4 and 5: the stored values; any other type 1. */
    virtual float getParameter(int type) const = 0;

    virtual double getSpeed() const = 0;

    /** Output samples ready to retrieve; -1 once the engine has finished and nothing is left. */
    virtual int available() const = 0;

    /** Builds a new engine for the sample rate, block size and channel count; the old one goes. */
    virtual void prepare(const juce::dsp::ProcessSpec& spec) = 0;

    /** Retrieves up to count samples per channel; returns the number retrieved. */
    virtual int retrieve(float* const* output, int count) = 0;

    /** Clears the engine's buffers; speed and pitch stay. */
    virtual void reset() = 0;

    /** Feeds count samples per channel. */
    virtual void process(const float* const* input, int count) = 0;

    /** Feeds the output block's length of the input, then fills as much of the output block as
        is ready; the rest of it is left untouched. */
    virtual void processAndRetrieve(const juce::dsp::ProcessContextNonReplacing<float>& context) = 0;

    /** Zero samples to feed a freshly reset engine before the signal, so that its first output
        lines up with the start of the signal once the start delay has been dropped. */
    virtual int getPreferredStartPad() const = 0;

    /** Output samples to retrieve and drop after the start pad has been fed. */
    virtual int getStartDelay() const = 0;
};
