#pragma once

#include "models/BarBeat.h"

#include <memory>
#include <vector>

// The bar grid: bar lines in ascending time order. The model shares one immutable
// list and replaces it on every change, so a holder may keep the list it was given.
using BeatTimings = std::vector<BarBeat>;
using BeatTimingsIterator = BeatTimings::const_iterator;

// Selected bar lines as a pair of indices into the list; first = -1 means none.
struct BarSelection
{
    int first = -1;
    int last = -1;
};

// Two times closer than this count as the same bar-line time.
inline constexpr double barTimeTolerance = 1e-5;

// The grid searches below are binary searches plus a step back over the entries of
// one bar, so they stay cheap on long songs and never allocate.

// The bar line at or before t: the entry before the first one lying at least the
// tolerance after t, walked back to a downbeat. Before the first bar line it is the
// first entry; last on an empty range.
BeatTimingsIterator barLineAtOrBefore(BeatTimingsIterator first, BeatTimingsIterator last, double t);

// The bar line after entry p: the first later entry with another bar number, the last
// entry when none differs, p itself when p is the last entry.
BeatTimingsIterator nextBarLine(BeatTimingsIterator first, BeatTimingsIterator last, BeatTimingsIterator p);

// The bar line before entry p (p itself when p is the first entry).
BeatTimingsIterator previousBarLine(BeatTimingsIterator first, BeatTimingsIterator p);

// Length of the bar that starts at p. The last bar line has no next one, so it
// borrows the previous bar's length; 0 when the list has a single entry.
double barLengthAt(BeatTimingsIterator first, BeatTimingsIterator last, BeatTimingsIterator p);

// The nearer of the bar lines around t, the later one on a tie; last when empty.
BeatTimingsIterator findNearestDownbeat(BeatTimingsIterator first, BeatTimingsIterator last, double t);

// Start of the bar holding t, or of the bar before when t lies on a bar line; 0
// before the first bar line and for an empty range.
double findBarStartAtOrBefore(BeatTimingsIterator first, BeatTimingsIterator last, double t);

// A new list holding a copy of the range.
std::shared_ptr<BeatTimings> makeBeatTimings(BeatTimingsIterator first, BeatTimingsIterator last);
