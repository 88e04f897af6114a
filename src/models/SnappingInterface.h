#pragma once

namespace juce
{
class UndoManager;
}

// A snap setting, stored as an integer in the song's "Snapping" property. Current
// and AlwaysBeat are only passed as requests; the others are user settings.
enum class SnappingValue : int
{
    None = 0,
    Auto = 1,
    Bar = 2,
    HalfNote = 3,
    Beat = 4,
    BarIfClose = 5,
    Current = 6,
    AlwaysBeat = 7,
    Eighth = 8,
    Sixteenth = 9,
    ThirtySecond = 10,
    SixtyFourth = 11,
    HundredTwentyEighth = 12,
    HalfTriplet = 13,
    QuarterTriplet = 14,
    EighthTriplet = 15,
    SixteenthTriplet = 16,
    ThirtySecondTriplet = 17,
    SixtyFourthTriplet = 18,
};

// Snaps times to the bar and beat grid and reads the grid settings. The transport,
// the bar track, the loop and playhead markers and every marker track use it; the
// beats model is its implementation.
class SnappingInterface
{
public:
    virtual ~SnappingInterface() = default;

    virtual SnappingValue GetSnapping() const = 0;
    // Current becomes the stored setting, AlwaysBeat becomes Beat, Auto becomes HalfNote.
    virtual SnappingValue ResolveSnapping(SnappingValue requested) const = 0;
    virtual float SnapTime(SnappingValue requested, double time, double closenessTolerance) const = 0;
    virtual void SetSnapping(SnappingValue value, juce::UndoManager* undoManager) = 0;
    // Grid lines per bar of beatsPerBar beats for the stored setting (autoMode stands
    // in for Auto).
    virtual int GetGridDivisionsPerBar(int beatsPerBar, SnappingValue autoMode) const = 0;
    virtual float GetGridStepAt(SnappingValue requested, double time) const = 0;
    virtual double SnapToBarIfClose(double time, double minimumTolerance) const = 0;
    virtual bool IsGridShown() const = 0;
    virtual void SetGridShown(bool shown) = 0;
    virtual float GetAverageBpm() const = 0;

    // The label the snap list shows for a user setting; empty for the request-only
    // values and for numbers outside the enumeration.
    static const char* GetLabel(SnappingValue value);

    // Grid step in beats of a grid setting, 0 for the others. Half notes are
    // reported as 2 and resolved against the numerator by the grid snap.
    static double GetGridUnitInBeats(SnappingValue value);
};
