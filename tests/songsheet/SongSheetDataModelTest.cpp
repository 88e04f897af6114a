/*
 * Checks SongSheetDataModel in two states: freshly constructed, where options, average BPM,
 * chord-mark options, zoom and song length hold fixed starting values and every part tree is
 * invalid, and after BindToSong, where each part tree is the matching child of the bound song.
 * ResetCounter counts songSheetReset calls so the second test can confirm that binding notifies
 * listeners exactly once.
 */
#include "songsheet/SongSheetDataModel.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

namespace
{

// Counts songSheetReset calls only; the test adds it before BindToSong and removes it before it
// goes out of scope.
struct ResetCounter : SongSheetDataModel::Listener
{
    void songSheetReset(SongSheetDataModel&) override { ++resets; }
    int resets = 0;
};

} // namespace

TEST(SongSheetDataModelTest, FreshModelHasItsOptionValuesAndNoSong)
{
    SongSheetDataModel model;

    const auto& o = model.getOptions();
    EXPECT_TRUE(o.showStaff);
    EXPECT_FALSE(o.showNotes || o.showLyrics || o.colorLyricsBG || o.colorNotesBG || o.notesAboveBar);
    EXPECT_EQ(o.barWidth, 55);
    EXPECT_EQ(o.chordHeight, 30);
    EXPECT_EQ(o.notation, 0);
    EXPECT_TRUE(o.hideNcAtStart && o.showBeatSlashes && o.chordEveryBar);
    EXPECT_EQ(model.getAverageBpm(), 120.0f);
    EXPECT_EQ(model.getChordMarkOptions(), (SongSheetToChordMarkOptions { 0, 4, false, false }));
    EXPECT_EQ(model.getZoomLevel(), 100);
    EXPECT_EQ(model.getSongLength(), 0.0);
    EXPECT_TRUE(model.getKey().isEmpty());
    EXPECT_FALSE(model.hasChords());

    // The unbound song tree's type reads as "songData", yet it is not the IDs::SongData identifier
    // that a bound song carries.
    EXPECT_EQ(model.getSongTree().getType().toString(), "songData");
    EXPECT_NE(model.getSongTree().getType(), IDs::SongData);
    for (const auto* tree : { &model.getSectionsTree(), &model.getTimeSigsTree(), &model.getChordsTree(),
                              &model.getNotesTree(), &model.getLyricTree(), &model.getBeatsTree() })
        EXPECT_FALSE(tree->isValid());
}

TEST(SongSheetDataModelTest, BindingPointsTheModelAtTheSongsTrees)
{
    juce::ValueTree song(IDs::SongData);
    // Every part is present except lyrics, so the lyric tree must stay invalid while the others
    // are found by type: Tonal backs the chords tree and Markers backs the notes tree.
    for (const auto& type : { IDs::Sections, IDs::TimeSigs, IDs::Tonal, IDs::Markers, IDs::Beats })
        song.appendChild(juce::ValueTree(type), nullptr);

    SongSheetDataModel model;
    ResetCounter counter;
    model.addListener(&counter);
    // 93.5 is the song length, read back unchanged from getSongLength below.
    model.BindToSong(song, 93.5);

    EXPECT_EQ(counter.resets, 1);
    EXPECT_EQ(model.getSongTree(), song);
    EXPECT_EQ(model.getSectionsTree(), song.getChildWithName(IDs::Sections));
    EXPECT_EQ(model.getTimeSigsTree(), song.getChildWithName(IDs::TimeSigs));
    EXPECT_EQ(model.getChordsTree(), song.getChildWithName(IDs::Tonal));
    EXPECT_EQ(model.getNotesTree(), song.getChildWithName(IDs::Markers));
    EXPECT_EQ(model.getBeatsTree(), song.getChildWithName(IDs::Beats));
    EXPECT_FALSE(model.getLyricTree().isValid()); // the song has none
    EXPECT_EQ(model.getSongLength(), 93.5);

    model.removeListener(&counter);
}
