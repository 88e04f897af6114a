/*
 * Tests the container of marker label schemes: which parsed trees count as valid, the built-in
 * default document and its byte-exact round trip through the writer, binding to a settings tree,
 * loading a file into bound sets, and upgrading older trees. Trees come from XML text through the
 * local helpers. A MarkerLabelSets must be bound before its per-kind getters return anything.
 * loadFromTree and the upgrade then act on the tree it shares with the settings.
 */
#include "ui/look/MarkerLabelSets.h"

#include "core/Identifiers.h"
#include "ui/look/BuiltInLabelSets.h"
#include "ui/look/LabelSetFile.h"

#include <gtest/gtest.h>

namespace
{
// Yields an invalid ValueTree when the XML fails to parse, so a failed parse reaches the code
// under test as an invalid tree instead of a null element being dereferenced.
juce::ValueTree parse(const juce::String& xml)
{
    auto element = juce::XmlDocument::parse(xml);
    return element != nullptr ? juce::ValueTree::fromXml(*element) : juce::ValueTree();
}

juce::ValueTree defaultDocumentTree()
{
    auto element = BuiltInLabelSets::parseDefaultDocument();
    return element != nullptr ? juce::ValueTree::fromXml(*element) : juce::ValueTree();
}

// Collects each child's name property in child order; a scheme with no labels gives an empty
// array, so a whole scheme's labels can be compared in one expectation.
juce::StringArray labelNames(const juce::ValueTree& scheme)
{
    juce::StringArray names;
    for (const auto& label : scheme)
        names.add(label[IDs::name].toString());
    return names;
}
} // namespace

