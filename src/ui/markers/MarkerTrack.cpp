/*
 * Shows the marker children of one ValueTree as a horizontal strip of GenericMarker objects, kept
 * in step with the tree by ValueTreeObjectList, and edits them with the mouse, the keyboard and
 * application commands. Times map to pixels through the view area's visible range, which the track
 * caches from listener callbacks. In contiguous mode the markers tile the timeline, each ending
 * where the next begins, and every add, remove or drag re-tiles them; free markers simply stay
 * sorted by start. A drag snapshots every marker at its start, moves markers live without undo,
 * then on release replays the result as one undoable step. initialiseTrack must run after
 * construction to sort the tree, build the objects and register the commands.
 */
#include "ui/markers/MarkerTrack.h"

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/MarkerLabelSet.h"
#include "ui/controls/ProgressMonitorSite.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/markers/EditMarkerDialogWindow.h"
#include "ui/markers/MarkerEditControl.h"
#include "ui/markers/MarkerPrompts.h"
#include "ui/markers/MarkerTrackHost.h"

#include <algorithm>
#include <cmath>

namespace
{
// Treats two times as equal within MarkerTrack::sameTimeTolerance, so float round-off in stored
// times does not split a marker from a time computed for it.
bool sameTime(double a, double b)
{
    return std::abs(a - b) < MarkerTrack::sameTimeTolerance;
}

// The standard command ids of the framework.
constexpr juce::CommandID deleteCommand = juce::StandardApplicationCommandIDs::del;
// These ids are the ones getAllCommands registers and that getCommandInfo and perform switch on.
constexpr juce::CommandID cutCommand = juce::StandardApplicationCommandIDs::cut;
constexpr juce::CommandID copyCommand = juce::StandardApplicationCommandIDs::copy;
constexpr juce::CommandID pasteCommand = juce::StandardApplicationCommandIDs::paste;
constexpr juce::CommandID selectAllCommand = juce::StandardApplicationCommandIDs::selectAll;

// The track's gauge site: hands the gauge to the track's own operations.
class TrackGaugeSite : public ProgressMonitorSite
{
public:
    // The track is also passed to the base as its owning component; the job and gauge titles and
    // the pool go straight to the base site.
    TrackGaugeSite(MarkerTrack& owner, std::string jobTitle, std::string gaugeTitle, ProgressMonitoredThreadPool* pool)
        : ProgressMonitorSite(std::move(jobTitle), std::move(gaugeTitle), &owner, pool)
        , track(owner)
    {
    }
    // Both overrides send the gauge to the track, which disables itself and then calls back
    // through attachThroughSite or detachThroughSite to reach the base behaviour; the track must
    // call those and not attachGauge or detachGauge, or the call would loop back here.
    void attachGauge(std::shared_ptr<GuiAttachment> gauge) override { track.attachGauge(std::move(gauge)); }
    void detachGauge(std::shared_ptr<GuiAttachment> gauge) override { track.detachGauge(std::move(gauge)); }
    void attachThroughSite(std::shared_ptr<GuiAttachment> gauge) { ProgressMonitorSite::attachGauge(std::move(gauge)); }
    void detachThroughSite(std::shared_ptr<GuiAttachment> gauge) { ProgressMonitorSite::detachGauge(std::move(gauge)); }

private:
    // The track owns this site through progressSite and resets it first in its destructor, so the
    // reference is not used after the track goes away.
    MarkerTrack& track;
};

// Copy-and-paste-by-section items the track reports as handled; the kinds act on them.
constexpr juce::CommandID sectionCommands[] = { 0x301402, 0x301403, 0x301404, 0x30140D, 0x30140E, 0x30140F };

// Shift is not checked, so Ctrl+Alt+Shift also counts; in contiguous tracks this chord selects the
// run-move cursors and drags.
bool ctrlAltHeld(juce::ModifierKeys mods)
{
    return mods.isCtrlDown() && mods.isAltDown();
}
} // namespace

// paint asks for a font 90 percent of the track height.
juce::Font MarkerTrackBase::getLabelFont(int height) const
{
    return AppLookAndFeel::getMarkerLabelFont(height);
}

// Sorts the child trees by sanitised start time without an undo manager, so the reorder never
// becomes an undo step; the last argument keeps the existing order of children with equal starts.
void sortMarkersByStartTime(juce::ValueTree& markerParent)
{
    struct ByStart
    {
        // Raw property values pass through sanitiseTime, so a child with a missing or odd start
        // still gets a comparable number.
        static float startOf(const juce::ValueTree& tree) { return GenericMarker::sanitiseTime(tree[IDs::startTime]); }
        int compareElements(const juce::ValueTree& a, const juce::ValueTree& b) const
        {
            const float sa = startOf(a), sb = startOf(b);
            // Returns -1, 1 or 0 as JUCE's sort comparator expects; equal starts give 0 and so
            // keep their order.
            return sa < sb ? -1 : (sb < sa ? 1 : 0);
        }
    } comparator;
    markerParent.sort(comparator, nullptr, true);
}

// The ranges are cached here because the mapping functions read visibleRange and totalRange
// directly and would otherwise see empty ranges until the first change callback. The clipboard is
// an empty tree of type MARKER_SELECTION that the copy and paste commands use.
MarkerTrack::MarkerTrack(const juce::ValueTree& markerParent, const juce::String& name, ViewAreaDataModel& area,
                         SnappingInterface& snap, MarkerFactory factory, int colour, const juce::String& kindName,
                         bool isContiguous)
    : ValueTreeObjectList<GenericMarker>(markerParent)
    , viewArea(area)
    , snapping(snap)
    , trackName(name)
    , markerKindName(kindName)
    , colourId(colour)
    , markerFactory(std::move(factory))
    , contiguous(isContiguous)
    , clipboard(IDs::MARKER_SELECTION)
{
    visibleRange = viewArea.visibleRange().get();
    viewArea.addListener(this);
    totalRange = viewArea.totalRange().get();
    setName(trackName);
    // Focus stays off until initialiseTrack, which also registers the commands that keyboard focus
    // would reach.
    setWantsKeyboardFocus(false);
}

// The beats model is passed as the snapping interface of the main constructor; the text bundle
// supplies the name, colour id, marker kind name and contiguous flag.
MarkerTrack::MarkerTrack(const juce::ValueTree& markerParent, MarkerFactory factory, ViewAreaDataModel& area,
                         BeatsDataModel& beats, MarkerTrackTexts texts)
    : MarkerTrack(markerParent, texts.trackName, area, beats, std::move(factory), texts.colourId, texts.markerName,
                  texts.contiguous)
{
    extraText = texts.extraText;
    labelSet = std::move(texts.labelSet);
    setName(trackName);
}

// Reads straight from the parent tree, in child order, so only Marker-typed children are returned
// and any other children are skipped.
juce::Array<juce::ValueTree> MarkerTrack::getMarkerStates() const
{
    juce::Array<juce::ValueTree> states;
    for (const auto& child : getParentTree())
        if (child.hasType(IDs::Marker))
            states.add(child);
    return states;
}

// The order matters: the progress site holds a reference to this track, the edit dialog's control
// can call back into it, and the view area must stop calling the listener before the marker
// objects are freed through deleteObject.
MarkerTrack::~MarkerTrack()
{
    progressSite.reset();
    editDialog.reset();
    viewArea.removeListener(this);
    insertCopy.reset();
    freeObjects();
}

// Sorting before the objects are built makes the object list follow start-time order, which
// findMarkerAtTime, insertMarker and painting rely on.
void MarkerTrack::initialiseTrack(juce::ApplicationCommandManager* manager)
{
    sortMarkersByStartTime(parent);
    // Objects are rebuilt only when none exist, so calling this again does not create duplicates.
    if (size() == 0)
        rebuildObjects();
    sortMarkersByStartTime(parent);
    setWantsKeyboardFocus(true);
    commandManager = manager;
    if (commandManager != nullptr)
        commandManager->registerAllCommandsForTarget(this);
    setNeedsLayout(true, true);
}

// Any earlier site is replaced and destroyed.
void MarkerTrack::setProgressSite(const std::string& jobTitle, const std::string& gaugeTitle,
                                  ProgressMonitoredThreadPool* pool)
{
    progressSite = std::make_unique<TrackGaugeSite>(*this, jobTitle, gaugeTitle, pool);
}

// Disabling the track makes every mouse handler, which checks isEnabledWithParents, ignore input
// while a job's gauge is shown.
void MarkerTrack::attachGauge(std::shared_ptr<GuiAttachment> gauge)
{
    if (auto* site = dynamic_cast<TrackGaugeSite*>(progressSite.get()))
        site->attachThroughSite(std::move(gauge));
    setEnabled(false);
}

void MarkerTrack::detachGauge(std::shared_ptr<GuiAttachment> gauge)
{
    if (auto* site = dynamic_cast<TrackGaugeSite*>(progressSite.get()))
        site->detachThroughSite(std::move(gauge));
}

