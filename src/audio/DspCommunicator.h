#pragma once

#include "audio/DspCommand.h"
#include "audio/DspCommandChannel.h"
#include "document/AudioDataModel.h"
#include "models/DspDataModel.h"
#include "models/TransportModel.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <deque>

/** The message-thread end of the command channel to the playback processor.

    It listens to the playback-settings, audio and transport models and turns each change the
    processor needs into a command. Other senders (source selection, metronome, stems) use
    sendCommand too. When the command queue is full the command waits in a backlog on the message
    thread and is queued, oldest first, before any later command. A 500 ms timer releases the
    commands that the audio thread handed back and pushes the backlog on.

    Message thread only.
*/
class DspCommunicator : public DspDataModel::Listener,
                        public AudioDataModel::Listener,
                        public TransportModel::Listener,
                        public juce::Timer
{
public:
    static constexpr int releasePeriodMs = 500;
    static constexpr const char* queueFullMessage = "DspProcessor command queue is full.";

    /** Joins the listener lists of the models given (any may be null) and leaves them again when
        destroyed, so the models must outlive the communicator. Sends nothing by itself: playback
        values reach the processor as the models change. */
    explicit DspCommunicator(DspCommandChannel& channel, AudioDataModel* audioModel = nullptr,
                             DspDataModel* dspModel = nullptr, TransportModel* transportModel = nullptr);
    ~DspCommunicator() override;

    /** Queues the command, or keeps it in the backlog when the queue is full. The caller may
        drop its references as soon as this returns. */
    void sendCommand(const DspCommand::Ptr& command);

    /** Builds a command of the kind and code with the two values and sends it. */
    void send(int32_t kind, int32_t code, float value1 = 0.0f, float value2 = 0.0f);

    /** The parameter code that a playback-settings property maps to; DspCommand::none for the
        properties that the processor does not need (tuning parts, EQ, ...). */
    static int32_t parameterCodeFor(const juce::Identifier& property);

    // DspDataModel::Listener: the property's value, read as a number, for the mapped ones.
    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    // AudioDataModel::Listener: a new full-mix source makes the processor reset and reposition.
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double lengthSeconds, bool isMixer,
                                     int status) override;

    // TransportModel::Listener. A plain playhead move during playback is no seek and sends nothing.
    void playheadJumpedToTimeChanged(bool held, double seconds) override;
    void playStateChanged(TransportModel::PlayState state) override;
    void loopInnerRegionChanged(const juce::Range<float>& region) override;
    void loopRegionChanged(const juce::Range<float>& region) override;
    void isLoopingChanged(bool looping) override;

    /** Releases the commands handed back and pushes the backlog on. */
    void timerCallback() override;

    size_t getBacklogSize() const { return m_backlog.size(); }

private:
    // Queues backlog entries, oldest first, until the backlog is empty (true) or the queue full.
    bool flushBacklog();

    DspCommandChannel& m_channel;
    AudioDataModel* m_audioModel = nullptr;
    DspDataModel* m_dspModel = nullptr;
    TransportModel* m_transportModel = nullptr;
    std::deque<DspCommand::Ptr> m_backlog;

    JUCE_DECLARE_NON_COPYABLE(DspCommunicator)
};
