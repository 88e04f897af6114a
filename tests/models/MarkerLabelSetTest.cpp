/*
 * Checks how a label set turns marker texts into colours and how it edits, bulk-recolours, imports
 * and copies its labels. A label set wraps a tree of Label children, each with a name pattern and
 * a colour text. Matching takes the first label whose pattern fits the text, then a <default>
 * entry, then the caller's fallback. Colours are applied to marker trees and to a fake track whose
 * edits go through an undo manager. File imports run through a scripted prompt that records each
 * dialog and replays prepared answers.
 */
#include "models/MarkerLabelSet.h"

#include "core/Identifiers.h"
#include "models/LabelColourableTrack.h"
#include "ui/look/LabelSetFile.h"
#include "ui/look/ScriptedLabelSetPrompt.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using Labels = std::vector<std::pair<const char*, const char*>>;

// Labels are appended in list order, name before colour, so a position in the list is both the
// child index and the match priority.
juce::ValueTree makeScheme(const juce::Identifier& type, const Labels& labels)
{
    juce::ValueTree scheme(type);
    for (const auto& [name, colour] : labels)
    {
        juce::ValueTree label(IDs::Label);
        label.setProperty(IDs::name, name, nullptr);
        label.setProperty(IDs::color, colour, nullptr);
        scheme.appendChild(label, nullptr);
    }
    return scheme;
}

// Every marker starts with the same colour text, so a test can tell which markers a call
// recoloured and which it left alone.
juce::ValueTree makeMarkers(std::initializer_list<const char*> texts)
{
    juce::ValueTree markers(IDs::Markers);
    for (const auto* text : texts)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::markerText, text, nullptr);
        marker.setProperty(IDs::markerColor, "ff123456", nullptr);
        markers.appendChild(marker, nullptr);
    }
    return markers;
}

juce::StringArray markerColours(const juce::ValueTree& markers)
{
    juce::StringArray colours;
    for (const auto& marker : markers)
        colours.add(marker[IDs::markerColor].toString());
    return colours;
}

// Returned when no label matches and the set has no default entry; its value differs from every
// colour used in the schemes.
const juce::Colour fallback { 0xff010203 };

// Counts the two notifications separately so a test can check how many rounds a bulk change fires.
struct CountingListener : MarkerLabelSet::Listener
{
    int changed = 0;
    int recoloured = 0;
    void labelSetChanged(const juce::ValueTree&) override { ++changed; }
    void labelColoursChanged(const juce::ValueTree&) override { ++recoloured; }
};
} // namespace

TEST(MarkerLabelSet, TextGetsTheColourOfTheFirstMatchingLabelElseTheDefault)
{
    const Labels chorusFirst { { "Chorus*", "ff0000aa" }, { "C*", "ff0000bb" }, { "<default>", "ff0000dd" } };
    const Labels cFirst { { "C*", "ff0000bb" }, { "Chorus*", "ff0000aa" }, { "<default>", "ff0000dd" } };
    const Labels verse { { "Verse*", "ff00aa00" }, { "Outro", "ff00bb00" }, { "<default>", "ff0000dd" } };
    const Labels padded { { " Verse* ", "ff00aa00" } };
    const Labels meters { { "?/4", "ffaa0000" }, { "?/8", "ffbb0000" } };
    const Labels twoDefaults { { "<default>", "ff0000d1" }, { "Intro", "ff00aa00" }, { "<DEFAULT>", "ff0000d2" } };
    const Labels empty {};

    struct Case
    {
        const Labels* labels;
        const char* text;
        juce::uint32 expected;
    };
    // Matching ignores case and must cover the whole text, so 'Outro 2' misses 'Outro'. '*' takes
    // any run and '?' one character, so '?/4' fits '3/4' but '?/8' misses '12/8'. List order
    // decides between patterns. Patterns are trimmed but texts are not. Of two default entries the
    // first wins, and with none the fallback is returned.
    const Case cases[] = {
        { &chorusFirst, "Chorus 2", 0xff0000aa },
        { &chorusFirst, "Coda", 0xff0000bb },
        { &chorusFirst, "Bridge", 0xff0000dd },
        { &cFirst, "Chorus 2", 0xff0000bb },
        { &cFirst, "Coda", 0xff0000bb },
        { &verse, "verse 1", 0xff00aa00 },
        { &verse, "VERSE-B", 0xff00aa00 },
        { &verse, "verse", 0xff00aa00 },
        { &verse, " Verse", 0xff0000dd }, // the text is not trimmed
        { &verse, "OUTRO", 0xff00bb00 },
        { &verse, "Outro 2", 0xff0000dd },
        { &verse, "<default>", 0xff0000dd }, // the default entry is never a pattern here
        { &padded, "verse", 0xff00aa00 }, // the pattern is trimmed
        { &padded, "Bridge", fallback.getARGB() },
        { &meters, "3/4", 0xffaa0000 },
        { &meters, "6/8", 0xffbb0000 },
        { &meters, "12/8", fallback.getARGB() },
        { &twoDefaults, "Outro", 0xff0000d1 },
        { &empty, "Intro", fallback.getARGB() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String("text '") + c.text + "'");
        MarkerLabelSet set(makeScheme(IDs::SectionLabelSet, *c.labels));
        EXPECT_EQ(set.findColourForText(c.text, fallback).getARGB(), c.expected);
    }
}

