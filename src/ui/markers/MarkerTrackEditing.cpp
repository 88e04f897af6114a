// The marker track's operations on several markers at once: deleting,
// relabelling, the clipboard, the context menu and label-file export.

#include "core/Identifiers.h"
#include "models/MarkerLabelSet.h"
#include "ui/markers/LabelFileWriter.h"
#include "ui/markers/MarkerPrompts.h"
#include "ui/markers/MarkerTrack.h"
#include "ui/markers/MarkerTrackHost.h"

#include <cmath>
#include <set>

namespace
{
// Two times count as equal when they differ by less than MarkerTrack::sameTimeTolerance, so times
// that drift by rounding still match bar lines and marker starts.
bool sameTime(double a, double b)
{
    return std::abs(a - b) < MarkerTrack::sameTimeTolerance;
}

// Index of the bar that holds the time (the last bar line at or before it), or -1.
int barStartIndex(const std::vector<BarBeat>& bars, double x)
{
    if (bars.empty())
        return -1;
    int index = 0;
    // Moves forward while the next entry lies at or before x, or within tolerance of it, so index
    // ends at the last entry not after x. A time before the first entry still gives 0.
    while (
        index + 1 < static_cast<int>(bars.size())
        && (bars[static_cast<size_t>(index) + 1].time <= x || sameTime(bars[static_cast<size_t>(index) + 1].time, x)))
        ++index;
    // Steps back to the nearest entry with beat 1. Example: entries at 0, 0.5, 1, 1.5 with beats
    // 1, 2, 1, 2 and x = 1.7 stop at index 3, which steps back to index 2.
    while (index > 0 && bars[static_cast<size_t>(index)].beat != 1)
        --index;
    return index;
}

// Shared by every track in the process. It holds the last lab path chosen and is the starting
// point when a track's tree has no LabFilename.
juce::String lastWrittenLabPath;
} // namespace

// ---- Deleting and relabelling

void MarkerTrack::deleteMarkers(const std::vector<GenericMarker*>& markers)
{
    if (markers.empty())
        return;
    // The deletion is recorded under this undo name, and the beginTransaction() at the end starts
    // the next undo step, so later edits are not merged into it.
    nameTransaction("Delete marker(s)");
    // Pointers of markers already removed by an earlier step are skipped.
    for (auto* marker : std::vector<GenericMarker*>(markers))
    {
        if (indexOf(marker) < 0)
            continue;
        // Deselection comes before the canDeleteMarker check, so a marker that may not be deleted
        // still ends up unselected.
        marker->selected = false;
        repaint();
        if (canDeleteMarker(marker))
            removeMarker(marker);
    }
    // Rebuilds selectedMarkers after the removals so it holds no pointers to removed markers.
    getSelectedMarkers(selectedMarkers);
    notifyCommandStatus();
    beginTransaction();
}

void MarkerTrack::deleteSelectedMarkers()
{
    // While a marker is being dragged, delete does nothing.
    if (draggedMarker != nullptr)
        return;
    deleteMarkers(getSelectedMarkers());
}

void MarkerTrack::replaceSelectedWithLabel(int labelIndex)
{
    // Without a label set there are no patterns, so nothing is replaced.
    if (labelSet == nullptr)
        return;
    beginTransaction("Replace text");
    juce::String name, colourText;
    // Gets the name and colour text of the chosen pattern once. Each selected marker then gets
    // both, all inside the single "Replace text" undo step.
    labelSet->getLabelPatternAt(labelIndex, name, colourText);
    for (auto* marker : getSelectedMarkers())
        setMarkerTextAndColour(name, colourText, marker);
    beginTransaction();
}

void MarkerTrack::replaceSelectedFromMarker(int markerIndex)
{
    auto* source = (*this)[markerIndex];
    // An index with no marker does nothing and opens no transaction.
    if (source == nullptr)
        return;
    const auto text = source->getText();
    // The colour is stored as text, the same form the label patterns use, and both properties go
    // through the undo manager.
    const auto colourText = MarkerLabelSet::colourToText(source->getColour());
    beginTransaction("Replace text");
    for (auto* marker : getSelectedMarkers())
    {
        marker->getState().setProperty(IDs::markerText, text, undoManager);
        marker->getState().setProperty(IDs::markerColor, colourText, undoManager);
    }
    beginTransaction();
}

// ---- Clipboard

