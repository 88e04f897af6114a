/*
 * Keeps the label-colour schemes of all seven marker-track kinds on one shared ValueTree, with one
 * MarkerLabelSet per kind held in the order of kinds(). The per-kind getters return nothing until
 * bindTo adopts a settings tree that passes isValidTree; after that, edits to a set change that
 * tree itself. loadFromTree pours an imported all-schemes element into the existing set objects.
 * upgradeToCurrentVersion edits a stored tree step by step, appending built-in labels and renaming
 * chord labels.
 */
#include "ui/look/MarkerLabelSets.h"

#include "core/Identifiers.h"

namespace
{
// Builds a Label node with the name and colour as string properties, without an undo manager, for
// the upgrade steps to append.
juce::ValueTree makeLabel(const char* name, const char* colour)
{
    juce::ValueTree label(IDs::Label);
    label.setProperty(IDs::name, name, nullptr);
    label.setProperty(IDs::color, colour, nullptr);
    return label;
}
} // namespace

MarkerLabelSets::MarkerLabelSets()
    : m_tree(IDs::MarkerLabelSets)
{
}

const std::array<juce::Identifier, MarkerLabelSets::kindCount>& MarkerLabelSets::kinds()
{
    // This order fixes the indices of m_sets, so it must match the fixed indices used by the
    // getters in the header (0 time signatures through 6 stems).
    static const std::array<juce::Identifier, kindCount> order { IDs::TimeSigLabelSet, IDs::SectionLabelSet,
                                                                 IDs::ChordLabelSet,   IDs::NoteLabelSet,
                                                                 IDs::LyricLabelSet,   IDs::ExtControllersLabelSet,
                                                                 IDs::WaveformLabelSet };
    return order;
}

bool MarkerLabelSets::bindTo(juce::ValueTree settingsTree)
{
    // An invalid tree leaves the old tree and sets untouched.
    if (!isValidTree(settingsTree))
        return false;
    m_tree = settingsTree;
    // Each kind gets a new set object over its child, which is created when missing; these replace
    // the array's earlier set objects.
    for (size_t i = 0; i < kindCount; ++i)
        m_sets[i] = getLabelSet(kinds()[i]);
    // Chord texts are written both as "C:maj" and "Cmaj"; the chord labels use the latter.
    getSet(IDs::ChordLabelSet)->setCharactersToRemove(":");
    return true;
}

std::shared_ptr<MarkerLabelSet> MarkerLabelSets::getSet(const juce::Identifier& kind) const
{
    for (size_t i = 0; i < kindCount; ++i)
        if (kinds()[i] == kind)
            return m_sets[i];
    return nullptr;
}

std::shared_ptr<MarkerLabelSet> MarkerLabelSets::getLabelSet(const juce::Identifier& kind)
{
    return std::make_shared<MarkerLabelSet>(m_tree.getOrCreateChildWithName(kind, nullptr));
}

bool MarkerLabelSets::isValidTree(const juce::ValueTree& tree)
{
    // A tree with only the four named kinds has four children and passes, so the lyric, controller
    // and stem kinds may be missing.
    return tree.isValid() && tree.hasType(IDs::MarkerLabelSets) && tree.getNumChildren() > 3
        && tree.getChildWithName(IDs::TimeSigLabelSet).isValid()
        && tree.getChildWithName(IDs::SectionLabelSet).isValid() && tree.getChildWithName(IDs::ChordLabelSet).isValid()
        && tree.getChildWithName(IDs::NoteLabelSet).isValid();
}

