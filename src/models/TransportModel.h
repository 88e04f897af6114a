#pragma once

#include "models/RangeText.h"
#include "models/TransportStateInterface.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <functional>
#include <memory>

namespace juce
{
class AudioIODevice;
}

class BeatsDataModel;
class NotesDataModel;
class SectionsDataModel;

// 0 below a time, else the smaller of the time and the audio length. Without
// audio (length 0) the time comes back unchanged, negative or not.
double clampTimeToAudioLength(double seconds, double audioLength);

// Playback position and looping for the open song: the playhead, where it last
// jumped to and last started from, the play state, the selected span, the loop
// (an outer span played in full with an audible inner span inside it) and the
// settings of the looper that repeats and moves the loop. The values live in
// the model's own "Transport" tree, which the song binding fills from the song.
// Views, the audio chain and the practice tools write its properties or call
// its operations and hear of changes through its Listener. Message thread only,
// except OnAudioDeviceChanged with no device (see there).
class TransportModel : public juce::ValueTree::Listener, public TransportStateInterface
{
public:
    enum class PlayState : int
    {
        NoAudio = 0, // no playable song audio
        Playing = 1,
        Paused = 2,
        DeviceLost = 3, // the audio output device has gone away
    };

    // What MoveLoopRegion does with the loop.
    enum class LoopMode : int
    {
        DontMove = 0, // moves by LooperPercentOfLoop when asked to, like ByPercent
        ByBeats = 1,
        ToNextNoteMarker = 2,
        ToNextSection = 3,
        ByPercent = 4,
        ByBar = 5, // the commands that move the loop by one bar; not offered by the looper
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The song binding put a song's values into the model; tree is the song's "Transport" tree.
        virtual void transportTreeRebound(juce::ValueTree& tree) { }
        virtual void playheadTimeChanged(double seconds) { }
        // Every seek, also to the time the playhead already has; held is always false.
        virtual void playheadJumpedToTimeChanged(bool held, double seconds) { }
        virtual void lastPlayheadStartTimeChanged(double seconds) { }
        virtual void playStateChanged(PlayState state) { }
        virtual void loopInnerRegionChanged(const juce::Range<float>& region) { }
        virtual void loopRegionChanged(const juce::Range<float>& region) { }
        virtual void isLoopingChanged(bool looping) { }
        virtual void selectedRangeChanged(const juce::Range<float>& range) { }
        virtual void looperNumRepeatsChanged(int repeats) { }
        // Sent by the looper through NotifyLoopCountChanged, never by the model itself.
        virtual void loopCountChanged(int count) { }
        virtual void loopModeChanged(LoopMode mode) { }
        virtual void looperCurrentLoopChanged(int pass) { }
        // Playback wrapped from the loop's end back to its start.
        virtual void loopRestarted() { }
    };

    // A seek or loop test closer than this to a span's end counts as at the end.
    static constexpr double timeTolerance = 1e-5;
    // A snapped loop never starts later than this before the end of the audio.
    static constexpr float minimumLoopStartBeforeEnd = 0.2f;
    // The looper settings the loop control offers; a song's values are brought into them.
    static constexpr int maxLooperNumRepeats = 20;
    static constexpr int minLooperBeatsToMove = 1;
    static constexpr int maxLooperBeatsToMove = 20;
    static constexpr int minLooperPercentOfLoop = 10;
    static constexpr int maxLooperPercentOfLoop = 100;
    static constexpr int maxLooperCurrentLoop = 1000;
    static constexpr int lastLoopMode = 5;

