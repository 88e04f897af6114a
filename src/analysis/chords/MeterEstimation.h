#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

class BeatsDataModel;
class DataModelStore;
class TimeSignatureDataModel;

// Beats per bar and the first downbeat from the chord changes. Chords tend to
// change on downbeats and last whole bars, so the beat positions of the changes,
// folded modulo the right bar length, pile up on one phase.

struct MeterEstimate
{
    int numerator = 4;
    int phase = 0; // beat index of the first downbeat
    std::vector<int> downbeats; // beat indices phase, phase + N, ... below the beat count
};

// Candidates are tried in order; a later one must score strictly higher to
// win. Candidates outside 1..16 and change times that are no finite number are
// ignored. No beat, or no usable candidate, gives no estimate.
std::optional<MeterEstimate> estimateMeter(const std::vector<double>& beatTimes, const std::vector<int>& candidates,
                                           const std::vector<double>& changeTimes);

// Estimates from the chord markers' start times (the tree may be invalid: no
// changes) and installs the result as one undoable step: the time signature in
// effect at 0 takes the numerator (keeping its denominator; one is made when the
// song has none) and the bar list becomes one bar line per downbeat. With no
// undo manager nothing can be undone. Returns false, changing nothing, when
// there is no estimate.
bool estimateMeterAndDownbeats(const std::vector<double>& beatTimes, const std::vector<int>& candidates,
                               const juce::ValueTree& chords, BeatsDataModel& beats,
                               TimeSignatureDataModel& timeSignatures, juce::UndoManager* undoManager);

// The same on the store's "Bars" and "TimeSignatures" models.
bool estimateMeterAndDownbeats(const std::vector<double>& beatTimes, const std::vector<int>& candidates,
                               const juce::ValueTree& chords, const DataModelStore& store,
                               juce::UndoManager* undoManager);