void MarkerTrack::copySelectedMarkers()
{
    // A plain copy clears the paste reference and the copied range, so a later paste never reuses
    // range data from an earlier copyMarkersInRange. createCopy gives deep copies, so later edits
    // to the markers leave the clipboard unchanged.
    clipboard.removeAllChildren(nullptr);
    hasPasteReference = hasCopiedRange = false;
    pasteReference = copiedRangeStart = copiedRangeEnd = 0.0f;
    for (auto* marker : getSelectedMarkers())
        clipboard.appendChild(marker->getState().createCopy(), nullptr);
}

void MarkerTrack::copyMarkersInRange(bool useRangeStart, float start, float end)
{
    // Clears the selection and the clipboard first, so the clipboard ends up holding only the
    // markers found in the range.
    deselectAll();
    clipboard.removeAllChildren(nullptr);
    hasPasteReference = hasCopiedRange = false;
    pasteReference = copiedRangeStart = copiedRangeEnd = 0.0f;
    for (auto* marker : getMarkers())
    {
        const float s = marker->getStartTime();
        const float e = marker->getEffectiveEnd();
        if (!contiguous)
        {
            // Separate markers are copied whole when their start lies in [start, end). The scan
            // stops at the first start beyond end, which relies on the markers being in time
            // order.
            if (start <= s && s < end)
                clipboard.appendChild(marker->getState().createCopy(), nullptr);
            if (s > end)
                break;
            continue;
        }
        // Contiguous markers are copied when they overlap the range, and the copy is clipped to
        // it. Example: range 2..5 and marker 1..3 give a copy 2..3.
        if (s < end && start < e)
        {
            auto copy = marker->getState().createCopy();
            float cs = s, ce = e;
            if (s < start)
                cs = start;
            if (e > end)
                ce = end;
            copy.setProperty(IDs::startTime, cs, nullptr);
            copy.setProperty(IDs::endTime, ce, nullptr);
            // Pieces of 0.01 or less are dropped. Example: marker 4.995..6 clipped to 4.995..5 is
            // too short to keep.
            if (ce - cs > 0.01f)
                clipboard.appendChild(copy, nullptr);
        }
        // A marker that reaches past end is the last one that can overlap the range.
        if (e > end)
            break;
    }
    // The range and the paste reference are recorded only when something was copied. An empty
    // result leaves both flags false.
    if (clipboard.getNumChildren() > 0)
    {
        if (useRangeStart)
        {
            hasPasteReference = true;
            pasteReference = start;
        }
        hasCopiedRange = true;
        copiedRangeStart = start;
        copiedRangeEnd = end;
    }
}

// Moves s from its bar to the entry barOffset bar numbers later while keeping its fraction of the
// bar. Example: entries at 0, 2, 4, 6 s with bars 0 to 3, s = 3 and barOffset 1 give d = 1, target
// = 2, and a result of 4 + 2 × (1/2) = 5.
float MarkerTrack::barAlignedStart(const std::vector<BarBeat>& bars, float s, int barOffset, bool& resolved) const
{
    resolved = false;
    const int d = barStartIndex(bars, s);
    // resolved stays false, and s comes back unchanged, when there is no bar or no following
    // entry. The caller then keeps the plain time shift.
    if (d < 0 || d + 1 >= static_cast<int>(bars.size()))
        return s;
    const auto& barD = bars[static_cast<size_t>(d)];
    const auto& barN = bars[static_cast<size_t>(d) + 1];
    // A bar of near-zero length would divide by almost nothing, so such a bar is not mapped.
    if (barN.time - barD.time < sameTimeTolerance)
        return s;
    // The bar number plus the offset, clamped to the valid indices, is used directly as the index
    // of the target entry.
    const int target = juce::jlimit(0, static_cast<int>(bars.size()) - 1, barD.bar + barOffset);
    if (target + 1 >= static_cast<int>(bars.size()))
        return s;
    const auto& barT = bars[static_cast<size_t>(target)];
    const auto& barNT = bars[static_cast<size_t>(target) + 1];
    resolved = true;
    return barT.time + (barNT.time - barT.time) * (s - barD.time) / (barN.time - barD.time);
}

