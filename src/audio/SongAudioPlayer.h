#pragma once

#include "audio/DspProcessor.h"
#include "audio/SpeexResamplingSource.h"
#include "core/LambdaTimer.h"
#include "document/AudioDataModel.h"
#include "models/TransportModel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

class MultiMidiTrackPlayer;
class AudioEngine;
class CzAudioDeviceManager;
class DspCommunicator;

/** The device callback that plays the song: each device block it pulls the playback processor,
    through a sample-rate converter when the device runs at another rate than the song, and lets
    the MIDI track player add its notes. It chooses the song source the processor plays (full mix
    or stem mixer), keeps that source in step with seeks made on the transport, and reacts to
    device start, stop and error.

    Threads: audioDeviceIOCallbackWithContext runs on the audio thread and neither allocates nor
    locks once prepared (apart from the two log lines of a run's first block); everything else
    runs on the message thread, the device start and stop callbacks while the device is quiet.
*/
class SongAudioPlayer : public juce::AudioIODeviceCallback,
                        public AudioDataModel::Listener,
                        public TransportModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void primaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, bool isMixer) { }
        virtual void playbackSourceChanged(const AudioDataModel::SourcePtr& source, bool stemsSelected) { }
        virtual void playbackReachedEnd() { }
    };

    /** Registers with both models and adds itself as the device manager's audio callback. The
        engine, manager and models must outlive the player; any of them may be null in tests. */
    SongAudioPlayer(AudioEngine* engine, CzAudioDeviceManager* deviceManager, AudioDataModel* audioModel,
                    TransportModel* transportModel, std::unique_ptr<DspProcessor> processor);
    ~SongAudioPlayer() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    /** Releases the previous MIDI track player and prepares the new one (null for none). Not
        while the device plays. */
    void setMidiTrackPlayer(MultiMidiTrackPlayer* player);
    /** Where set-source commands go; without one they go straight into the processor's channel. */
    void setCommunicator(DspCommunicator* communicator) { m_communicator = communicator; }
    DspCommunicator* getCommunicator() const { return m_communicator; }

    // juce::AudioIODeviceCallback
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError(const juce::String& message) override;

    /** Prepares the processor, the song source and the MIDI track player for blocks of blockSize
        at the device rate, and picks what the callback pulls (the processor, or a converter when
        the rates or the channel count call for one). The audio export calls it with 441 samples
        at the song rate before it renders and with the device's values afterwards; the read
        position is kept. Safe while the device runs: the output is held silent meanwhile. */
    void prepareOutputSource(int blockSize, double deviceRate);

    /** Plays the audio model's stem mixer (true) or full mix (false). */
    void selectPlaybackSource(bool stems);
    /** The same with a given source: what selectPlaybackSource does once it has the source. */
    void setPlaybackSource(AudioDataModel::SourcePtr source, bool stems);

    // AudioDataModel::Listener
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double lengthSeconds, bool isMixer,
                                     int status) override;
    // TransportModel::Listener
    void playheadTimeChanged(double seconds) override;
    void playStateChanged(TransportModel::PlayState state) override;

    /** Set while the player itself writes the playhead, so that the write is taken for no seek. */
    void setPlayheadFromPlayback(bool fromPlayback) { m_playheadFromPlayback = fromPlayback; }
    /** The audio export drives the processor itself meanwhile (renderStretched, renderMetronome
        on its own thread); the device then gets silence. Suspending returns only once no device
        callback is pulling the processor any more, so the caller has it to itself from then on:
        it waits at most for the block in progress. Message thread. */
    void setOutputSuspended(bool suspended);
    bool isOutputSuspended() const { return m_outputSuspended; }
    /** Before sleep: what to restore at the next device start. */
    void setSleepState(bool wasPlaying, double playheadSeconds);
    void setDeviceRestartPending(bool pending) { m_deviceRestartPending = pending; }
    void setPreferencesOpen(bool open) { m_preferencesOpen = open; }
    bool isDeviceRunning() const { return m_deviceRunning; }

    DspProcessor& getProcessor() { return *m_processor; }
    const AudioDataModel::SourcePtr& getCurrentSource() const { return m_currentSource; }
    bool isStemsSelected() const { return m_stemsSelected; }
    /** What the device callback pulls: the processor or the converter. */
    juce::AudioSource* getOutputSource() const { return m_outputSource.load(std::memory_order_acquire); }
    SpeexResamplingSource* getResampler() const { return m_resampler.get(); }
    int getOutputChannelCount() const { return m_outputChannelCount; }
    static constexpr int songSampleRate = 44100;

private:
    class DeviceRecoveryTimer : public juce::Timer
    {
    public:
        explicit DeviceRecoveryTimer(SongAudioPlayer& player)
            : m_player(player)
        {
        }
        void timerCallback() override { }

    private:
        [[maybe_unused]] SongAudioPlayer& m_player;
        [[maybe_unused]] bool m_flag = false;
        [[maybe_unused]] int m_counter = 0;
    };

    void positionSource(double seconds);
    void setTransportPlayState(TransportModel::PlayState state);

    AudioEngine* m_audioEngine = nullptr;
    CzAudioDeviceManager* m_deviceManager = nullptr;
    AudioDataModel* m_audioModel = nullptr;
    TransportModel* m_transportModel = nullptr;
    MultiMidiTrackPlayer* m_midiTrackPlayer = nullptr;
    DspCommunicator* m_communicator = nullptr;
    std::unique_ptr<DspProcessor> m_processor;
    // Message thread only; the audio thread sees the source through m_hasSource.
    AudioDataModel::SourcePtr m_currentSource;
    // Whether the callback has a source to play. The shared pointer itself never crosses threads:
    // the audio thread only tests this flag, so no reference is dropped there.
    std::atomic<bool> m_hasSource { false };
    bool m_stemsSelected = false;
    std::unique_ptr<SpeexResamplingSource> m_resampler;
    std::atomic<juce::AudioSource*> m_outputSource { nullptr };
    int m_playState = 0;
    bool m_playheadFromPlayback = false;
    double m_deviceSampleRate = 0.0;
    int m_blockSize = 0;
    int m_outputChannelCount = 0;
    std::atomic<bool> m_outputSuspended { false };
    // Set by the callback while it may pull the output source; with m_outputSuspended it forms the
    // hand-over to the export (both sequentially consistent: each side sets its own flag and then
    // reads the other's, so at least one of them sees the other).
    std::atomic<bool> m_callbackActive { false };
    juce::ListenerList<Listener> m_listeners;
    bool m_wasPlaying = false;
    double m_savedPlayhead = 0.0;
    std::atomic<bool> m_deviceRestartPending { false };
    std::atomic<bool> m_deviceRunning { false };
    std::atomic<bool> m_preferencesOpen { false };
    // Set by the audio thread when a run's first block has been rendered; the
    // message thread writes the log lines, since the audio thread never logs.
    std::atomic<bool> m_firstBlockRendered { false };
    bool m_firstBlockLogged = false;
    LambdaTimer m_firstBlockLogTimer;
    std::unique_ptr<DeviceRecoveryTimer> m_recoveryTimer;

    JUCE_DECLARE_NON_COPYABLE(SongAudioPlayer)
};
