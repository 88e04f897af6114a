/*
 * Searches the bar grid: a binary search finds the entry at or before a time, then short walks go
 * forward or back over entries of the same bar or back to a downbeat. The remaining helpers are
 * built from barLineAtOrBefore, nextBarLine and previousBarLine, and measure bar lengths from
 * neighbouring bar lines. Every function takes iterators into a list in ascending time order. An
 * empty range gives last, or 0 for a time result, and searches before the first entry fall back to
 * it.
 */
#include "models/BeatTimings.h"

#include <algorithm>
#include <cmath>

BeatTimingsIterator barLineAtOrBefore(BeatTimingsIterator first, BeatTimingsIterator last, double t)
{
    if (first == last)
        return last;

    // An entry counts as at or before t when it starts less than the tolerance after t. Example:
    // with entries at 0, 2 and 4 and t = 1.999995, entry 2 lies 0.000005 after t, so it is
    // included and the result is 2.
    auto it = std::partition_point(
        first, last, [t](const BarBeat& e) { return static_cast<double>(e.time) - t < barTimeTolerance; });
    if (it != first)
        --it;
    // Entries that are not downbeats (beat != 1) are skipped backwards, but never past first.
    while (it != first && it->beat != 1)
        --it;
    return it;
}

BeatTimingsIterator nextBarLine(BeatTimingsIterator first, BeatTimingsIterator last, BeatTimingsIterator p)
{
    if (p == last)
        return last;
    const auto lastEntry = last - 1;
    // The walk stops one short of the last entry, so the result is always dereferenceable even
    // when every later entry shares p's bar.
    for (auto it = p; it != lastEntry; ++it)
        if (it->bar != p->bar)
            return it;
    return lastEntry;
}

BeatTimingsIterator previousBarLine(BeatTimingsIterator first, BeatTimingsIterator p)
{
    if (p == first)
        return p;
    auto it = p - 1;
    while (it != first && it->bar == p->bar)
        --it;
    while (it != first && it->beat != 1)
        --it;
    return it;
}

double barLengthAt(BeatTimingsIterator first, BeatTimingsIterator last, BeatTimingsIterator p)
{
    if (p == last)
        return 0.0;
    const auto q = nextBarLine(first, last, p);
    // q equals p only when p is the last entry; that bar borrows the length of the one before it.
    // A single-entry list gives 0.
    if (q != p)
        return static_cast<double>(q->time) - static_cast<double>(p->time);
    const auto before = previousBarLine(first, p);
    return static_cast<double>(p->time) - static_cast<double>(before->time);
}

BeatTimingsIterator findNearestDownbeat(BeatTimingsIterator first, BeatTimingsIterator last, double t)
{
    if (first == last)
        return last;
    const auto p = barLineAtOrBefore(first, last, t);
    const auto q = nextBarLine(first, last, p);
    // On an exact tie the later bar line q wins.
    return static_cast<double>(q->time) - t <= t - static_cast<double>(p->time) ? q : p;
}

double findBarStartAtOrBefore(BeatTimingsIterator first, BeatTimingsIterator last, double t)
{
    if (first == last)
        return 0.0;
    const auto p = barLineAtOrBefore(first, last, t);
    const double pTime = p->time;
    // A t that does not lie on p returns p when t is after it, and 0 when t lies before the first
    // bar line.
    if (std::abs(pTime - t) >= barTimeTolerance)
        return t >= pTime ? pTime : 0.0;
    // A t on a bar line returns the start of the bar before it; on the first bar line there is
    // none, so the result is 0.
    if (p == first)
        return 0.0;
    return previousBarLine(first, p)->time;
}

std::shared_ptr<BeatTimings> makeBeatTimings(BeatTimingsIterator first, BeatTimingsIterator last)
{
    return std::make_shared<BeatTimings>(first, last);
}
