#pragma once

#include "core/Identifiers.h"
#include "models/BeatTimings.h"
#include "models/SnappingInterface.h"
#include "models/TimeSignatureDataModel.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <vector>

// The bar grid of the current song: its bar lines, the tempo figures derived from
// them, the snap setting and whether the grid is shown, all in the song's "Beats"
// tree. The installed list is an immutable shared snapshot that every change
// replaces. Look-ups by time are binary searches over it and never allocate.
// Message thread only.
class BeatsDataModel : public SnappingInterface,
                       public juce::ValueTree::Listener,
                       public TimeSignatureDataModel::Listener
{
public:
    using BeatTimingsPtr = std::shared_ptr<const BeatTimings>;
    using BeatTimesPtr = std::shared_ptr<const std::vector<double>>;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // first is always false from this model; refreshOnly marks a redraw request
        // after which nothing lasting has changed.
        virtual void beatTimingsChanged(const BeatTimingsPtr& beats, bool first, bool refreshOnly) { }
        virtual void bpmChanged(float bpm) { }
        virtual void snappingChanged(SnappingValue snapping) { }
        virtual void avgBpmChanged(float averageBpm) { }
        virtual void showGridChanged(bool shown) { }
    };

    // Asked before a tempo change re-grids the whole song; true goes ahead. The model
    // shows no dialog itself: the user interface installs this.
    using ConfirmationPrompt = std::function<bool(const juce::String& title, const juce::String& message)>;

    static constexpr float minBpm = 30.0f;
    static constexpr float maxBpm = 250.0f;
    // Grids read from song files are extended bar by bar up to the audio end; these
    // keep a tiny or zero bar length from producing an endless loop or a huge list.
    static constexpr double minimumBarLength = 0.05;
    static constexpr std::size_t maximumBarCount = 100000;
    static constexpr float boundSampleRate = 44100.0f;

    static constexpr const char* changeBpmTitle = "Change BPM";
    static constexpr const char* changeBpmMessage
        = "Changing the BPM will change the position of all bar lines to be equally spaced.\n\n"
          "Are you sure this is what you want to do?";

    explicit BeatsDataModel(juce::ValueTree tree = juce::ValueTree(IDs::Beats));
    ~BeatsDataModel() override;

    // ---- Binding
    // Binds to the song's "Beats" tree. The song's undo manager is only used to tell
    // undo and redo of a grid change apart from other tree changes.
    void SetTree(juce::ValueTree songBeatsTree, juce::UndoManager* songUndoManager = nullptr);
    // Also points the time-signature model back at this model.
    void SetTimeSignatureModel(TimeSignatureDataModel* model);
    TimeSignatureDataModel* GetTimeSignatureModel() const { return m_timeSignatureModel; }
    void SetAudioLength(double seconds);
    void SetConfirmationPrompt(ConfirmationPrompt prompt) { m_confirmationPrompt = std::move(prompt); }

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // ---- State
    juce::ValueTree& GetTree() { return m_tree; }
    const juce::ValueTree& GetBeatTimingsTree() const { return m_beatTimingsTree; }
    const BeatTimingsPtr& GetBeatTimings() const { return m_beatTimings; }
    double GetAudioLength() const { return m_audioLength.get(); }
    float GetBpm() const { return m_bpm.get(); }
    float GetSampleRate() const { return m_sampleRate; }

    // ---- Queries
    // Times of every beat inside the bars (the first bar line itself excluded), built
    // once after each change and shared.
    BeatTimesPtr GetBeatTimesVector() const;
    // BPM from the median interval of at least two beat times; 0 when there is none.
    double ComputeAverageBpm(const double* first, const double* last) const;
    // Signature in effect in the middle of the bar holding the time.
    TimeSignature GetTimeSignatureAtTime(double time) const;
    void GetBarAndBeatAtTime(double time, int& bar, int& beat, float& bpm) const;
    float GetFirstBarBeatDuration() const;
    // Beat times of a bar list: the beats inside every bar, with the indices of the
    // bars where the signature changes and, when asked, each time's beat number.
    // An empty signature list reads as 4/4 throughout.
    static void SubdivideBeats(const BeatTimings& bars, const std::vector<TimeSignature>& signatures,
                               std::vector<double>& times, std::vector<int>& barChangeIndices,
                               std::vector<int>* beatNumbers = nullptr);

    // ---- Installing a grid
    void SetBeatTimings(std::shared_ptr<BeatTimings> list, bool syncMarkersByBar, juce::UndoManager* undoManager,
                        bool notifyTimeSignatures);
    void ReplaceBeatTimings(std::shared_ptr<BeatTimings> list, bool syncMarkersByBar, juce::UndoManager* undoManager,
                            bool notifyTimeSignatures);
    void RebuildBeatTimingsFromTree(juce::ValueTree beatTimingsTree, bool syncMarkersByBar);
    void WriteBeatTimingsToTree();
    void NotifyBeatTimingsChanged();
    // Cuts or extends a list so it ends with exactly one bar line after the audio end.
    void FitBeatTimingsToAudioLength(BeatTimings& list) const;
    static void FillBeatTimingsTree(const BeatTimings& list, juce::ValueTree& tree);

    // "AvgBpm" and "Bpm" from the current grid, then avgBpmChanged.
    void UpdateTempoFromGrid();
    void ClearBeatTimesCache() { m_beatTimesCache.reset(); }
    // Tells the time-signature model's listeners (this model among them) that the
    // grid changed; without a time-signature model, this model's listeners directly.
    void NotifyGridChanged();
    // Undo of a grid edit: puts back the bar list and the time-signature markers
    // saved before the edit, exactly as they were (re-deriving them would not).
    bool RestoreSavedGrid(const std::shared_ptr<const BeatTimings>& savedBeatTimings,
                          TimeSignatureDataModel* timeSignatureModel, const juce::ValueTree& savedTimeSignatures);

    // ---- Snapping
    SnappingValue GetSnapping() const override;
    SnappingValue ResolveSnapping(SnappingValue requested) const override;
    float SnapTime(SnappingValue requested, double time, double closenessTolerance) const override;
    void SetSnapping(SnappingValue value, juce::UndoManager* undoManager) override;
    int GetGridDivisionsPerBar(int beatsPerBar, SnappingValue autoMode) const override;
    float GetGridStepAt(SnappingValue requested, double time) const override;
    double SnapToBarIfClose(double time, double minimumTolerance) const override;
    bool IsGridShown() const override;
    void SetGridShown(bool shown) override;
    float GetAverageBpm() const override;

    // Snaps to the grid of unitInBeats (2 = half a bar's worth of beats) in the bar
    // holding the time; reports that bar and the grid index in it.
    float SnapToGrid(double time, double unitInBeats, int& bar, int& index) const;
    void SnapMarkersToGrid(juce::ValueTree markers, SnappingValue requested, juce::UndoManager* undoManager,
                           double offset);

    // ---- Edits. None begins a transaction: callers do. Each returns whether it
    // changed the grid (or, with an undo manager, queued the change).
    bool RepositionSelectedBeats(BarSelection& selection, juce::UndoManager* undoManager, bool notifyTimeSignatures,
                                 float newTime);
    bool RegridRangeAtBpm(juce::UndoManager* undoManager, bool notifyTimeSignatures, double start, double end,
                          float bpm);
    bool ReplaceBarsBetween(const std::vector<float>& barTimes, juce::UndoManager* undoManager,
                            bool notifyTimeSignatures, double start, double end);
    bool SetBarsInRange(int numBars, juce::UndoManager* undoManager, bool notifyTimeSignatures, double start,
                        double end);
    bool ChangeBpm(juce::UndoManager* undoManager, int firstIndex, int lastIndex, bool askFirst, float bpm);
    bool CanMoveBar(int index, float newTime) const;
    bool InsertBarAt(bool notify, float time);
    bool RemoveBeatAt(int index);
    bool ShiftBeats(int direction, juce::UndoManager* undoManager);
    bool HalveBpm(juce::UndoManager* undoManager);
    bool DoubleBpm(juce::UndoManager* undoManager);

    // ---- Tree callbacks
    void timeSignaturesChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;

