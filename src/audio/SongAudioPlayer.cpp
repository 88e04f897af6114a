/*
 * Connects the song's playable source to the audio device. Each device callback pulls one block
 * from the output source and then lets the MIDI track player work on the same block. The output
 * source is the processor itself, or a resampler around it when the device rate or channel count
 * differs. The message thread and the callback share only atomics: m_hasSource, m_outputSource,
 * m_outputSuspended and m_callbackActive. A new source reaches the processor as a command. After a
 * restart from sleep, the saved playhead and play state are restored, and transport changes
 * reposition the source.
 */
#include "audio/SongAudioPlayer.h"

#include "audio/CzAudioDeviceManager.h"
#include "audio/DspCommunicator.h"
#include "audio/MultiMidiTrackPlayer.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"

#include <iostream>
#include <thread>

SongAudioPlayer::SongAudioPlayer(AudioEngine* engine, CzAudioDeviceManager* deviceManager, AudioDataModel* audioModel,
                                 TransportModel* transportModel, std::unique_ptr<DspProcessor> processor)
    : m_audioEngine(engine)
    , m_deviceManager(deviceManager)
    , m_audioModel(audioModel)
    , m_transportModel(transportModel)
    , m_processor(std::move(processor))
    , m_firstBlockLogTimer(
          [this]
          {
              // The timer polls the flag that the callback sets and logs once per device start,
              // which keeps logging off the audio thread.
              if (m_firstBlockRendered.load(std::memory_order_acquire) && !m_firstBlockLogged)
              {
                  m_firstBlockLogged = true;
                  juce::Logger::writeToLog("audioDeviceIOCallback...");
                  juce::Logger::writeToLog("...audioDeviceIOCallback");
              }
          })
    , m_recoveryTimer(std::make_unique<DeviceRecoveryTimer>(*this))
{
    // The callback calls the processor with no null check, so a processor is required.
    jassert(m_processor != nullptr);
    m_firstBlockLogTimer.startTimer(100);
    if (m_transportModel != nullptr)
        m_transportModel->addListener(this);
    if (m_audioModel != nullptr)
        m_audioModel->addListener(this);
    if (m_deviceManager != nullptr)
        m_deviceManager->addAudioCallback(this);
}

SongAudioPlayer::~SongAudioPlayer()
{
    // The flag is cleared before the source is dropped, so a running callback stops pulling before
    // the pointer goes.
    m_hasSource = false;
    m_currentSource.reset();
    if (m_transportModel != nullptr)
        m_transportModel->removeListener(this);
    if (m_audioModel != nullptr)
        m_audioModel->removeListener(this);
    // The callback is removed before the resampler and processor are destroyed below, so no block
    // can reach them afterwards.
    if (m_deviceManager != nullptr)
        m_deviceManager->removeAudioCallback(this);
    m_midiTrackPlayer = nullptr;
    m_firstBlockLogTimer.stopTimer();
    m_recoveryTimer.reset();
    m_outputSource = nullptr;
    m_resampler.reset();
    m_processor.reset();
}

void SongAudioPlayer::setMidiTrackPlayer(MultiMidiTrackPlayer* player)
{
    if (m_midiTrackPlayer != nullptr)
        m_midiTrackPlayer->releaseResources();
    m_midiTrackPlayer = player;
    if (m_midiTrackPlayer != nullptr && m_deviceSampleRate > 0.0)
        m_midiTrackPlayer->prepareToPlay(m_blockSize, m_deviceSampleRate);
}

void SongAudioPlayer::audioDeviceIOCallbackWithContext(const float* const*, int, float* const* outputs, int numOutputs,
                                                       int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    // Outputs are cleared first, so every early return below leaves silence.
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear(outputs[ch], numSamples);

    // Announced before the suspension flag is read: see setOutputSuspended.
    m_callbackActive.store(true);
    // While output is suspended, the output source reads as null and the block stays silent.
    auto* output = m_outputSuspended.load() ? nullptr : m_outputSource.load(std::memory_order_acquire);
    if (!m_hasSource.load(std::memory_order_acquire) || output == nullptr)
    {
        m_callbackActive.store(false, std::memory_order_release);
        m_processor->setLevelMetersToZero();
        return;
    }

    // The buffer refers to the device's channels: nothing is allocated.
    juce::AudioBuffer<float> buffer(outputs, numOutputs, numSamples);
    const juce::AudioSourceChannelInfo info(&buffer, 0, numSamples);
    output->getNextAudioBlock(info);
    if (m_midiTrackPlayer != nullptr)
    {
        // The notes follow the song at the speed the processor plays it.
        m_midiTrackPlayer->setSpeed(m_processor->getSpeed());
        m_midiTrackPlayer->getNextAudioBlock(info);
    }
    m_callbackActive.store(false, std::memory_order_release);
    // This flag is read by the log timer on the message thread.
    m_firstBlockRendered.store(true, std::memory_order_release);
}