// Falls back to the shared modal prompts when no prompts object has been set.
MarkerPrompts& MarkerTrack::getPrompts() const
{
    return prompts != nullptr ? *prompts : ModalMarkerPrompts::shared();
}

// ---- Mapping

double MarkerTrack::timeToX(double t) const
{
    // Maps a time to an x inside the visible window: with a visible range of 10 to 20 s on a 500
    // px track, t = 14 gives (14 - 10) * 500 / 10 = 200. A zero-length range yields 0 instead of
    // dividing by zero.
    const double length = visibleRange.getLength();
    return length > 0.0 ? (t - visibleRange.getStart()) * getWidth() / length : 0.0;
}

// Inverse of timeToX: on the same 10 to 20 s, 500 px track, x = 200 gives 10 * 200 / 500 + 10 = 14
// s. A zero-width track yields 0.
double MarkerTrack::xToTime(int x) const
{
    return getWidth() > 0 ? visibleRange.getLength() * x / getWidth() + visibleRange.getStart() : 0.0;
}

// Converts a duration to a pixel span with no offset for the view start; 2 s on 500 px showing 10
// s is 100 px.
double MarkerTrack::timeToWidth(double d) const
{
    const double length = visibleRange.getLength();
    return getWidth() > 0 && length > 0.0 ? d * getWidth() / length : 0.0;
}

// Converts a pixel span to a duration; 100 px on 500 px showing 10 s gives 2 s.
double MarkerTrack::widthToTime(int pixels) const
{
    return getWidth() > 0 ? visibleRange.getLength() * pixels / getWidth() : 0.0;
}

// The flags only ever turn on here, so passing false never cancels a pending request;
// updateMarkerBounds is what clears them.
void MarkerTrack::setNeedsLayout(bool layout, bool measure)
{
    needsLayout = needsLayout || layout;
    needsMeasure = needsMeasure || measure;
}

// ---- View area

void MarkerTrack::visibleRangeChanged(const juce::Range<double>& range)
{
    // The snap tolerance becomes five pixels' worth of time: 10 s over 500 px is 0.02 s per pixel,
    // giving 0.1 s. resized uses three pixels instead, so the value depends on which event ran
    // last.
    visibleRange = range;
    repaint();
    snapTolerance = 5.0 * (xToTime(1) - xToTime(0));
}

// A new song length can change where contiguous markers end, so layout and measurement are both
// redone at the next paint.
void MarkerTrack::totalRangeChanged(const juce::Range<double>& range)
{
    setNeedsLayout(true, true);
    totalRange = range;
    repaint();
}

// The length is not stored; the next paint reads the visible length from the view area itself.
void MarkerTrack::visibleLengthChanged(double)
{
    setNeedsLayout(true, true);
}

// Three pixels' worth of time: 500 px showing 10 s gives 0.06 s.
void MarkerTrack::resized()
{
    snapTolerance = xToTime(3) - xToTime(0);
    updateMarkerBounds(true, true);
}

// The end of the whole range; the last contiguous marker is stretched at least to here and an
// empty contiguous track uses it for its first marker's length.
float MarkerTrack::songLength() const
{
    return static_cast<float>(totalRange.getEnd());
}

// ---- Binding and the list hooks

void MarkerTrack::setMarkersTree(const juce::ValueTree& tree, juce::UndoManager* manager)
{
    // A null manager keeps the previous undo manager. When the tree changes, every raw pointer
    // into the current marker objects is cleared first, because setParentTree replaces those
    // objects and the pointers would dangle. Contiguous tracks then close gaps without undo, so
    // loaded data is tiled before it is shown.
    if (manager != nullptr)
        undoManager = manager;
    if (tree != parent)
    {
        closeEditDialog();
        currentMarker = nullptr;
        for (auto* marker : getMarkers())
            marker->selected = false;
        selectedMarkers.clear();
        draggedMarker = nullptr;
        insertSource = nullptr;
        lastPassedMarker = nullptr;
        insertCopy.reset();
        setParentTree(tree);
        sortMarkersByStartTime(parent);
        if (contiguous)
            closeGapsBackward(nullptr);
    }
    setNeedsLayout(true, true);
    repaint();
}

// Only Marker children become objects; other children of the parent tree are ignored by the list.
bool MarkerTrack::isSuitableType(const juce::ValueTree& tree) const
{
    return tree.hasType(IDs::Marker);
}

// Without a factory no object is built for the child. Ownership passes to the list, which frees it
// through deleteObject.
GenericMarker* MarkerTrack::createNewObject(const juce::ValueTree& tree)
{
    if (!markerFactory)
        return nullptr;
    return markerFactory(tree, this).release();
}

void MarkerTrack::deleteObject(GenericMarker* marker)
{
    delete marker;
}

// Selects the marker only when undo or redo brought it back, so undoing a delete shows the
// restored marker selected; normal adds select through AddDefaultMarker.
void MarkerTrack::newObjectAdded(GenericMarker* marker)
{
    if (undoManager != nullptr && undoManager->isPerformingUndoRedo())
        selectMarker(marker);
    setNeedsLayout(true, true);
    notifyCommandStatus();
    repaint();
}

// Clears every pointer that could still refer to the removed marker before the list deletes it,
// including the cached selection, then deselects it so the current marker and the edit dialog also
// let go.
void MarkerTrack::objectRemoved(GenericMarker* marker)
{
    if (draggedMarker == marker)
        draggedMarker = nullptr;
    if (dragSecondMarker == marker)
        dragSecondMarker = nullptr;
    if (insertSource == marker)
        insertSource = nullptr;
    if (lastPassedMarker == marker)
        lastPassedMarker = nullptr;
    selectedMarkers.erase(std::remove(selectedMarkers.begin(), selectedMarkers.end(), marker), selectedMarkers.end());
    deselectMarker(marker);
    setNeedsLayout(true, true);
    repaint();
}

// Reacts only to start-time changes of direct children made by undo or redo. The marker is looked
// up by its new start, and markerMoved receives -1 as the old start.
void MarkerTrack::childPropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != IDs::startTime || tree.getParent() != parent || undoManager == nullptr
        || !undoManager->isPerformingUndoRedo())
        return;
    const float start = GenericMarker::sanitiseTime(tree[IDs::startTime]);
    if (auto* marker = findMarkerAtTime(start))
        markerMoved(marker->getState(), nullptr, -1.0f, start);
}

// Both the command manager and the host are told, so menu items and host controls refresh their
// enabled state.
void MarkerTrack::notifyCommandStatus()
{
    if (commandManager != nullptr)
        commandManager->commandStatusChanged();
    if (host != nullptr)
        host->commandStatusChanged();
}

// Without an undo manager this does nothing. Called with no name, it closes the current
// transaction so later edits start a fresh one.
void MarkerTrack::beginTransaction(const juce::String& name)
{
    if (undoManager != nullptr)
        undoManager->beginNewTransaction(name);
}

// Renames the transaction already open, which lets a drag that began with an unnamed transaction
// be labelled at commit.
void MarkerTrack::nameTransaction(const juce::String& name)
{
    if (undoManager != nullptr)
        undoManager->setCurrentTransactionName(name);
}

// The Auto setting resolves to the track's own autoSnapMode; any other setting is used as it is.
SnappingValue MarkerTrack::currentSnapMode() const
{
    const auto setting = snapping.GetSnapping();
    return setting == SnappingValue::Auto ? autoSnapMode : setting;
}

// Walks from this component up through every parent and returns false at the first disabled one,
// so a disabled host also blocks mouse input here.
bool MarkerTrack::isEnabledWithParents() const
{
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return false;
    return true;
}

// ---- Selection, times and sorting

void MarkerTrack::getSelectedMarkers(std::vector<GenericMarker*>& out) const
{
    // Results follow the object list order, which is start-time order once sorted.
    out.clear();
    for (auto* marker : getMarkers())
        if (marker->selected)
            out.push_back(marker);
}

// Refreshes the cached selectedMarkers member as a side effect, then returns a copy of it.
std::vector<GenericMarker*> MarkerTrack::getSelectedMarkers() const
{
    getSelectedMarkers(selectedMarkers);
    return selectedMarkers;
}

// In single-select mode any earlier selection is cleared first, so null just deselects everything.
// An open edit dialog is retargeted at the whole resulting selection.
void MarkerTrack::selectMarker(GenericMarker* marker)
{
    if (!multiSelect)
    {
        const bool anySelected
            = std::any_of(getMarkers().begin(), getMarkers().end(), [](auto* m) { return m->selected; });
        if (currentMarker != nullptr || anySelected)
            deselectAll();
    }
    if (marker != nullptr)
    {
        setCurrentMarker(marker);
        marker->selected = true;
        repaint();
    }
    if (editDialog != nullptr)
        editMarkerInDialog(getSelectedMarkers(), 0);
}