TEST(MarkerLabelSet, FindLabelIndexTreatsTheDefaultEntryAsAnOrdinaryPattern)
{
    // Unlike colour lookup, findLabelIndex matches '<DEFAULT>' against the trimmed ' <default> '
    // entry, ignoring case, and returns its index; -1 means no label fits.
    MarkerLabelSet set(makeScheme(IDs::SectionLabelSet, { { "Intro*", "ff00aa00" }, { " <default> ", "ff0000dd" } }));
    EXPECT_EQ(set.findLabelIndex("<DEFAULT>"), 1);
    EXPECT_EQ(set.findLabelIndex("intro 2"), 0);
    EXPECT_EQ(set.findLabelIndex("Bridge"), -1);
}

TEST(MarkerLabelSet, RemovedCharactersAreDroppedFromTheTextBeforeMatching)
{
    // With nothing removed, 'C:maj' misses '?maj*' because '?' takes only 'C' and ':' is left
    // over; removing ':' makes it 'Cmaj', which fits. The removal also applies to findLabelIndex
    // and to marker recolouring.
    auto scheme = makeScheme(IDs::ChordLabelSet, { { "?maj*", "ff00aa00" }, { "<default>", "ff0000dd" } });
    MarkerLabelSet set(scheme);
    EXPECT_EQ(set.getCharactersToRemove(), "");
    EXPECT_EQ(set.findColourForText("C:maj", fallback).getARGB(), 0xff0000ddu);

    set.setCharactersToRemove(":");
    EXPECT_EQ(set.findColourForText("C:maj", fallback).getARGB(), 0xff00aa00u);
    EXPECT_EQ(set.findColourForText("Cmaj7", fallback).getARGB(), 0xff00aa00u);
    EXPECT_EQ(set.findLabelIndex("G:maj"), 0);

    auto markers = makeMarkers({ "F:maj", "F:min" });
    set.applyColoursToMarkers(markers);
    EXPECT_EQ(markerColours(markers), juce::StringArray({ "ff00aa00", "ff0000dd" }));
}

TEST(MarkerLabelSet, ColourTextsReadEveryHexDigitAndAreWrittenInLowerCaseWithoutLeadingZeros)
{
    // Every hex digit is read, other characters are skipped, and only the last eight digits count:
    // '0xFF00FF00' yields 0FF00FF00, whose leading zero falls away, and '123456789' keeps
    // 23456789. Empty text gives 0.
    for (const auto* text : { "FF00FF00", "ff00ff00", "0xFF00FF00", "#FF00FF00", " ff-00 ff:00 " })
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(MarkerLabelSet::colourFromText(text).getARGB(), 0xff00ff00u);
    }
    EXPECT_EQ(MarkerLabelSet::colourFromText("").getARGB(), 0u);
    EXPECT_EQ(MarkerLabelSet::colourFromText("123456789").getARGB(), 0x23456789u);

    auto scheme = makeScheme(IDs::NoteLabelSet, { { "a", "FFFFFFFF" }, { "b", "FFFFFFFF" } });
    MarkerLabelSet set(scheme);
    // Colours are written as lower-case hex with leading zeros dropped, so 0x0000ff00 is stored as
    // 'ff00'.
    set.setLabelColour(0, juce::Colour(0xff00ff00));
    set.setLabelColour(1, juce::Colour(0x0000ff00));
    set.setLabelColour(2, juce::Colour(0xff00ff00)); // out of range: nothing
    EXPECT_EQ(scheme.getChild(0)[IDs::color].toString(), "ff00ff00");
    EXPECT_EQ(scheme.getChild(1)[IDs::color].toString(), "ff00");
    EXPECT_EQ(scheme.getNumChildren(), 2);
}

