/*
 * Turns a label matrix, one row per level and one column per interval between boundary times, into
 * segment lists per level. reindexAndFuseLevels cuts each row into runs with levelSegments. It
 * then renames each level's labels after the already renamed level above it, so that the same
 * section keeps its label down the hierarchy. Finally it merges segments shorter than the level's
 * minimum, from levelMinimumDurations, into a neighbour. alignLevelBoundaries then moves inner
 * starts of levels 1 and up onto starts that many segments share.
 */
#include "analysis/sections/SectionLevels.h"

#include "analysis/sections/SectionMatrix.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

SectionLevel levelSegments(int level, const Block2d<int>& labels, const std::vector<double>& boundaryTimes)
{
    SectionLevel segments;
    if (labels.cols <= 0 || boundaryTimes.empty())
        return segments;
    int current = labels.at(level, 0);
    double start = 0.0;
    int first = 0;
    for (int i = 1; i < labels.cols; ++i)
    {
        const int label = labels.at(level, i);
        if (label == current)
            continue;
        segments.push_back({ static_cast<float>(start), static_cast<float>(boundaryTimes[static_cast<size_t>(i)]),
                             std::to_string(current), current, first });
        start = boundaryTimes[static_cast<size_t>(i)];
        first = i;
        current = label;
    }
    segments.push_back({ static_cast<float>(start), static_cast<float>(boundaryTimes.back()), std::to_string(current),
                         current, first });
    return segments;
}

// Needs 0 <= first <= last < size. The merged segment spans first's start to last's end and keeps
// first's startBeat; its label text is the index as a decimal string. Example: A[0,4) B[4,6)
// C[6,10) fused from 1 to 2 with index 0 gives A[0,4) "0"[4,10).
SectionLevel fuseSegments(const SectionLevel& segments, int first, int last, int labelIndex)
{
    SectionLevel result(segments.begin(), segments.begin() + first);
    result.push_back({ segments[static_cast<size_t>(first)].start, segments[static_cast<size_t>(last)].end,
                       std::to_string(labelIndex), labelIndex, segments[static_cast<size_t>(first)].startBeat });
    result.insert(result.end(), segments.begin() + last + 1, segments.end());
    return result;
}

std::vector<float> levelMinimumDurations(int levelCount, int beatsPerBar, float tempoBpm)
{
    // 240 and 180 are the seconds-times-bpm of a 4-beat and a 3-beat bar. Any count that is not a
    // multiple of 4, such as 6, is treated as 3.
    const float base = (beatsPerBar & 3) == 0 ? 240.0f : 180.0f;
    std::vector<float> durations;
    for (int level = 0; level < levelCount; ++level)
    {
        const float bars = level == 0 ? 8.0f : level <= 3 ? 4.0f : level <= 6 ? 2.0f : 1.0f;
        // Subtracting 60 removes one beat. Example: level 0 at 120 bpm in 4/4 gives (8 * 240 - 60)
        // / 120 = 15.5 s; level 4 in 3/4 gives (2 * 180 - 60) / 120 = 2.5 s.
        durations.push_back((bars * base - 60.0f) / tempoBpm);
    }
    return durations;
}

namespace
{
// Length of the common part of two segments, or 0 when they do not meet.
float overlap(const SectionSegment& a, const SectionSegment& b)
{
    return std::max(std::min(a.end, b.end) - std::max(a.start, b.start), 0.0f);
}

// Each child label is mapped to one parent label by total overlap, greatest first, each parent
// label used at most once. Example: child "0"[0,10) "1"[10,20) over parent "1"[0,12) "0"[12,20)
// has overlaps (0,1)=10 and (1,0)=8, so child "0" becomes "1" and child "1" becomes "0". Pairs
// with zero overlap are in the table too and can still be matched.
SectionLevel relabel(const SectionLevel& child, const SectionLevel& parent)
{
    std::map<std::pair<std::string, std::string>, float> table;
    for (const auto& p : parent)
        for (const auto& c : child)
            table[{ c.label, p.label }] += overlap(c, p);
    std::set<std::string> parentTexts;
    for (const auto& p : parent)
        parentTexts.insert(p.label);
    std::vector<std::string> fresh;
    for (const auto& c : child)
        if (parentTexts.count(c.label) == 0 && std::find(fresh.begin(), fresh.end(), c.label) == fresh.end())
            fresh.push_back(c.label);

    std::vector<std::pair<std::pair<std::string, std::string>, float>> entries(table.begin(), table.end());
    // Ties are ordered by child label and then parent label, both descending as strings, so "9"
    // comes before "10".
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b)
                     {
                         if (a.second != b.second)
                             return a.second > b.second;
                         if (a.first.first != b.first.first)
                             return a.first.first > b.first.first;
                         return a.first.second > b.first.second;
                     });
    std::map<std::string, std::string> mapping;
    std::set<std::string> taken;
    for (const auto& [key, value] : entries)
    {
        if (taken.count(key.second) != 0 || mapping.count(key.first) != 0)
            continue;
        mapping[key.first] = key.second;
        taken.insert(key.second);
    }
    SectionLevel result = child;
    for (auto& segment : result)
    {
        auto found = mapping.find(segment.label);
        if (found == mapping.end())
            found = mapping.emplace(segment.label, fresh.empty() ? segment.label : fresh.back()).first;
        segment.label = found->second;
        // Labels must be decimal strings, as levelSegments produces, for stoi to succeed.
        segment.labelIndex = std::stoi(segment.label);
    }
    return result;
}