int MarkerTrack::insertClipboardAt(int index, float t, float r, float endLimit, bool barAligned, int barOffset,
                                   std::vector<juce::ValueTree>& inserted)
{
    // Bars are fetched only when alignment is asked for and a host exists.
    const auto bars = barAligned && host != nullptr ? host->getBars() : std::vector<BarBeat>();
    for (const auto& child : clipboard)
    {
        auto copy = child.createCopy();
        const float s = GenericMarker::sanitiseTime(child[IDs::startTime]);
        // The end is raised to at least the start, so every inserted piece has a length of zero or
        // more.
        const float e = std::max(s, GenericMarker::sanitiseTime(child[IDs::endTime]));
        // The shift places the reference r at t. Example: r = 10, t = 20 and a piece at 12 give
        // 22.
        float start = s - r + t;
        if (barAligned)
        {
            bool resolved = false;
            const float aligned = barAlignedStart(bars, s, barOffset, resolved);
            if (resolved)
                start = aligned;
        }
        // A negative endLimit means no limit. Otherwise the first piece starting at or after it
        // ends the insertion, which relies on the clipboard being in time order.
        if (endLimit >= 0.0f && start >= endLimit)
            break;
        copy.setProperty(IDs::startTime, start, nullptr);
        copy.setProperty(IDs::endTime, start + (e - s), nullptr);
        // Pieces go into the tree one after another from index through the undo manager. The
        // returned index is the slot after the last one inserted.
        parent.addChild(copy, index++, undoManager);
        inserted.push_back(copy);
    }
    return index;
}

void MarkerTrack::pasteMarkers(const juce::String& undoName, bool useRangeStart, bool snap, bool fitToEnd, float time,
                               float endLimit)
{
    // An empty clipboard or a non-finite time does nothing.
    if (clipboard.getNumChildren() == 0 || !std::isfinite(time))
        return;
    // With an empty undoName, no name is given and no new undo step is started, so the paste stays
    // in the caller's transaction.
    if (undoName.isNotEmpty())
        nameTransaction(undoName);
    if (contiguous)
        pasteContiguous(time, endLimit, fitToEnd, snap);
    else
        pasteFree(time, endLimit, useRangeStart, snap);
    const auto setting = currentSnapMode();
    // After the paste, markers are tidied to the snap mode only when snapping was requested and
    // the mode is not None.
    if (snap && setting != SnappingValue::None)
        tidyMarkersToSnap(setting, false);
    if (undoName.isNotEmpty())
        beginTransaction();
}

void MarkerTrack::pasteFree(float t, float endLimit, bool useRangeStart, bool snap)
{
    if (snap)
        t = snapping.SnapTime(currentSnapMode(), t, snapTolerance);
    // Without a limit, pasted pieces may reach up to the song length.
    if (endLimit < 0.0f)
        endLimit = songLength();

    int index = 0;
    for (auto* marker : getMarkers())
    {
        // The insertion point in the tree is right after a marker starting at t, or else after the
        // last marker starting before t. With none, it is the front.
        if (sameTime(marker->getStartTime(), t))
        {
            index = parent.indexOf(marker->getState()) + 1;
            break;
        }
        if (marker->getStartTime() < t)
            index = parent.indexOf(marker->getState()) + 1;
    }
    // By default the first clipboard piece lands at t. After a range copy with useRangeStart, the
    // range start lands at t instead.
    float r = GenericMarker::sanitiseTime(clipboard.getChild(0)[IDs::startTime]);
    if (useRangeStart && hasPasteReference)
        r = pasteReference;

    // Bar alignment: both the reference and the paste time lie on bar lines.
    const auto bars = host != nullptr ? host->getBars() : std::vector<BarBeat>();
    const int barR = barStartIndex(bars, r);
    const int barT = barStartIndex(bars, t);
    // Alignment is used only when both r and t sit on their bar starts within tolerance. Example:
    // r on bar 4 and t on bar 7 give offset 3, so each piece moves three bars and keeps its share
    // of its bar, stretching when bar lengths differ.
    const bool barAligned = barR >= 0 && barT >= 0 && sameTime(bars[static_cast<size_t>(barR)].time, r)
        && sameTime(bars[static_cast<size_t>(barT)].time, t);
    const int barOffset = barAligned ? bars[static_cast<size_t>(barT)].bar - bars[static_cast<size_t>(barR)].bar : 0;

    std::vector<juce::ValueTree> inserted;
    insertClipboardAt(index, t, r, endLimit, barAligned, barOffset, inserted);
    // Each marker created from an inserted tree is selected, so the pasted block is shown
    // highlighted.
    for (auto* marker : getMarkers())
        if (std::find(inserted.begin(), inserted.end(), marker->getState()) != inserted.end())
        {
            marker->selected = true;
            repaint();
        }
    // closeGapsForward runs through the same undo manager, so any gap closing is undone along with
    // the paste.
    closeGapsForward(undoManager);
    notifyCommandStatus();
}