TEST(MarkerLabelSet, LabelAccessorsReadStoredTextsAndEmptyOutOfRange)
{
    auto scheme
        = makeScheme(IDs::SectionLabelSet,
                     { { "<default>", "FFE4E4E4" }, { "<none>", "ff1" }, { "Intro*", "ff2" }, { "Verse ?", "ff3" } });
    scheme.appendChild(juce::ValueTree(IDs::Marker), nullptr); // not a label: skipped by the lists
    MarkerLabelSet set(scheme);

    juce::String name, colour;
    // getLabelAt returns the stored name and colour text as written; getLabelPatternAt drops the
    // '?', so 'Verse ?' reads 'Verse '. An index out of range empties both strings, and a bad
    // index gives colour 0.
    set.getLabelAt(2, name, colour);
    EXPECT_EQ(name, "Intro*");
    EXPECT_EQ(colour, "ff2");
    set.getLabelPatternAt(3, name, colour);
    EXPECT_EQ(name, "Verse ");
    set.getLabelAt(9, name, colour);
    EXPECT_TRUE(name.isEmpty() && colour.isEmpty());
    EXPECT_EQ(set.getLabelColour(-1).getARGB(), 0u);

    EXPECT_EQ(set.getLabelNames(false), (std::vector<juce::String> { "<default>", "", "Intro", "Verse " }));
    EXPECT_EQ(set.getLabelNames(true), (std::vector<juce::String> { "<default>", "<none>", "Intro", "Verse " }));
    EXPECT_EQ(set.getLabelColours().size(), 4u);

    set.getFirstLabel(name, colour);
    EXPECT_EQ(name, "<default>");
    EXPECT_EQ(colour, "FFE4E4E4");
    MarkerLabelSet emptySet(juce::ValueTree(IDs::SectionLabelSet));
    emptySet.getFirstLabel(name, colour);
    EXPECT_EQ(name, "");
    EXPECT_EQ(colour, "0xFFFFFFFF");

    // The default name needs its angle brackets but not its case.
    EXPECT_TRUE(MarkerLabelSet::isDefaultLabelName("<Default>"));
    EXPECT_FALSE(MarkerLabelSet::isDefaultLabelName("default"));
}

TEST(MarkerLabelSet, AddLabelRecoloursAMatchingLabelOrInserts)
{
    auto scheme = makeScheme(IDs::SectionLabelSet, { { "Verse*", "ff1" }, { "<default>", "ff2" } });
    MarkerLabelSet set(scheme);

    // 'Verse 3' fits Verse*, so with the flag true that label is recoloured in place and nothing
    // is added.
    set.addLabel("Verse 3", "ffabcdef", true, 0);
    EXPECT_EQ(scheme.getNumChildren(), 2);
    EXPECT_EQ(scheme.getChild(0)[IDs::color].toString(), "ffabcdef");

    // Coda fits no label and goes in at index 0; with the flag false, 'Verse 3' is added even
    // though Verse* fits, and -1 puts it at the end.
    set.addLabel("Coda", "ff0c0da0", true, 0);
    set.addLabel("Verse 3", "ff999999", false, -1);
    ASSERT_EQ(scheme.getNumChildren(), 4);
    EXPECT_EQ(scheme.getChild(0)[IDs::name].toString(), "Coda");
    EXPECT_EQ(scheme.getChild(3)[IDs::name].toString(), "Verse 3");
    EXPECT_EQ(scheme.getChild(3).getPropertyName(0), IDs::name); // "name" is stored before "color"
}

