#pragma once

#include "audio/AudioEngine.h"
#include "audio/DspCommandChannel.h"
#include "audio/LoopingSourceReader.h"
#include "audio/TimeStretcher_RubberBand.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MetronomeAudioSource;

/** The audio-thread heart of playback: the source the device callback pulls.

    Each block it applies the commands waiting in its command channel, reads the song source
    through the time-stretcher at the current speed and pitch (or as it is, at normal speed and
    pitch), loops a region with an audible inner part, applies the song's gain, mute and balance,
    leaves room for the metronome, ramps the master gain over the block, measures the output
    levels and advances its read position.

    The message thread changes it only through commands; it learns the position, levels and clip
    count by reading them, never by a call into the processor.

    Threads: render, getNextAudioBlock and the command handlers run on the audio thread and
    neither allocate, free nor lock once prepared. prepareToPlay, prepare and construction run
    while nothing renders. renderStretched and renderMetronome may be driven by an export thread
    while the device does not pull the processor.
*/
class alignas(64) DspProcessor : public AudioEngine::Listener, public juce::PositionableAudioSource
{
public:
    static constexpr int defaultOutputLatency = 480;
    static constexpr int playing = 1;
    static constexpr float clipLevel = 1.01f;

    /** The engine may be null (offline rendering): the main pair is then channels 0 and 1,
        there is no metronome channel and the output latency stays at its default. */
    explicit DspProcessor(AudioEngine* engine);
    ~DspProcessor() override;

    /** Message thread. Stores the device and, with one, its output latency. */
    void OnAudioDeviceChanged(juce::AudioIODevice* device) override;

    void prepare(const juce::dsp::ProcessSpec& spec);
    void render(float* const* channels, int numChannels, int numSamples);

    /** Empties the stretcher (it is primed again on the next block), clears the scratch state,
        forgets pending loop wraps and zeroes the level meters. */
    void reset();

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override { }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& info) override;
    // Positions change through commands only.
    void setNextReadPosition(juce::int64) override { }
    /** The read position less the output latency: what is being heard now (negative at first). */
    juce::int64 getNextReadPosition() const override;
    juce::int64 getTotalLength() const override { return -1; }
    bool isLooping() const override { return false; }
    void setLooping(bool) override { }

    /** The next n samples of the song, stretched, into the main pair of `buffer` from `start`,
        with song gain, mute and balance applied. Silence without a main pair. */
    void renderStretched(int start, int numSamples, juce::AudioBuffer<float>& buffer);

    /** The metronome for samples start ... start + n - 1 at the song position in samples. */
    void renderMetronome(int64_t position, int start, int numSamples, juce::AudioBuffer<float>& buffer);

    /** The channel the message thread sends through (DspCommunicator). */
    DspCommandChannel& getCommandChannel() { return m_channel; }

    /** Set once at start-up, before playback; not owned; null plays no clicks. */
    void setMetronomeSource(MetronomeAudioSource* source) { m_metronomeSource = source; }
    MetronomeAudioSource* getMetronomeSource() const { return m_metronomeSource; }

    /** Positions in the packed list of active output channels; the engine's device manager
        replaces them at every prepareToPlay. Not while rendering. */
    void setChannelIndices(std::vector<int> mainChannels, std::vector<int> metronomeChannels);

    // Read by other threads without a call.
    int64_t getReadPosition() const { return m_readPosition.load(std::memory_order_acquire); }
    int getOutputLatency() const { return m_outputLatency.load(std::memory_order_relaxed); }
    double getSampleRate() const { return m_sampleRate.load(std::memory_order_relaxed); }
    float getPeakLevel(int channel) const { return m_levels[channel == 0 ? 0 : 1].load(std::memory_order_relaxed); }
    float getRmsLevel(int channel) const { return m_levels[channel == 0 ? 2 : 3].load(std::memory_order_relaxed); }
    int getClipCount() const { return m_clipCount.load(std::memory_order_relaxed); }
    void setLevelMetersToZero();

    /** Audio thread (the device callback hands it to the MIDI track player). */
    double getSpeed() const { return m_speed; }
    bool isPrepared() const { return m_blockSize > 0; }