void MarkerTrack::pasteContiguous(float t, float endLimit, bool fitToEnd, bool snap)
{
    if (snap)
    {
        const auto setting = currentSnapMode();
        // With snapping off, a contiguous paste still snaps to a bar when it lands close to one.
        t = snapping.SnapTime(setting == SnappingValue::None ? SnappingValue::BarIfClose : setting, t, snapTolerance);
    }
    float length = 0.0f;
    for (const auto& child : clipboard)
        length += GenericMarker::sanitiseTime(child[IDs::endTime]) - GenericMarker::sanitiseTime(child[IDs::startTime]);
    float regionEnd;
    if (endLimit < 0.0f)
        regionEnd = std::min(songLength() > 0.0f ? songLength() : t + length, t + length);
    else if (!fitToEnd)
    {
        regionEnd = std::min(t + length, endLimit);
        // Here length is reset to the room left before the limit. After this point it only chooses
        // tau.
        length = endLimit - t;
    }
    else
    {
        // fitToEnd stretches the region to the limit, capped at the song length. A t past the
        // limit collapses the region to t.
        regionEnd = t <= endLimit ? std::min(songLength(), endLimit) : t;
        length = regionEnd - t;
    }
    // tau is the tolerance for deciding whether a marker edge lies at t or at regionEnd. Very
    // short regions get the slightly smaller 0.09.
    const float tau = length > 0.1f ? 0.1f : 0.09f;

    // Returns the index of the marker starting at x within tolerance, else the last index starting
    // before x, or -1 when none does.
    const auto indexAt = [this](float x)
    {
        int found = -1;
        for (int i = 0; i < size(); ++i)
        {
            const float s = (*this)[i]->getStartTime();
            if (sameTime(s, x))
                return i;
            if (s < x)
                found = i;
        }
        return found;
    };

    int insertIndex = 0;
    const int k = indexAt(t);
    // Existing markers are cleared only when some marker starts at or before t. Otherwise the
    // block goes in at index 0.
    if (k >= 0)
    {
        int m = indexAt(regionEnd);
        int firstRemove = -1;
        GenericMarker* endsAtT = nullptr;
        auto* markerK = (*this)[k];
        const float ks = markerK->getStartTime();
        const float ke = markerK->getEffectiveEnd();
        // Marker k spans t by more than tau on both sides, so it is cut to end at t. If the region
        // also ends inside k, a copy covering regionEnd..ke is inserted after it. Example: k =
        // 0..20, t = 5 and regionEnd 9 leave 0..5 and 9..20.
        if (ks <= t - tau && ke >= t + tau)
        {
            if (k == m && ke > regionEnd + tau)
            {
                // The pasted block lands inside this marker: its rest follows the block.
                auto rest = markerK->getState().createCopy();
                rest.setProperty(IDs::startTime, regionEnd, nullptr);
                rest.setProperty(IDs::endTime, ke, nullptr);
                parent.addChild(rest, parent.indexOf(markerK->getState()) + 1, undoManager);
                m = k + 1;
            }
            firstRemove = k + 1;
            endsAtT = markerK;
        }
        else if (ks <= t - tau)
        {
            // Marker k ends near t, so it is kept as the marker ending at t only when the region
            // reaches a later marker.
            if (k < m)
            {
                firstRemove = k + 1;
                endsAtT = markerK;
            }
        }
        else
        {
            // Marker k starts at t, so it is itself cleared and the previous marker is stretched
            // to end at t. With k at 0 there is no previous marker.
            firstRemove = k;
            endsAtT = (*this)[k - 1];
        }

        int lastRemove = m - 1;
        if (auto* markerM = (*this)[m])
        {
            const float ms = markerM->getStartTime();
            const float me = markerM->getEffectiveEnd();
            // Marker m lies across regionEnd away from both edges, so its front is trimmed to
            // start at regionEnd. If it ends at regionEnd instead, it is removed too, and
            // regionEnd takes its exact end.
            if (std::abs(ms - regionEnd) >= tau && std::abs(me - regionEnd) >= tau && m >= firstRemove
                && firstRemove >= 0)
                setMarkerTimes(*markerM, undoManager, regionEnd, std::max(me, regionEnd));
            else if (std::abs(ms - regionEnd) >= tau && std::abs(me - regionEnd) < tau)
            {
                lastRemove = m;
                regionEnd = me;
            }
        }
        if (firstRemove >= 0)
        {
            // Doomed markers are collected first, then removed from the back, so the indices in
            // the range stay valid. endsAtT is always spared.
            std::vector<GenericMarker*> doomed;
            for (int i = firstRemove; i <= lastRemove; ++i)
                if (auto* marker = (*this)[i]; marker != nullptr && marker != endsAtT)
                    doomed.push_back(marker);
            for (auto it = doomed.rbegin(); it != doomed.rend(); ++it)
                removeMarker(*it);
            insertIndex = indexOf(endsAtT) + 1;
        }
        else
            insertIndex = k + 1;
        // The marker kept before the block is made to end exactly at t.
        if (endsAtT != nullptr && endsAtT->getStartTime() != t)
            setMarkerTimes(*endsAtT, undoManager, endsAtT->getStartTime(), t);
    }

    // Converts the track index into a tree child index; past the last marker, the block goes at
    // the end of the tree.
    const int childIndex
        = insertIndex < size() ? parent.indexOf((*this)[insertIndex]->getState()) : parent.getNumChildren();
    std::vector<juce::ValueTree> inserted;
    // The first piece is the reference, so the block starts exactly at t. Bar alignment is not
    // used here.
    insertClipboardAt(childIndex, t, GenericMarker::sanitiseTime(clipboard.getChild(0)[IDs::startTime]),
                      endLimit < 0.0f ? -1.0f : endLimit, false, 0, inserted);
    GenericMarker* lastInserted = nullptr;
    for (auto* marker : getMarkers())
        if (std::find(inserted.begin(), inserted.end(), marker->getState()) != inserted.end())
        {
            marker->selected = true;
            lastInserted = marker;
            repaint();
        }
    // after is the track index following the pasted block, or the insertion point when nothing was
    // inserted.
    const int after = lastInserted != nullptr ? indexOf(lastInserted) + 1 : insertIndex;
    if (after > 0)
    {
        // The marker before that point ends at regionEnd and the next one starts there, so the
        // block meets its neighbour without a gap or an overlap.
        if (auto* before = (*this)[after - 1])
            before->getState().setProperty(IDs::endTime, regionEnd, undoManager);
        if (auto* next = (*this)[after])
            next->getState().setProperty(IDs::startTime, regionEnd, undoManager);
    }
    // closeGapsBackward runs through the same undo manager, and the layout is then marked for a
    // refresh.
    closeGapsBackward(undoManager);
    setNeedsLayout(true, true);
    notifyCommandStatus();
}