TEST(MarkerLabelSet, SetLabelColoursRecoloursInBulkWithOneRoundOfNotifications)
{
    auto scheme = makeScheme(IDs::SectionLabelSet, { { "a", "ff1" }, { "b", "ff2" }, { "c", "ff3" } });
    MarkerLabelSet set(scheme);
    CountingListener listener;
    set.addListener(&listener);

    // Colours go to labels by index: two colours recolour the first two and leave 'ff3', and later
    // a fourth colour past three labels is ignored without adding one. Each call fires one change
    // and one recolour notification, however many labels change.
    set.setLabelColours({ juce::Colour(0xff0000aa), juce::Colour(0xff0000bb) });
    EXPECT_EQ(scheme.getChild(0)[IDs::color].toString(), "ff0000aa");
    EXPECT_EQ(scheme.getChild(1)[IDs::color].toString(), "ff0000bb");
    EXPECT_EQ(scheme.getChild(2)[IDs::color].toString(), "ff3");
    EXPECT_EQ(listener.changed, 1);
    EXPECT_EQ(listener.recoloured, 1);

    set.setLabelColours(
        { juce::Colour(0xff000001), juce::Colour(0xff000002), juce::Colour(0xff000003), juce::Colour(0xff000004) });
    EXPECT_EQ(scheme.getNumChildren(), 3);
    EXPECT_EQ(scheme.getChild(2)[IDs::color].toString(), "ff000003");

    // A direct edit of a label reaches the listeners too.
    scheme.getChild(0).setProperty(IDs::name, "z", nullptr);
    // The two bulk calls left the change count at 2, so this edit accounts for the third.
    EXPECT_EQ(listener.changed, 3);
    set.removeListener(&listener);
    scheme.getChild(0).setProperty(IDs::name, "y", nullptr);
    EXPECT_EQ(listener.changed, 3);
}

TEST(MarkerLabelSet, ApplyColoursToMarkersGivesEachMarkerItsFirstMatchingLabel)
{
    auto markers = makeMarkers({ "Chorus 2", "Coda", "Bridge", "chorus" });
    // Colours are written from the parsed value, so 'FF0000AA' becomes 'ff0000aa'. A default entry
    // listed first still loses to any real match, and 'chorus' fits Chorus* despite its case.
    MarkerLabelSet withDefault(makeScheme(
        IDs::SectionLabelSet, { { "<default>", "FFE4E4E4" }, { "Chorus*", "FF0000AA" }, { "C*", "ff0000bb" } }));
    withDefault.applyColoursToMarkers(markers);
    EXPECT_EQ(markerColours(markers), juce::StringArray({ "ff0000aa", "ff0000bb", "ffe4e4e4", "ff0000aa" }));

    auto untouched = makeMarkers({ "Chorus 2", "Bridge" });
    MarkerLabelSet withoutDefault(makeScheme(IDs::SectionLabelSet, { { "Chorus*", "FF0000AA" } }));
    // Without a default entry, a marker that fits no label keeps its colour text.
    withoutDefault.applyColoursToMarkers(untouched);
    EXPECT_EQ(markerColours(untouched), juce::StringArray({ "ff0000aa", "ff123456" }));
}

namespace
{
struct FakeTrack : LabelColourableTrack
{
    juce::ValueTree markers;
    juce::UndoManager* undoManager = nullptr;
    int repaints = 0;

    juce::Array<juce::ValueTree> getMarkerStates() const override
    {
        juce::Array<juce::ValueTree> states;
        for (const auto& marker : markers)
            states.add(marker);
        return states;
    }
    juce::UndoManager* getUndoManager() const override { return undoManager; }
    void repaintMarkers() override { ++repaints; }
};
} // namespace

