/*
 * Builds reference-counted commands for the playback processor: a parameter change carries its
 * code and two values, a source change and a reset carry code none, and the metronome lists travel
 * as moved-in payloads of setParameter commands with their own codes.
 */
#include "audio/DspCommand.h"

DspCommand::DspCommand(int32_t kindToUse, int32_t codeToUse, float firstValue, float secondValue)
    : kind(kindToUse)
    , code(codeToUse)
    , value1(firstValue)
    , value2(secondValue)
{
}

DspCommand::Ptr DspCommand::makeParameter(int32_t parameterCode, float firstValue, float secondValue)
{
    return new DspCommand(setParameter, parameterCode, firstValue, secondValue);
}

DspCommand::Ptr DspCommand::makeSetSource(std::shared_ptr<juce::PositionableAudioSource> newSource)
{
    // The new source, possibly null, is moved in; the processor swaps it for its current one,
    // which comes back inside this command.
    Ptr command = new DspCommand(setSource, none);
    command->source = std::move(newSource);
    return command;
}

DspCommand::Ptr DspCommand::makeReset()
{
    return new DspCommand(reset, none);
}

DspCommand::Ptr DspCommand::makeBarList(std::shared_ptr<const BeatTimings> bars)
{
    Ptr command = new DspCommand(setParameter, metronomeBarList);
    command->barList = std::move(bars);
    return command;
}

DspCommand::Ptr DspCommand::makeTimeSignatures(std::unique_ptr<std::vector<TimeSignature>> signatures)
{
    Ptr command = new DspCommand(setParameter, metronomeTimeSignatures);
    command->timeSignatures = std::move(signatures);
    return command;
}