void MarkerTrack::pasteMarkersToRange(const juce::String& undoName, float targetStart, float targetEnd)
{
    // In contiguous mode after a range copy, the pasted block keeps the copied number of bars
    // rather than the copied seconds.
    if (contiguous && hasCopiedRange)
    {
        const auto bars = host != nullptr ? host->getBars() : std::vector<BarBeat>();
        // Gives a bar number plus the fraction of the bar, measured up to the next entry with a
        // different bar number. ok stays false when there is no bar or the bar has no length.
        const auto position = [&bars](double x, bool& ok)
        {
            ok = false;
            const int d = barStartIndex(bars, x);
            if (d < 0)
                return 0.0;
            size_t b = static_cast<size_t>(d) + 1;
            while (b < bars.size() && bars[b].bar == bars[static_cast<size_t>(d)].bar)
                ++b;
            if (b >= bars.size() || bars[b].time - bars[static_cast<size_t>(d)].time <= 0.0f)
                return 0.0;
            ok = true;
            const auto& barD = bars[static_cast<size_t>(d)];
            return barD.bar + (x - barD.time) / (bars[b].time - barD.time);
        };
        bool ok1 = false, ok2 = false, ok3 = false;
        // Example: a copy from bar 4.5 to 6.5 pasted at bar 10.25 gives endPosition 12.25.
        const double endPosition
            = position(copiedRangeEnd, ok1) - position(copiedRangeStart, ok2) + position(targetStart, ok3);
        // The fallback is the copied length in seconds, used when any position fails.
        float pastedEnd = targetStart + (copiedRangeEnd - copiedRangeStart);
        // The whole part is used as the index of the entry. Example: entry 12 at 30 s with the
        // next bar at 32 s, at 12.25, gives pastedEnd 30.5.
        const int k = static_cast<int>(std::floor(endPosition));
        if (ok1 && ok2 && ok3 && k >= 0 && k + 1 < static_cast<int>(bars.size()))
        {
            size_t b = static_cast<size_t>(k) + 1;
            while (b < bars.size() && bars[b].bar == bars[static_cast<size_t>(k)].bar)
                ++b;
            if (b < bars.size())
            {
                const auto& barT = bars[static_cast<size_t>(k)];
                pastedEnd = barT.time + static_cast<float>((bars[b].time - barT.time) * (endPosition - k));
            }
        }
        // Pasted with the range reference, no snapping and fit-to-end, up to the earlier of the
        // target end and the computed end.
        pasteMarkers(undoName, true, false, true, targetStart, std::min(targetEnd, pastedEnd));
        return;
    }
    // Otherwise the block is placed by the range start and cut at targetEnd.
    pasteMarkers(undoName, true, false, false, targetStart, targetEnd);
}