TEST(MarkerLabelSet, ApplyLabelColoursToTrackIsOneUndoStep)
{
    juce::UndoManager undoManager;
    FakeTrack track;
    track.undoManager = &undoManager;
    track.markers = makeMarkers({ "Verse 1", "Chorus", "Solo" });
    // This text differs from the label's only in case; the result keeps 'FF0000AA', so a marker
    // whose colour already equals the label's is not rewritten.
    track.markers.getChild(1).setProperty(IDs::markerColor, "FF0000AA", nullptr); // already right

    MarkerLabelSet set(makeScheme(
        IDs::SectionLabelSet, { { "Verse*", "ff00aa00" }, { "Chorus*", "ff0000aa" }, { "<default>", "ffe4e4e4" } }));
    // A transaction opened beforehand shows the recolouring gets its own undo step, whose
    // description is checked below.
    undoManager.beginNewTransaction("earlier edit");
    set.applyLabelColoursToTrack(&track);

    EXPECT_EQ(markerColours(track.markers), juce::StringArray({ "ff00aa00", "FF0000AA", "ffe4e4e4" }));
    EXPECT_EQ(track.repaints, 1);
    EXPECT_EQ(undoManager.getUndoDescription(), "Apply color scheme to track");

    // A later edit starts a step of its own.
    track.markers.getChild(0).setProperty(IDs::markerText, "Intro", &undoManager);
    // The first undo reverts only the text edit and leaves the colours; the second reverts every
    // recolouring at once, putting ff123456 back on both changed markers.
    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(track.markers.getChild(0)[IDs::markerText].toString(), "Verse 1");
    EXPECT_EQ(markerColours(track.markers), juce::StringArray({ "ff00aa00", "FF0000AA", "ffe4e4e4" }));

    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(markerColours(track.markers), juce::StringArray({ "ff123456", "FF0000AA", "ff123456" }));

    // A null track and a track with no markers both return without repainting, so the count stays
    // at 1.
    set.applyLabelColoursToTrack(nullptr);
    track.markers = juce::ValueTree(IDs::Markers);
    set.applyLabelColoursToTrack(&track);
    EXPECT_EQ(track.repaints, 1);
}

class MarkerLabelSetImport : public ::testing::Test
{
protected:
    // createTempFile gives a unique path in the temp folder; SetUp makes it a directory and
    // TearDown deletes it with everything written there.
    juce::File folder = juce::File::createTempFile("label-import");
    // Each test starts from the single label Intro*, so firstName shows whether an import replaced
    // the labels.
    juce::ValueTree scheme = makeScheme(IDs::SectionLabelSet, { { "Intro*", "ff111111" } });
    MarkerLabelSet set { scheme };
    ScriptedLabelSetPrompt prompt;

    void SetUp() override { ASSERT_TRUE(folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    juce::File write(const juce::String& name, const juce::String& text)
    {
        auto file = folder.getChildFile(name);
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    juce::String firstName() const { return scheme.getChild(0)[IDs::name].toString(); }
};

TEST_F(MarkerLabelSetImport, OwnKindIsTakenWithoutAQuestion)
{
    CountingListener listener;
    set.addListener(&listener);
    // The root tag is lower case, but kinds are compared ignoring case, so this is the set's own
    // kind and it imports without a prompt.
    const auto file
        = write("own.mset",
                "<sectionlabelset><Label name=\"Verse*\" color=\"FF00AA00\"/><Label name=\"Outro\" color=\"ff2\"/>"
                "</sectionlabelset>");
    EXPECT_TRUE(set.importLabelColourScheme(file, prompt));
    EXPECT_TRUE(prompt.shown.empty());
    EXPECT_EQ(scheme.getType(), IDs::SectionLabelSet);
    EXPECT_EQ(scheme.getNumChildren(), 2);
    EXPECT_EQ(firstName(), "Verse*");
    EXPECT_EQ(listener.recoloured, 2); // from copyFrom and once more from replaceLabels
    set.removeListener(&listener);
}

TEST_F(MarkerLabelSetImport, AnotherTrackKindAsksFirst)
{
    const auto chords = write("chords.mset", "<ChordLabelSet><Label name=\"*m\" color=\"ff3\"/></ChordLabelSet>");

    // A file of chord labels prompts once: answering no leaves the labels as they were, and
    // answering yes brings in the file's labels.
    prompt.answers = { false };
    EXPECT_FALSE(set.importLabelColourScheme(chords, prompt));
    EXPECT_EQ(firstName(), "Intro*");
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].title, "This file contains the Label-Color scheme for a DIFFERENT track ");
    EXPECT_EQ(prompt.shown[0].text, "It contains the ChordLabelSet\n\nDo you still want to import it anyways?");

    prompt.answers = { true };
    EXPECT_TRUE(set.importLabelColourScheme(chords, prompt));
    EXPECT_EQ(firstName(), "*m");
}

TEST_F(MarkerLabelSetImport, KindsThatNeverFitAreRefusedSilently)
{
    // These kinds, and unknown tags, are refused without a dialog, and the labels stay as they
    // were.
    for (const auto& type : { IDs::LyricLabelSet.toString(), IDs::WaveformLabelSet.toString(),
                              IDs::ExtControllersLabelSet.toString(), juce::String("Something") })
    {
        SCOPED_TRACE(type);
        const auto file
            = write("other.mset", juce::String("<") + type + "><Label name=\"x\" color=\"ff3\"/></" + type + ">");
        EXPECT_FALSE(set.importLabelColourScheme(file, prompt));
        EXPECT_TRUE(prompt.shown.empty());
        EXPECT_EQ(firstName(), "Intro*");
    }
}

TEST_F(MarkerLabelSetImport, AllSchemesFileOffersJustThisKind)
{
    // A file holding every kind is recognised by its MarkerLabelSets root, and the child of this
    // kind is found ignoring case. After a yes, only that child's labels come in, not the root's
    // version attribute.
    const auto all
        = write("all.mset",
                "<MarkerLabelSets version=\"5\"><ChordLabelSet/>"
                "<SECTIONLABELSET><Label name=\"Bridge*\" color=\"ff4\"/></SECTIONLABELSET></MarkerLabelSets>");
    prompt.answers = { true };
    EXPECT_TRUE(set.importLabelColourScheme(all, prompt));
    EXPECT_EQ(prompt.shown.at(0).title, "This file contains the Label-Color schemes for ALL tracks");
    EXPECT_EQ(firstName(), "Bridge*");
    EXPECT_FALSE(scheme.hasProperty(IDs::version));

    // With no child of this kind the import fails with a plain message rather than a question, and
    // the labels from the previous import stay.
    const auto without = write("without.mset", "<MarkerLabelSets version=\"5\"><ChordLabelSet/></MarkerLabelSets>");
    prompt.shown.clear();
    EXPECT_FALSE(set.importLabelColourScheme(without, prompt));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_FALSE(prompt.shown[0].question);
    EXPECT_EQ(prompt.shown[0].title, "Invalid data file");
    EXPECT_EQ(firstName(), "Bridge*");
}

TEST_F(MarkerLabelSetImport, UnreadableFilesSayWhyAndChangeNothing)
{
    // A missing file and truncated XML each produce one error message and leave the single label
    // in place.
    for (const auto& file : { folder.getChildFile("missing.mset"), write("broken.mset", "<SectionLabelSet><Label") })
    {
        SCOPED_TRACE(file.getFileName());
        prompt.shown.clear();
        EXPECT_FALSE(set.importLabelColourScheme(file, prompt));
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].title, "Error reading file");
        EXPECT_TRUE(prompt.shown[0].text.startsWith("An error occurred while reading the file:\n"));
        EXPECT_EQ(scheme.getNumChildren(), 1);
        EXPECT_EQ(firstName(), "Intro*");
    }
}