private:
    enum class Path
    {
        none, // after a reset: the next block picks one without a cross-fade
        direct, // normal speed and pitch: the song as it is, sample for sample
        stretched
    };

    void applyCommand(DspCommand& command);
    void applyParameter(DspCommand& command);
    void setSource(DspCommand& command);
    void seekTo(int64_t position);
    int64_t toSamples(float seconds) const;
    void storeRegion(const DspCommand& command, int64_t& start, int64_t& end) const;

    void renderBlock(juce::AudioBuffer<float>& buffer, int start, int numSamples);
    void renderSong(juce::AudioBuffer<float>& pair, int numSamples);
    void stretchInto(juce::AudioBuffer<float>& pair, int numSamples);
    void primeStretcher();
    void measureExtraStartDelay();
    void dropStartDelay();
    bool tryLeaveStretcher(juce::AudioBuffer<float>& pair, int numSamples);
    int findHeardOffset(const juce::AudioBuffer<float>& pair, int numSamples, int64_t position);
    void crossFade(juce::AudioBuffer<float>& pair, const juce::AudioBuffer<float>& other, int otherStart,
                   int numSamples, bool pairFadesIn);
    bool wantsDirectPath() const;
    // Looping with a region: before the first region arrives there is nothing to loop.
    bool isLoopActive() const { return m_looping && m_loopEnd > m_loopStart; }
    void advancePosition(juce::AudioBuffer<float>& buffer, int start, int numSamples);
    void silenceOutsideInnerRegion(juce::AudioBuffer<float>& buffer, int start, int numSamples, double position);
    void applyMasterGain(juce::AudioBuffer<float>& buffer);
    void measureLevels(const juce::AudioBuffer<float>& buffer);
    bool hasMainPair(const juce::AudioBuffer<float>& buffer) const;

    float m_masterGainTarget = 1.0f;
    float m_songGain = 1.0f;
    float m_previousMasterGain = 1.0f;
    float m_balance = 0.0f;
    bool m_looping = false;
    int64_t m_loopStart = 0;
    int64_t m_loopEnd = 0;
    int64_t m_innerStart = 0;
    int64_t m_innerEnd = 0;
    double m_speed = 1.0;
    std::atomic<int> m_outputLatency { defaultOutputLatency };
    int m_playState = 0;
    std::atomic<double> m_sampleRate { 0.0 };
    int m_blockSize = 0;
    // What the audio thread counts with (fractional at speeds other than 1), and what it publishes.
    double m_position = 0.0;
    std::atomic<int64_t> m_readPosition { 0 };
    int64_t m_sourceLength = 0;
    float m_pitchScale = 1.0f;
    bool m_songMuted = false;
    juce::AudioIODevice* m_device = nullptr;
    std::vector<int> m_mainChannels { 0, 1 };
    std::vector<int> m_metronomeChannels;
    juce::AudioBuffer<float> m_scratch;
    // The other path's block while the processor moves between the direct and stretched paths.
    juce::AudioBuffer<float> m_crossFadeBuffer;
    // The song around the read position, searched for the audio the stretcher gives.
    juce::AudioBuffer<float> m_alignBuffer;
    // Output samples rendered since speed and pitch came back to normal.
    int m_samplesAtNormal = 0;
    // How fast the song moved in the block being rendered.
    double m_blockSpeed = 1.0;
    std::shared_ptr<juce::PositionableAudioSource> m_source;
    MetronomeAudioSource* m_metronomeSource = nullptr;
    AudioEngine* m_engine = nullptr;
    TimeStretcher_RubberBand m_stretcher;
    int m_startPadState = -1;
    int m_pendingStartDelay = 0;
    // Output the stretcher delays by beyond what it reports as its start delay, measured at the
    // first preparation for a sample rate.
    int m_extraStartDelay = 0;
    double m_extraStartDelayRate = 0.0;
    // Prime with the song before the read position rather than with silence (path change).
    bool m_primeWithHistory = false;
    Path m_path = Path::none;
    LoopingSourceReader m_reader;
    // Peak A, peak B, RMS A, RMS B.
    std::atomic<float> m_levels[4] {};
    std::atomic<int> m_clipCount { 0 };
    DspCommandChannel m_channel;

    JUCE_DECLARE_NON_COPYABLE(DspProcessor)
};