// ---- Context menu

void addLabelSetItemsToMenu(const MarkerLabelSet& labelSet, int firstId, juce::PopupMenu& menu)
{
    const auto names = labelSet.getLabelNames(true);
    // Item IDs are firstId plus the name's index, at most 100 of them, so they stay inside the
    // ranges handleMenuResult decodes. Empty names are skipped but keep their index.
    for (size_t k = 0; k < names.size() && k < 100; ++k)
        if (names[k].isNotEmpty())
            menu.addItem(firstId + static_cast<int>(k), names[k], true, false);
}

juce::PopupMenu MarkerTrack::buildContextMenu()
{
    const auto selection = getSelectedMarkers();
    const bool hasCurrent = currentMarker != nullptr;
    // On these kinds, an existing marker is offered for inserting a copy (IDs from 1000). On the
    // others, it is offered as a text source for the selection (IDs from 2000).
    const bool insertCopies
        = kind == Kind::TimeSig || kind == Kind::Notes || kind == Kind::Controller || kind == Kind::Lyric;
    const bool sectionTrack = kind == Kind::Section || kind == Kind::SubSection;
    juce::PopupMenu menu;

    // Replace is offered only when markers are selected, and never on time-signature or chord
    // tracks. On lyric tracks the label sets the colour.
    if (kind != Kind::TimeSig && kind != Kind::Chord && !selection.empty())
    {
        juce::PopupMenu replace;
        if (labelSet != nullptr)
            addLabelSetItemsToMenu(*labelSet, 200, replace);
        menu.addSubMenu(kind == Kind::Lyric ? "Replace color with" : "Replace text with", replace);
    }

    juce::PopupMenu existing;
    const int base = insertCopies ? 1000 : 2000;
    std::set<juce::String> seen;
    // Entries are deduplicated by shown text. The first marker with each text gives the ID, so a
    // track with 1000 or more markers produces IDs outside the range.
    for (int i = 0; i < size(); ++i)
    {
        auto text = (*this)[i]->getText();
        if (kind == Kind::Chord)
        {
            // Chord text is shown without colons, and "N" is shown as "NC".
            text = text.removeCharacters(":");
            if (text == "N")
                text = "NC";
        }
        if (seen.insert(text).second)
            existing.addItem(base + i, text);
    }
    menu.addSubMenu(insertCopies ? "Insert copy of existing marker" : "Replace text from existing marker", existing);

    if (kind == Kind::Controller)
    {
        menu.addItem(50, "Add a Midi Message...", !hasCurrent);
        menu.addItem(51, "Add an OSC Message...", !hasCurrent);
    }
    else if (kind == Kind::Chord)
        menu.addItem(11, "Add a Chord...");
    else
    {
        juce::PopupMenu add;
        if (labelSet != nullptr)
            addLabelSetItemsToMenu(*labelSet, 100, add);
        const juce::String title = "Add a " + markerKindName + " marker";
        menu.addSubMenu(TRANS(title), add);
    }
    menu.addItem(3, "Edit marker properties...", hasCurrent);
    if (kind == Kind::Notes)
    {
        menu.addSeparator();
        menu.addItem(47, "Convert selected markers to bars", !selection.empty());
    }
    menu.addSeparator();
    // Clipboard items are left off time-signature tracks, matching the timeSig checks in
    // handleMenuResult.
    if (kind != Kind::TimeSig)
    {
        menu.addItem(juce::StandardApplicationCommandIDs::cut, "Cut", hasCurrent);
        menu.addItem(juce::StandardApplicationCommandIDs::copy, "Copy", hasCurrent);
        menu.addItem(6, "Paste (over write) markers", clipboard.getNumChildren() > 0);
    }
    menu.addItem(juce::StandardApplicationCommandIDs::del, "Delete", hasCurrent);
    menu.addSeparator();

    if (kind == Kind::Chord || kind == Kind::Section)
    {
        juce::PopupMenu chords;
        chords.addItem(0x301402, "Copy Chords in Section");
        chords.addItem(0x301404, "Paste Chords to Section", host != nullptr && host->chordTrackHasClipboard());
        chords.addItem(0x301403, "Copy Chords in Section to All Named Sections");
        menu.addSubMenu("Copy/Paste Chords by Section", chords);
    }
    if (kind == Kind::Notes || kind == Kind::Section)
    {
        juce::PopupMenu notes;
        notes.addItem(0x30140D, "Copy Notes in Section");
        notes.addItem(0x30140F, "Paste Notes to Section", host != nullptr && host->noteTrackHasClipboard());
        notes.addItem(0x30140E, "Copy Notes in Section to All Named Sections");
        menu.addSubMenu("Copy/Paste Note Markers by Section", notes);
    }
    // A value of 2 means the main viewer is showing the pitch viewer, which is when the MIDI
    // submenus are offered.
    const bool pitchViewerShown = host != nullptr && host->getMainViewerDisplaying() == 2;
    if (kind == Kind::Section && pitchViewerShown)
    {
        juce::PopupMenu midi;
        midi.addItem(0x302218, "Copy MIDI Notes in Section");
        midi.addItem(0x302220, "Paste MIDI Notes to Section", host->canPastePitchNotes(0x302220));
        midi.addItem(0x302219, "Copy MIDI Notes in Section to All Named Sections");
        menu.addSubMenu("Copy/Paste MIDI Notes by Section", midi);
    }
    if (kind == Kind::SubSection && pitchViewerShown)
    {
        juce::PopupMenu midi;
        midi.addItem(0x302221, "Copy MIDI Notes in Sub-Section");
        midi.addItem(0x302223, "Paste MIDI Notes to Sub-Section", host->canPastePitchNotes(0x302223));
        midi.addItem(0x302222, "Copy MIDI Notes in Sub-Section to All Named Sub-Sections");
        menu.addSubMenu("Copy/Paste MIDI Notes by Sub-Section", midi);
    }
    menu.addSeparator();
    // Delete-all and tidy are enabled only with more than one marker.
    menu.addItem(4, "Delete all markers", size() > 1);
    menu.addSeparator();
    menu.addItem(9, "Tidy selected markers", size() > 1);
    if (kind == Kind::Chord)
    {
        menu.addItem(0x301405, "Simplify Selected Chords");
        menu.addItem(0x301406, "Simplify Chords Options...");
    }
    else if (sectionTrack)
        menu.addItem(0x300076, "Zoom to fit Section");
    else if (kind == Kind::Notes)
        menu.addItem(0x300077, "Zoom to fit Notes", size() > 0);
    // The lab-file item appears only at dev mode 1 or higher.
    if (host != nullptr && host->getDevMode() >= 1)
        menu.addItem(10, "Save to lab file");
    return menu;
}