// Counts the segments of levels coarsest down to 0 that start within 1 s of time.
int countStartsNear(const std::vector<SectionLevel>& relabelled, int coarsest, float time)
{
    int count = 0;
    for (int m = coarsest; m >= 0; --m)
        for (const auto& segment : relabelled[static_cast<size_t>(m)])
            if (std::abs(segment.start - time) <= 1.0f)
                ++count;
    return count;
}

// The label of the segment of level that overlaps target most, or none.
bool largestOverlapLabel(const SectionLevel& level, const SectionSegment& target, int& label)
{
    float best = 0.0f;
    bool found = false;
    for (const auto& segment : level)
    {
        const float o = overlap(segment, target);
        // Strictly greater, so the first of equal overlaps wins and a segment that does not
        // overlap target is never chosen.
        if (o > best)
        {
            best = o;
            label = segment.labelIndex;
            found = true;
        }
    }
    return found;
}

// Works through labels from the highest index down. For the current label it picks that label's
// shortest segment under minimum and merges it, then searches the same label again; when none is
// left, or a segment cannot be merged, it moves to the next lower label. Each merge shrinks w, so
// the loop ends; a level of fewer than two segments is returned as it is.
SectionLevel fuseShortSegments(SectionLevel w, const std::vector<SectionLevel>& relabelled, int lv, float minimum)
{
    int j = 0;
    for (const auto& segment : w)
        j = std::max(j, segment.labelIndex);
    while (j >= 0)
    {
        if (w.size() < 2)
            break;
        int shortest = -1;
        for (int i = 0; i < static_cast<int>(w.size()); ++i)
        {
            const auto& s = w[static_cast<size_t>(i)];
            const float duration = s.end - s.start;
            if (s.labelIndex == j && duration < minimum
                && (shortest < 0
                    || duration < w[static_cast<size_t>(shortest)].end - w[static_cast<size_t>(shortest)].start))
                shortest = i;
        }
        if (shortest < 0)
        {
            --j;
            continue;
        }
        const int at = shortest;
        const int last = static_cast<int>(w.size()) - 1;
        const auto labelOf = [&w](int i) { return w[static_cast<size_t>(i)].labelIndex; };
        // Edge segments join their only neighbour; a segment between two equal labels is merged
        // with both into one.
        if (at == 0)
            w = fuseSegments(w, 0, 1, labelOf(1));
        else if (at == last)
            w = fuseSegments(w, at - 1, at, labelOf(at - 1));
        else if (labelOf(at - 1) == labelOf(at + 1))
            w = fuseSegments(w, at - 1, at + 1, labelOf(at - 1));
        else if (lv == 0)
        {
            // No coarser level to consult: the segment stays as it is.
            --j;
        }
        else
        {
            bool fused = false;
            // Coarser levels are asked from nearest to coarsest. A coarser label equal to the
            // previous neighbour's merges the segment into it. A match with the next neighbour
            // ends the search without merging, which leaves the choice to the start-count vote
            // below.
            for (int m = lv - 1; m >= 0; --m)
            {
                int label = -1;
                const bool found
                    = largestOverlapLabel(relabelled[static_cast<size_t>(m)], w[static_cast<size_t>(at)], label);
                if (found && label == labelOf(at - 1))
                {
                    w = fuseSegments(w, at - 1, at, label);
                    fused = true;
                    break;
                }
                if (found && label == labelOf(at + 1))
                    break;
            }
            if (!fused)
            {
                const auto& s = w[static_cast<size_t>(at)];
                const int nearStart = countStartsNear(relabelled, lv - 1, s.start);
                const int nearEnd = countStartsNear(relabelled, lv - 1, s.end);
                // More coarser starts near this segment's start mark that start as the firmer
                // boundary, so the segment joins its next neighbour; ties join the previous one.
                if (nearStart > nearEnd)
                    w = fuseSegments(w, at, at + 1, labelOf(at + 1));
                else
                    w = fuseSegments(w, at - 1, at, labelOf(at - 1));
            }
        }
    }
    return w;
}
} // namespace