    TransportModel();
    ~TransportModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // ---- Start-up wiring (none owned)
    // The bar grid, snapping and the audio length the loop spans are kept inside.
    void SetBeatsModel(BeatsDataModel* beats) { m_beatsModel = beats; }
    // Where the loop moves find the "Markers" and "Sections" models.
    // The markers and sections the looper can move the loop to.
    void SetNotesModel(const NotesDataModel* notes) { m_notesModel = notes; }
    void SetSectionsModel(const SectionsDataModel* sections) { m_sectionsModel = sections; }
    // The song's audio length, used to clamp seeks and to end the last section's
    // loop. Until it is set the length counts as 0 (no audio).
    void SetAudioLengthSource(std::function<double()> source) { m_audioLengthSource = std::move(source); }
    // Whether the song player has a prepared output source, asked when a device
    // comes back. Until it is set there is no player, so a new device means NoAudio.
    void SetSongReadyCheck(std::function<bool()> check) { m_songReadyCheck = std::move(check); }
    // Reads "SpacebarPlaysFromLast" from the application settings tree and keeps
    // the tree so that SetSpacebarPlaysFromLast can write it back.
    void LoadSettings(juce::ValueTree appSettingsTree);
    // The open song's undo manager, through which the transport's song edits
    // become undoable; null while no song is open.
    void SetUndoManager(juce::UndoManager* undoManager) { m_undoManager = undoManager; }
    juce::UndoManager* GetUndoManager() const { return m_undoManager; }

    // ---- Song binding
    // Between these two the song's values are copied into the properties and no
    // listener hears of them. EndBinding takes the loop spans as the working
    // copies, calls transportTreeRebound and then announces every property once.
    void BeginBinding() { m_bindingInProgress = true; }
    void EndBinding(juce::ValueTree& songTransportTree);
    bool IsBindingInProgress() const { return m_bindingInProgress; }

    // ---- Properties. The plain ones (selected range, looper settings, loop mode)
    // have no setter: writers assign the cached values directly.
    juce::ValueTree& GetTree() { return m_tree; }
    juce::CachedValue<double>& playheadTime() { return m_playheadTime; }
    juce::CachedValue<double>& playheadJumpedToTime() { return m_playheadJumpedToTime; }
    juce::CachedValue<double>& lastPlayheadStartTime() { return m_lastPlayheadStartTime; }
    juce::CachedValue<juce::Range<float>>& selectedRange() { return m_selectedRange; }
    juce::CachedValue<int>& playState() { return m_playState; }
    juce::CachedValue<juce::Range<float>>& loopRegion() { return m_loopRegion; }
    juce::CachedValue<juce::Range<float>>& loopInnerRegion() { return m_loopInnerRegion; }
    juce::CachedValue<bool>& isLooping() { return m_isLooping; }
    juce::CachedValue<int>& looperCurrentLoop() { return m_looperCurrentLoop; }
    juce::CachedValue<int>& looperNumRepeats() { return m_looperNumRepeats; }
    juce::CachedValue<int>& loopMode() { return m_loopMode; }
    juce::CachedValue<int>& looperBeatsToMove() { return m_looperBeatsToMove; }
    juce::CachedValue<int>& looperPercentOfLoop() { return m_looperPercentOfLoop; }

    PlayState GetPlayState() const { return static_cast<PlayState>(m_playState.get()); }
    double GetPlayheadTime() const { return m_playheadTime.get(); }
    bool IsLooping() const { return m_isLooping.get(); }
    juce::Range<float> GetLoopRegion() const { return m_loopRegion.get(); }
    juce::Range<float> GetLoopInnerRegion() const { return m_loopInnerRegion.get(); }
    juce::Range<float> GetLastLoopRegion() const { return m_lastLoopRegion; }
    juce::Range<float> GetLastLoopInnerRegion() const { return m_lastLoopInnerRegion; }
    bool HasAudioDevice() const { return m_hasAudioDevice.load(); }
    bool GetSpacebarPlaysFromLast() const { return m_spacebarPlaysFromLast; }
    double GetAudioLength() const;