// An open edit dialog follows the selection: it closes when nothing remains selected and is
// otherwise retargeted at the markers still selected.
void MarkerTrack::deselectMarker(GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    if (marker == currentMarker)
        setCurrentMarker(nullptr);
    marker->selected = false;
    repaint();
    if (editDialog != nullptr)
    {
        const auto remaining = getSelectedMarkers();
        if (remaining.empty())
            closeEditDialog();
        else
            editMarkerInDialog(remaining, 0);
    }
}

// A null marker goes to selectMarker, which in single-select mode clears the selection.
void MarkerTrack::toggleMarkerSelection(GenericMarker* marker)
{
    if (marker != nullptr && marker->selected)
        deselectMarker(marker);
    else
        selectMarker(marker);
}

// Returns early when nothing is selected and there is no current marker, which avoids a needless
// repaint. The edit dialog is left as it is.
void MarkerTrack::deselectAll()
{
    const bool anySelected = std::any_of(getMarkers().begin(), getMarkers().end(), [](auto* m) { return m->selected; });
    if (currentMarker == nullptr && !anySelected)
        return;
    setCurrentMarker(nullptr);
    selectedMarkers.clear();
    for (auto* marker : getMarkers())
        marker->selected = false;
    repaint();
}

// Clears the selection even when multiSelect is on, so the given marker ends up as the only one
// selected.
void MarkerTrack::selectSingleMarker(GenericMarker* marker)
{
    deselectAll();
    selectMarker(marker);
}

// The two times are ordered first: a = 8, b = 5 writes start 5 and end 8. The write is skipped
// when both times already match and both properties exist, so repeated drags with no movement add
// no undo entries; a missing property always forces a write.
void MarkerTrack::setMarkerTimes(GenericMarker& marker, juce::UndoManager* undo, float a, float b)
{
    const float start = std::min(a, b);
    const float end = std::max(a, b);
    if (start == marker.getStartTime() && end == marker.getEndTime() && marker.getState().hasProperty(IDs::startTime)
        && marker.getState().hasProperty(IDs::endTime))
        return;
    repaint();
    marker.writeTimes(start, end, undo);
}

// ---- Adding, inserting and removing

GenericMarker* MarkerTrack::findMarkerAtTime(double t) const
{
    // Returns the marker starting at t within tolerance, otherwise the one that contains t.
    // Contiguous tracks take the last marker starting at or before t and stop at the first later
    // one, which relies on sorted order: starts 0, 10 and 20 with t = 15 give the marker at 10.
    // Free tracks take the latest start at or before t over all markers. A t before every start
    // gives null.
    GenericMarker* found = nullptr;
    for (auto* marker : getMarkers())
    {
        const double start = marker->getStartTime();
        if (sameTime(start, t))
            return marker;
        if (start <= t)
        {
            if (found == nullptr || contiguous || start > found->getStartTime())
                found = marker;
        }
        else if (contiguous)
            break;
    }
    return found;
}

// Sets a placeholder text and a fallback colour text; when the label set has labels, the colour of
// its first label replaces the fallback.
void MarkerTrack::initNewMarker(juce::ValueTree& tree, float)
{
    tree.setProperty(IDs::markerText, "A", nullptr);
    juce::String name, colourText("0xFFFFFFFF");
    if (labelSet != nullptr && labelSet->tree().getNumChildren() > 0)
        labelSet->getFirstLabel(name, colourText);
    tree.setProperty(IDs::markerColor, colourText, nullptr);
}

// Non-finite times and times canAddMarkerAt refuses add nothing and return null; negative times
// clamp to 0. A source marker's properties are copied over the defaults, and a label pattern only
// applies to markers not copied from a source. In a contiguous track with markers 0 to 10 and 10
// to 20, adding at 14 builds a marker from 14 to 20, and insertMarker then shortens the container
// to 10 to 14.
GenericMarker* MarkerTrack::AddDefaultMarker(float t, int labelIndex, int, GenericMarker* source)
{
    if (!std::isfinite(t) || !canAddMarkerAt(nullptr, t))
        return nullptr;
    t = std::max(t, 0.0f);
    juce::ValueTree tree(IDs::Marker);
    initNewMarker(tree, t);
    if (source != nullptr)
        tree.copyPropertiesFrom(source->getState(), nullptr);

    float start = t;
    float end = t;
    if (contiguous)
    {
        if (auto* container = findMarkerAtTime(t))
        {
            if (source == nullptr)
                tree.copyPropertiesFrom(container->getState(), nullptr);
            end = container->getEffectiveEnd();
        }
        else if (size() > 0)
        {
            // Before the first marker: fill the space in front of it only.
            start = 0.0f;
            end = getMarkers().front()->getStartTime();
        }
        else
        {
            start = 0.0f;
            // With no markers, the first contiguous marker spans from 0 past the song length, or
            // 100 when the length is not positive.
            end = t + (songLength() > 0.0f ? songLength() : 100.0f);
        }
    }
    else
        end = t + static_cast<float>(defaultFreeMarkerLength());
    tree.setProperty(IDs::startTime, start, nullptr);
    tree.setProperty(IDs::endTime, end, nullptr);

    // A default label name leaves the placeholder text alone; the pattern's colour is always
    // applied.
    if (labelIndex >= 0 && source == nullptr && labelSet != nullptr)
    {
        juce::String name, colourText;
        labelSet->getLabelPatternAt(labelIndex, name, colourText);
        if (!MarkerLabelSet::isDefaultLabelName(name))
            tree.setProperty(IDs::markerText, name, nullptr);
        tree.setProperty(IDs::markerColor, colourText, nullptr);
    }

    beginTransaction("add " + trackName + " marker");
    insertMarker(tree);
    closeGapsForward(undoManager);
    // insertMarker does not return the new object, which the list creates from its listener
    // callback, so it is looked up again by its start time.
    auto* added = findMarkerAtTime(start);
    markerAdded(added, source == nullptr);
    deselectAll();
    selectMarker(added);
    notifyCommandStatus();
    beginTransaction();
    return added;
}

// Contiguous tracks insert before the first marker starting at or after the new start and split
// the marker that contains it. Free tracks are sorted first and the new child goes just after the
// marker found at the new start, or at the front when none is found.
void MarkerTrack::insertMarker(juce::ValueTree tree)
{
    const float a = GenericMarker::sanitiseTime(tree[IDs::startTime]);
    int position = size();
    if (contiguous)
    {
        for (int i = 0; i < size(); ++i)
        {
            const float s = getMarkers()[static_cast<size_t>(i)]->getStartTime();
            if (sameTime(s, a) || s > a)
            {
                position = i;
                break;
            }
        }
        if (auto* container = findMarkerAtTime(a))
        {
            const float s = container->getStartTime();
            const float h = container->getEffectiveEnd();
            // The new start is inside the container, so the container now ends at the new start
            // and the new marker takes over the container's old end.
            if (!sameTime(a, s))
            {
                setMarkerTimes(*container, undoManager, std::min(s, a), a);
                tree.setProperty(IDs::endTime, h, undoManager);
            }
            else
            {
                // The new marker shares the container's start, so it takes the front part and the
                // container is pushed to start at e0, which is capped so the container keeps at
                // least the snap tolerance. Container 10 to 20, tolerance 0.1 and a requested end
                // of 20 give a new marker from 10 to 19.9 and a container from 19.9 to 20.
                const float treeEnd = GenericMarker::sanitiseTime(tree[IDs::endTime]);
                const float e0 = std::min(h - static_cast<float>(snapTolerance), std::max(a, treeEnd));
                tree.setProperty(IDs::endTime, e0, nullptr);
                setMarkerTimes(*container, undoManager, e0, h);
            }
        }
    }
    else
    {
        sortMarkersByStartTime(parent);
        position = 0;
        if (auto* before = findMarkerAtTime(a))
            position = indexOf(before) + 1;
    }
    // Translates the object index into a child index of the parent tree, appending when the
    // position is past the last object.
    const int childIndex = position < size() ? parent.indexOf(getMarkers()[static_cast<size_t>(position)]->getState())
                                             : parent.getNumChildren();
    parent.addChild(tree, childIndex, undoManager);
    notifyCommandStatus();
}

// In contiguous tracks the gap is absorbed before removal: the previous marker extends to the
// removed one's end, or when the first marker is removed, the next one extends back to its start.
// With 0 to 10 and 10 to 20, removing either leaves one marker from 0 to 20.
void MarkerTrack::removeMarker(GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    if (contiguous)
    {
        const float end = marker->getEffectiveEnd();
        if (auto* previous = neighbourMarker(marker, true))
            setMarkerTimes(*previous, undoManager, std::min(end, previous->getStartTime()), end);
        else if (auto* next = neighbourMarker(marker, false))
            setMarkerTimes(*next, undoManager, marker->getStartTime(),
                           std::max(next->getEffectiveEnd(), marker->getStartTime()));
    }
    if (marker == draggedMarker)
        draggedMarker = nullptr;
    parent.removeChild(marker->getState(), undoManager);
    notifyCommandStatus();
}