void writeLevelFile(const std::string& path, const SectionLevel& level)
{
    std::vector<SegmentLabel> records;
    for (const auto& segment : level)
        records.push_back({ segment.start, segment.end, segment.label });
    writeSegmentLabelFile(path, records);
}

void reindexAndFuseLevels(const Block2d<int>& labels, const std::vector<double>& boundaryTimes,
                          std::vector<SectionLevel>& levels, const std::vector<float>& minimumDurations,
                          const std::string& dumpPrefix)
{
    levels.clear();
    std::vector<SectionLevel> original, relabelled;
    for (int i = 0; i < labels.rows; ++i)
    {
        original.push_back(levelSegments(i, labels, boundaryTimes));
        // Each level is renamed against the renamed level above it, so names pass down from level
        // 0.
        relabelled.push_back(i == 0 ? original.back() : relabel(original.back(), relabelled.back()));
    }
    for (int lv = 0; lv < labels.rows; ++lv)
    {
        // Levels past the list get a minimum of 0, which no duration is below, so none of their
        // segments are merged.
        const float minimum
            = lv < static_cast<int>(minimumDurations.size()) ? minimumDurations[static_cast<size_t>(lv)] : 0.0f;
        // Coarser levels are consulted in their renamed but unmerged form.
        levels.push_back(fuseShortSegments(relabelled[static_cast<size_t>(lv)], relabelled, lv, minimum));
    }
    if (dumpPrefix.empty())
        return;
    for (int i = 0; i < labels.rows; ++i)
    {
        // File numbers start at 2: level 0 is written as orig_level2.sections and so on.
        const auto number = std::to_string(i + 2) + ".sections";
        writeLevelFile(dumpPrefix + "/orig_level" + number, original[static_cast<size_t>(i)]);
        writeLevelFile(dumpPrefix + "/reindex_level" + number, relabelled[static_cast<size_t>(i)]);
        writeLevelFile(dumpPrefix + "/fused_level" + number, levels[static_cast<size_t>(i)]);
    }
}

// Counts, for each start column, the segments of levels 1 and up that begin there, and keeps the
// time of the first one seen. Columns with 4 or more starts become anchors after the initial 0.0.
// A column within 6 of the previous accepted one replaces the last anchor if it has at least that
// column's count. Example: counts {0:5, 3:4, 20:6, 24:7} give anchors 0.0 and column 24's time; 0
// never replaces the initial anchor, 3 loses to 0, and 24 replaces 20.
void alignLevelBoundaries(std::vector<SectionLevel>& levels)
{
    std::map<int, int> counts;
    std::map<int, float> firstStart;
    for (size_t lv = 1; lv < levels.size(); ++lv)
        for (const auto& segment : levels[lv])
        {
            ++counts[segment.startBeat];
            firstStart.emplace(segment.startBeat, segment.start);
        }
    std::vector<double> anchors { 0.0 };
    int previous = 0;
    int processed = 0;
    for (const auto& [beat, count] : counts)
    {
        if (count < 4)
            continue;
        if (beat - previous < 6)
        {
            const auto previousCount = counts.count(previous) != 0 ? counts[previous] : 0;
            if (count >= previousCount && processed > 0)
                anchors.back() = firstStart[beat];
        }
        else
            anchors.push_back(firstStart[beat]);
        previous = beat;
        ++processed;
    }
    for (size_t lv = 1; lv < levels.size(); ++lv)
    {
        auto& level = levels[lv];
        for (size_t i = 1; i + 1 < level.size(); ++i)
        {
            const double start = level[i].start;
            // lower_bound needs ascending anchors, which holds while start times grow with the
            // column. A start exactly halfway between two anchors goes to the later one.
            auto it = std::lower_bound(anchors.begin(), anchors.end(), start);
            double nearest;
            if (it == anchors.end())
                nearest = anchors.back();
            else if (it == anchors.begin())
                nearest = *it;
            else
                nearest = (start - *(it - 1) < *it - start) ? *(it - 1) : *it;
            // Only inner segments move, only by up to 3 s, and only strictly between their
            // neighbours' starts, so the order of starts is kept; segment ends are not changed.
            if (std::abs(nearest - start) <= 3.0 && nearest > level[i - 1].start && nearest < level[i + 1].start)
                level[i].start = static_cast<float>(nearest);
        }
    }
}