void SongAudioPlayer::setOutputSuspended(bool suspended)
{
    // The setter writes suspended and then reads active, while the callback writes active and then
    // reads suspended. With the default sequentially consistent order, either the callback sees
    // the flag or the loop below sees the callback running and waits.
    m_outputSuspended.store(suspended);
    if (!suspended)
        return;
    // A callback that read the flag before it was set may still be pulling; it finishes its
    // block, and every later one sees the flag. The wait is the length of one block at most.
    while (m_callbackActive.load())
        std::this_thread::yield();
}

void SongAudioPlayer::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    m_deviceRunning = true;
    // Reset on each start so the first block of every run is logged again.
    m_firstBlockRendered = false;
    m_firstBlockLogged = false;
    prepareOutputSource(device->getCurrentBufferSizeSamples(), device->getCurrentSampleRate());

    // exchange clears the pending flag, so the restore below runs once per restart.
    if (!m_deviceRestartPending.exchange(false))
        return;
    // Back from sleep: the playhead and play state the computer had before it slept.
    if (m_playheadFromPlayback && m_transportModel != nullptr)
        m_transportModel->SetPlayheadTime(false, m_savedPlayhead);
    // The source is positioned directly because playheadTimeChanged skips positioning while
    // m_playheadFromPlayback is set.
    if (m_currentSource != nullptr)
        positionSource(m_savedPlayhead);
    if (m_currentSource == nullptr)
        setTransportPlayState(TransportModel::PlayState::NoAudio);
    else
        setTransportPlayState(m_wasPlaying ? TransportModel::PlayState::Playing : TransportModel::PlayState::Paused);
}

void SongAudioPlayer::audioDeviceStopped()
{
    m_deviceRunning = false;
    if (auto* output = getOutputSource())
        output->releaseResources();
    if (m_midiTrackPlayer != nullptr)
        m_midiTrackPlayer->releaseResources();
    if (m_audioEngine != nullptr)
        m_audioEngine->notifyDeviceLost();
}

void SongAudioPlayer::audioDeviceError(const juce::String& message)
{
    juce::Logger::writeToLog("Audio Device error: " + message);
    std::cerr << "Audio Device error=" << message << std::endl;
    // While m_preferencesOpen is set, errors are only logged: the device stays counted as running
    // and the engine is not told.
    if (m_preferencesOpen)
        return;
    m_deviceRunning = false;
    if (m_audioEngine != nullptr)
        m_audioEngine->notifyDeviceLost();
}

void SongAudioPlayer::prepareOutputSource(int blockSize, double deviceRate)
{
    // The converter may be replaced and the processor re-prepared below, neither of which may
    // happen under a running callback; outside a device run this costs nothing.
    const bool wasSuspended = m_outputSuspended.load();
    setOutputSuspended(true);

    m_deviceSampleRate = deviceRate;
    m_blockSize = blockSize;
    if (m_currentSource != nullptr)
        m_currentSource->prepareToPlay(blockSize, songSampleRate);
    if (m_midiTrackPlayer != nullptr)
        m_midiTrackPlayer->prepareToPlay(blockSize, deviceRate);

    int channels = 0;
    if (m_deviceManager != nullptr)
        if (auto* device = m_deviceManager->getCurrentAudioDevice())
            channels = device->getActiveOutputChannels().countNumberOfSetBits();
    // When there is no device or no active outputs, two channels are assumed.
    if (channels == 0)
        channels = 2;
    juce::Logger::writeToLog(" Num out channels: " + juce::String(channels));

    // The direct path needs a matching rate and the same channel count as the previous
    // preparation. For example, a 48000 Hz device with songSampleRate 44100 gets a resampler from
    // 44100 to 48000.
    if (juce::approximatelyEqual(deviceRate, static_cast<double>(songSampleRate)) && channels == m_outputChannelCount)
    {
        m_outputSource = m_processor.get();
    }
    else
    {
        // Runs while the device is quiet, so the old converter can go at once.
        m_outputSource = nullptr;
        m_resampler = std::make_unique<SpeexResamplingSource>(m_processor.get(), channels, songSampleRate,
                                                              static_cast<double>(static_cast<int>(deviceRate)));
        m_outputSource = m_resampler.get();
    }
    // The count is remembered so the next preparation can compare against it.
    m_outputChannelCount = channels;
    getOutputSource()->prepareToPlay(blockSize, deviceRate);

    if (!wasSuspended)
        setOutputSuspended(false);
}

