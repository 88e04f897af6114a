#pragma once

#include "models/MarkerLabelSet.h"

#include <array>
#include <memory>

// The label-colour schemes of every marker-track kind, over one
// "MarkerLabelSets" tree. Once bound, that tree is the settings' own, so every
// change of a scheme is saved with the settings.
class MarkerLabelSets
{
public:
    static constexpr int currentVersion = 5;
    static constexpr size_t kindCount = 7;

    MarkerLabelSets();

    // The kinds in the order in which they are bound: time signatures,
    // sections, chords, note markers, lyrics, controller markers, stems.
    static const std::array<juce::Identifier, kindCount>& kinds();

    // Makes the tree (the same shared node) the schemes' tree and binds the
    // seven sets to it, when it is valid; false (and nothing changes) otherwise.
    bool bindTo(juce::ValueTree settingsTree);

    juce::ValueTree tree() const { return m_tree; }

    // The bound set of a kind; null before binding or for an unknown kind.
    std::shared_ptr<MarkerLabelSet> getSet(const juce::Identifier& kind) const;
    std::shared_ptr<MarkerLabelSet> getTimeSigLabelSet() const { return m_sets[0]; }
    std::shared_ptr<MarkerLabelSet> getSectionLabelSet() const { return m_sets[1]; }
    std::shared_ptr<MarkerLabelSet> getChordLabelSet() const { return m_sets[2]; }
    std::shared_ptr<MarkerLabelSet> getNoteLabelSet() const { return m_sets[3]; }
    std::shared_ptr<MarkerLabelSet> getLyricLabelSet() const { return m_sets[4]; }
    std::shared_ptr<MarkerLabelSet> getExtControllersLabelSet() const { return m_sets[5]; }
    std::shared_ptr<MarkerLabelSet> getWaveformLabelSet() const { return m_sets[6]; }

    // A new set on the kind's first child, appending an empty child when there is none.
    std::shared_ptr<MarkerLabelSet> getLabelSet(const juce::Identifier& kind);

    static bool isValidTree(const juce::ValueTree& tree);

    // Takes all schemes of an all-schemes element (an import or the built-in
    // document); the set objects stay, only their labels change. False only
    // when the element is not "MarkerLabelSets".
    bool loadFromTree(const juce::XmlElement& element);

    // Brings a stored tree of an older version (1 when it has none) up to the
    // current one; a tree of the current version or newer is left alone.
    // True when something changed.
    static bool upgradeToCurrentVersion(juce::ValueTree& tree);

    // Folders of the editor's file choosers, remembered for the run only.
    const juce::String& getLastExportFolder() const { return m_lastExportFolder; }
    void setLastExportFolder(const juce::String& folder) { m_lastExportFolder = folder; }
    const juce::String& getLastImportFolder() const { return m_lastImportFolder; }
    void setLastImportFolder(const juce::String& folder) { m_lastImportFolder = folder; }

private:
    juce::ValueTree m_tree;
    std::array<std::shared_ptr<MarkerLabelSet>, kindCount> m_sets;
    juce::String m_lastExportFolder;
    juce::String m_lastImportFolder;

    JUCE_DECLARE_NON_COPYABLE(MarkerLabelSets)
};
