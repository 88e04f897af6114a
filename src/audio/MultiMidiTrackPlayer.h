#pragma once

#include "audio/MidiTrack.h"
#include "core/LambdaTimer.h"
#include "models/DspDataModel.h"
#include "models/TransportModel.h"
#include "transcription/PitchDataModel.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class DspProcessor;
class SynthFactory;

// Plays the song's note tracks on sampled instruments as the player's MIDI
// source, following the transport, the note groups of the pitch model and the
// playback speed. Without tracks it plays silence. Everything runs on the
// message thread but getNextAudioBlock, which runs on the audio thread and
// neither allocates, frees nor waits: it takes the enabled tracks as raw
// pointers into a preallocated array, and tracks that leave the player are
// kept until the audio thread has finished the block that may still use them.
class MultiMidiTrackPlayer : public juce::AudioSource,
                             public juce::ValueTree::Listener,
                             public TransportModel::Listener,
                             public PitchDataModel::Listener,
                             public DspDataModel::Listener
{
public:
    static constexpr int defaultBlockSize = 512;
    static constexpr int maxEnabledTracks = 64;

    MultiMidiTrackPlayer();
    ~MultiMidiTrackPlayer() override;

    juce::ValueTree& GetTree() { return m_tree; }

    // ---- Start-up wiring (none owned)
    // The formats the instruments' sounds are read with.
    void setAudioFormatManager(juce::AudioFormatManager* formats) { m_formatManager = formats; }
    juce::AudioFormatManager* getAudioFormatManager() const { return m_formatManager; }
    void setTransportModel(TransportModel* transport) { m_transportModel = transport; }
    TransportModel* getTransportModel() const { return m_transportModel; }
    void setPitchModel(PitchDataModel* pitch) { m_pitchModel = pitch; }
    PitchDataModel* getPitchModel() const { return m_pitchModel; }
    void setSynthFactory(SynthFactory* factory) { m_synthFactory = factory; }
    SynthFactory* getSynthFactory() const { return m_synthFactory; }
    // The read position (in samples at the rate below) the player follows.
    void setProcessorPosition(std::function<double()> seconds) { m_processorSeconds = std::move(seconds); }

    // What the player was last prepared with: 512 and 0 until then.
    int getExpectedBlockSize() const { return m_expectedBlockSize; }
    double getSampleRate() const { return m_sampleRate; }

    // Audio thread, before every block: the processor's speed.
    void setSpeed(double speed) { m_speed = speed; }
    float getMasterVolume() const { return m_masterVolume.load(); }
    int getPosition() const { return m_position.load(); }

    // ---- Tracks (message thread)
    // Adds (or replaces) the track of that name; the track is prepared with the player's values.
    std::shared_ptr<MidiTrack> addTrack(const juce::String& name, std::unique_ptr<SynthBase> instrument,
                                        float volume = 1.0f, float pan = 0.0f);
    std::shared_ptr<MidiTrack> getTrack(const juce::String& name) const;
    // Silences the instrument, installs the notes (time 0 of the list at timeOffset
    // seconds of the song) and seeks the track to the player's position.
    void setTrackNotes(MidiTrack& track, std::shared_ptr<NoteEventList> notes, double timeOffset = 0.0);
    void setTrackEnabled(const juce::String& name, bool enable);
    bool isTrackEnabled(const juce::String& name) const;
    void mapTimeToTrack(MidiTrack& track, double seconds);
    // Frees tracks that have left the player once the audio thread no longer
    // uses them, and logs lock-outs counted on the audio thread. A timer runs it too.
    void collectGarbage();
    int getRetiredTrackCount() const { return static_cast<int>(m_retired.size()); }
    int getLockOutCount() const { return m_lockOuts.load(); }

    void prepareToPlay(int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock(const juce::AudioSourceChannelInfo& bufferToFill) override;

    void playheadJumpedToTimeChanged(bool, double time) override;
    void playStateChanged(TransportModel::PlayState state) override;
    void pitchGroupsCleared() override;
    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    void lockList();
    void unlockList() { m_listBusy.store(false, std::memory_order_release); }
    void retire(std::shared_ptr<MidiTrack> track);
    void prepareTrack(MidiTrack& track);
    double processorSeconds() const;
    bool isTransportPlaying() const;
    void renderTrack(MidiTrack& track, const juce::AudioSourceChannelInfo& info);
    void reanchor(MidiTrack& track, const NoteEventList& notes, double seconds);

    juce::ValueTree m_tree;
    int m_expectedBlockSize = defaultBlockSize;
    double m_sampleRate = 0.0;
    juce::AudioFormatManager* m_formatManager = nullptr;
    TransportModel* m_transportModel = nullptr;
    PitchDataModel* m_pitchModel = nullptr;
    SynthFactory* m_synthFactory = nullptr;
    std::function<double()> m_processorSeconds;

    double m_speed = 1.0;
    std::atomic<float> m_masterVolume { 1.0f };
    std::atomic<int> m_position { 0 };
    std::map<juce::String, std::shared_ptr<MidiTrack>> m_tracks;
    std::vector<std::shared_ptr<MidiTrack>> m_enabled;
    std::atomic<bool> m_listBusy { false };
    // The audio thread's copy of the enabled list, and the block's events.
    std::array<MidiTrack*, maxEnabledTracks> m_blockTracks {};
    juce::MidiBuffer m_events;

    // Blocks the audio thread began and finished; a retired track goes once finished
    // reaches the count of begun blocks at its retirement.
    std::atomic<juce::uint64> m_blocksBegun { 0 };
    std::atomic<juce::uint64> m_blocksDone { 0 };
    std::vector<std::pair<juce::uint64, std::shared_ptr<MidiTrack>>> m_retired;
    std::atomic<int> m_lockOuts { 0 };
    int m_lockOutsLogged = 0;
    LambdaTimer m_garbageTimer { [this] { collectGarbage(); } };

    JUCE_DECLARE_NON_COPYABLE(MultiMidiTrackPlayer)
};