void SongAudioPlayer::selectPlaybackSource(bool stems)
{
    AudioDataModel::SourcePtr source;
    if (m_audioModel != nullptr)
    {
        if (stems)
            source = m_audioModel->getStemMixer();
        else
            source = m_audioModel->getPrimarySource();
    }
    // Without a model the source is null, and setPlaybackSource then sets NoAudio.
    setPlaybackSource(std::move(source), stems);
}

void SongAudioPlayer::setPlaybackSource(AudioDataModel::SourcePtr source, bool stems)
{
    if (source != m_currentSource)
    {
        m_stemsSelected = stems;
        // The callback only learns whether there is a source, through an atomic flag; the source
        // itself reaches the processor by command. The old source is therefore released here, on
        // the message thread, or comes back to it inside the command that replaced it.
        m_currentSource = std::move(source);
        m_hasSource.store(m_currentSource != nullptr, std::memory_order_release);

        if (m_currentSource != nullptr)
        {
            // The source is prepared at the last block size and the song rate before the processor
            // receives it.
            m_currentSource->prepareToPlay(m_blockSize, songSampleRate);
            auto command = DspCommand::makeSetSource(m_currentSource);
            if (m_communicator != nullptr)
                m_communicator->sendCommand(command);
            else
                m_processor->getCommandChannel().trySend(command);
        }
        // Loading the primary source lifts NoAudio to Paused. Selecting stems leaves the play
        // state as it is.
        if (!stems && m_transportModel != nullptr
            && m_transportModel->getTransportPlayState() == static_cast<int>(TransportModel::PlayState::NoAudio))
            setTransportPlayState(TransportModel::PlayState::Paused);

        if (m_transportModel != nullptr)
        {
            const double seconds = m_transportModel->GetPlayheadTime();
            // The new source starts where the playhead stands.
            positionSource(seconds);
            m_transportModel->SetPlayheadTime(false, seconds);
        }
        // The pointer is copied so every listener gets the same source even if one of them changes
        // m_currentSource.
        const auto current = m_currentSource;
        m_listeners.call([&](Listener& l) { l.playbackSourceChanged(current, stems); });
    }
    if (m_currentSource == nullptr)
        setTransportPlayState(TransportModel::PlayState::NoAudio);
}

void SongAudioPlayer::onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double, bool isMixer, int)
{
    // The source already playing is not announced again.
    if (source == m_currentSource)
        return;
    m_listeners.call([&](Listener& l) { l.primaryAudioSourceChanged(source, isMixer); });
    if (source == nullptr)
    {
        // As in the destructor, the flag goes before the pointer.
        m_hasSource = false;
        m_currentSource.reset();
        m_processor->setLevelMetersToZero();
    }
}

void SongAudioPlayer::playheadTimeChanged(double seconds)
{
    // While the playhead follows playback, its changes come from the source, so they are not fed
    // back as seeks.
    if (!m_playheadFromPlayback)
        positionSource(seconds);
}

void SongAudioPlayer::playStateChanged(TransportModel::PlayState state)
{
    m_playState = static_cast<int>(state);
}

void SongAudioPlayer::setSleepState(bool wasPlaying, double playheadSeconds)
{
    // These are stored by the sleep handler and read in audioDeviceAboutToStart when a restart is
    // pending.
    m_wasPlaying = wasPlaying;
    m_savedPlayhead = playheadSeconds;
}

void SongAudioPlayer::positionSource(double seconds)
{
    if (m_currentSource != nullptr && songSampleRate > 0)
        m_currentSource->setNextReadPosition(static_cast<juce::int64>(seconds * songSampleRate + 0.5));
}

void SongAudioPlayer::setTransportPlayState(TransportModel::PlayState state)
{
    if (m_transportModel != nullptr)
        m_transportModel->SetPlayState(state);
}
