#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The rule chord and section marker lists share: the list covers the song, so
// its first marker starts at 0 and its last one ends at the song's end.
namespace MarkerListTimes
{
// Drops every marker whose start or end is no time a float can hold. No undo.
void dropUnusable(juce::ValueTree& markers);
// dropUnusable, then starts the first marker at 0 and ends the last one at the song length. While
// the length is unknown (0) the last marker keeps its end; one without a
// usable end gets 1 s. A marker never ends before it starts. No undo.
void normalise(juce::ValueTree& markers, double songLength);
} // namespace MarkerListTimes
