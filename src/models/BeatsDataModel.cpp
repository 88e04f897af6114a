/*
 * Keeps the song's bar grid: a shared list of bar lines that is replaced rather than changed,
 * mirrored into the "BeatTimings" child of the song's "Beats" tree, together with cached bpm,
 * average bpm, audio length, snapping and grid-visibility properties. An edit builds a new list,
 * and SetBeatTimings or ReplaceBeatTimings installs it, re-anchors the time-signature markers,
 * rewrites the tree child, recomputes tempo and notifies. rebuildFromTree goes the other way,
 * repairing a list read from the tree. Beat times between bar lines come from dividing each bar by
 * its numerator and are cached until the grid or the time-signature model's revision changes.
 */
#include "models/BeatsDataModel.h"

#include "core/RefreshAndNotify.h"
#include "models/HalveOrDoubleBpmAction.h"
#include "models/MedianOfValues.h"
#include "models/RepositionSelectedBeatsAction.h"
#include "models/SongFileValues.h"
#include "models/TimeSignatureDataModel.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

// Default of the Bpm property in both bindings, and of the average bpm before a song is bound.
constexpr float constructionBpm = 120.0f;
// Average-bpm default once a song's tree is bound.
constexpr float boundAvgBpm = 1.0f;
constexpr float fewBarLinesAvgBpm = 40.0f; // fewer than two bar lines
constexpr float fewBeatsAvgBpm = 60.0f; // fewer than two beat times
// HalveBpm refuses below this bpm and DoubleBpm above doubleMaximumBpm.
constexpr float halveMinimumBpm = 40.0f;
constexpr float doubleMaximumBpm = 200.0f;
// GetGridStepAt returns this when no bar of positive length exists, so a caller stepping through
// the grid still moves.
constexpr float noGridStep = 0.05f;
constexpr double minimumBarGap = 0.1; // closest a moved bar line comes to its neighbours
// Used by ReplaceBarsBetween to decide whether a bar line at a region's edge is kept or replaced.
constexpr double regionEdgeSlack = 0.2; // a region edge this close to a bar line keeps it
constexpr const char* changeBarTimingsName = "Change bar timings";
constexpr const char* halveBpmName = "Halve Bpm";
constexpr const char* doubleBpmName = "Double Bpm";

// Example: 1.5 s at 44100 Hz is 66150 samples.
int32_t toSamplePosition(float time, float sampleRate)
{
    // Default rounding mode: to nearest, ties to even.
    const double samples = std::nearbyint(static_cast<double>(time) * static_cast<double>(sampleRate));
    // A non-finite product maps to 0 instead of reaching the integer conversion, where it would be
    // undefined.
    if (!std::isfinite(samples))
        return 0;
    // Clamping first keeps the conversion defined for very long times or high rates.
    return static_cast<int32_t>(std::clamp(samples, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<int32_t>::max())));
}

// Bar lines the model creates are always downbeats; setSamplePositions fills in their sample
// position later.
BarBeat makeBarLine(float time, int bar)
{
    return { time, bar, 1, 0 };
}

bool isFinite(double a, double b, double c)
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c);
}

} // namespace

// An invalid tree is replaced by a fresh "Beats" tree, so m_tree is always valid. The grid starts
// empty, with no undo manager and no time-signature model.
BeatsDataModel::BeatsDataModel(juce::ValueTree tree)
    : m_tree(tree.isValid() ? std::move(tree) : juce::ValueTree(IDs::Beats))
    , m_beatTimings(std::make_shared<const BeatTimings>())
{
    bindCachedValues(constructionBpm, false);
    m_tree.addListener(this);
    // The listener is already registered, so m_beatTimingsTree is set before appendChild. The
    // resulting valueTreeChildAdded then sees the model's own child and does not rebuild.
    m_beatTimingsTree = m_tree.getChildWithName(IDs::BeatTimings);
    if (!m_beatTimingsTree.isValid())
    {
        m_beatTimingsTree = juce::ValueTree(IDs::BeatTimings);
        m_tree.appendChild(m_beatTimingsTree, nullptr);
    }
}

BeatsDataModel::~BeatsDataModel()
{
    // Unlinks both ways from the time-signature model, so it keeps no listener or pointer to this
    // grid.
    SetTimeSignatureModel(nullptr);
    m_tree.removeListener(this);
}

// The two bindings differ only in the defaults for average bpm and grid visibility: construction
// uses 120 and hidden, a bound song uses 1 and shown.
void BeatsDataModel::bindCachedValues(float avgBpmDefault, bool showGridDefault)
{
    m_bpm.referTo(m_tree, IDs::Bpm, nullptr, constructionBpm);
    m_avgBpm.referTo(m_tree, IDs::AvgBpm, nullptr, avgBpmDefault);
    m_audioLength.referTo(m_tree, IDs::audioLength, nullptr, 0.0);
    m_snapping.referTo(m_tree, IDs::Snapping, nullptr, static_cast<int>(SnappingValue::Auto));
    m_showGrid.referTo(m_tree, IDs::ShowGrid, nullptr, showGridDefault);
}

// ---------------------------------------------------------------------------------------------------------------
// Binding

void BeatsDataModel::SetTree(juce::ValueTree songBeatsTree, juce::UndoManager* songUndoManager)
{
    // An invalid tree is ignored, and the model stays on its previous tree and undo manager.
    if (!songBeatsTree.isValid())
        return;
    m_songUndoManager = songUndoManager;
    m_sampleRate = boundSampleRate;

    // The listener moves with the tree, so changes in the previous song's tree stop reaching this
    // model.
    m_tree.removeListener(this);
    m_tree = songBeatsTree;
    m_tree.addListener(this);
    bindCachedValues(boundAvgBpm, true);

    auto child = m_tree.getChildWithName(IDs::BeatTimings);
    // A missing child is recorded as m_beatTimingsTree before it is added, so valueTreeChildAdded
    // treats the addition as the model's own.
    if (!child.isValid())
    {
        child = juce::ValueTree(IDs::BeatTimings);
        m_beatTimingsTree = child;
        m_tree.addChild(child, 0, nullptr);
    }
    m_beatTimingsTree = child;
    // The cached beat times belong to the previous song's grid.
    m_beatTimesCache.reset();
    // Repairs the child, installs the list, re-anchors markers by bar number, writes tempo and
    // notifies the grid change.
    RebuildBeatTimingsFromTree(child, true);

    // Rebinding the cached values sends no property callbacks, so every listener is told the new
    // song's settings here.
    const auto snapping = GetSnapping();
    const float bpm = m_bpm.get();
    const float avgBpm = m_avgBpm.get();
    const bool showGrid = m_showGrid.get();
    m_listeners.call([snapping](Listener& l) { l.snappingChanged(snapping); });
    m_listeners.call([bpm](Listener& l) { l.bpmChanged(bpm); });
    m_listeners.call([avgBpm](Listener& l) { l.avgBpmChanged(avgBpm); });
    m_listeners.call([showGrid](Listener& l) { l.showGridChanged(showGrid); });
}

void BeatsDataModel::SetTimeSignatureModel(TimeSignatureDataModel* model)
{
    // Passing the model already linked keeps the links and the cache as they are.
    if (model == m_timeSignatureModel)
        return;
    if (m_timeSignatureModel != nullptr)
    {
        m_timeSignatureModel->removeListener(this);
        // The old model's back-pointer is cleared only when it points at this grid, so a different
        // beats model linked to it stays linked.
        if (m_timeSignatureModel->GetBeatsModel() == this)
            m_timeSignatureModel->SetBeatsModel(nullptr);
    }
    m_timeSignatureModel = model;
    // Beat times depend on the signatures, so the cached subdivision is dropped.
    m_beatTimesCache.reset();
    if (m_timeSignatureModel != nullptr)
    {
        m_timeSignatureModel->addListener(this);
        m_timeSignatureModel->SetBeatsModel(this);
    }
}