    // ---- Operations
    void SetPlayheadTime(bool alsoSetStartTime, double seconds);
    void SetPlayState(PlayState state);
    void SetLooping(bool looping);
    void SetLoopRegion(juce::Range<float> region, juce::UndoManager* undoManager);
    void SetLoopInnerRegion(const juce::Range<float>& region, juce::UndoManager* undoManager);
    // Places the loop by its inner span and carries the lead-in and lead-out
    // along. An innerEnd of -1 keeps the inner length.
    void SetLoopRegionSnapped(bool snap, float innerStart, float innerEnd);
    // 1 when the loop moved, 0 when it stayed.
    int MoveLoopRegion(bool forward, LoopMode step);
    void SetSpacebarPlaysFromLast(bool playsFromLast);

    // The audio engine's report of the output device; null means it is gone.
    // That report may come from the device's own thread: then only the two
    // flags are set here and the play state is written on the message thread.
    // (The engine registers the transport as its listener once it exists.)
    void OnAudioDeviceChanged(juce::AudioIODevice* device);

    // For the display-rate playhead updater and the looper.
    void NotifyLoopRestarted();
    void NotifyLoopCountChanged(int count);

    // TransportStateInterface
    int getTransportPlayState() const override { return m_playState.get(); }
    double getTransportPlayheadTime() const override { return m_playheadTime.get(); }
    bool isTransportLooping() const override { return m_isLooping.get(); }
    juce::Range<double> getTransportLoopRegion() const override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

private:
    float loopAudioLength() const;
    float snap(float time) const;
    bool isPlayheadInside(juce::Range<float> outer) const;
    // Paused, or DeviceLost while there is no device.
    void pause();
    juce::Range<float> clampedToAudio(juce::Range<float> region) const;
    bool nextInnerByBeats(bool forward, juce::Range<float> inner, juce::Range<float>& result);
    bool nextInnerByBar(bool forward, juce::Range<float> inner, juce::Range<float>& result) const;
    bool nextInnerByNoteMarker(bool forward, juce::Range<float> inner, juce::Range<float>& result) const;
    bool nextInnerBySection(bool forward, juce::Range<float> inner, juce::Range<float>& result) const;

    juce::ValueTree m_tree;
    juce::CachedValue<double> m_playheadTime;
    juce::CachedValue<double> m_playheadJumpedToTime;
    juce::CachedValue<double> m_lastPlayheadStartTime;
    juce::CachedValue<juce::Range<float>> m_selectedRange;
    juce::CachedValue<int> m_playState;
    juce::CachedValue<juce::Range<float>> m_loopRegion;
    juce::CachedValue<juce::Range<float>> m_loopInnerRegion;
    juce::CachedValue<bool> m_isLooping;
    juce::CachedValue<int> m_looperCurrentLoop;
    juce::CachedValue<int> m_looperNumRepeats;
    juce::CachedValue<int> m_loopMode;
    juce::CachedValue<int> m_looperBeatsToMove;
    juce::CachedValue<int> m_looperPercentOfLoop;

    // Read by the device report, which may arrive on the device's thread.
    std::atomic<bool> m_hasAudioDevice { false };
    std::atomic<bool> m_wasPlayingWhenDeviceLost { false };
    std::atomic<int> m_playStateMirror { 0 };
    // Cleared by the destructor so that a deferred play-state write finds the model gone.
    std::shared_ptr<bool> m_alive;

    bool m_bindingInProgress = false;
    juce::Range<float> m_lastLoopRegion;
    juce::Range<float> m_lastLoopInnerRegion;
    BeatsDataModel* m_beatsModel = nullptr;
    const NotesDataModel* m_notesModel = nullptr;
    const SectionsDataModel* m_sectionsModel = nullptr;
    std::function<double()> m_audioLengthSource;
    std::function<bool()> m_songReadyCheck;
    bool m_spacebarPlaysFromLast = false;
    juce::UndoManager* m_undoManager = nullptr;
    juce::ValueTree m_settingsTree;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(TransportModel)
};
