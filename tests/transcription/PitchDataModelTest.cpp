/*
 * Tests PitchDataModel's defaults and settings. A fresh model has an empty viewer tree, and its
 * visible area is written into that tree as text. Eight built-in instrument profiles are keyed by
 * lower-case name. Remembered algorithms round-trip through a "name=algorithm|..." text.
 */
#include "transcription/PitchDataModel.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

TEST(PitchDataModelTest, FreshModelHoldsItsViewerTreeAndDefaults)
{
    PitchDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::PitchViewer);
    // A fresh tree holds no properties: the defaults below come from the model itself, not from
    // the tree.
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_EQ(model.visibleArea().get(), juce::Rectangle<double>());
    EXPECT_EQ(model.getMidiExportOptions(), 7);
    EXPECT_TRUE(model.getRememberedAlgorithms().empty());
    EXPECT_EQ(model.getWaveformLabelSet(), nullptr);

    // The visible area is stored in its text form.
    model.visibleArea() = { 0.0, 214.0, 0.0, 578.0 };
    // Each of the four values is written with six decimals and joined by '|'.
    EXPECT_EQ(model.GetTree().getProperty(IDs::VisibleArea).toString(), "0.000000|214.000000|0.000000|578.000000");
}

TEST(PitchDataModelTest, BuiltInInstrumentProfiles)
{
    struct Row
    {
        const char* name;
        int lowest, highest;
        bool flag;
        float noteStart, noteEnd, noteAmp;
    };
    const Row rows[] = {
        { "piano", 21, 127, false, 0.6f, 0.3f, -2.0f },      { "guitar", 36, 88, false, 0.6f, 0.3f, -2.0f },
        { "guitar dist", 36, 88, false, 0.3f, 0.3f, -2.0f }, { "bass", 23, 55, false, 0.6f, 0.5f, -2.0f },
        { "vocals", 48, 84, true, 0.6f, 0.2f, -2.0f },       { "other", 21, 127, false, 0.6f, 0.3f, -2.0f },
        { "external", 21, 127, false, 0.6f, 0.25f, -1.0f },  { "midi", 21, 127, false, 0.6f, 0.25f, -1.0f },
    };

    PitchDataModel model;
    const auto& profiles = model.getInstrumentProfiles();
    // Exactly eight profiles, one for each row above.
    ASSERT_EQ(profiles.size(), std::size(rows));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        const auto found = profiles.find(row.name);
        ASSERT_NE(found, profiles.end());
        const auto& p = found->second;
        EXPECT_EQ(p.name, row.name);
        EXPECT_EQ(p.lowestNote, row.lowest);
        EXPECT_EQ(p.highestNote, row.highest);
        // Only "vocals" has isVocal set.
        EXPECT_EQ(p.isVocal, row.flag);
        EXPECT_FALSE(p.showPitchbends);
        EXPECT_EQ(p.noteStart, row.noteStart);
        EXPECT_EQ(p.noteEnd, row.noteEnd);
        EXPECT_EQ(p.noteAmp, row.noteAmp);
        EXPECT_EQ(p.minNoteFrames, 5);
        EXPECT_EQ(p.reserved, 0);
    }
}

TEST(PitchDataModelTest, ProfilesAreKeyedByLowerCaseName)
{
    PitchDataModel model;
    auto profile = model.getInstrumentProfiles().at("bass");
    profile.name = "Bass";
    profile.lowestNote = 28;
    // "BASS" is lower-cased to "bass" and replaces that entry, so the count stays 8. The stored
    // profile keeps its own name, "Bass".
    model.SetInstrumentProfile("BASS", profile);

    EXPECT_EQ(model.getInstrumentProfiles().size(), 8u);
    EXPECT_EQ(model.getInstrumentProfiles().at("bass"), profile);
}

TEST(PitchDataModelTest, RememberedAlgorithmsInTheirSettingsText)
{
    using Map = PitchDataModel::AlgorithmMap;
    struct Case
    {
        const char* text;
        Map expected;
    };
    const Case cases[] = {
        { "", {} },
        { "a=b|c|d=e=f|a=g", { { "a", "g" } } }, // malformed entries skipped, a later name wins
        { "vocals=OVF|bass=OVF_BP", { { "bass", "OVF_BP" }, { "vocals", "OVF" } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Entries are split on '|' and then on '='. Entries without exactly one '=' ("c", "d=e=f")
        // are dropped, and the later "a=g" replaces "a=b".
        EXPECT_EQ(PitchDataModel::parseRememberedAlgorithms(c.text), c.expected);
    }

    EXPECT_EQ(PitchDataModel::formatRememberedAlgorithms({}), "");
    // The text is built in name order, so "bass" comes before "vocals" whatever order the entries
    // were given in.
    EXPECT_EQ(PitchDataModel::formatRememberedAlgorithms({ { "vocals", "OVF" }, { "bass", "OVF_BP" } }),
              "bass=OVF_BP|vocals=OVF");
}