// Walks forward so each marker starts at the previous one's end while keeping its own length,
// which shifts every later marker: 0 to 10 followed by 12 to 15 becomes 0 to 10 and 10 to 13. The
// first marker is never moved.
void MarkerTrack::closeGapsForward(juce::UndoManager* undo)
{
    if (!contiguous)
        return;
    const auto markers = getMarkers();
    for (size_t i = 1; i < markers.size(); ++i)
    {
        const float p = markers[i - 1]->getEffectiveEnd();
        auto* marker = markers[i];
        const float length = marker->getEffectiveEnd() - marker->getStartTime();
        setMarkerTimes(*marker, undo, p, std::max(p, p + length));
    }
    setNeedsLayout(true, true);
}

// Each marker's end is set to the next marker's start and its own start is kept unless the next
// one starts earlier: 0 to 10 followed by 12 to 15 becomes 0 to 12 and 12 to 15. The last marker
// is never touched.
void MarkerTrack::closeGapsBackward(juce::UndoManager* undo)
{
    if (!contiguous)
        return;
    const auto markers = getMarkers();
    for (size_t i = 0; i + 1 < markers.size(); ++i)
    {
        const float nextStart = markers[i + 1]->getStartTime();
        setMarkerTimes(*markers[i], undo, std::min(markers[i]->getStartTime(), nextStart), nextStart);
    }
    setNeedsLayout(true, true);
}

// Removes from the back so that in contiguous mode each removal extends a marker that is itself
// removed next. Markers canDeleteMarker refuses stay, and contiguous tracks then get a fresh
// default marker at time 0.
void MarkerTrack::deleteAllMarkers()
{
    deselectAll();
    const auto markers = getMarkers();
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
        if (canDeleteMarker(*it))
            removeMarker(*it);
    if (contiguous)
    {
        AddDefaultMarker(0.0f, -1, -1, nullptr);
        setNeedsLayout(true, true);
    }
}

// Current resolves to the snapping setting, and modes whose enum value is below 2 are replaced by
// HalfNote, so a tidy always snaps to something.
void MarkerTrack::tidyMarkersToSnap(SnappingValue mode, bool asOneTransaction)
{
    if (size() == 0)
        return;
    if (mode == SnappingValue::Current)
        mode = snapping.GetSnapping();
    if (static_cast<int>(mode) < 2)
        mode = SnappingValue::HalfNote;
    if (asOneTransaction)
        beginTransaction("Tidy up timings");

    auto selection = getSelectedMarkers();
    // Computed before the select-all below changes the selection, so a selection of one marker is
    // still deselected at the end.
    const bool fewOrAll = selection.size() < 2 || static_cast<int>(selection.size()) == size();
    // With no selection or everything selected, every marker is selected and snapped with the
    // track's snap tolerance. Non-finite results are skipped and negative ones clamp to 0.
    if (selection.empty() || static_cast<int>(selection.size()) == size())
    {
        for (auto* marker : getMarkers())
            marker->selected = true;
        for (auto* marker : getMarkers())
        {
            const float snapped = snapping.SnapTime(mode, marker->getStartTime(), snapTolerance);
            if (std::isfinite(snapped) && snapped != marker->getStartTime())
                marker->getState().setProperty(IDs::startTime, std::max(snapped, 0.0f), undoManager);
        }
    }
    else
    {
        // Only selected markers are snapped, with zero tolerance; markers that are not draggable
        // or start at 0 are skipped. When two selected markers in a row snap to the same time, the
        // later one is pushed one snap tolerance further so the two do not collapse.
        float previous = -1.0f;
        for (auto* marker : selection)
        {
            if (!marker->draggable || marker->getStartTime() == 0.0f)
                continue;
            float snapped = snapping.SnapTime(mode, marker->getStartTime(), 0.0);
            if (snapped == previous)
                snapped = previous + static_cast<float>(snapTolerance);
            marker->getState().setProperty(IDs::startTime, snapped, undoManager);
            previous = snapped;
        }
    }
    closeGapsBackward(undoManager);
    setNeedsLayout(true, true);
    if (fewOrAll)
        deselectAll();
    if (asOneTransaction)
        beginTransaction();
    repaint();
}

// Does nothing for a null marker. A default label name leaves the marker's text unchanged, while
// the colour is always written, with undo.
void MarkerTrack::setMarkerTextAndColour(const juce::String& text, const juce::String& colourText,
                                         GenericMarker* marker)
{
    if (marker == nullptr)
        return;
    if (!MarkerLabelSet::isDefaultLabelName(text))
        marker->getState().setProperty(IDs::markerText, text, undoManager);
    marker->getState().setProperty(IDs::markerColor, colourText, undoManager);
}

// ---- Hit tests

MarkerHit MarkerTrack::hitTestMarkers(juce::Point<int> point) const
{
    // Marker bounds live in whole-song pixels, since paint translates by the view start, so the
    // point is shifted by the pixel offset of the visible start. Markers are tested from last to
    // first so the one drawn on top wins, and the dragged marker is skipped so a drag never hits
    // itself. In contiguous tracks an edge hit becomes a boundary between two neighbours, and an
    // edge with no neighbour reports no hit at all.
    const juce::Point<int> p(static_cast<int>(point.x + timeToWidth(visibleRange.getStart())), point.y);
    const auto& markers = getMarkers();
    for (auto it = markers.rbegin(); it != markers.rend(); ++it)
    {
        if (*it == draggedMarker)
            continue;
        auto hit = (*it)->hitTestMarker(p);
        if (hit.marker == nullptr)
            continue;
        if (contiguous)
        {
            if (hit.part == MarkerHitPart::EndEdge)
            {
                auto* next = neighbourMarker(hit.marker, false);
                return next != nullptr ? MarkerHit { hit.marker, MarkerHitPart::Boundary, next } : MarkerHit {};
            }
            if (hit.part == MarkerHitPart::StartEdge)
            {
                auto* previous = neighbourMarker(hit.marker, true);
                return previous != nullptr ? MarkerHit { previous, MarkerHitPart::Boundary, hit.marker } : MarkerHit {};
            }
        }
        return hit;
    }
    return {};
}

// Returns the marker one index before or after in the object list; a marker not in the list gives
// null.
GenericMarker* MarkerTrack::neighbourMarker(GenericMarker* marker, bool previous) const
{
    const int index = indexOf(marker);
    if (index < 0)
        return nullptr;
    return (*this)[previous ? index - 1 : index + 1];
}

// Builds a detached tree holding the marker's text, times and colour; it is never added to the
// parent, so the clone is not part of the list. A plain GenericMarker is used when there is no
// factory or it returns null. Clearing selected and textWidth leaves the clone unselected and
// makes the next layout measure its text again.
std::unique_ptr<GenericMarker> MarkerTrack::cloneMarker(GenericMarker* marker)
{
    juce::ValueTree tree(IDs::Marker);
    tree.setProperty(IDs::markerText, marker->getText(), nullptr);
    tree.setProperty(IDs::startTime, marker->getStartTime(), nullptr);
    tree.setProperty(IDs::endTime, marker->getEndTime(), nullptr);
    tree.setProperty(IDs::markerColor, MarkerLabelSet::colourToText(marker->getColour()), nullptr);
    std::unique_ptr<GenericMarker> copy = markerFactory ? markerFactory(tree, this) : nullptr;
    if (copy == nullptr)
        copy = std::make_unique<GenericMarker>(tree, this);
    copy->copyPresentationFrom(*marker);
    copy->selected = false;
    copy->textWidth = 0;
    return copy;
}

// True only when the track has more than two markers, the selection covers consecutive indices and
// every selected marker is draggable: indices 2, 3 and 4 pass because 3 equals 4 - 2 + 1. On
// success every selected marker is marked Dragged as a side effect.
bool MarkerTrack::selectionIsContiguousRun()
{
    const auto selection = getSelectedMarkers();
    if (selection.empty() || size() <= 2)
        return false;
    const int first = indexOf(selection.front());
    const int last = indexOf(selection.back());
    if (static_cast<int>(selection.size()) != last - first + 1)
        return false;
    if (!std::all_of(selection.begin(), selection.end(), [](auto* m) { return m->draggable; }))
        return false;
    for (auto* marker : selection)
        marker->drawState = MarkerDrawState::Dragged;
    return true;
}

// ---- Mouse

