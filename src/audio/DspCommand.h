#pragma once

#include "models/BeatTimings.h"
#include "models/TimeSignature.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

/** One change for the playback processor. The message thread builds it, the audio thread
    applies it and hands it back, and the message thread releases it: the record and its
    payloads are never freed on the audio thread.

    Fields the sender does not name stay zero or empty. The members are declared so that
    destruction releases the time-signature list, then the bar list, then the source.
*/
class DspCommand : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<DspCommand>;

    enum Kind : int32_t
    {
        setSource = 0,
        setParameter = 2,
        reset = 3
    };

    // Parameter codes of setParameter commands. The gaps are codes that do nothing.
    enum Code : int32_t
    {
        none = 0,
        songVolume = 1,
        masterVolume = 2,
        speed = 3,
        pitch_scale = 4,
        seek = 6,
        isoPan = 7,
        playState = 9,
        isLooping = 10,
        loopRegion = 11,
        loopInnerRegion = 12,
        metronomeBarList = 15,
        metronomeTimeSignatures = 16,
        songMuted = 18
    };

    DspCommand(int32_t kindToUse, int32_t codeToUse, float firstValue = 0.0f, float secondValue = 0.0f);

    static Ptr makeParameter(int32_t code, float firstValue, float secondValue = 0.0f);
    static Ptr makeSetSource(std::shared_ptr<juce::PositionableAudioSource> newSource);
    static Ptr makeReset();
    static Ptr makeBarList(std::shared_ptr<const BeatTimings> bars);
    static Ptr makeTimeSignatures(std::unique_ptr<std::vector<TimeSignature>> signatures);

    int32_t kind = setParameter;
    int32_t code = none;
    float value1 = 0.0f;
    float value2 = 0.0f;

    // Set by the audio thread once applied; read by the message thread after the command came
    // back through the return queue, whose hand-over orders the two accesses.
    bool processed = false;

    std::shared_ptr<juce::PositionableAudioSource> source;
    std::shared_ptr<const BeatTimings> barList;
    std::unique_ptr<std::vector<TimeSignature>> timeSignatures;

private:
    JUCE_DECLARE_NON_COPYABLE(DspCommand)
};
