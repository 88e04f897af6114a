/*
 * Gives each snap setting two readings: the text the snap list shows, and the size of one grid
 * step counted in beats. Both are plain switches with no state, and an integer cast into the
 * enumeration that matches no case falls through to the default after the switch.
 */
#include "models/SnappingInterface.h"

// Current and AlwaysBeat break out of the switch on purpose, so they get the empty string just
// like numbers outside the enumeration.
const char* SnappingInterface::GetLabel(SnappingValue value)
{
    switch (value)
    {
    case SnappingValue::None:
        return "None";
    case SnappingValue::Auto:
        return "Auto";
    case SnappingValue::Bar:
        return "Bar";
    case SnappingValue::HalfNote:
        return "Half note";
    case SnappingValue::Beat:
        return "Beat";
    case SnappingValue::BarIfClose:
        return "Bar if close";
    case SnappingValue::Eighth:
        return "1/8";
    case SnappingValue::Sixteenth:
        return "1/16";
    case SnappingValue::ThirtySecond:
        return "1/32";
    case SnappingValue::SixtyFourth:
        return "1/64";
    case SnappingValue::HundredTwentyEighth:
        return "1/128";
    case SnappingValue::HalfTriplet:
        return "1/2 Triplet";
    case SnappingValue::QuarterTriplet:
        return "1/4 Triplet";
    case SnappingValue::EighthTriplet:
        return "1/8 Triplet";
    case SnappingValue::SixteenthTriplet:
        return "1/16 Triplet";
    case SnappingValue::ThirtySecondTriplet:
        return "1/32 Triplet";
    case SnappingValue::SixtyFourthTriplet:
        return "1/64 Triplet";
    case SnappingValue::Current:
    case SnappingValue::AlwaysBeat:
        break;
    }
    return "";
}

double SnappingInterface::GetGridUnitInBeats(SnappingValue value)
{
    switch (value)
    {
    // The result is the beat fraction of one grid step; for example, Sixteenth returns 0.25, so
    // four grid lines fall in each beat.
    case SnappingValue::HalfNote:
        return 2.0;
    case SnappingValue::Beat:
    // AlwaysBeat shares Beat's step even though it has no label of its own.
    case SnappingValue::AlwaysBeat:
        return 1.0;
    case SnappingValue::Eighth:
        return 0.5;
    case SnappingValue::Sixteenth:
        return 0.25;
    case SnappingValue::ThirtySecond:
        return 0.125;
    case SnappingValue::SixtyFourth:
        return 0.0625;
    case SnappingValue::HundredTwentyEighth:
        return 0.03125;
    // Each triplet step is two thirds of the straight step of the same name; for example,
    // QuarterTriplet's 2/3 beat fits three steps into two beats.
    case SnappingValue::HalfTriplet:
        return 4.0 / 3.0;
    case SnappingValue::QuarterTriplet:
        return 2.0 / 3.0;
    case SnappingValue::EighthTriplet:
        return 1.0 / 3.0;
    case SnappingValue::SixteenthTriplet:
        return 1.0 / 6.0;
    case SnappingValue::ThirtySecondTriplet:
        return 1.0 / 12.0;
    case SnappingValue::SixtyFourthTriplet:
        return 1.0 / 24.0;
    // These settings fall through to the 0 below, and that 0 is the same for all five of them.
    case SnappingValue::None:
    case SnappingValue::Auto:
    case SnappingValue::Bar:
    case SnappingValue::BarIfClose:
    case SnappingValue::Current:
        break;
    }
    return 0.0;
}