void MarkerTrack::mouseMove(const juce::MouseEvent& e)
{
    // Shift+Ctrl or the middle button shows the hand cursor, matching the presses mouseDown
    // ignores, and Alt alone shows the copy cursor because Alt-click adds a marker. Otherwise the
    // cursor follows the hit part, with the four-way cursor only for Ctrl+Alt over a boundary, or
    // over a selected body, in a contiguous track.
    if (!isEnabledWithParents())
        return;
    const auto mods = e.mods;
    const bool shiftCtrl = mods.isShiftDown() && mods.isCtrlDown() && !mods.isAltDown();
    if (shiftCtrl || mods.isMiddleButtonDown())
    {
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
        return;
    }
    if (mods.isAltDown() && !mods.isShiftDown() && !mods.isCtrlDown())
    {
        setMouseCursor(juce::MouseCursor::CopyingCursor);
        return;
    }
    const auto hit = hitTestMarkers(e.getPosition());
    switch (hit.part)
    {
    case MarkerHitPart::None:
        setMouseCursor(juce::MouseCursor::NormalCursor);
        break;
    case MarkerHitPart::Boundary:
        setMouseCursor(contiguous && ctrlAltHeld(mods) ? juce::MouseCursor::UpDownLeftRightResizeCursor
                                                       : juce::MouseCursor::LeftRightResizeCursor);
        break;
    case MarkerHitPart::StartEdge:
        setMouseCursor(juce::MouseCursor::LeftEdgeResizeCursor);
        break;
    case MarkerHitPart::EndEdge:
        setMouseCursor(juce::MouseCursor::RightEdgeResizeCursor);
        break;
    case MarkerHitPart::Body:
        setMouseCursor(contiguous && ctrlAltHeld(mods) && hit.marker->selected
                           ? juce::MouseCursor::UpDownLeftRightResizeCursor
                           : juce::MouseCursor::NormalCursor);
        break;
    }
}

namespace
{
// These presses return from every mouse handler before any marker is touched.
bool isIgnoredPress(const juce::MouseEvent& e)
{
    const auto mods = e.mods;
    return (mods.isLeftButtonDown() && mods.isShiftDown() && mods.isCtrlDown() && !mods.isAltDown())
        || mods.isMiddleButtonDown();
}

// Ctrl with the left button counts as a popup click too, but Ctrl+Alt does not, which keeps the
// Ctrl+Alt run drags usable.
bool isPopupClick(const juce::ModifierKeys& mods)
{
    return (mods.isRightButtonDown() || mods.isCtrlDown()) && !mods.isAltDown();
}
} // namespace

// Selects every marker between the two indices inclusive, then selects the target once more so it
// becomes the current marker even when the indices were swapped.
void MarkerTrack::addRangeToSelection(GenericMarker* from, GenericMarker* to)
{
    int a = indexOf(from), b = indexOf(to);
    if (a > b)
        std::swap(a, b);
    for (int i = a; i <= b; ++i)
        selectMarker((*this)[i]);
    selectMarker(to);
}

// draggedMarker is cleared first, so a press that starts no drag leaves none active.
void MarkerTrack::mouseDown(const juce::MouseEvent& e)
{
    draggedMarker = nullptr;
    if (!isEnabledWithParents() || isIgnoredPress(e))
        return;
    lastMousePosition = e.getPosition();
    const auto mods = e.mods;

    if (isPopupClick(mods))
    {
        const auto hit = hitTestMarkers(e.getPosition());
        // A popup click on an unselected marker body selects only that marker. On empty space a
        // free track clears the selection while a contiguous track keeps it, and the menu is shown
        // either way.
        if (hit.marker != nullptr && hit.part != MarkerHitPart::Boundary && !hit.marker->selected)
        {
            deselectAll();
            selectMarker(hit.marker);
        }
        else if (hit.marker == nullptr && !contiguous)
            deselectAll();
        showContextMenu();
        return;
    }
    if (!mods.isLeftButtonDown())
        return;
    if (mods.isAltDown() && !mods.isShiftDown() && !mods.isCtrlDown())
    {
        // Both Auto and Current resolve to autoSnapMode for an Alt-click add.
        const auto setting = snapping.GetSnapping();
        const auto mode
            = (setting == SnappingValue::Auto || setting == SnappingValue::Current) ? autoSnapMode : setting;
        const float t = snapping.SnapTime(mode, xToTime(e.x), snapTolerance);
        AddDefaultMarker(t, -1, -1, nullptr);
        return;
    }

    const auto hit = hitTestMarkers(e.getPosition());
    if (hit.part != MarkerHitPart::Boundary)
    {
        const bool shiftOnly = mods.isShiftDown() && !mods.isCtrlDown() && !mods.isAltDown();
        const bool noKeys = !mods.isAnyModifierKeyDown();
        // A press on empty space deselects everything. Shift alone toggles the marker, or extends
        // the selection from the current marker to this one; a press with no modifiers selects
        // just this marker. Other modifier combinations keep the selection as it is.
        if (hit.marker == nullptr)
            deselectAll();
        else if (shiftOnly)
        {
            if (hit.marker->selected || currentMarker == nullptr)
                toggleMarkerSelection(hit.marker);
            else
                addRangeToSelection(currentMarker, hit.marker);
        }
        else if (noKeys)
        {
            deselectAll();
            selectMarker(hit.marker);
        }
        // Refreshes the cached selection that the drag checks below read.
        getSelectedMarkers(selectedMarkers);
    }

    if (hit.marker != nullptr && hit.marker->draggable)
    {
        // A boundary press selects the markers on both sides. With Ctrl+Alt in a contiguous track
        // it selects the marker after the boundary and every marker after that instead, which is
        // the run a run drag moves.
        if (hit.part == MarkerHitPart::Boundary)
        {
            deselectAll();
            if (contiguous && ctrlAltHeld(mods))
            {
                for (int i = indexOf(hit.second); i >= 0 && i < size(); ++i)
                    selectMarker((*this)[i]);
            }
            else
            {
                selectMarker(hit.second);
                selectMarker(hit.marker);
            }
            getSelectedMarkers(selectedMarkers);
        }
        // Drag state is set up only when something is selected. The drag does not actually begin
        // until mouseDrag passes its distance threshold.
        if (!selectedMarkers.empty())
        {
            draggedMarker = hit.marker;
            dragPart = hit.part;
            dragSecondMarker = hit.second;
            lastPassedMarker = nullptr;
            dragStartTime = hit.marker->getStartTime();
            dragStartEnd = hit.marker->getEffectiveEnd();
            dragStarted(hit.marker, dragStartTime, dragStartEnd);
        }
    }
    if (!selectedMarkers.empty() && draggedMarker != nullptr && host != nullptr && host->hasBarTrack()
        && !(contiguous && dragPart == MarkerHitPart::Body))
    {
        host->showDragReferenceLine(true);
        // The reference line follows the boundary's right-hand marker start, or the pressed
        // marker's start; contiguous body drags show no line.
        host->setDragReferenceTime(dragSecondMarker != nullptr ? dragSecondMarker->getStartTime() : dragStartTime);
    }
}

// Nothing moves until the pointer is 4 pixels from the press, so plain clicks never nudge markers.
// At that moment run mode is decided and every marker's state is copied with its object beside it,
// at matching indices. The modifiers held then steer the whole drag, and an unnamed transaction
// opens that commitMarkerDrag later names.
void MarkerTrack::mouseDrag(const juce::MouseEvent& e)
{
    if (!isEnabledWithParents() || isIgnoredPress(e) || isPopupClick(e.mods) || draggedMarker == nullptr)
        return;
    if (!dragHasStarted)
    {
        const int distance = juce::roundToInt(e.position.getDistanceFrom(e.mouseDownPosition));
        if (distance < 4)
            return;
        dragHasStarted = true;
        if (host != nullptr && host->hasBarTrack() && !(contiguous && dragPart == MarkerHitPart::Body))
            host->showDragReferenceLine(true);
        if (contiguous && ctrlAltHeld(e.mods)
            && (dragPart == MarkerHitPart::Boundary || (dragPart == MarkerHitPart::Body && draggedMarker->selected)))
            runDrag = selectionIsContiguousRun();
        dragSnapshot.clear();
        dragSnapshotMarkers.clear();
        for (auto* marker : getMarkers())
        {
            dragSnapshot.push_back(marker->getState().createCopy());
            dragSnapshotMarkers.push_back(marker);
        }
        dragStartIndex = indexOf(draggedMarker);
        dragModifiers = e.mods.withoutMouseButtons();
        beginTransaction();
    }
    dragMarkerTo(e.getPosition(), e.mods, nullptr);
}

// Commits only when a drag actually started, then clears all drag state so the next press starts
// clean.
void MarkerTrack::mouseUp(const juce::MouseEvent& e)
{
    if (!isEnabledWithParents() || isIgnoredPress(e) || isPopupClick(e.mods))
        return;
    setMouseCursor(juce::MouseCursor::NormalCursor);
    if (host != nullptr && host->hasBarTrack())
        host->showDragReferenceLine(false);
    if (draggedMarker != nullptr && dragHasStarted)
        commitMarkerDrag(e);
    dragSnapshot.clear();
    dragSnapshotMarkers.clear();
    draggedMarker = nullptr;
    dragHasStarted = false;
    runDrag = false;
}

