/*
 * Turns each model change the playback processor needs into a command and queues it through the
 * command channel, keeping commands the full queue refused in a first-in, first-out backlog on the
 * message thread. Every send first tries to empty the backlog, so commands reach the audio thread
 * in the order they were made. The first send starts a periodic timer that drops the references to
 * commands the audio thread handed back and retries the backlog.
 */
#include "audio/DspCommunicator.h"

#include "core/Identifiers.h"

DspCommunicator::DspCommunicator(DspCommandChannel& channel, AudioDataModel* audioModel, DspDataModel* dspModel,
                                 TransportModel* transportModel)
    : m_channel(channel)
    , m_audioModel(audioModel)
    , m_dspModel(dspModel)
    , m_transportModel(transportModel)
{
    // Models given as null are skipped here and in the destructor.
    if (m_audioModel != nullptr)
        m_audioModel->addListener(this);
    if (m_dspModel != nullptr)
        m_dspModel->addListener(this);
    if (m_transportModel != nullptr)
        m_transportModel->addListener(this);
}

DspCommunicator::~DspCommunicator()
{
    // Listeners are removed first so no model change sends while the timer stops; clearing the
    // backlog then drops the last references to commands never queued.
    if (m_transportModel != nullptr)
        m_transportModel->removeListener(this);
    if (m_dspModel != nullptr)
        m_dspModel->removeListener(this);
    if (m_audioModel != nullptr)
        m_audioModel->removeListener(this);
    stopTimer();
    m_backlog.clear();
}

void DspCommunicator::sendCommand(const DspCommand::Ptr& command)
{
    jassert(command != nullptr);
    if (!isTimerRunning())
        startTimer(releasePeriodMs);

    // With A and B waiting and room for only A, A is queued and C joins behind B, so the order
    // stays A, B, C.
    if (!m_backlog.empty() && !flushBacklog())
    {
        // Still full: join the end of the backlog to keep the order; it was logged already.
        m_backlog.push_back(command);
        return;
    }
    if (m_channel.trySend(command))
        return;

    // Only a command refused while the backlog was empty is logged; later ones join the backlog
    // silently until it drains.
    juce::Logger::writeToLog(queueFullMessage);
    m_backlog.push_back(command);
}

void DspCommunicator::send(int32_t kind, int32_t code, float value1, float value2)
{
    sendCommand(new DspCommand(kind, code, value1, value2));
}

bool DspCommunicator::flushBacklog()
{
    while (!m_backlog.empty())
    {
        if (!m_channel.trySend(m_backlog.front()))
            return false;
        m_backlog.pop_front();
    }
    return true;
}

int32_t DspCommunicator::parameterCodeFor(const juce::Identifier& property)
{
    if (property == IDs::songVolume)
        return DspCommand::songVolume;
    if (property == IDs::masterVolume)
        return DspCommand::masterVolume;
    if (property == IDs::speed)
        return DspCommand::speed;
    if (property == IDs::pitch_scale)
        return DspCommand::pitch_scale;
    if (property == IDs::isoPan)
        return DspCommand::isoPan;
    if (property == IDs::songMuted)
        return DspCommand::songMuted;
    return DspCommand::none;
}

void DspCommunicator::dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    const int32_t code = parameterCodeFor(property);
    if (code == DspCommand::none)
        return;
    // An invalid tree sends zero; a speed of 1.25 goes out as value1 1.25 with value2 0.
    const double value = tree.isValid() ? static_cast<double>(tree.getProperty(property)) : 0.0;
    send(DspCommand::setParameter, code, static_cast<float>(value));
}

void DspCommunicator::onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr&, double, bool, int)
{
    send(DspCommand::reset, DspCommand::none);
}

void DspCommunicator::playheadJumpedToTimeChanged(bool, double seconds)
{
    // The processor turns seconds into samples: 2.5 s at 48000 Hz seeks to sample 120000.
    send(DspCommand::setParameter, DspCommand::seek, static_cast<float>(seconds), 0.0f);
}

void DspCommunicator::playStateChanged(TransportModel::PlayState state)
{
    send(DspCommand::setParameter, DspCommand::playState, static_cast<float>(static_cast<int>(state)));
}

void DspCommunicator::loopInnerRegionChanged(const juce::Range<float>& region)
{
    send(DspCommand::setParameter, DspCommand::loopInnerRegion, region.getStart(), region.getEnd());
}

void DspCommunicator::loopRegionChanged(const juce::Range<float>& region)
{
    send(DspCommand::setParameter, DspCommand::loopRegion, region.getStart(), region.getEnd());
}

void DspCommunicator::isLoopingChanged(bool looping)
{
    send(DspCommand::setParameter, DspCommand::isLooping, looping ? 1.0f : 0.0f);
}

void DspCommunicator::timerCallback()
{
    // Dropping the returned references here frees spent commands and their payloads on the message
    // thread.
    m_channel.releaseReturned();
    // Also push the backlog on here, so a last change made while the queue was full reaches the
    // processor without waiting for another change to be sent.
    flushBacklog();
}