private:
    void bindCachedValues(float avgBpmDefault, bool showGridDefault);
    void rebuildFromTree(juce::ValueTree child, bool syncMarkersByBar, bool alignMarkers);
    void install(std::shared_ptr<BeatTimings> list);
    void writeBeatTimingsChild(juce::UndoManager* undoManager);
    void writeTempo();
    void alignMarkers(bool byBarNumber, juce::UndoManager* undoManager);
    void setSamplePositions(BeatTimings& list) const;
    bool isUndoingOrRedoing() const;
    TimeSignature signatureAt(double time) const;
    int beatsPerBarAt(double time) const;
    void notifyBeatTimings(bool refreshOnly);

    juce::ValueTree m_tree;
    juce::ValueTree m_beatTimingsTree;
    juce::CachedValue<float> m_bpm;
    juce::CachedValue<float> m_avgBpm;
    juce::CachedValue<double> m_audioLength;
    juce::CachedValue<int> m_snapping;
    juce::CachedValue<bool> m_showGrid;

    BeatTimingsPtr m_beatTimings;
    mutable BeatTimesPtr m_beatTimesCache;
    mutable uint32_t m_beatTimesRevision = 0;

    TimeSignatureDataModel* m_timeSignatureModel = nullptr;
    juce::UndoManager* m_songUndoManager = nullptr;
    float m_sampleRate = 0.0f;
    ConfirmationPrompt m_confirmationPrompt;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(BeatsDataModel)
};