void MarkerTrack::showContextMenu()
{
    // Command states are refreshed before the menu is built, so its items match them.
    notifyCommandStatus();
    // The menu result arrives later. The weak reference lets the callback do nothing if the track
    // was destroyed before the choice was made.
    juce::WeakReference<MarkerTrack> weakTrack(this);
    getPrompts().showMenu(buildContextMenu(), *this,
                          [weakTrack](int result)
                          {
                              if (weakTrack != nullptr)
                                  weakTrack->handleMenuResult(result);
                          });
}

void MarkerTrack::handleMenuResult(int result)
{
    // 0 means the menu was dismissed.
    if (result == 0)
        return;
    // The time under the last mouse position is where markers are added or pasted.
    const float t = static_cast<float>(xToTime(lastMousePosition.x));
    const bool timeSig = kind == Kind::TimeSig;
    // Decodes the ID ranges from buildContextMenu: 100s add from a label, 200s replace from a
    // label, 1000s insert a copy of marker i, 2000s replace from marker i.
    if (result >= 100 && result < 200)
        AddDefaultMarker(t, result - 100, -1, nullptr);
    else if (result >= 200 && result < 300)
        replaceSelectedWithLabel(result - 200);
    else if (result >= 1000 && result < 2000)
    {
        if (auto* source = (*this)[result - 1000])
            AddDefaultMarker(t, -1, -1, source);
    }
    else if (result >= 2000 && result < 3000)
        replaceSelectedFromMarker(result - 2000);
    else
        switch (result)
        {
        case 1:
            AddDefaultMarker(t, -1, -1, nullptr);
            break;
        case 2:
        case juce::StandardApplicationCommandIDs::del:
            deleteSelectedMarkers();
            break;
        case 3:
            editMarkerInDialog(getSelectedMarkers(), 0);
            break;
        case 4:
            deleteAllMarkers();
            break;
        case 5:
        case juce::StandardApplicationCommandIDs::copy:
            if (!timeSig)
                copySelectedMarkers();
            break;
        case 6:
        case juce::StandardApplicationCommandIDs::paste:
            if (!timeSig)
                pasteMarkers("Paste marker(s)", false, true, false, t, -1.0f);
            break;
        case 9:
        {
            // Auto becomes the track's autoSnapMode. If that turns out to be Current, the
            // snapping's own setting is read again.
            auto mode = snapping.GetSnapping();
            if (mode == SnappingValue::Auto)
                mode = autoSnapMode;
            if (mode == SnappingValue::Current)
                mode = snapping.GetSnapping();
            tidyMarkersToSnap(mode, true);
            break;
        }
        case 10:
        {
            // The path starts empty, so saveToLabFile proposes the stored or last-written path.
            std::string path;
            saveToLabFile(path, parent, kind == Kind::Chord, getPrompts());
            break;
        }
        case juce::StandardApplicationCommandIDs::cut:
            if (!timeSig)
            {
                // Cut copies before deleting, so the clipboard still holds the markers. The delete
                // part does nothing during a drag.
                copySelectedMarkers();
                deleteSelectedMarkers();
            }
            break;
        case 0x300076:
        case 0x300077:
            if (host != nullptr)
                host->zoomViewToFit(result, t);
            break;
        default:
            break;
        }
}

