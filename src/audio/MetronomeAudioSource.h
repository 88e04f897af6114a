#pragma once

#include "core/LambdaTimer.h"
#include "models/BeatTimings.h"
#include "models/TimeSignature.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One of the metronome's built-in click sounds.
struct MetronomeSound
{
    juce::String name;
    int number = 0;
    const void* data = nullptr;
    int size = 0;
};

// The metronome's clicks on the audio thread. The playback processor calls
// renderBlock once per block while the metronome is enabled: in grid mode it
// clicks at the bar starts of the song's bar list and divides each bar into
// beats and subdivisions, following the song position and speed; in
// free-running mode it clicks at a fixed tempo with an accent on every bar's
// first beat. The message thread sets the scalar settings as atomics and hands
// the lists over through the processor's commands, trading them for the ones
// held so that those are freed on the message thread. Rendering neither
// allocates, frees nor waits.
class MetronomeAudioSource : public juce::AudioSource
{
public:
    using TickCallback = std::function<void(int)>;
    static constexpr int numSounds = 14;

    MetronomeAudioSource();
    ~MetronomeAudioSource() override;

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override { }
    void getNextAudioBlock(const juce::AudioSourceChannelInfo&) override { }

    // Audio thread: adds the block's clicks to the info's buffer (channel 0,
    // and channel 1 when there is one). songPosition in song samples; speed in
    // song samples per output sample.
    void renderBlock(const juce::AudioSourceChannelInfo& info, int songPosition, double speed);

    // Audio thread, from the processor's commands: installs the list and hands
    // the previous one back in the same variable.
    void swapBarList(std::shared_ptr<const BeatTimings>& bars);
    void swapTimeSignatures(std::unique_ptr<std::vector<TimeSignature>>& signatures);

    // Audio thread: queues the tick for the message thread, where the tick
    // callback receives it (in order) from a timer.
    void notifyFgThread(int tick);
    // Message thread. The callback must outlive the ticks already queued.
    void setTickCallback(TickCallback* callback) { m_tickCallback.store(callback); }
    // Message thread: runs the tick callback for every queued tick.
    void deliverTicks();

    // Message thread: the free-running bar restarts at the next block's first sample.
    void requestPhaseReset() { m_phaseResetRequested.store(true); }

    const std::vector<MetronomeSound>& getSounds() const { return m_sounds; }
    juce::Synthesiser& getSynth() { return m_synth; }

    std::atomic<bool> enabled { false };
    std::atomic<bool> freeRunning { false };
    std::atomic<float> volume { 1.0f };
    std::atomic<float> leftGain { 1.0f };
    std::atomic<float> rightGain { 1.0f };
    std::atomic<int> beatsPerBar { 4 };
    std::atomic<int> beatUnit { 4 };
    std::atomic<float> freeRunningBpm { 110.0f };
    std::atomic<int> subdivisions { 1 };
    std::atomic<int> accentSound { 1 };
    std::atomic<int> beatSound { 2 };
    std::atomic<int> subdivisionSound { 0 };

private:
    static constexpr int tickQueueSize = 256;

    void renderPiece(juce::AudioBuffer<float>& output, int start, int n, int songPosition, double speed);
    void scheduleFreeRunning(int n);
    void scheduleGrid(int n, double speed);
    void addClick(int sound, int offset);
    void addDivisions(const BarBeat& from, const BarBeat& to, int n, double speed, int pos);
    int numeratorAt(double time) const;

    std::vector<MetronomeSound> m_sounds;
    juce::AudioBuffer<float> m_clickBuffer;
    juce::Synthesiser m_synth;
    juce::AudioFormatManager m_formats;
    juce::MidiBuffer m_events;

    std::unique_ptr<std::vector<TimeSignature>> m_timeSignatures;
    std::shared_ptr<const BeatTimings> m_bars;
    size_t m_cursor = 0;
    int m_expectedPosition = -1;
    int m_channel = 1;
    double m_sampleRate = 44100.0;
    int m_phase = 0;
    std::atomic<bool> m_phaseResetRequested { false };

    std::atomic<TickCallback*> m_tickCallback { nullptr };
    juce::AbstractFifo m_tickFifo { tickQueueSize };
    std::array<int, tickQueueSize> m_ticks {};
    LambdaTimer m_tickTimer { [this] { deliverTicks(); } };

    JUCE_DECLARE_NON_COPYABLE(MetronomeAudioSource)
};