TEST(MarkerLabelSet, ReplaceLabelsRefusesAnotherKindAndCopyFromTakesEverything)
{
    auto scheme = makeScheme(IDs::SectionLabelSet, { { "Intro*", "ff1" } });
    MarkerLabelSet set(scheme);
    juce::XmlElement chords(IDs::ChordLabelSet.toString());
    // replaceLabels accepts only XML of the set's own kind and returns false for any other.
    EXPECT_FALSE(set.replaceLabels(chords));
    EXPECT_EQ(scheme.getNumChildren(), 1);

    // Copying from its own tree must not lose the source on the way.
    set.copyFrom(scheme);
    EXPECT_EQ(scheme.getNumChildren(), 1);

    // An invalid tree empties the label list but keeps the set's own type.
    set.copyFrom(juce::ValueTree());
    EXPECT_EQ(scheme.getNumChildren(), 0);
    EXPECT_EQ(scheme.getType(), IDs::SectionLabelSet);
}

TEST(MarkerLabelSet, ConfirmOverwriteAsksWithThePath)
{
    ScriptedLabelSetPrompt prompt;
    // Answers are consumed in order, so the same call returns true and then false; only the first
    // dialog's wording is checked.
    prompt.answers = { true, false };
    EXPECT_TRUE(MarkerLabelSet::confirmOverwrite("/tmp/a.mset", prompt));
    EXPECT_FALSE(MarkerLabelSet::confirmOverwrite("/tmp/a.mset", prompt));
    EXPECT_EQ(prompt.shown[0].title, "File already exists");
    EXPECT_EQ(prompt.shown[0].text,
              "There's already a file called: /tmp/a.mset\n\nAre you sure you want to overwrite it?");
    EXPECT_EQ(prompt.shown[0].firstButton, "Overwrite");
}