// A double click on empty space adds a marker in free tracks only, snapping to BarIfClose when the
// setting is Auto or Current and leaving the time unsnapped otherwise. A double click on a marker
// edits the whole selection, or just that marker when nothing is selected.
void MarkerTrack::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (!isEnabledWithParents())
        return;
    lastMousePosition = e.getPosition();
    const auto hit = hitTestMarkers(e.getPosition());
    if (hit.part == MarkerHitPart::Boundary)
        return;
    if (hit.marker == nullptr)
    {
        if (contiguous)
            return;
        double t = xToTime(e.x);
        const auto setting = snapping.GetSnapping();
        if (setting == SnappingValue::Auto || setting == SnappingValue::Current)
            t = snapping.SnapTime(SnappingValue::BarIfClose, t, snapTolerance);
        AddDefaultMarker(static_cast<float>(t), -1, -1, nullptr);
        return;
    }
    auto selection = getSelectedMarkers();
    if (selection.empty())
        selection.push_back(hit.marker);
    editMarkerInDialog(selection, 0);
}

// The host gets first refusal; the component's default wheel handling runs only when there is no
// host or it declines.
void MarkerTrack::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (host == nullptr || !host->forwardMouseWheel(e, wheel))
        Component::mouseWheelMove(e, wheel);
}

// Same routing as the wheel: the host first, otherwise the component default.
void MarkerTrack::mouseMagnify(const juce::MouseEvent& e, float scaleFactor)
{
    if (host == nullptr || !host->forwardMouseMagnify(e, scaleFactor))
        Component::mouseMagnify(e, scaleFactor);
}

// Only the listed delete keys, pressed without modifiers, are handled. The key is reported as
// consumed even during a drag, but markers are deleted only when no drag is active.
bool MarkerTrack::keyPressed(const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    const bool deleteKey
        = code == juce::KeyPress::backspaceKey || code == juce::KeyPress::deleteKey || code == 127 || code == 0xF728;
    if (!deleteKey || key.getModifiers().isAnyModifierKeyDown())
        return false;
    if (draggedMarker == nullptr)
        deleteSelectedMarkers();
    return true;
}

// ---- Drags

void MarkerTrack::dragFreeMarkerTo(juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* undo)
{
    // The offset is measured in time from the press position: pressing at x = 100 and now at x =
    // 150 on 500 px showing 10 s gives d = 1 s. The dragged marker's new start is probed with
    // canAddMarkerAt; when allowed, every selected marker moves from its snapshot start by d, is
    // snapped on its own and clamped to 0, and keeps its length. When refused, nothing moves and
    // the marker is drawn as blocked. Shift turns snapping off.
    if (draggedMarker == nullptr)
        return;
    const double d = xToTime(position.x) - xToTime(lastMousePosition.x);
    const bool snap = !mods.isShiftDown() && snapping.GetSnapping() != SnappingValue::None;
    double b = dragStartTime + d;
    if (snap)
        b = snapping.SnapTime(currentSnapMode(), b, snapTolerance);
    const double b0 = std::max(b, 0.0);
    if (canAddMarkerAt(draggedMarker, b0))
    {
        for (size_t i = 0; i < dragSnapshotMarkers.size(); ++i)
        {
            auto* marker = dragSnapshotMarkers[i];
            if (marker == nullptr || !marker->selected)
                continue;
            const float s = GenericMarker::sanitiseTime(dragSnapshot[i][IDs::startTime]);
            double start = s + d;
            if (snap)
                start = snapping.SnapTime(currentSnapMode(), start, snapTolerance);
            start = std::max(start, 0.0);
            const float length = marker->getEffectiveEnd() - marker->getStartTime();
            setMarkerTimes(*marker, undo, static_cast<float>(start), static_cast<float>(start) + length);
            markerMoved(marker->getState(), undo, s, static_cast<float>(start));
        }
        draggedMarker->drawState = MarkerDrawState::Dragged;
    }
    else
        draggedMarker->drawState = MarkerDrawState::Blocked;
    if (host != nullptr && host->hasBarTrack())
        host->setDragReferenceTime(b0);
    setNeedsLayout(true, false);
    repaint();
}

// Contiguous drags use the absolute time under the pointer, snapped except for body drags, with
// Shift held or with snapping set to None. Modifiers recorded at the drag start pick the action:
// boundary drags move one boundary, run drags move the run, and unmodified body drags reorder by
// insertion; other combinations move nothing but still update the reference line.
void MarkerTrack::dragMarkerTo(juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* undo)
{
    if (!contiguous)
    {
        dragFreeMarkerTo(position, mods, undo);
        return;
    }
    if (draggedMarker == nullptr)
        return;
    double t = xToTime(position.x);
    const auto setting = snapping.GetSnapping();
    if (setting != SnappingValue::None && dragPart != MarkerHitPart::Body && !mods.isShiftDown())
        t = snapping.SnapTime(currentSnapMode(), t, snapTolerance);

    if (dragPart == MarkerHitPart::Boundary && !runDrag && !ctrlAltHeld(dragModifiers))
        dragBoundary(draggedMarker, dragSecondMarker, nullptr, t);
    else if (runDrag)
        moveRunTo(t);
    else if (dragPart == MarkerHitPart::Body && !dragModifiers.isAnyModifierKeyDown())
        insertDragTo(t);

    if (host != nullptr && host->hasBarTrack() && dragPart != MarkerHitPart::Body)
        host->setDragReferenceTime(t);
    setNeedsLayout(true, false);
    repaint();
}

// Moves the shared boundary of two neighbours to t while keeping each at least one snap tolerance
// long, and returns the boundary it used. With no marker after, the marker before is stretched to
// t or to the song end, whichever is later. Example: 0 to 10 and 10 to 20 with tolerance 0.1 and t
// = 25 clamps first to 20 and then to 19.9, leaving 0 to 19.9 and 19.9 to 20.
float MarkerTrack::dragBoundary(GenericMarker* before, GenericMarker* after, juce::UndoManager* undo, double t)
{
    if (before == nullptr)
        return static_cast<float>(t);
    const float m = static_cast<float>(snapTolerance);
    if (after == nullptr)
    {
        const float end = std::max(static_cast<float>(t), songLength());
        setMarkerTimes(*before, undo, std::min(end, before->getStartTime()), end);
        return static_cast<float>(t);
    }
    const float a = before->getStartTime(), aEnd = before->getEffectiveEnd();
    const float b = after->getStartTime(), bEnd = after->getEffectiveEnd();
    const float r = juce::jlimit(a, std::max(a, bEnd), static_cast<float>(t));
    float f = r >= a + m ? std::min(r, bEnd - m) : a + m;
    // When the left marker is at least as long as the right one, the right marker's minimum length
    // is enforced; otherwise the left marker's is.
    if (aEnd - a >= bEnd - b)
    {
        if (bEnd - f < m)
            f = bEnd - m;
    }
    else if (f - a < m)
        f = a + m;

    const float aStart = std::min(f, a);
    setMarkerTimes(*before, undo, aStart, f - aStart < m ? aStart + m : f);
    float bStart = f;
    const float bFinish = std::max(bEnd, f);
    if (bFinish - bStart < m)
        bStart = bFinish - m;
    setMarkerTimes(*after, undo, bStart, bFinish);
    setNeedsLayout(true, true);
    repaint();
    return f;
}

// Moves the selected run as a block. The track's first marker is left out when selected, since
// nothing before it can absorb the move. The boundary before the run goes to t, the boundary after
// it goes to that plus the run's snapshot length, and every run marker shifts by how far the after
// boundary actually moved: a run from 10 to 30 dragged to 15 shifts every run marker by 5 when the
// limits allow.
void MarkerTrack::moveRunTo(double t)
{
    const auto selection = getSelectedMarkers();
    if (selection.empty())
        return;
    const size_t k0 = selection.front() == getMarkers().front() ? 1 : 0;
    if (k0 >= selection.size())
        return;
    const auto snapshotOf = [this](GenericMarker* marker) -> const juce::ValueTree*
    {
        for (size_t i = 0; i < dragSnapshotMarkers.size(); ++i)
            if (dragSnapshotMarkers[i] == marker)
                return &dragSnapshot[i];
        return nullptr;
    };
    auto* first = selection[k0];
    auto* last = selection.back();
    const auto* firstSnapshot = snapshotOf(first);
    const auto* lastSnapshot = snapshotOf(last);
    if (firstSnapshot == nullptr || lastSnapshot == nullptr)
        return;
    const float s0 = GenericMarker::sanitiseTime((*firstSnapshot)[IDs::startTime]);
    const float e1 = std::max(s0, GenericMarker::sanitiseTime((*lastSnapshot)[IDs::endTime]));
    const float b1 = dragBoundary(neighbourMarker(first, true), first, nullptr, t);
    const float b2 = dragBoundary(last, neighbourMarker(last, false), nullptr, b1 - s0 + e1);
    for (size_t k = k0; k < selection.size(); ++k)
    {
        auto* marker = selection[k];
        const auto* snapshot = snapshotOf(marker);
        if (snapshot == nullptr)
            continue;
        const float oldStart = GenericMarker::sanitiseTime((*snapshot)[IDs::startTime]);
        const float start = oldStart + (b2 - e1);
        const float length = marker->getEffectiveEnd() - marker->getStartTime();
        setMarkerTimes(*marker, nullptr, start, start + length);
        markerMoved(marker->getState(), nullptr, oldStart, start);
    }
    closeGapsBackward(nullptr);
}