bool MarkerLabelSets::loadFromTree(const juce::XmlElement& element)
{
    if (!element.getTagName().equalsIgnoreCase(IDs::MarkerLabelSets.toString()))
        return false;

    const auto loaded = juce::ValueTree::fromXml(element);
    if (!isValidTree(loaded))
        return true;

    // Only the top-level properties are copied here; each kind's labels are taken in the loop
    // below.
    m_tree.copyPropertiesFrom(loaded, nullptr);
    for (const auto& kind : { IDs::TimeSigLabelSet, IDs::SectionLabelSet, IDs::ChordLabelSet, IDs::NoteLabelSet,
                              IDs::ExtControllersLabelSet, IDs::WaveformLabelSet, IDs::LyricLabelSet })
    {
        // A kind that the file leaves out keeps its labels: an older file
        // without the lyric or stem schemes must not wipe the user's ones.
        const auto source = loaded.getChildWithName(kind);
        if (!source.isValid())
            continue;
        auto set = getSet(kind);
        if (set == nullptr)
        {
            // Not bound yet (before start-up): bind now, so the labels land in the tree.
            for (size_t i = 0; i < kindCount; ++i)
                if (kinds()[i] == kind)
                    set = m_sets[i] = getLabelSet(kind);
        }
        set->copyFrom(source);
    }
    return true;
}

bool MarkerLabelSets::upgradeToCurrentVersion(juce::ValueTree& tree)
{
    if (!tree.isValid())
        return false;
    // A tree without a version property counts as version 1.
    const int version = tree.hasProperty(IDs::version) ? static_cast<int>(tree[IDs::version]) : 1;
    if (version >= currentVersion)
        return false;

    // Every block tests the starting version, so the steps add up: a version-1 tree gets the
    // section labels, then the lyric labels, then the chord renames, and ends at 5; a version-3 or
    // version-4 tree gets only the renames.
    if (version < 2)
    {
        tree.setProperty(IDs::version, 2, nullptr);
        auto sections = tree.getOrCreateChildWithName(IDs::SectionLabelSet, nullptr);
        static const std::array<std::pair<const char*, const char*>, 14> added { {
            { "Riff*", "ffAE9FFF" },
            { "A*", "fff2cf49" },
            { "B*", "FF7FFF5B" },
            { "C*", "FF76C0FF" },
            { "D*", "FFFF82FE" },
            { "E*", "FFDDFC6C" },
            { "F*", "FFFFCF7E" },
            { "G*", "FFFBB3B1" },
            { "H*", "FF98D3FF" },
            { "I*", "ffBBDEFB" },
            { "J*", "ffE3F2FD" },
            { "K*", "FFC3C0C0" },
            { "L*", "FFEEEAEA" },
            { "M*", "FFE0E0E0" },
        } };
        // Appended after any labels already there, so existing section labels keep their places.
        for (const auto& [name, colour] : added)
            sections.appendChild(makeLabel(name, colour), nullptr);
    }
    if (version <= 2)
    {
        tree.setProperty(IDs::version, 3, nullptr);
        auto lyrics = tree.getOrCreateChildWithName(IDs::LyricLabelSet, nullptr);
        static const std::array<std::pair<const char*, const char*>, 5> added { {
            { "<default>", "FFFCF7B2" },
            { "...", "FFFCF7B2" },
            { "male", "ff3bb8eb" },
            { "female", "fff6a1e9" },
            { "duet", "ffbd73ef" },
        } };
        for (const auto& [name, colour] : added)
            lyrics.appendChild(makeLabel(name, colour), nullptr);
    }
    if (version <= 4)
    {
        tree.setProperty(IDs::version, 5, nullptr);
        // Chord labels lost the colon of the older notation ("C:maj" became "Cmaj").
        auto chords = tree.getChildWithName(IDs::ChordLabelSet);
        // With no chord child, getChildWithName gives an invalid tree with no children, and the
        // loop does nothing.
        for (auto label : chords)
        {
            if (!label.hasType(IDs::Label))
                continue;
            const auto name = label[IDs::name].toString();
            // Exact matches only: "*:maj*" becomes "*maj" and "*:m*" becomes "*m", while a "*:m"
            // label keeps its name and changes colour only when it has exactly that old colour
            // string.
            if (name == "*:maj*")
                label.setProperty(IDs::name, "*maj", nullptr);
            else if (name == "*:m*")
                label.setProperty(IDs::name, "*m", nullptr);
            else if (name == "*:m" && label[IDs::color].toString() == "FFD8D8D8")
                label.setProperty(IDs::color, "FFF7F7F7", nullptr);
        }
    }
    return true;
}