// ---- Label files

void MarkerTrack::saveToLabFile(std::string& proposedPath, const juce::ValueTree& markerParent, bool chordTrack,
                                MarkerPrompts& prompts)
{
    if (proposedPath.empty())
    {
        // proposedPath is filled in for the caller: the tree's LabFilename, or else the last path
        // written by any track.
        const auto stored = markerParent[IDs::LabFilename].toString();
        proposedPath = (stored.isNotEmpty() ? stored : lastWrittenLabPath).toStdString();
    }
    // Only an absolute path is used as the chooser's starting point. Anything else starts from a
    // default File.
    const juce::File start = juce::File::isAbsolutePath(proposedPath) ? juce::File(proposedPath) : juce::File();
    auto file = prompts.chooseFileToSave("Save to lab file", start, "*.lab");
    // A default File means the chooser was cancelled.
    if (file == juce::File())
        return;
    // A name with an extension is used as chosen.
    if (file.getFileExtension().isEmpty())
    {
        file = file.withFileExtension("lab");
        // The overwrite question is asked only when the extension was added here. Any answer other
        // than the first button, "Overwrite", cancels.
        if (file.exists()
            && prompts.ask("File already exists",
                           "There's already a file called: " + file.getFullPathName()
                               + "\n\nAre you sure you want to overwrite it?",
                           { "Overwrite", "Cancel" })
                != 0)
            return;
    }
    // The path is remembered before writing, so it stays set even when the write fails.
    lastWrittenLabPath = file.getFullPathName();
    if (!writeLabFile(file, markerParent, chordTrack))
        prompts.tell("Save to lab file", "Couldn't write to the file\n" + file.getFullPathName());
}