// The first call swaps in a clone as the dragged marker and ghosts the source, so only the clone
// follows the pointer while the source changes place among the others. Dragging in front of the
// first marker pushes that marker back by half the source length and puts the source at its old
// start. Entering a new container puts the source at the container's midpoint, so sorting places
// it just after that container; lastPassedMarker makes each container trigger only once.
void MarkerTrack::insertDragTo(double t)
{
    if (insertSource == nullptr)
    {
        insertSource = draggedMarker;
        insertSource->drawState = MarkerDrawState::Ghost;
        insertCopy = cloneMarker(insertSource);
        insertCopy->selected = true;
        insertCopy->drawState = MarkerDrawState::Dragged;
        draggedMarker = insertCopy.get();
    }
    auto* copy = insertCopy.get();
    const float d = static_cast<float>(t - xToTime(lastMousePosition.x));
    const float oldStart = copy->getStartTime();
    const float start = dragStartTime + d;
    setMarkerTimes(*copy, nullptr, start, std::max(start, dragStartEnd + d));
    markerMoved(copy->getState(), nullptr, oldStart, copy->getStartTime());

    const float cs = copy->getStartTime();
    auto* source = insertSource;
    const float length = source->getEffectiveEnd() - source->getStartTime();
    auto* container = findMarkerAtTime(cs);
    if (container == source)
        container = nullptr;
    if (container != lastPassedMarker)
        lastPassedMarker = nullptr;
    auto* first = getMarkers().front();
    if (size() > 1 && source != first && cs < first->getStartTime())
    {
        const float firstStart = first->getStartTime();
        const float firstLength = first->getEffectiveEnd() - firstStart;
        setMarkerTimes(*first, nullptr, firstStart + length / 2, firstStart + length / 2 + firstLength);
        setMarkerTimes(*source, nullptr, firstStart, firstStart + length);
    }
    else if (container != nullptr && lastPassedMarker == nullptr
             && (cs > source->getStartTime() || source->getStartTime() != container->getEffectiveEnd()))
    {
        lastPassedMarker = container;
        const float mid = (container->getStartTime() + container->getEffectiveEnd()) / 2;
        // When the source was first, the second marker takes over its start so the track start
        // stays covered once the source moves away.
        if (source == first)
            if (auto* second = (*this)[1])
            {
                const float secondLength = second->getEffectiveEnd() - second->getStartTime();
                setMarkerTimes(*second, nullptr, source->getStartTime(), source->getStartTime() + secondLength);
            }
        setMarkerTimes(*source, nullptr, mid, mid + length);
    }
    else
        return;
    // Any other position returns early above, so the tree is re-sorted and re-tiled only after a
    // swap. The clone is laid out by hand because it is not in the list.
    sortMarkersByStartTime(parent);
    closeGapsForward(nullptr);
    layoutMarker(*copy);
}

// Only non-insert drags record a moved marker; if that marker ends somewhere canAddMarkerAt
// refuses, the transaction just recorded is undone.
void MarkerTrack::commitMarkerDrag(const juce::MouseEvent&)
{
    const bool insertDrag = insertSource != nullptr;
    GenericMarker* moved = insertDrag ? nullptr : draggedMarker;
    if (draggedMarker != nullptr)
    {
        nameTransaction("Move Marker");
        dragEnded(draggedMarker);

        // Every marker goes back to where it was at the press, without undo,
        // then to where the drag left it, with undo: one step that restores
        // both the times and the order.
        std::vector<juce::ValueTree> finalOrder;
        // Final times are stored beside the final states, at matching indices, for the replay
        // below.
        std::vector<std::pair<float, float>> finalTimes;
        for (auto* marker : getMarkers())
        {
            finalOrder.push_back(marker->getState());
            finalTimes.emplace_back(marker->getStartTime(), marker->getEndTime());
        }
        std::vector<juce::ValueTree> startOrder;
        for (size_t i = 0; i < dragSnapshotMarkers.size(); ++i)
        {
            auto* marker = dragSnapshotMarkers[i];
            // Snapshots of markers no longer in the list are skipped.
            if (indexOf(marker) < 0)
                continue;
            marker->writeTimes(GenericMarker::sanitiseTime(dragSnapshot[i][IDs::startTime]),
                               GenericMarker::sanitiseTime(dragSnapshot[i][IDs::endTime]), nullptr);
            startOrder.push_back(marker->getState());
        }
        reorderMarkerChildren(startOrder, nullptr);
        reorderMarkerChildren(finalOrder, undoManager);
        // Each final state is matched back to its marker object, and that marker's final times are
        // applied with undo.
        for (size_t i = 0; i < finalOrder.size(); ++i)
            for (auto* marker : getMarkers())
                if (marker->getState() == finalOrder[i])
                    setMarkerTimes(*marker, undoManager, finalTimes[i].first, finalTimes[i].second);

        // Run drags clear the Dragged state set on the run, insert drags drop the clone and
        // un-ghost the source, and plain drags reset the dragged marker; boundary drags in run or
        // contiguous mode also clear the selection.
        if (runDrag)
        {
            for (auto* marker : getSelectedMarkers())
                marker->drawState = MarkerDrawState::Normal;
            if (dragPart == MarkerHitPart::Boundary)
                deselectAll();
        }
        else if (insertDrag)
        {
            insertCopy.reset();
            if (insertSource != nullptr)
                insertSource->drawState = MarkerDrawState::Normal;
            insertSource = nullptr;
        }
        else
        {
            draggedMarker->drawState = MarkerDrawState::Normal;
            if (contiguous && dragPart == MarkerHitPart::Boundary)
                deselectAll();
        }
        draggedMarker = nullptr;
        beginTransaction();
        if (moved != nullptr && indexOf(moved) >= 0 && !canAddMarkerAt(moved, moved->getStartTime())
            && undoManager != nullptr)
            undoManager->undo();
    }
    dragStartIndex = -1;
    setNeedsLayout(true, false);
    repaint();
    notifyCommandStatus();
}

// Takes the child slots the given trees occupy now, in ascending order, and moves the trees into
// them in the requested order, so any other children keep their slots. Trees at slots 5 and 2
// listed as X at 5 then Y at 2 end with X at slot 2 and Y at slot 5.
void MarkerTrack::reorderMarkerChildren(const std::vector<juce::ValueTree>& order, juce::UndoManager* undo)
{
    std::vector<int> positions;
    for (const auto& tree : order)
        positions.push_back(parent.indexOf(tree));
    std::sort(positions.begin(), positions.end());
    for (size_t i = 0; i < order.size(); ++i)
    {
        const int from = parent.indexOf(order[i]);
        if (from >= 0 && from != positions[i])
            parent.moveChild(from, positions[i], undo);
    }
}

// Selects the marker covering t; even when none is found, an existing selection is opened in the
// edit dialog.
void MarkerTrack::selectMarkerAt(double t)
{
    if (!isEnabled())
        return;
    if (auto* marker = findMarkerAtTime(t))
    {
        deselectAll();
        selectMarker(marker);
    }
    const auto selection = getSelectedMarkers();
    if (!selection.empty())
        editMarkerInDialog(selection, 0);
}

// Does nothing while the host is playing or the auto-scroll hold is set, or when the marker
// already starts within the first 90 percent of the view. Otherwise the view scrolls so the start
// sits at the jump zone's start fraction: view length 10, zone start 0.2 and a start of 50 give
// 48, clamped to the song end and to 0.
void MarkerTrack::bringMarkerIntoView(GenericMarker* marker)
{
    if (marker == nullptr || (host != nullptr && host->isPlaying()) || viewArea.GetAutoScrollHold() != 0)
        return;
    const double vs = visibleRange.getStart();
    const double length = visibleRange.getLength();
    const double start = marker->getStartTime();
    if (start >= vs && start <= vs + 0.9 * length)
        return;
    double newStart = start - length * viewArea.jumpScrollZone().get().getStart();
    if (newStart + length > totalRange.getEnd())
        newStart = totalRange.getEnd() - length;
    viewArea.ScrollTo(std::max(newStart, 0.0));
}

// ---- Layout and painting

void MarkerTrack::layoutMarker(GenericMarker& marker)
{
    // Lays the marker out against the whole track bounds, redoing both layout and measurement.
    marker.updateLayout({ 0, 0, getWidth(), getHeight() }, true, true);
}

