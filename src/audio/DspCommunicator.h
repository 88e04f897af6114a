#pragma once

#include "audio/DspCommand.h"
#include "audio/DspCommandChannel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <deque>

/** The message-thread end of the command channel to the playback processor.

    Every change for the processor goes through sendCommand. When the command queue is full
    the command waits in a backlog on the message thread and is queued, oldest first, before any
    later command. A 500 ms timer releases the commands that the audio thread handed back and
    pushes the backlog on.

    The change handlers below turn model changes into commands. They carry the names and
    arguments of the playback-settings, audio and transport model listener callbacks, which
    call them once those models are attached.

    Message thread only.
*/
class DspCommunicator : public juce::Timer
{
public:
    static constexpr int releasePeriodMs = 500;
    static constexpr const char* queueFullMessage = "DspProcessor command queue is full.";

    explicit DspCommunicator(DspCommandChannel& channel);
    ~DspCommunicator() override;

    /** Queues the command, or keeps it in the backlog when the queue is full. The caller may
        drop its references as soon as this returns. */
    void sendCommand(const DspCommand::Ptr& command);

    /** Builds a command of the kind and code with the two values and sends it. */
    void send(int32_t kind, int32_t code, float value1 = 0.0f, float value2 = 0.0f);

    /** The parameter code that a playback-settings property maps to; DspCommand::none for the
        properties that the processor does not need (tuning parts, EQ, ...). */
    static int32_t parameterCodeFor(const juce::Identifier& property);

    // Playback-settings model: the property's value, read as a number, for the mapped ones.
    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property);

    // Audio model: a new full-mix source makes the processor reset and reposition.
    void primaryAudioSourceChanged();

    // Transport model. A plain playhead move during playback is no seek and sends nothing.
    void playheadJumpedToTimeChanged(bool flag, double seconds);
    void playStateChanged(int state);
    void loopInnerRegionChanged(juce::Range<float> region);
    void loopRegionChanged(juce::Range<float> region);
    void isLoopingChanged(bool looping);

    /** Releases the commands handed back and pushes the backlog on. */
    void timerCallback() override;

    size_t getBacklogSize() const { return m_backlog.size(); }

private:
    // Queues backlog entries, oldest first, until the backlog is empty (true) or the queue full.
    bool flushBacklog();

    DspCommandChannel& m_channel;
    std::deque<DspCommand::Ptr> m_backlog;

    JUCE_DECLARE_NON_COPYABLE(DspCommunicator)
};