TEST(MarkerLabelSets, ValidityNeedsTheFourCoreKinds)
{
    struct Case
    {
        const char* xml;
        bool valid;
    };
    // The root type must match exactly, case included, and all four of TimeSig, Section, Chord and
    // Note must be present; a Lyric set does not stand in for the Note set.
    const Case cases[] = {
        { "<MarkerLabelSets><TimeSigLabelSet/><SectionLabelSet/><ChordLabelSet/><NoteLabelSet/></MarkerLabelSets>",
          true },
        { "<MarkerLabelSets><TimeSigLabelSet/><SectionLabelSet/><ChordLabelSet/><LyricLabelSet/></MarkerLabelSets>",
          false },
        { "<MarkerLabelSets><TimeSigLabelSet/><SectionLabelSet/><ChordLabelSet/></MarkerLabelSets>", false },
        { "<markerlabelsets><TimeSigLabelSet/><SectionLabelSet/><ChordLabelSet/><NoteLabelSet/></markerlabelsets>",
          false },
        { "<Other/>", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(MarkerLabelSets::isValidTree(parse(c.xml)), c.valid);
    }
    EXPECT_FALSE(MarkerLabelSets::isValidTree(juce::ValueTree()));
}

TEST(MarkerLabelSets, DefaultDocumentHoldsAllSevenKindsAtVersionFive)
{
    const auto text = BuiltInLabelSets::getDefaultDocumentText();
    // The header is checked as raw text because the writer must later reproduce it exactly, CRLF
    // line endings and the blank line included.
    ASSERT_TRUE(
        text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<MarkerLabelSets version=\"5\">\r\n"));

    const auto tree = defaultDocumentTree();
    ASSERT_TRUE(MarkerLabelSets::isValidTree(tree));
    EXPECT_EQ(static_cast<int>(tree[IDs::version]), MarkerLabelSets::currentVersion);
    // The seven kinds must appear in this fixed order, which the byte-for-byte writer check at the
    // end also relies on.
    const juce::Identifier documentOrder[]
        = { IDs::TimeSigLabelSet,        IDs::SectionLabelSet,  IDs::ChordLabelSet, IDs::NoteLabelSet,
            IDs::ExtControllersLabelSet, IDs::WaveformLabelSet, IDs::LyricLabelSet };
    ASSERT_EQ(tree.getNumChildren(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(tree.getChild(i).getType(), documentOrder[i]);

    EXPECT_EQ(tree.getChildWithName(IDs::SectionLabelSet).getNumChildren(), 29);
    EXPECT_EQ(labelNames(tree.getChildWithName(IDs::TimeSigLabelSet)),
              juce::StringArray({ "2/4", "3/4", "4/4", "6/4", "6/8", "12/8" }));
    EXPECT_EQ(labelNames(tree.getChildWithName(IDs::LyricLabelSet)),
              juce::StringArray({ "<default>", "...", "male", "female", "duet" }));

    // Bound as the settings' tree, the schemes colour as the document says.
    MarkerLabelSets sets;
    ASSERT_TRUE(sets.bindTo(tree));
    const juce::Colour none;
    // A result of 0 means the lookup fell back to the default Colour passed in, so "other" matches
    // no waveform label.
    EXPECT_EQ(sets.getWaveformLabelSet()->findColourForText("drums (2)", none).getARGB(), 0xffe44662u);
    EXPECT_EQ(sets.getWaveformLabelSet()->findColourForText("other", none).getARGB(), 0u);
    EXPECT_EQ(sets.getSectionLabelSet()->findColourForText("guitar solo", none).getARGB(), 0xffff8beau);
    EXPECT_EQ(sets.getNoteLabelSet()->findColourForText("practice this!", none).getARGB(), 0xffff1818u);
    EXPECT_EQ(sets.getChordLabelSet()->findColourForText("Am7", none).getARGB(), 0xffe1e8c9u);
    EXPECT_EQ(sets.getExtControllersLabelSet()->findColourForText("OSC", none).getARGB(), 0xffa3ff71u);

    // The writer produces the document's own format, byte for byte.
    EXPECT_EQ(LabelSetFile::toText(sets.tree()), text);
}

TEST(MarkerLabelSets, BindingSharesTheSettingsTreeAndBindsEveryKind)
{
    MarkerLabelSets sets;
    EXPECT_EQ(sets.getSectionLabelSet(), nullptr);
    // A tree lacking core kinds is refused, and the refusal leaves the object unbound, so the
    // getter still returns null.
    EXPECT_FALSE(sets.bindTo(parse("<MarkerLabelSets><ChordLabelSet/></MarkerLabelSets>")));
    EXPECT_EQ(sets.getSectionLabelSet(), nullptr);

    auto settingsTree = parse("<MarkerLabelSets version=\"5\"><TimeSigLabelSet/><SectionLabelSet/>"
                              "<ChordLabelSet><Label name=\"*maj\" color=\"ff00aa00\"/></ChordLabelSet>"
                              "<NoteLabelSet/></MarkerLabelSets>");
    ASSERT_TRUE(sets.bindTo(settingsTree));
    // ValueTree equality compares the shared underlying object, so this shows the sets hold the
    // settings tree itself rather than a copy.
    EXPECT_EQ(sets.tree(), settingsTree);
    for (const auto& kind : MarkerLabelSets::kinds())
    {
        SCOPED_TRACE(kind.toString());
        const auto set = sets.getSet(kind);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->tree(), settingsTree.getChildWithName(kind));
    }
    EXPECT_EQ(settingsTree.getNumChildren(), 7); // the three missing kinds were appended

    // Only the chord scheme ignores the colon of "C:maj".
    EXPECT_EQ(sets.getChordLabelSet()->getCharactersToRemove(), ":");
    // With the colon removed, "C:maj" becomes "Cmaj", which the "*maj" label matches, giving that
    // label's colour.
    EXPECT_EQ(sets.getChordLabelSet()->findColourForText("C:maj", {}).getARGB(), 0xff00aa00u);
    EXPECT_EQ(sets.getSectionLabelSet()->getCharactersToRemove(), "");

    // Edits through a set are edits of the settings tree.
    sets.getSectionLabelSet()->addLabel("Intro*", "ff1", false, -1);
    EXPECT_EQ(settingsTree.getChildWithName(IDs::SectionLabelSet).getNumChildren(), 1);
}

TEST(MarkerLabelSets, LoadFromTreeKeepsTheSetObjectsAndKindsTheFileLeavesOut)
{
    auto settingsTree = defaultDocumentTree();
    MarkerLabelSets sets;
    ASSERT_TRUE(sets.bindTo(settingsTree));
    // The pointers are kept to check that loadFromTree refills these same objects instead of
    // replacing them.
    const auto lyrics = sets.getLyricLabelSet();
    const auto sections = sets.getSectionLabelSet();

    const auto withoutLyrics
        = juce::XmlDocument::parse("<MarkerLabelSets version=\"4\"><TimeSigLabelSet/>"
                                   "<SectionLabelSet><Label name=\"Verse*\" color=\"ff00aa00\"/></SectionLabelSet>"
                                   "<ChordLabelSet/><NoteLabelSet/></MarkerLabelSets>");
    // The file's schemes replace the bound ones kind by kind, so the built-in chord labels are
    // cleared to the file's empty list, and the file's version attribute is copied onto the
    // settings tree.
    ASSERT_TRUE(sets.loadFromTree(*withoutLyrics));
    EXPECT_EQ(sets.getSectionLabelSet(), sections);
    EXPECT_EQ(labelNames(sections->tree()), juce::StringArray({ "Verse*" }));
    EXPECT_EQ(settingsTree.getChildWithName(IDs::SectionLabelSet).getNumChildren(), 1);
    EXPECT_EQ(settingsTree.getChildWithName(IDs::ChordLabelSet).getNumChildren(), 0);
    EXPECT_EQ(lyrics->tree().getNumChildren(), 5); // left out of the file: kept
    EXPECT_EQ(settingsTree[IDs::version].toString(), "4");

    // Missing one of the four core kinds: accepted, nothing changes.
    const auto withoutNotes = juce::XmlDocument::parse(
        "<MarkerLabelSets version=\"5\"><TimeSigLabelSet/><SectionLabelSet/><ChordLabelSet/><LyricLabelSet/>"
        "</MarkerLabelSets>");
    // The call reports success even though the Note set is missing, yet the section labels loaded
    // before stay untouched.
    EXPECT_TRUE(sets.loadFromTree(*withoutNotes));
    EXPECT_EQ(labelNames(sections->tree()), juce::StringArray({ "Verse*" }));

    const auto notAllSchemes = juce::XmlDocument::parse("<SectionLabelSet/>");
    // A root that is not a MarkerLabelSets element is refused.
    EXPECT_FALSE(sets.loadFromTree(*notAllSchemes));

    // The reset to the built-in schemes goes through the same path.
    ASSERT_TRUE(sets.loadFromTree(*BuiltInLabelSets::parseDefaultDocument()));
    EXPECT_EQ(sections->tree().getNumChildren(), 29);
    EXPECT_EQ(settingsTree[IDs::version].toString(), "5");
}

TEST(MarkerLabelSets, UpgradeBringsOlderTreesToVersionFive)
{
    // With no version attribute, the tree is brought up through every step. It has no Lyric set,
    // which the upgrade creates with its five built-in labels.
    auto v1 = parse("<MarkerLabelSets><TimeSigLabelSet/><SectionLabelSet><Label name=\"A*\" color=\"ff1\"/>"
                    "</SectionLabelSet><ChordLabelSet/><NoteLabelSet/><WaveformLabelSet/></MarkerLabelSets>");
    EXPECT_TRUE(MarkerLabelSets::upgradeToCurrentVersion(v1));
    EXPECT_EQ(static_cast<int>(v1[IDs::version]), 5);
    const auto sections = v1.getChildWithName(IDs::SectionLabelSet);
    ASSERT_EQ(sections.getNumChildren(), 15); // the old "A*" stays, fourteen appended
    // Appended labels follow the existing one, so index 1 is the first added and index 14 the
    // last.
    EXPECT_EQ(sections.getChild(1)[IDs::name].toString(), "Riff*");
    EXPECT_EQ(sections.getChild(1)[IDs::color].toString(), "ffAE9FFF");
    EXPECT_EQ(sections.getChild(14)[IDs::name].toString(), "M*");
    EXPECT_EQ(labelNames(v1.getChildWithName(IDs::LyricLabelSet)),
              juce::StringArray({ "<default>", "...", "male", "female", "duet" }));

    // The expected result drops the colon and trailing star from "*:maj*" and "*:m*". "*:m" keeps
    // its name but has its colour FFD8D8D8 replaced by FFF7F7F7, and "*:M*" is left alone.
    auto v4 = parse("<MarkerLabelSets version=\"4\"><TimeSigLabelSet/><SectionLabelSet/><ChordLabelSet>"
                    "<Label name=\"*:maj*\" color=\"ff1\"/><Label name=\"*:m*\" color=\"ff2\"/>"
                    "<Label name=\"*:m\" color=\"FFD8D8D8\"/><Label name=\"*:M*\" color=\"ff3\"/>"
                    "</ChordLabelSet><NoteLabelSet/><LyricLabelSet/></MarkerLabelSets>");
    EXPECT_TRUE(MarkerLabelSets::upgradeToCurrentVersion(v4));
    EXPECT_EQ(static_cast<int>(v4[IDs::version]), 5);
    const auto chords = v4.getChildWithName(IDs::ChordLabelSet);
    EXPECT_EQ(labelNames(chords), juce::StringArray({ "*maj", "*m", "*:m", "*:M*" }));
    EXPECT_EQ(chords.getChild(2)[IDs::color].toString(), "FFF7F7F7");
    // Sets already present at version 4, even when empty, get no built-in labels appended.
    EXPECT_EQ(v4.getChildWithName(IDs::LyricLabelSet).getNumChildren(), 0);
    EXPECT_EQ(v4.getChildWithName(IDs::SectionLabelSet).getNumChildren(), 0);

    auto current = defaultDocumentTree();
    const auto before = current.createCopy();
    // A tree already at the current version is reported as not upgraded and stays equivalent to
    // its copy.
    EXPECT_FALSE(MarkerLabelSets::upgradeToCurrentVersion(current));
    EXPECT_TRUE(current.isEquivalentTo(before));
}