// After laying out every marker, contiguous tracks close gaps without undo and lay out the dragged
// marker again, since an insert-drag clone is not in the list. Free tracks are re-sorted, which
// keeps the early stop in paint valid.
void MarkerTrack::updateMarkerBounds(bool layout, bool measure)
{
    if (!layout && !measure)
        return;
    for (auto* marker : getMarkers())
        marker->updateLayout({ 0, 0, getWidth(), getHeight() }, layout, measure);
    if (contiguous)
    {
        closeGapsBackward(nullptr);
        if (draggedMarker != nullptr)
            layoutMarker(*draggedMarker);
    }
    else
        sortMarkersByStartTime(parent);
    needsLayout = false;
    needsMeasure = false;
}

// The background always fills, and an empty track shows a faint placeholder text. Markers are
// drawn after translating by the view start in whole-song pixels; the loop stops at the first
// marker past the view's end, which relies on start order, and skips markers ending left of it.
// The current marker and a contiguous drag marker are drawn last so they sit on top, and the
// host's bar lines go over everything.
void MarkerTrack::paint(juce::Graphics& g)
{
    const auto background = findColour(colourId, true);
    g.fillAll(background);
    if (size() == 0)
    {
        g.setColour(background.contrasting(1.0f).withAlpha(static_cast<juce::uint8>(0x33)));
        g.drawFittedText("No markers", getLocalBounds(), juce::Justification::centred, 1);
    }
    else
    {
        trackFont = getLabelFont(static_cast<int>(0.9 * getHeight()));
        g.setFont(trackFont);
        if (needsLayout || needsMeasure)
            updateMarkerBounds(needsLayout, needsMeasure || !needsLayout);
        const double length = viewArea.GetVisibleLength();
        const auto range = viewArea.visibleRange().get();
        const bool valid = getWidth() > 0 && length > 0.0;
        // Uses the view area's range directly rather than the cached visibleRange; an invalid
        // width or length draws from the origin.
        const double viewStartX = valid ? range.getStart() * getWidth() / length : 0.0;
        const double viewEndX = valid ? range.getEnd() * getWidth() / length + 1.0 : 1.0;
        juce::Graphics::ScopedSaveState saved(g);
        g.addTransform(juce::AffineTransform::translation(static_cast<float>(-viewStartX), 0.0f));
        for (auto* marker : getMarkers())
        {
            if (marker->bounds.getX() > viewEndX)
                break;
            if (marker == currentMarker)
                continue;
            if (marker->bounds.getRight() >= viewStartX - 1.0)
                marker->paintMarker(g, getLocalBounds(), colourId, viewStartX);
        }
        if (currentMarker != nullptr)
            currentMarker->paintMarker(g, getLocalBounds(), colourId, viewStartX);
        if (contiguous && draggedMarker != nullptr)
            draggedMarker->paintMarker(g, getLocalBounds(), colourId, viewStartX);
    }
    if (host != nullptr && host->hasBarTrack())
        host->drawBarLines(g, *this);
}

// ---- Commands

juce::ApplicationCommandTarget* MarkerTrack::getNextCommandTarget()
{
    // Commands this track does not handle go to the nearest parent that is a command target.
    return findFirstTargetParentComponent();
}

// Only these five commands are registered; the section command ids are answered in perform but not
// registered here.
void MarkerTrack::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray({ cutCommand, copyCommand, pasteCommand, deleteCommand, selectAllCommand });
}

// Delete, cut and copy need a current marker, paste needs something on the clipboard, and
// select-all needs at least one marker; cut, copy and paste are always off for time-signature
// tracks. Each default key uses the platform's command modifier.
void MarkerTrack::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& result)
{
    const bool timeSig = kind == Kind::TimeSig;
    const bool noCurrent = currentMarker == nullptr;
    switch (id)
    {
    case deleteCommand:
        result.setInfo("Delete", "", "Editing", 0);
        result.addDefaultKeypress('d', juce::ModifierKeys::commandModifier);
        result.setActive(!noCurrent);
        break;
    case cutCommand:
        result.setInfo("Cut", "", "Editing", 0);
        result.addDefaultKeypress('x', juce::ModifierKeys::commandModifier);
        result.setActive(!timeSig && !noCurrent);
        break;
    case copyCommand:
        result.setInfo("Copy", "", "Editing", 0);
        result.addDefaultKeypress('c', juce::ModifierKeys::commandModifier);
        result.setActive(!timeSig && !noCurrent);
        break;
    case pasteCommand:
        result.setInfo("Paste", "", "Editing", 0);
        result.addDefaultKeypress('v', juce::ModifierKeys::commandModifier);
        result.setActive(!timeSig && clipboard.getNumChildren() > 0);
        break;
    case selectAllCommand:
        result.setInfo("Select All", "", "Editing", 0);
        result.addDefaultKeypress('a', juce::ModifierKeys::commandModifier);
        result.setActive(size() > 0);
        break;
    default:
        break;
    }
}

// Delete and cut report success even during a drag, when they remove nothing. Paste targets the
// time under the last press position. Select-all sets the flags without choosing a current marker
// or updating the edit dialog. Section command ids return true without doing anything here, and
// every other id returns false.
bool MarkerTrack::perform(const InvocationInfo& info)
{
    switch (info.commandID)
    {
    case deleteCommand:
        if (draggedMarker == nullptr)
            deleteMarkers(getSelectedMarkers());
        return true;
    case cutCommand:
        copySelectedMarkers();
        if (draggedMarker == nullptr)
            deleteMarkers(getSelectedMarkers());
        return true;
    case copyCommand:
        copySelectedMarkers();
        return true;
    case pasteCommand:
        pasteMarkers("Paste marker(s)", false, true, false, static_cast<float>(xToTime(lastMousePosition.x)), -1.0f);
        return true;
    case selectAllCommand:
        for (auto* marker : getMarkers())
            marker->selected = true;
        repaint();
        return true;
    default:
        break;
    }
    return std::find(std::begin(sectionCommands), std::end(sectionCommands), info.commandID)
        != std::end(sectionCommands);
}

// ---- Edit dialog

std::unique_ptr<MarkerEditControl> MarkerTrack::CreateMarkerEditor()
{
    // Builds the default editor for this track using its label set.
    return std::make_unique<MarkerEditControl>(this, 1, true, false, true, labelSet, nullptr);
}

// An open dialog is reused and brought to the front. A new one gets a close callback through a
// weak reference, so a close arriving after the track is gone does nothing. Layout runs again when
// the label input filter reports a change, and once more after sizing to the preferred size,
// before the window is built and the text is focused.
void MarkerTrack::editMarkerInDialog(const std::vector<GenericMarker*>& markers, int mode)
{
    if (markers.empty())
        return;
    if (editDialog != nullptr)
    {
        editDialog->toFront(false);
        if (auto* control = editDialog->getEditControl())
            control->setEditedMarkers(markers, mode);
        return;
    }
    auto control = CreateMarkerEditor();
    if (control == nullptr)
        return;
    control->setEditedMarkers(markers, mode);
    if (!control->onClose)
    {
        juce::WeakReference<MarkerTrack> weakTrack(this);
        control->onClose = [weakTrack](bool)
        {
            // The window is deleted later: this runs inside its own control.
            if (weakTrack != nullptr)
                weakTrack->editDialogClosed();
        };
    }
    control->layoutControls();
    if (createLabelInputFilter(control->getEditor()) != 0)
        control->layoutControls();
    const auto preferred = control->getPreferredSize();
    control->setSize(preferred.x, preferred.y);
    control->layoutControls();
    editDialog = std::make_unique<EditMarkerDialogWindow>(markerKindName, std::move(control), host);
    editDialog->getEditControl()->getEditor().selectTextAndFocus(true);
}

// Releasing ownership first makes editDialog null at once, so selection changes and
// closeEditDialog stop treating the window as open. The window is hidden now and deleted on a
// later message-loop turn; the SafePointer turns that delete into a no-op if the window is already
// gone.
void MarkerTrack::editDialogClosed()
{
    if (editDialog == nullptr)
        return;
    // Deleted on a later turn of the message loop, outside the control's own call stack.
    auto* window = editDialog.release();
    window->setVisible(false);
    juce::MessageManager::callAsync([safe = juce::Component::SafePointer<juce::Component>(window)]
                                    { delete safe.getComponent(); });
}

// Cancelling through the control can fire its close callback, which reaches editDialogClosed and
// releases the dialog for deferred deletion; the second check skips the reset in that case.
// Otherwise the window is deleted right away.
void MarkerTrack::closeEditDialog()
{
    if (editDialog == nullptr)
        return;
    if (auto* control = editDialog->getEditControl(); control != nullptr && !control->isClosing())
        control->closeAsCancelled();
    if (editDialog != nullptr)
        editDialog.reset();
}
