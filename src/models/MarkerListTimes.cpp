#include "models/MarkerListTimes.h"

#include "core/Identifiers.h"
#include "models/SongFileValues.h"

#include <algorithm>
#include <cmath>

namespace MarkerListTimes
{
namespace
{
// A stored time that is there but is no time a float can hold.
bool isBrokenTime(const juce::ValueTree& marker, const juce::Identifier& id)
{
    return marker.hasProperty(id) && !SongFileValues::toFiniteFloat(marker[id]).has_value();
}
} // namespace

void dropUnusable(juce::ValueTree& markers)
{
    for (int i = markers.getNumChildren(); --i >= 0;)
        if (const auto marker = markers.getChild(i);
            isBrokenTime(marker, IDs::startTime) || isBrokenTime(marker, IDs::endTime))
            markers.removeChild(i, nullptr);
}

void normalise(juce::ValueTree& markers, double songLength)
{
    dropUnusable(markers);

    const int count = markers.getNumChildren();
    if (count == 0)
        return;

    markers.getChild(0).setProperty(IDs::startTime, 0.0, nullptr);

    auto last = markers.getChild(count - 1);
    const double start = SongFileValues::toFiniteDouble(last[IDs::startTime]).value_or(0.0);
    double end = 0.0;
    if (std::isfinite(songLength) && songLength > 0.0)
    {
        end = songLength;
    }
    else
    {
        const auto stored = SongFileValues::toFiniteDouble(last[IDs::endTime]);
        if (stored.has_value() && *stored >= start)
            return; // the song's length is unknown: the saved end stays as it was
        end = 1.0;
    }
    last.setProperty(IDs::endTime, std::max(start, end), nullptr);
}
} // namespace MarkerListTimes
