#pragma once

#include "audio/DspCommand.h"
#include "audio/SpscQueue.h"

#include <utility>

/** The two queues between the message thread and the audio thread: commands go to the audio
    thread through the command queue and come back, applied, through the return queue, so that
    the last reference to every command is dropped on the message thread.

    Threads: trySend and releaseReturned on the message thread only; receiveCommands on the
    audio thread only. The playback processor owns the channel; construction and destruction
    happen while the audio thread does not use it.
*/
class DspCommandChannel
{
public:
    using Queue = SpscQueue<DspCommand::Ptr>;

    DspCommandChannel() = default;

    /** Message thread. Queues a command (the queue takes its own reference); false when the
        command queue is full. */
    bool trySend(const DspCommand::Ptr& command) { return m_commands.tryEnqueue(command); }

    /** Message thread. Takes every command that the audio thread handed back and drops its
        reference; commands nobody else holds are deleted here with their payloads. Returns the
        number taken. */
    int releaseReturned()
    {
        int count = 0;
        for (DspCommand::Ptr command; m_returns.tryDequeue(command); command = nullptr)
            ++count;
        return count;
    }

    /** Audio thread. Takes the waiting commands in the order sent, calls apply(DspCommand&) on
        each, marks it processed and hands it back through the return queue. References move
        from queue to queue, so nothing is allocated, freed or locked here.

        Returns the number of commands applied. */
    template <typename Apply> int receiveCommands(Apply&& apply)
    {
        // A command is never released here, not even when the return queue is full (the message
        // thread has stalled for a long time): the one that did not fit is held and goes back
        // first next time, and until it has, newer commands wait in the command queue.
        if (m_unreturned != nullptr && !m_returns.tryEnqueue(std::move(m_unreturned)))
            return 0;

        int count = 0;
        DspCommand::Ptr command;
        while (m_commands.tryDequeue(command))
        {
            apply(*command);
            command->processed = true;
            ++count;
            if (!m_returns.tryEnqueue(std::move(command))) // a refused move leaves it in `command`
            {
                m_unreturned = std::move(command);
                break;
            }
        }
        return count;
    }

    /** Estimates for either thread; the other side may change them at any moment. */
    size_t getNumWaitingApprox() const { return m_commands.sizeApprox(); }
    size_t getNumReturnedApprox() const { return m_returns.sizeApprox(); }

private:
    Queue m_commands;
    Queue m_returns;
    DspCommand::Ptr m_unreturned; // audio thread only

    JUCE_DECLARE_NON_COPYABLE(DspCommandChannel)
};
