#pragma once

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/SectionInfo.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

class ViewAreaDataModel;
class MarkerLabelSet;

// The song's form: the main sections and the sub-sections, each a list of
// "Marker" trees, and the section hierarchy the section analysis produces (one
// "Level" per granularity, coarse to fine). The user sees one level as the main
// sections and one as the sub-sections; edits to the shown markers are written
// back into their level before another level is shown. The model keeps the bar
// count of every main section in step with the bar grid and answers the
// navigation queries of the transport commands and the loop.
//
// Level texts: "Times" holds the start times joined by "," (single precision,
// six significant digits), "Labels" the labels joined by "|", "Colors" (only on
// levels written back from edited markers) the colours as hexadecimal ARGB
// joined by ",". The k-th section ends where the next starts, the last at the
// end of the song.
//
// The song length comes from the view-area model; snapping from the beats
// model. A model without a view-area model (the private copies behind the
// reference tracks) takes the song length as 0. Message thread only.
class SectionsDataModel : public juce::ValueTree::Listener, public BeatsDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void sectionTimingsChanged(juce::ValueTree& sectionTimings, juce::UndoManager* undoManager) { }
        // A marker was added, removed, moved or relabelled (or a marker list was
        // added to or removed from the sections tree).
        virtual void sectionMarkersChanged(juce::ValueTree& tree) { }
        virtual void subSectionTimingsChanged(juce::ValueTree& subSectionTimings, juce::UndoManager* undoManager) { }
        virtual void hierarchyChanged(juce::ValueTree& hierarchy, juce::UndoManager* undoManager) { }
    };

    static constexpr double timeTolerance = 1e-5;
    // Snapped level starts that land on the same bar line are spread by this.
    static constexpr double snapSeparation = 0.05;
    // The label of the one section that clearing a level leaves.
    static constexpr const char* clearedSectionLabel = "A";

    explicit SectionsDataModel(juce::ValueTree sectionsTree = juce::ValueTree(IDs::Sections));
    ~SectionsDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    // ---- Start-up wiring (none owned)
    // Registers with the beats model (and leaves the one set before).
    void SetBeatsModel(BeatsDataModel* beats);
    // The view whose whole range is the song length.
    void SetViewAreaModel(ViewAreaDataModel* viewArea) { m_viewAreaModel = viewArea; }
    // The colour scheme that colours levels without colours of their own.
    void SetSectionLabelSet(std::shared_ptr<MarkerLabelSet> labelSet) { m_labelSet = std::move(labelSet); }
    // The song's audio length: where the last section ends for the navigation
    // queries. Until it is set the length counts as 0.
    void SetAudioLengthSource(std::function<double()> source) { m_audioLengthSource = std::move(source); }

    // ---- Song binding
    // Re-points the model at a song's "Sections" tree: the four values and the
    // children "Hierarchy" (added, empty, when missing), "SectionTimings" and
    // "SubSectionTimings" (either may be absent). Tells nobody.
    void SetTree(juce::ValueTree sectionsTree);
    // Once a song's trees are in place: tells every listener of the hierarchy,
    // the main and the sub-section list, in that order.
    void NotifyTreesReplaced(juce::UndoManager* undoManager);

    // ---- State
    juce::ValueTree& GetTree() { return m_tree; }
    juce::ValueTree& GetSectionTimings() { return m_sectionTimings; }
    juce::ValueTree& GetSubSectionTimings() { return m_subSectionTimings; }
    juce::ValueTree& GetHierarchy() { return m_hierarchy; }
    const juce::ValueTree& GetSectionTimings() const { return m_sectionTimings; }
    const juce::ValueTree& GetSubSectionTimings() const { return m_subSectionTimings; }
    int GetNumLevels() const { return m_hierarchy.getNumChildren(); }
    int GetMainIndex() const { return m_mainIndex.get(); }
    int GetSubIndex() const { return m_subIndex.get(); }
    int GetAutoExpand() const { return m_autoExpand.get(); }
    juce::CachedValue<int>& restoreCollapsed() { return m_restoreCollapsed; }

    // ---- Marker lists
    // Makes the tree (normalised) the main sections, as the first child of the
    // sections tree, and tells the listeners. Bar counts are the caller's job.
    void SetSectionTimings(juce::ValueTree sectionTimings, juce::UndoManager* undoManager);
    // The same for the sub-sections, appended as the last child.
    void SetSubSectionTimings(juce::ValueTree subSectionTimings, juce::UndoManager* undoManager);
    // An invalid tree becomes an empty list of the kind; otherwise markers without
    // usable times go, the first start becomes 0 and the last end the song end
    // (while that is 0, the stored end when it is one, else 1). The markers in
    // between are left alone.
    static void NormaliseSectionTree(bool mainSections, juce::ValueTree& tree, double songEnd);
    // Once the song's length is known: both lists end at the song end, and the
    // main sections' bar counts follow. No undo.
    void FitToSongLength();
    // "numBars" of every marker from the bar grid; nothing without a grid.
    void UpdateNumBars(juce::ValueTree sectionTimings);

    // ---- Hierarchy
    // Installs an analysis result, forgets the shown levels and trims the levels
    // that will never be shown.
    void ApplyHierarchy(juce::ValueTree hierarchy, juce::UndoManager* undoManager);
    int GetDefaultMainLevel() const;
    int GetDefaultSubLevel() const;
    // Fills the list with the markers of a level (index clamped into the levels).
    // False, with a log line and an empty list, for a level that cannot be used.
    bool LevelToMarkers(int levelIndex, juce::ValueTree& markers);
    // Writes the markers into a level; an index one past the last appends a level.
    void MarkersToLevel(int levelIndex, const juce::ValueTree& markers);

    // ---- Shown levels
    void SetMainIndex(int level, juce::UndoManager* undoManager);
    void SetSubIndex(int level, juce::UndoManager* undoManager);
    void SetAutoExpand(int value);
    // Replaces the main (true) or sub level by a single section over the song.
    void ClearSections(bool mainSections, juce::UndoManager* undoManager);

    // ---- Navigation. A time within the tolerance of a start belongs to the
    // section starting there.
    int GetSectionIndexAtTime(double time) const;
    int GetSubSectionIndexAtTime(double time) const;
    juce::Range<float> GetSectionRange(int index) const;
    juce::Range<float> GetSubSectionRange(int index) const;
    // Inside a section its own start; at a start, the start of the one before.
    float GetPreviousSectionStart(double time) const;
    float GetPreviousSubSectionStart(double time) const;
    // The next section's start; the song length from the last section.
    float GetNextSectionStart(double time) const;
    // The next sub-section's start; the time itself from the last sub-section.
    float GetNextSubSectionStart(double time) const;
    bool GetSectionInfo(int index, SectionInfo& info) const;

    // ---- Callbacks
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged(juce::ValueTree&, int, int) override { }
    void valueTreeParentChanged(juce::ValueTree&) override { }
    void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr& beats, bool first, bool refreshOnly) override;

private:
    void bindCachedValues();
    double songEnd() const;
    double audioLength() const;
    bool hasBarGrid() const;
    void updateNumBarsOf(juce::ValueTree& marker) const;
    BeatsDataModel* snappingModel() const;

    juce::ValueTree m_hierarchy;
    juce::ValueTree m_sectionTimings { IDs::SectionTimings };
    juce::ValueTree m_subSectionTimings { IDs::SubSectionTimings };
    juce::ValueTree m_tree;
    juce::CachedValue<int> m_mainIndex;
    juce::CachedValue<int> m_subIndex;
    juce::CachedValue<int> m_restoreCollapsed;
    juce::CachedValue<int> m_autoExpand;
    juce::ListenerList<Listener> m_listeners;

    BeatsDataModel* m_beats = nullptr;
    ViewAreaDataModel* m_viewAreaModel = nullptr;
    std::shared_ptr<MarkerLabelSet> m_labelSet;
    std::function<double()> m_audioLengthSource;

    JUCE_DECLARE_NON_COPYABLE(SectionsDataModel)
};