void BeatsDataModel::SetAudioLength(double seconds)
{
    // A non-finite length is ignored and a negative one is stored as 0. The stored length bounds
    // fitting, rebuilding and several edits.
    if (!std::isfinite(seconds))
        return;
    m_audioLength.setValue(std::max(0.0, seconds), nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Helpers

bool BeatsDataModel::isUndoingOrRedoing() const
{
    // During replay by the song's undo manager, tree changes are not fresh edits;
    // valueTreeChildAdded uses this to leave the markers alone.
    return m_songUndoManager != nullptr && m_songUndoManager->isPerformingUndoRedo();
}

TimeSignature BeatsDataModel::signatureAt(double time) const
{
    // Without a time-signature model, signatureAt gives a default TimeSignature and beatsPerBarAt
    // gives 4. beatsPerBarAt never returns less than 1, because callers divide by it.
    return m_timeSignatureModel != nullptr ? m_timeSignatureModel->GetTimeSignatureAtTime(time) : TimeSignature {};
}

int BeatsDataModel::beatsPerBarAt(double time) const
{
    return m_timeSignatureModel != nullptr ? std::max(1, m_timeSignatureModel->GetBeatsPerBarAtTime(time)) : 4;
}

void BeatsDataModel::setSamplePositions(BeatTimings& list) const
{
    // Sample positions are recomputed from the times, so this must run after any change of times
    // and before a list is installed.
    for (auto& entry : list)
        entry.samplePosition = toSamplePosition(entry.time, m_sampleRate);
}

void BeatsDataModel::notifyBeatTimings(bool refreshOnly)
{
    const auto list = m_beatTimings; // a listener may install a newer list meanwhile
    m_listeners.call([&list, refreshOnly](Listener& l) { l.beatTimingsChanged(list, false, refreshOnly); });
}

void BeatsDataModel::alignMarkers(bool byBarNumber, juce::UndoManager* undoManager)
{
    // A time-signature model that follows another grid is not ours to move.
    if (m_timeSignatureModel != nullptr && m_timeSignatureModel->GetBeatsModel() == this)
        m_timeSignatureModel->AlignMarkersToBars(byBarNumber, undoManager);
}

void BeatsDataModel::NotifyGridChanged()
{
    // With a time-signature model the change goes out through it. Without one,
    // timeSignaturesChanged is called directly, which drops the beat-time cache and notifies this
    // grid's listeners.
    if (m_timeSignatureModel != nullptr)
        m_timeSignatureModel->NotifyTimeSignaturesChanged();
    else
        timeSignaturesChanged(m_tree, nullptr);
}

bool BeatsDataModel::RestoreSavedGrid(const std::shared_ptr<const BeatTimings>& savedBeatTimings,
                                      TimeSignatureDataModel* timeSignatureModel,
                                      const juce::ValueTree& savedTimeSignatures)
{
    // A missing or empty saved grid restores nothing and returns false.
    if (savedBeatTimings == nullptr || savedBeatTimings->empty())
        return false;
    // The saved list is copied rather than installed, so the caller's snapshot stays unchanged for
    // a later restore. No undo manager is used, and notification waits until the end.
    ReplaceBeatTimings(makeBeatTimings(savedBeatTimings->begin(), savedBeatTimings->end()), true, nullptr, false);
    // Installing the list re-anchors the markers to it; the saved markers go back
    // afterwards so they end exactly as they were, in the song's own tree.
    if (timeSignatureModel != nullptr)
    {
        timeSignatureModel->RestoreMarkers(savedTimeSignatures);
        // Tempo is recomputed after the markers return, because the beat subdivision and the
        // average bpm depend on the signatures.
        UpdateTempoFromGrid();
    }
    // Listeners hear of the grid once, after both the list and the markers are back.
    NotifyGridChanged();
    return true;
}

void BeatsDataModel::NotifyBeatTimingsChanged()
{
    notifyBeatTimings(true);
}

// ---------------------------------------------------------------------------------------------------------------
// Queries

BeatsDataModel::BeatTimesPtr BeatsDataModel::GetBeatTimesVector() const
{
    // Marker edits that bypass the models (undo of marker moves) change the beats
    // too, so the cache also follows the time-signature model's revision.
    const uint32_t revision = m_timeSignatureModel != nullptr ? m_timeSignatureModel->GetRevision() : 0;
    // The cache is rebuilt when it is absent or the revision moved. Callers share the returned
    // vector, so a rebuild creates a new vector instead of changing the old one.
    if (m_beatTimesCache == nullptr || revision != m_beatTimesRevision)
    {
        auto times = std::make_shared<std::vector<double>>();
        // The bar-change indices are not needed for the beat times and are discarded.
        std::vector<int> changeIndices;
        SubdivideBeats(*m_beatTimings,
                       m_timeSignatureModel != nullptr ? m_timeSignatureModel->GetTimeSignatures()
                                                       : std::vector<TimeSignature> {},
                       *times, changeIndices);
        m_beatTimesCache = std::move(times);
        m_beatTimesRevision = revision;
    }
    return m_beatTimesCache;
}

// Fills times with every beat after the first bar line: for each bar, numerator - 1 evenly spaced
// inner beats, then the bar line that closes it. beatNumbers, when given, gets 2..n for inner
// beats and 1 for bar lines. barChangeIndices starts with 0 and gains each bar index whose closing
// bar line reaches the next signature's start.
void BeatsDataModel::SubdivideBeats(const BeatTimings& bars, const std::vector<TimeSignature>& signatures,
                                    std::vector<double>& times, std::vector<int>& barChangeIndices,
                                    std::vector<int>* beatNumbers)
{
    times.clear();
    barChangeIndices.clear();
    if (beatNumbers != nullptr)
        beatNumbers->clear();
    if (bars.empty())
        return;

    // A song without any time-signature marker is in 4/4.
    static const TimeSignature fourFour {};
    barChangeIndices.push_back(0);
    int numerator = std::max(1, signatures.empty() ? fourFour.numerator : signatures.front().numerator);
    std::size_t nextSignature = 1;
    // DBL_MAX stands for "no further signature change".
    double nextChange = signatures.size() > 1 ? signatures[1].startTime : DBL_MAX;
    // A single bar line yields the change index 0 but no beat times.
    if (bars.size() < 2)
        return;

    times.reserve(bars.size() * static_cast<std::size_t>(numerator));
    for (std::size_t i = 1; i < bars.size(); ++i)
    {
        const double a = bars[i - 1].time;
        const double b = bars[i].time;
        // A bar ending at or before 0 contributes nothing, and inner beats at or before 0 are
        // skipped; the first bar line itself is never emitted. Example: bar lines -1, 1 and 3 in
        // 4/4 give 0.5, 1, 1.5, 2, 2.5 and 3.
        if (!(b > 0.0))
            continue;
        for (int j = 1; j < numerator; ++j)
        {
            const double t = a + j * (b - a) / numerator;
            if (t > 0.0)
            {
                times.push_back(t);
                if (beatNumbers != nullptr)
                    beatNumbers->push_back(j + 1);
            }
        }
        times.push_back(b);
        if (beatNumbers != nullptr)
            beatNumbers->push_back(1);
        // The new numerator applies from the next bar, so a signature starting inside a bar takes
        // effect at the bar line that closes that bar. At most one signature is consumed per bar.
        if (b >= nextChange)
        {
            barChangeIndices.push_back(static_cast<int>(i));
            numerator = std::max(1, signatures[nextSignature].numerator);
            ++nextSignature;
            nextChange = nextSignature < signatures.size() ? signatures[nextSignature].startTime : DBL_MAX;
        }
    }
}

double BeatsDataModel::ComputeAverageBpm(const double* first, const double* last) const
{
    // Fewer than two times have no interval, and the result is 0.
    if (first == nullptr || last - first < 2)
        return 0.0;
    const auto count = static_cast<std::size_t>(last - first);
    std::vector<double> intervals(count - 1);
    for (std::size_t i = 0; i + 1 < count; ++i)
        intervals[i] = first[i + 1] - first[i];
    const double median = medianOfValues(intervals.data(), intervals.size() - 1, intervals.size());
    // A zero, negative or non-finite median gives 0, which writeTempo replaces with its fallback.
    if (!(median > 0.0) || !std::isfinite(median))
        return 0.0;
    const auto signature = GetTimeSignatureAtTime(*first);
    const double n = signature.numerator;
    const double d = signature.denominator;
    // This reduces to 240 / (median * denominator). Example: a median interval of 0.5 s with
    // denominator 4 gives 240 / 2 = 120 bpm. The signature found at the first time is used for the
    // whole range.
    return n * 240.0 / (median * n * d);
}

TimeSignature BeatsDataModel::GetTimeSignatureAtTime(double time) const
{
    const auto& list = *m_beatTimings;
    if (m_timeSignatureModel == nullptr || list.size() < 2)
        return {};
    time = std::min(std::max(time, 0.0), static_cast<double>(list[list.size() - 2].time));
    const auto p = barLineAtOrBefore(list.begin(), list.end(), time);
    const auto q = nextBarLine(list.begin(), list.end(), p);
    // The signature is read at the middle of the bar, not at the given time, so every time within
    // one bar gets that bar's signature.
    return m_timeSignatureModel->GetTimeSignatureAtTime(p->time + 0.5 * (static_cast<double>(q->time) - p->time));
}

void BeatsDataModel::GetBarAndBeatAtTime(double time, int& bar, int& beat, float& bpm) const
{
    const auto& list = *m_beatTimings;
    // The outputs start as bar 0, beat 1 and bpm 0. An empty grid returns them unchanged, and a
    // bar without positive length returns with only bar set.
    bar = 0;
    beat = 1;
    bpm = 0.0f;
    if (list.empty())
        return;

    const auto p = barLineAtOrBefore(list.begin(), list.end(), time);
    bar = p->bar;
    // After the last bar line the bar has no end of its own; it borrows the
    // previous bar's length.
    const double length = barLengthAt(list.begin(), list.end(), p);
    if (!(length > 0.0))
        return;
    const auto signature = signatureAt(p->time);
    const int n = std::max(1, signature.numerator);
    // Example: a 2 s bar in 4/4 gives 4 * 240 / (2 * 4) = 120 bpm.
    bpm = static_cast<float>(n * 240.0 / (length * signature.denominator));
    // The 0.0001 lets a time a hair before a beat count as that beat. Example: 1.2 s into a 2 s
    // bar in 4/4 is 1.2 / 0.5 = 2.4, truncated to 2, which is beat 3. Times before the first bar
    // line give k < 0 and beat 1.
    const double k = std::trunc((time - p->time) / (length / n) + 0.0001);
    // Rounding up near the next bar line must not give beat n + 1.
    beat = k < 0.0 ? 1 : static_cast<int>(std::min(static_cast<double>(n - 1), k)) + 1;
}

float BeatsDataModel::GetFirstBarBeatDuration() const
{
    const auto& list = *m_beatTimings;
    if (list.size() < 2)
        return 0.0f;
    const auto r = list.begin();
    const auto p = nextBarLine(list.begin(), list.end(), r);
    // Example: bar lines at 0 and 2 in 4/4 give 0.5 s. Fewer than two bar lines give 0.
    return (p->time - r->time) / static_cast<float>(beatsPerBarAt(r->time));
}

// ---------------------------------------------------------------------------------------------------------------
// Installing a grid

void BeatsDataModel::FitBeatTimingsToAudioLength(BeatTimings& list) const
{
    // A list of fewer than two entries has no bar length to extend by and is left alone.
    if (list.size() < 2)
        return;
    const double audioLength = m_audioLength.get();
    if (static_cast<double>(list.back().time) > audioLength)
    {
        std::size_t i = list.size() - 1;
        while (i > 0 && static_cast<double>(list[i].time) > audioLength)
            --i;
        // A bar line exactly on the audio end is cut like one before it, so the list
        // still ends with one bar line after the end; a length of 0 means no audio
        // is known yet.
        const double t = list[i].time;
        if ((t < audioLength || (t == audioLength && audioLength > 0.0)) && i + 2 < list.size())
            list.resize(i + 2);
        return;
    }

    // Extension appends bar lines at the last bar's length until one lies past the audio end.
    // Example: a grid ending 6, 8 with 11 s of audio gains 10 and 12.
    const float last = list.back().time;
    const float delta = last - list[list.size() - 2].time;
    if (!(delta > 0.0f))
        return;
    // A tiny last bar would take millions of steps to reach the audio end.
    const float step = std::max(delta, static_cast<float>(minimumBarLength));
    int bar = list.back().bar;
    // The count cap bounds the list's size whatever the audio length.
    while (audioLength >= static_cast<double>(list.back().time) && list.size() < maximumBarCount)
    {
        const float next = list.back().time + step;
        if (!(next > list.back().time))
            break; // float precision ran out
        list.push_back(makeBarLine(next, ++bar));
    }
}

void BeatsDataModel::FillBeatTimingsTree(const BeatTimings& list, juce::ValueTree& tree)
{
    // Old children are removed back to front without undo, then one BarBeat per entry is appended.
    for (int i = tree.getNumChildren(); --i >= 0;)
        tree.removeChild(i, nullptr);
    for (const auto& entry : list)
    {
        juce::ValueTree barBeat(IDs::BarBeat);
        barBeat.setProperty(IDs::time, static_cast<double>(entry.time), nullptr);
        barBeat.setProperty(IDs::bar, entry.bar, nullptr);
        barBeat.setProperty(IDs::beat, entry.beat, nullptr);
        tree.appendChild(barBeat, nullptr);
    }
}

void BeatsDataModel::writeBeatTimingsChild(juce::UndoManager* undoManager)
{
    // A fresh child replaces the old one instead of being edited in place. The undo manager
    // therefore records a remove plus an add, and can bring either list back through
    // valueTreeChildAdded.
    juce::ValueTree fresh(IDs::BeatTimings);
    FillBeatTimingsTree(*m_beatTimings, fresh);
    auto old = m_beatTimingsTree;
    // Set first, so adding the child below is recognised as our own.
    m_beatTimingsTree = fresh;
    // The old child is removed only if it still hangs under this tree.
    if (old.isValid() && old.getParent() == m_tree)
        m_tree.removeChild(old, undoManager);
    m_tree.addChild(fresh, 0, undoManager);
}

void BeatsDataModel::writeTempo()
{
    // The average falls back to 40 with fewer than two bar lines. It falls back to 60 when there
    // are fewer than two beat times or the median gives no positive finite bpm.
    float average = fewBarLinesAvgBpm;
    if (m_beatTimings->size() >= 2)
    {
        const auto times = GetBeatTimesVector();
        average = fewBeatsAvgBpm;
        if (times->size() >= 2)
        {
            const double bpm = ComputeAverageBpm(times->data(), times->data() + times->size());
            if (bpm > 0.0 && std::isfinite(bpm))
                average = static_cast<float>(bpm);
        }
    }
    // Both values are written without undo, and bpm follows the average. After ChangeBpm regrids,
    // the stored bpm is therefore the one measured from the new grid.
    m_avgBpm.setValue(average, nullptr);
    m_bpm.setValue(m_avgBpm.get(), nullptr);
}

void BeatsDataModel::UpdateTempoFromGrid()
{
    writeTempo();
    const float average = m_avgBpm.get();
    // avgBpmChanged goes out even when the value is unchanged, so listeners hear after every grid
    // change.
    m_listeners.call([average](Listener& l) { l.avgBpmChanged(average); });
}

// Normalises a fresh list and installs it: a bar zero is prepended when needed, the list is fitted
// to the audio, bars are renumbered from 0 and sample positions are set. Markers, the tree child,
// the cache, tempo and, optionally, the time-signature listeners follow in that order.
void BeatsDataModel::SetBeatTimings(std::shared_ptr<BeatTimings> list, bool syncMarkersByBar,
                                    juce::UndoManager* undoManager, bool notifyTimeSignatures)
{
    if (list == nullptr)
        list = std::make_shared<BeatTimings>();
    auto& entries = *list;
    // A list that starts after 0 with a first bar other than 0 gets a bar line one bar earlier.
    // Example: first bar lines at 1 and 3 give a new first entry at -1, which is how a first time
    // becomes negative.
    if (entries.size() > 1 && entries[0].bar != 0 && entries[0].time > 0.0f)
        entries.insert(entries.begin(), makeBarLine(2.0f * entries[0].time - entries[1].time, 0));
    FitBeatTimingsToAudioLength(entries);
    // Renumbering after the fit keeps bar equal to index; RepositionSelectedBeats selects entries
    // by this.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i].bar = static_cast<int32_t>(i);
    setSamplePositions(entries);

    m_beatTimings = std::move(list);
    // Markers are re-anchored to the new list before the tree child is written, both with the
    // caller's undo manager.
    alignMarkers(syncMarkersByBar, undoManager);
    writeBeatTimingsChild(undoManager);
    // The cache is dropped before tempo is computed, because writeTempo reads the beat times.
    m_beatTimesCache.reset();
    UpdateTempoFromGrid();
    if (notifyTimeSignatures)
        NotifyGridChanged();
}

// Installs a list as given: no bar zero, fit, renumbering or sample positions, so callers must
// have done these already. A null list becomes an empty grid.
void BeatsDataModel::ReplaceBeatTimings(std::shared_ptr<BeatTimings> list, bool syncMarkersByBar,
                                        juce::UndoManager* undoManager, bool notifyTimeSignatures)
{
    m_beatTimings = list != nullptr ? std::move(list) : std::make_shared<BeatTimings>();
    alignMarkers(syncMarkersByBar, undoManager);
    m_beatTimesCache.reset();
    // Here tempo is written before the tree child, and avgBpmChanged goes out after both.
    writeTempo();
    writeBeatTimingsChild(undoManager);
    const float average = m_avgBpm.get();
    m_listeners.call([average](Listener& l) { l.avgBpmChanged(average); });
    if (notifyTimeSignatures)
        NotifyGridChanged();
}

void BeatsDataModel::RebuildBeatTimingsFromTree(juce::ValueTree beatTimingsTree, bool syncMarkersByBar)
{
    rebuildFromTree(std::move(beatTimingsTree), syncMarkersByBar, true);
}

// Reads a BeatTimings child, repairs it in place and installs the list made from it. Every repair
// edit is made without undo, so the repair never becomes an undo step of its own.
void BeatsDataModel::rebuildFromTree(juce::ValueTree child, bool syncMarkersByBar, bool alignMarkersToBars)
{
    // The current child is detached first; the repaired child is attached again near the end.
    if (m_beatTimingsTree.isValid() && m_beatTimingsTree.getParent() == m_tree)
        m_tree.removeChild(m_beatTimingsTree, nullptr);
    if (!child.isValid())
        child = juce::ValueTree(IDs::BeatTimings);
    m_beatTimingsTree = child;

    const auto timeOf = [&child](int i) { return static_cast<double>(child.getChild(i)[IDs::time]); };
    constexpr int anyInt = std::numeric_limits<int>::max();
    const auto barOf = [](const juce::ValueTree& barBeat)
    { return SongFileValues::clampedInt(barBeat, IDs::bar, 0, -anyInt, anyInt); };

    // A hand-edited file may hold times that are no numbers at all, or that no
    // float can hold; such a bar line is dropped. A beat is a position in a bar
    // of at most 16 beats.
    for (int i = child.getNumChildren(); --i >= 0;)
    {
        // The loop runs back to front, so removing a child does not skip the one after it.
        auto barBeat = child.getChild(i);
        if (!SongFileValues::toFiniteFloat(barBeat[IDs::time]).has_value())
        {
            child.removeChild(i, nullptr);
            continue;
        }
        // A beat is rewritten only when its stored text differs from the clamped value, so a valid
        // file stays untouched.
        if (barBeat.hasProperty(IDs::beat))
            if (const int beat
                = SongFileValues::clampedInt(barBeat, IDs::beat, 1, 1, TimeSignatureDataModel::maxNumerator);
                barBeat[IDs::beat].toString() != juce::String(beat))
                barBeat.setProperty(IDs::beat, beat, nullptr);
    }

    // Applies the same bar-zero rule as SetBeatTimings, computed in float: children at 1 and 3 get
    // a bar zero at -1 in front.
    if (child.getNumChildren() > 1 && barOf(child.getChild(0)) != 0 && timeOf(0) > 0.0)
    {
        const auto t0 = static_cast<float>(timeOf(0));
        const auto t1 = static_cast<float>(timeOf(1));
        juce::ValueTree barZero(IDs::BarBeat);
        barZero.setProperty(IDs::time, static_cast<double>(2.0f * t0 - t1), nullptr);
        barZero.setProperty(IDs::bar, 0, nullptr);
        barZero.setProperty(IDs::beat, 1, nullptr);
        child.addChild(barZero, 0, nullptr);
    }

    // Trailing bar lines that are not strictly after the one before are dropped until the last bar
    // has a positive length, which the extension below steps by.
    while (child.getNumChildren() >= 2)
    {
        const int n = child.getNumChildren();
        if (static_cast<float>(timeOf(n - 1)) - static_cast<float>(timeOf(n - 2)) > 0.0f)
            break;
        child.removeChild(n - 1, nullptr);
    }

    const double audioLength = m_audioLength.get();
    // A grid ending before the audio end gains bar lines at the last bar's length until one lies
    // past the end. Example: 6, 8 with 11 s of audio gains 10 and 12.
    if (child.getNumChildren() >= 2 && timeOf(child.getNumChildren() - 1) < audioLength)
    {
        const int n = child.getNumChildren();
        auto newest = static_cast<float>(timeOf(n - 1));
        // The file's last interval may be tiny: a minimum bar length and a cap on the
        // count keep this from running for ever or filling memory.
        const float step = std::max(newest - static_cast<float>(timeOf(n - 2)), static_cast<float>(minimumBarLength));
        while (audioLength >= static_cast<double>(newest)
               && static_cast<std::size_t>(child.getNumChildren()) < maximumBarCount)
        {
            const float next = newest + step;
            if (!(next > newest))
                break;
            juce::ValueTree barBeat(IDs::BarBeat);
            barBeat.setProperty(IDs::time, static_cast<double>(next), nullptr);
            barBeat.setProperty(IDs::bar, child.getNumChildren(), nullptr);
            barBeat.setProperty(IDs::beat, 1, nullptr);
            child.appendChild(barBeat, nullptr);
            newest = next;
        }
    }

    // Bar numbers become child indices, so both the tree and the list keep bar == index.
    for (int i = 0; i < child.getNumChildren(); ++i)
    {
        auto barBeat = child.getChild(i);
        if (!barBeat.hasProperty(IDs::bar) || barOf(barBeat) != i)
            barBeat.setProperty(IDs::bar, i, nullptr);
    }

    // A child brought back by undo is already under the tree; a detached one goes back at index 0.
    // Since m_beatTimingsTree already equals it, the resulting valueTreeChildAdded does not
    // rebuild again.
    if (child.getParent() != m_tree)
        m_tree.addChild(child, 0, nullptr);
    m_beatTimesCache.reset();

    // The list is built from the repaired children, and a beat that is missing reads as 1.
    auto list = std::make_shared<BeatTimings>();
    list->reserve(static_cast<std::size_t>(child.getNumChildren()));
    for (int i = 0; i < child.getNumChildren(); ++i)
    {
        const auto barBeat = child.getChild(i);
        list->push_back(
            { static_cast<float>(timeOf(i)), i, SongFileValues::clampedInt(barBeat, IDs::beat, 1, 1, anyInt), 0 });
    }
    setSamplePositions(*list);
    m_beatTimings = std::move(list);

    if (alignMarkersToBars)
        alignMarkers(syncMarkersByBar, nullptr);
    UpdateTempoFromGrid();
    NotifyGridChanged();
}

// Rewrites the current list into the existing child, without undo, detaching the child during the
// fill and re-attaching it at index 0. m_beatTimingsTree stays the same object, so
// valueTreeChildAdded ignores the re-add.
void BeatsDataModel::WriteBeatTimingsToTree()
{
    if (m_beatTimingsTree.isValid() && m_beatTimingsTree.getParent() == m_tree)
        m_tree.removeChild(m_beatTimingsTree, nullptr);
    if (!m_beatTimingsTree.isValid())
        m_beatTimingsTree = juce::ValueTree(IDs::BeatTimings);
    FillBeatTimingsTree(*m_beatTimings, m_beatTimingsTree);
    m_tree.addChild(m_beatTimingsTree, 0, nullptr);
    m_beatTimesCache.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Snapping

SnappingValue BeatsDataModel::GetSnapping() const
{
    return static_cast<SnappingValue>(m_snapping.get());
}

// Turns a requested mode into a concrete grid: AlwaysBeat becomes Beat, Current becomes the stored
// mode, and Auto, whether requested or stored, becomes HalfNote.
SnappingValue BeatsDataModel::ResolveSnapping(SnappingValue requested) const
{
    auto resolved = requested;
    if (resolved == SnappingValue::AlwaysBeat)
        resolved = SnappingValue::Beat;
    else if (resolved == SnappingValue::Current)
        resolved = GetSnapping();
    if (resolved == SnappingValue::Auto)
        resolved = SnappingValue::HalfNote;
    return resolved;
}

// Bar snaps to the nearer bar line and BarIfClose snaps only within a tolerance. Other modes snap
// to a grid of GetGridUnitInBeats beats, and a non-positive unit leaves the time unchanged.
float BeatsDataModel::SnapTime(SnappingValue requested, double time, double closenessTolerance) const
{
    const auto mode = ResolveSnapping(requested);
    const auto& list = *m_beatTimings;
    if (mode == SnappingValue::Bar)
    {
        // An empty grid returns the time itself here, whereas SnapToGrid returns 0.
        if (list.empty())
            return static_cast<float>(time);
        return findNearestDownbeat(list.begin(), list.end(), time)->time;
    }
    if (mode == SnappingValue::BarIfClose)
        return static_cast<float>(SnapToBarIfClose(time, closenessTolerance));

    const double unit = GetGridUnitInBeats(mode);
    if (unit > 0.0)
    {
        int bar = 0;
        int index = 0;
        return SnapToGrid(time, unit, bar, index);
    }
    return static_cast<float>(time);
}

// Rounds the time to the nearest multiple of the step, counted from the start of its bar. bar and
// index report that bar and the multiple.
float BeatsDataModel::SnapToGrid(double time, double unitInBeats, int& bar, int& index) const
{
    const auto& list = *m_beatTimings;
    bar = 0;
    index = 0;
    if (list.empty())
        return 0.0f;

    const auto p = barLineAtOrBefore(list.begin(), list.end(), time);
    bar = p->bar;
    // The last bar line has no next one: its bar takes the previous bar's length.
    const double length = barLengthAt(list.begin(), list.end(), p);
    if (!(length > 0.0))
        return static_cast<float>(time); // a single bar line has no grid
    // The numerator is read at the middle of the bar, the same rule as in GetTimeSignatureAtTime.
    const int n = std::max(1, signatureAt(p->time + 0.5 * length).numerator);
    const float beatLength = static_cast<float>(length / n);

    // A half note is half the bar's beats; in a bar of one beat that would be a
    // step of 0, so it is at least one beat.
    if (unitInBeats == 2.0)
        unitInBeats = std::max(1, n / 2);
    const double step = unitInBeats * beatLength;
    // Adding 0.5 before truncating rounds to the nearest step for times after the bar start.
    // Example: a 2 s bar in 4/4 with unit 2 has 1 s steps; 1.4 s into the bar gives 1.9, truncated
    // to 1, so the time snaps to the bar start plus 1 s.
    const double k = std::trunc((time - p->time) / step + 0.5);
    if (!std::isfinite(k))
        return static_cast<float>(time);
    // index is clamped so its int conversion stays defined.
    index = static_cast<int>(std::clamp(k, -2.0e9, 2.0e9));
    return static_cast<float>(p->time + step * k);
}

double BeatsDataModel::SnapToBarIfClose(double time, double minimumTolerance) const
{
    const auto& list = *m_beatTimings;
    if (list.empty())
        return time;
    const auto p = barLineAtOrBefore(list.begin(), list.end(), time);
    const auto q = nextBarLine(list.begin(), list.end(), p);
    // The tolerance is an eighth of the bar at p, never below the caller's minimum: for a 2 s bar
    // and a minimum of 0.1 it is 0.25 s. When both bar lines are close enough, the earlier one
    // wins.
    const double tolerance = std::max(minimumTolerance, barLengthAt(list.begin(), list.end(), p) * 0.125);
    if (std::abs(p->time - time) <= tolerance)
        return p->time;
    if (std::abs(q->time - time) <= tolerance)
        return q->time;
    return time;
}

void BeatsDataModel::SetSnapping(SnappingValue value, juce::UndoManager* undoManager)
{
    // Snapping is written with the caller's undo manager, while grid visibility is written without
    // one.
    m_snapping.setValue(static_cast<int>(value), undoManager);
}

// Counts grid steps per bar from the stored mode; the mode passed in only replaces a stored Auto,
// so GetGridStepAt's requested mode counts only then. Even-note modes scale beatsPerBar, the
// half-note and the half- and quarter-triplet modes give 2, 3 and 6, and modes without a grid give
// 1. Example: Eighth in 3/4 gives 6.
int BeatsDataModel::GetGridDivisionsPerBar(int beatsPerBar, SnappingValue autoMode) const
{
    auto mode = GetSnapping();
    if (mode == SnappingValue::Auto)
        mode = autoMode;
    const int b = beatsPerBar;
    int divisions = 1;
    switch (mode)
    {
    case SnappingValue::HalfNote:
        divisions = 2;
        break;
    case SnappingValue::Beat:
        divisions = b;
        break;
    case SnappingValue::Eighth:
        divisions = 2 * b;
        break;
    case SnappingValue::Sixteenth:
        divisions = 4 * b;
        break;
    case SnappingValue::ThirtySecond:
        divisions = 8 * b;
        break;
    case SnappingValue::SixtyFourth:
        divisions = 16 * b;
        break;
    case SnappingValue::HundredTwentyEighth:
        divisions = 32 * b;
        break;
    case SnappingValue::HalfTriplet:
        divisions = 3;
        break;
    case SnappingValue::QuarterTriplet:
        divisions = 6;
        break;
    case SnappingValue::EighthTriplet:
        divisions = 3 * b;
        break;
    case SnappingValue::SixteenthTriplet:
        divisions = 6 * b;
        break;
    case SnappingValue::ThirtySecondTriplet:
        divisions = 12 * b;
        break;
    case SnappingValue::SixtyFourthTriplet:
        divisions = 24 * b;
        break;
    case SnappingValue::None:
    case SnappingValue::Auto:
    case SnappingValue::Bar:
    case SnappingValue::BarIfClose:
    case SnappingValue::Current:
    case SnappingValue::AlwaysBeat:
        divisions = 1;
        break;
    }
    // The grid step divides by this.
    return std::max(1, divisions);
}

float BeatsDataModel::GetGridStepAt(SnappingValue requested, double time) const
{
    const auto& list = *m_beatTimings;
    // With fewer than two bar lines no bar length exists.
    if (list.size() < 2)
        return noGridStep;
    const auto mode = ResolveSnapping(requested);
    // The time is clamped between 0 and the second-last bar line, so the bar around it always has
    // a next bar line. Example: a 2 s bar in 4/4 with Eighth stored gives a step of 0.25 s.
    time = std::min(std::max(time, 0.0), static_cast<double>(list[list.size() - 2].time));
    const auto p = barLineAtOrBefore(list.begin(), list.end(), time);
    const auto q = nextBarLine(list.begin(), list.end(), p);
    const double length = static_cast<double>(q->time) - p->time;
    if (!(length > 0.0))
        return noGridStep; // callers step through the grid with this
    const int n = std::max(1, signatureAt(p->time + 0.5 * length).numerator);
    return static_cast<float>(length / GetGridDivisionsPerBar(n, mode));
}

bool BeatsDataModel::IsGridShown() const
{
    return m_showGrid.get();
}

void BeatsDataModel::SetGridShown(bool shown)
{
    m_showGrid.setValue(shown, nullptr);
}

float BeatsDataModel::GetAverageBpm() const
{
    return m_avgBpm.get();
}

void BeatsDataModel::SnapMarkersToGrid(juce::ValueTree markers, SnappingValue requested, juce::UndoManager* undoManager,
                                       double offset)
{
    // Snaps each marker's start in order. Markers at 0 stay put and do not count as the previous
    // one. Example: markers at 1.9 and 2.1 that both snap to 2.0 end at 2.0 and at 2.0 plus the
    // offset.
    float previous = -1.0f;
    for (auto marker : markers)
    {
        const auto start = static_cast<float>(static_cast<double>(marker.getProperty(IDs::startTime, 0.0)));
        if (start == 0.0f)
            continue;
        const float snapped = SnapTime(requested, start, 0.0);
        // A marker that lands exactly where the one before it ended up is moved
        // the offset past it, so the two stay apart.
        const float newStart = snapped == previous ? static_cast<float>(previous + offset) : snapped;
        previous = newStart;
        marker.setProperty(IDs::startTime, static_cast<double>(newStart), undoManager);
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Edits

bool BeatsDataModel::RepositionSelectedBeats(BarSelection& selection, juce::UndoManager* undoManager,
                                             bool notifyTimeSignatures, float newTime)
{
    // Nothing moves without a selection, with an empty grid or with a non-finite time.
    if (selection.first < 0 || m_beatTimings->empty() || !std::isfinite(newTime))
        return false;

    if (undoManager != nullptr)
    {
        // With an undo manager the move runs as an action that holds snapshots of the grid and the
        // markers, so undo can restore both.
        auto action = std::make_unique<RepositionSelectedBeatsAction>(
            *this, m_timeSignatureModel, makeBeatTimings(m_beatTimings->begin(), m_beatTimings->end()),
            m_timeSignatureModel != nullptr ? m_timeSignatureModel->GetTree().createCopy() : juce::ValueTree(),
            selection, newTime);
        // Neither this action nor the tree's own actions coalesce, so the undo
        // manager keeps this very object and its result can be read back.
        const auto* performed = action.get();
        if (!undoManager->perform(action.release()))
            return false;
        selection = performed->GetResultSelection();
        undoManager->setCurrentTransactionName(changeBarTimingsName);
        return true;
    }

    // Without an undo manager the move works on a copy. The selection is clamped into the list,
    // the first selected bar line's new time is bounded, and the whole block then moves by the
    // same delta.
    auto copy = makeBeatTimings(m_beatTimings->begin(), m_beatTimings->end());
    auto& list = *copy;
    const int count = static_cast<int>(list.size());
    const int firstIndex = std::clamp(selection.first, 0, count - 1);
    const int lastIndex = std::clamp(selection.last, firstIndex, count - 1);

    const auto r = list.cbegin() + firstIndex;
    const auto s = previousBarLine(list.cbegin(), r);
    const auto n = nextBarLine(list.cbegin(), list.cend(), r);
    float x = newTime;
    // The first selected bar line stays at least minimumBarGap after the bar line before it. A
    // single selected one also stays that far before the next: between 4 and 6, a request for 5.95
    // gives 5.9.
    if (r != s && x - s->time < minimumBarGap)
        x = static_cast<float>(s->time + minimumBarGap);
    if (firstIndex == lastIndex && r != n && n->time - x < minimumBarGap)
        x = static_cast<float>(n->time - minimumBarGap);
    // A block of bar lines stops short of the first one it does not move, so the
    // list stays in time order.
    if (firstIndex != lastIndex && lastIndex + 1 < count)
    {
        // Example: a selection of 2..3 at times 4 and 6, with the next unmoved bar line at 8,
        // spans 2 s, so x is capped at 8 - 0.1 - 2 = 5.9.
        const double limit = list[static_cast<std::size_t>(lastIndex + 1)].time - minimumBarGap
            - (list[static_cast<std::size_t>(lastIndex)].time - r->time);
        if (x > limit)
            x = static_cast<float>(limit);
    }
    // The first bar line may become negative, but not below its own time minus the next one's:
    // with bar lines at 1 and 3, its new time is at least -2.
    if (firstIndex == 0)
        x = std::max(x, r->time - n->time);

    const float delta = x - r->time;
    // Entries are picked by bar number up to lastIndex; in an installed list the bar number equals
    // the index.
    for (auto it = list.begin() + firstIndex; it != list.end(); ++it)
        if (it->bar <= lastIndex)
            it->time += delta;

    selection = { firstIndex, lastIndex };
    // Moving the last bar line can leave the grid short of or past the audio end, so the list is
    // refitted and the selection's last index follows the new size.
    if (lastIndex == count - 1)
    {
        FitBeatTimingsToAudioLength(list);
        selection.last = static_cast<int>(list.size()) - 1;
        selection.first = std::min(selection.first, selection.last);
    }
    setSamplePositions(list);
    // The list goes in as it is, and markers re-anchor by bar number without undo.
    ReplaceBeatTimings(std::move(copy), true, nullptr, notifyTimeSignatures);
    return true;
}

bool BeatsDataModel::CanMoveBar(int index, float newTime) const
{
    const auto& list = *m_beatTimings;
    const int count = static_cast<int>(list.size());
    // A drag target is refused with fewer than two bar lines, an index out of range or a time past
    // the audio end.
    if (count < 2 || index < 0 || index >= count || newTime > m_audioLength.get())
        return false;
    if (index == 0)
    {
        const auto n = nextBarLine(list.begin(), list.end(), list.begin());
        // The first bar line has the same lower bound as in RepositionSelectedBeats; in a
        // two-entry grid any time up to the audio end is allowed.
        return count == 2 || newTime > list.front().time - n->time;
    }
    // Other bar lines stay between their neighbours.
    const auto i = static_cast<std::size_t>(index);
    return newTime > list[i - 1].time && (i + 1 == list.size() || newTime < list[i + 1].time);
}

bool BeatsDataModel::RegridRangeAtBpm(juce::UndoManager* undoManager, bool notifyTimeSignatures, double start,
                                      double end, float bpm)
{
    // Non-finite input or a start after the end does nothing; the bpm is clamped to the allowed
    // range.
    if (!isFinite(start, end, bpm) || start > end)
        return false;
    bpm = std::clamp(bpm, minBpm, maxBpm);
    const auto signature = signatureAt(start);
    const double numerator = signature.numerator;
    // A bar lasts numerator * 240 / (denominator * bpm) seconds: 4/4 at 120 bpm gives 2 s. The
    // signature at the start holds for the whole range.
    const double perBar = numerator * 240.0;
    const double inverse = 1.0 / (signature.denominator * static_cast<double>(bpm));

    std::vector<float> times;
    double t = start;
    for (std::size_t k = 0; times.size() < maximumBarCount; ++k)
    {
        t = start + static_cast<double>(k) * perBar * inverse;
        if (t > end)
            break;
        times.push_back(static_cast<float>(t));
    }
    // A region reaching the audio end also keeps the first bar line past it, so the grid still
    // ends beyond the audio. Example: start 0, end 5 and 2 s bars give 0, 2, 4, 6 when 5 is the
    // audio length, and 0, 2, 4, 5 otherwise.
    if (std::abs(end - m_audioLength.get()) < barTimeTolerance && t > end)
        times.push_back(static_cast<float>(t));
    // The end closes the region unless the last bar line lies within minimumBarGap of it, so no
    // sliver of a bar is left.
    if (times.empty() || end - times.back() >= minimumBarGap)
        times.push_back(static_cast<float>(end));
    return ReplaceBarsBetween(times, undoManager, notifyTimeSignatures, start, end);
}

// Splices new bar lines into the grid. Entries before the region are kept, the given times take
// over from the bar line at the region's start, and entries from the first bar line after the
// region follow unless the region ends at the audio end.
bool BeatsDataModel::ReplaceBarsBetween(const std::vector<float>& barTimes, juce::UndoManager* undoManager,
                                        bool notifyTimeSignatures, double start, double end)
{
    const auto& list = *m_beatTimings;
    if (list.empty() || !std::isfinite(start) || !std::isfinite(end) || start > end)
        return false;

    const auto first = list.begin();
    const auto p = findNearestDownbeat(first, list.end(), start);
    const auto q = findNearestDownbeat(first, list.end(), end);

    // The region starts at the bar line nearest start, or at the first entry when start is not
    // after 0. When start lies at least regionEdgeSlack after that bar line, the next one is used
    // instead, so the bar line before start survives.
    auto r = start > 0.0 ? p : first;
    if (r->time > 0.0f && r->time != first->time && start >= r->time + regionEdgeSlack)
        ++r;
    auto kept = end < q->time - regionEdgeSlack ? q : q + 1;
    if (kept == list.end())
        kept = list.end() - 1;
    // Nothing to replace, or a region whose start lies beyond its end.
    if (kept <= r)
        return false;

    auto replaced = std::make_shared<BeatTimings>(first, r);
    // New bar lines are numbered on from the first replaced bar; SetBeatTimings renumbers them in
    // any case.
    int bar = r->bar;
    for (const float time : barTimes)
        replaced->push_back(makeBarLine(time, bar++));
    // When the region ends at the audio end, the old bar lines after it are dropped and
    // SetBeatTimings refits the tail.
    if (m_audioLength.get() - end >= barTimeTolerance)
        replaced->insert(replaced->end(), kept, list.end());
    setSamplePositions(*replaced);
    // The splice can shift the bar numbers after the region, and markers are re-anchored with
    // syncMarkersByBar false.
    SetBeatTimings(std::move(replaced), false, undoManager, notifyTimeSignatures);
    return true;
}

bool BeatsDataModel::SetBarsInRange(int numBars, juce::UndoManager* undoManager, bool notifyTimeSignatures,
                                    double start, double end)
{
    // A negative count never reaches the end of the region.
    if (numBars < 1 || start == end || !std::isfinite(start) || !std::isfinite(end))
        return false;
    // The count is capped at maximumBarCount.
    numBars = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(numBars), maximumBarCount));
    const double inverse = 1.0 / numBars;
    std::vector<float> times;
    for (int k = 0; k <= numBars; ++k)
    {
        // Equal division with both ends included: 4 bars over 0..8 give 0, 2, 4, 6, 8. A last time
        // that rounds just above the end is left out.
        const double t = start + (end - start) * k * inverse;
        if (t > end)
            break;
        times.push_back(static_cast<float>(t));
    }
    return ReplaceBarsBetween(times, undoManager, notifyTimeSignatures, start, end);
}

bool BeatsDataModel::ChangeBpm(juce::UndoManager* undoManager, int firstIndex, int lastIndex, bool askFirst, float bpm)
{
    const auto list = m_beatTimings;
    if (list->empty() || !std::isfinite(bpm))
        return false;
    const int count = static_cast<int>(list->size());
    const int last = std::clamp(lastIndex, 0, count - 1);
    const int firstEntry = firstIndex <= 0 ? 0 : std::min(firstIndex, count - 1);
    // A range reaching the final entry runs to the audio end instead of that entry's time, so the
    // regrid covers the tail of the song. The prompt is offered only when the whole grid changes.
    const double end = last == count - 1 ? m_audioLength.get() : static_cast<double>((*list)[last].time);
    bpm = std::clamp(bpm, minBpm, maxBpm);

    // Without a prompt installed (no user interface) the change goes ahead.
    if (askFirst && firstIndex <= 0 && last == count - 1 && m_confirmationPrompt != nullptr
        && !m_confirmationPrompt(changeBpmTitle, changeBpmMessage))
        return false;

    // bpm is stored with the undo manager before the regrid; the regrid's tempo update then
    // overwrites it with the bpm measured from the new grid.
    m_bpm.setValue(bpm, undoManager);
    const double start = (*list)[static_cast<std::size_t>(firstEntry)].time;
    // The range's end is raised to its start when needed, so the regrid never gets an inverted
    // range.
    return RegridRangeAtBpm(undoManager, true, start, std::max(start, end), bpm);
}

bool BeatsDataModel::InsertBarAt(bool notify, float time)
{
    if (!std::isfinite(time))
        return false;
    auto copy = makeBeatTimings(m_beatTimings->begin(), m_beatTimings->end());
    auto& list = *copy;
    // The new bar line goes where its time belongs, also before the first and after
    // the last one; one already standing there is not doubled.
    const auto at = std::partition_point(list.begin(), list.end(), [time](const BarBeat& e) { return e.time <= time; });
    // A bar line within barTimeTolerance on either side counts as already there, and nothing
    // changes.
    if ((at != list.end() && std::abs(static_cast<double>(at->time) - time) < barTimeTolerance)
        || (at != list.begin() && std::abs(static_cast<double>((at - 1)->time) - time) < barTimeTolerance))
        return false;
    int bar = at != list.begin() ? (at - 1)->bar + 1 : (list.empty() ? 0 : list.front().bar);
    auto it = list.insert(at, makeBarLine(time, bar));
    for (; it != list.end(); ++it)
        it->bar = bar++;
    setSamplePositions(list);

    // Only the list and the cache change: the tree child and tempo stay as they were, and
    // listeners hear of it only when notify is set.
    m_beatTimings = std::move(copy);
    m_beatTimesCache.reset();
    if (notify)
        notifyBeatTimings(false);
    return true;
}

bool BeatsDataModel::RemoveBeatAt(int index)
{
    if (index < 0 || index >= static_cast<int>(m_beatTimings->size()))
        return false;
    // Erases one entry and renumbers the entries after it. No listener is told and the tree is not
    // written.
    auto copy = makeBeatTimings(m_beatTimings->begin(), m_beatTimings->end());
    copy->erase(copy->begin() + index);
    for (auto i = static_cast<std::size_t>(index); i < copy->size(); ++i)
        (*copy)[i].bar = static_cast<int32_t>(i);
    m_beatTimings = std::move(copy);
    m_beatTimesCache.reset();
    return true;
}

bool BeatsDataModel::ShiftBeats(int direction, juce::UndoManager* undoManager)
{
    const auto& current = *m_beatTimings;
    if (current.size() < 2 || direction == 0)
        return false;
    auto shifted = std::make_shared<BeatTimings>();

    // Moving earlier shifts every bar line back by one beat of the bar before it. Example: 0, 2, 4
    // in 4/4 start from a virtual previous bar line at -2 and become -0.5, 1.5, 3.5.
    if (direction < 0)
    {
        const auto first = current.begin();
        const auto r = first->beat == 1 ? first : nextBarLine(first, current.end(), first);
        const auto s = nextBarLine(first, current.end(), r);
        // A grid whose first downbeat has no later bar line has no beat length to measure.
        if (s == r)
            return false;
        const float middle = r->time + 0.5f * (s->time - r->time);
        const float beat = (s->time - r->time) / static_cast<float>(std::max(1, signatureAt(middle).numerator));
        float previous = first->time - beat * static_cast<float>(beatsPerBarAt(first->time));
        for (const auto& entry : current)
        {
            const float moved = entry.time - (entry.time - previous) / static_cast<float>(beatsPerBarAt(previous));
            previous = entry.time;
            shifted->push_back({ moved, entry.bar, 1, 0 });
        }
    }
    else
    {
        // Moving later shifts each bar line forward by one beat of its own bar, the last one using
        // the bar before it; bar lines past the audio end are dropped. Example: 0, 2, 4 in 4/4
        // become 0.5, 2.5, 4.5.
        const double audioLength = m_audioLength.get();
        for (std::size_t i = 0; i < current.size(); ++i)
        {
            const auto& entry = current[i];
            if (static_cast<double>(entry.time) > audioLength)
                continue;
            const float next = i + 1 < current.size() ? current[i + 1].time : 2.0f * entry.time - current[i - 1].time;
            const float moved = entry.time + (next - entry.time) / static_cast<float>(beatsPerBarAt(entry.time));
            shifted->push_back({ moved, entry.bar, 1, 0 });
        }
    }
    setSamplePositions(*shifted);
    // Installing refits the list to the audio and renumbers the bars, and markers follow by bar
    // number.
    SetBeatTimings(std::move(shifted), true, undoManager, true);
    return true;
}

bool BeatsDataModel::HalveBpm(juce::UndoManager* undoManager)
{
    const auto& current = *m_beatTimings;
    // Needs at least three bar lines and a stored bpm of at least halveMinimumBpm.
    if (current.size() < 3 || m_bpm.get() < halveMinimumBpm)
        return false;
    if (undoManager != nullptr)
    {
        if (!undoManager->perform(
                new HalveOrDoubleBpmAction(*this, m_timeSignatureModel, HalveOrDoubleBpmAction::Mode::halve)))
            return false;
        undoManager->setCurrentTransactionName(halveBpmName);
        return true;
    }

    // Keep every other bar line, counted from the bar the signature starts on.
    const double signatureTime = current[1].bar == 1 ? static_cast<double>(current[1].time) : -1.0;
    int b
        = m_timeSignatureModel != nullptr ? m_timeSignatureModel->GetTimeSignatureAtTime(signatureTime).barNumber : -1;
    if (b < 2)
        b = 1;
    if (b >= static_cast<int>(current.size()))
        return false;

    // Every other bar line is kept, starting at bar b. Example: bar lines every 2 s from 0 keep 2,
    // 6, 10 and so on; SetBeatTimings then adds a bar zero at -2 and refits the tail.
    const double audioLength = m_audioLength.get();
    auto halved = std::make_shared<BeatTimings>();
    halved->push_back(current[static_cast<std::size_t>(b)]);
    for (auto i = static_cast<std::size_t>(b) + 2; i < current.size(); i += 2)
    {
        // A bar line within tolerance of, or past, the audio end stops the copy; the fit then
        // supplies the tail.
        if (audioLength - current[i].time < barTimeTolerance)
            break;
        halved->push_back(current[i]);
    }
    SetBeatTimings(std::move(halved), false, nullptr, true);
    return true;
}

bool BeatsDataModel::DoubleBpm(juce::UndoManager* undoManager)
{
    const auto& current = *m_beatTimings;
    if (current.size() < 2 || m_bpm.get() > doubleMaximumBpm)
        return false;
    if (undoManager != nullptr)
    {
        if (!undoManager->perform(
                new HalveOrDoubleBpmAction(*this, m_timeSignatureModel, HalveOrDoubleBpmAction::Mode::twice)))
            return false;
        undoManager->setCurrentTransactionName(doubleBpmName);
        return true;
    }

    auto doubled = std::make_shared<BeatTimings>();
    doubled->push_back(current[1]);
    for (std::size_t i = 2; i + 1 < current.size(); ++i)
    {
        // The midpoint's bar 0 is only a placeholder until SetBeatTimings renumbers.
        doubled->push_back(makeBarLine(current[i - 1].time + 0.5f * (current[i].time - current[i - 1].time), 0));
        doubled->push_back(current[i]);
    }
    SetBeatTimings(std::move(doubled), false, nullptr, true);
    return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Tree callbacks

void BeatsDataModel::timeSignaturesChanged(juce::ValueTree&, juce::UndoManager*)
{
    // Signature changes alter the beat subdivision, so the cache is dropped and listeners get the
    // same list with refreshOnly false.
    m_beatTimesCache.reset();
    notifyBeatTimings(false);
}

void BeatsDataModel::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier& property)
{
    // Only the four stored settings reach listeners; other properties, including those of the
    // bar-line children, are ignored here.
    if (property == IDs::Bpm)
        refreshAndNotify(m_bpm, m_listeners, &Listener::bpmChanged);
    else if (property == IDs::AvgBpm)
        refreshAndNotify(m_avgBpm, m_listeners, &Listener::avgBpmChanged);
    else if (property == IDs::Snapping)
        refreshAndNotify<SnappingValue>(m_snapping, m_listeners, &Listener::snappingChanged);
    else if (property == IDs::ShowGrid)
        refreshAndNotify(m_showGrid, m_listeners, &Listener::showGridChanged);
}

void BeatsDataModel::valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child)
{
    // Only a BeatTimings child added directly to this tree matters. When the model's own child is
    // re-added during undo or redo, listeners are only notified.
    if (parent != m_tree || !child.hasType(IDs::BeatTimings))
        return;
    if (child != m_beatTimingsTree)
    {
        // Undo and redo of a grid change bring the other list back this way. The
        // undo manager restores the markers' own edits in the same step, so moving
        // them here as well would leave them off where they were.
        rebuildFromTree(child, false, !isUndoingOrRedoing());
    }
    else if (isUndoingOrRedoing())
        notifyBeatTimings(false);
}
