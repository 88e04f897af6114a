/*
 * Tests the key trainer against real playback-settings and chords models. It covers parsing and
 * validating typed key lists, building predefined key orders from a song key, and turning the
 * current key into playback semitones. It also covers saving and restoring the tuning when the
 * trainer is switched on and off. Static helpers are tested alone. Fixture tests drive the model
 * through its setters and through the chords model's key property, whose writes reach the trainer
 * as song-key changes. A recording listener keeps every notification as text, so the exact order
 * can be compared.
 */
#include "models/KeyTrainerDataModel.h"

#include "core/Identifiers.h"
#include "models/ChordsDataModel.h"
#include "models/DspDataModel.h"
#include "models/ViewAreaDataModel.h"
#include "models/theory/KeyTransposition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Records each callback as one string, so a test compares the whole sequence of notifications with
// a single vector equality; settings entries carry the changed property's identifier name.
struct RecordingListener : KeyTrainerDataModel::Listener
{
    std::vector<std::string> calls;

    void enabledChanged(bool on) override { calls.push_back("enabled " + std::to_string(on)); }
    void settingsChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        calls.push_back("settings " + property.toString().toStdString());
    }
    void songKeyChanged(const juce::String& key) override { calls.push_back("key '" + key.toStdString() + "'"); }
};

// The trainer wired to real playback-settings and chords models, as start-up
// wires it. The song key arrives as the chords model announces it.
class KeyTrainerDataModelTest : public ::testing::Test
{
protected:
    // Connects the trainer to both models before registering the listener, matching start-up
    // wiring, so every test has the chords model as its song-key source.
    void SetUp() override
    {
        model.SetDspModel(&dsp);
        model.SetChordsModel(&chords);
        model.addListener(&listener);
    }
    // The listener is declared after the model and so is destroyed first; it must be removed here
    // so the model does not outlive it while still holding it.
    void TearDown() override { model.removeListener(&listener); }

    // Writing the chords model's real key is what reaches the trainer as a song-key change;
    // clearing the record afterwards leaves a test with only the notifications its own steps
    // cause.
    void setSongKey(const juce::String& key)
    {
        chords.realKey() = key;
        listener.calls.clear();
    }

    // Members are destroyed in reverse order, so the listener and the trainer go before the chords
    // and playback models the trainer is attached to.
    DspDataModel dsp;
    ChordsDataModel chords;
    KeyTrainerDataModel model;
    RecordingListener listener;
};

// The tree holds no properties, so every getter here returns a fallback; song key C is the same
// fallback the predefined orders use when no key is known.
TEST(KeyTrainerDataModelConstruction, StartsWithTheValuesOfAnUnboundModel)
{
    KeyTrainerDataModel fresh;
    EXPECT_EQ(fresh.GetTree().getType(), IDs::Trainers);
    EXPECT_EQ(fresh.GetTree().getNumProperties(), 0);
    EXPECT_FALSE(fresh.IsEnabled());
    EXPECT_EQ(fresh.GetSequence(), "");
    EXPECT_EQ(fresh.GetRepeatKey(), 1);
    EXPECT_EQ(fresh.GetRepeatSequence(), 1);
    EXPECT_EQ(fresh.GetPredefinedSequence(), 1);
    EXPECT_EQ(fresh.GetPreSemitones(), 0);
    EXPECT_EQ(fresh.GetSongKey(), "C");
    EXPECT_TRUE(fresh.GetKeyOffsets().empty());
    EXPECT_EQ(fresh.GetCurrentIndex(), 0);
}

TEST(KeyTrainerDataModelKeyList, ValidationNamesTheFirstBadKey)
{
    struct Case
    {
        const char* text;
        const char* error;
    };
    // An empty result means valid. Blank input gives the no-keys message; otherwise the first
    // token that is not a key name comes back exactly as typed. Only spaces separate tokens, so
    // 'C,G' fails as one token. Minor names, letters beyond G and double sharps are refused, while
    // Cb, B# and lower case pass.
    const Case cases[] = {
        { "  C   g#  Bb ", "" },
        { "Cb B# bb e", "" },
        { "", KeyTrainerDataModel::noKeysMessage },
        { "     ", KeyTrainerDataModel::noKeysMessage },
        { "C Dm E", "Dm" },
        { "C H", "H" },
        { "C# D## E", "D##" },
        { "N", "N" },
        { "C,G", "C,G" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // The second argument is the song key; the round-trip test below calls it without one.
        EXPECT_EQ(KeyTrainerDataModel::ValidateKeyList(c.text, "C"), c.error);
    }
}

TEST(KeyTrainerDataModelKeyList, PredefinedOrdersAreSpelledInTheMajorKeyOfTheTonic)
{
    KeyTrainerDataModel model;
    struct Case
    {
        int id;
        const char* key;
        const char* sequence;
    };
    // Each order is twelve names, each followed by a space, starting on the tonic and spelled in
    // the tonic's major key: from G the fifths run F# C# G#, and Am takes A major's sharps. Ids
    // outside the known range fall back to order 1, an empty key reads as C, and keys without a
    // tonic (N, -) give an empty string.
    const Case cases[] = {
        { 1, "C", "C G D A E B Gb Db Ab Eb Bb F " },
        { 1, "G", "G D A E B F# C# G# D# A# F C " },
        { 3, "Db", "Db D Eb E F Gb G Ab A Bb Cb C " },
        { 3, "Am", "A A# B C C# D D# E F F# G G# " },
        { 6, "C", "C Bb Ab Gb E D B A G F Eb Db " },
        { 9, "C", "C G D A E B Gb Db Ab Eb Bb F " }, // unknown ids read as 1
        { 0, "C", "C G D A E B Gb Db Ab Eb Bb F " },
        { 2, "", "C F Bb Eb Ab Db Gb B E A D G " }, // the song key, "C" before any
        { 1, "N", "" },
        { 1, "-", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " from " << c.key);
        EXPECT_EQ(model.MakePredefinedSequence(c.id, c.key), c.sequence);
    }
}

TEST(KeyTrainerDataModelKeyList, EveryPredefinedOrderFromEveryKeyReadsBackAsItsSteps)
{
    KeyTrainerDataModel model;
    // Round trip for every order from all 24 key names: the built text must validate and parse
    // back to that order's step table, which ties the spelling tables to the offset tables.
    for (int id = 1; id <= KeyTrainerDataModel::numPredefinedSequences; ++id)
    {
        for (int keyIndex = 0; keyIndex < 24; ++keyIndex)
        {
            const auto key = keyNameFromIndex(keyIndex);
            SCOPED_TRACE(testing::Message() << KeyTrainerDataModel::keySequenceNames[id - 1] << " from " << key);
            const auto sequence = model.MakePredefinedSequence(id, key);
            EXPECT_EQ(KeyTrainerDataModel::ValidateKeyList(sequence), "");
            const auto& steps = KeyTrainerDataModel::keySequenceTables[static_cast<std::size_t>(id - 1)];
            EXPECT_EQ(KeyTrainerDataModel::parseKeyOffsets(sequence, key),
                      std::vector<int>(steps.begin(), steps.end()));
        }
    }
}

TEST(KeyTrainerDataModelKeyList, OffsetsCountUpFromTheSongKeysTonic)
{
    using Offsets = std::vector<int>;
    // Offsets are semitones above the tonic, wrapped into 0..11: from E, A is 5 and D is 10; from
    // Ebm the tonic is Eb, so D is 11; B# is the same pitch as C and gives 0.
    EXPECT_EQ(KeyTrainerDataModel::parseKeyOffsets("E A D", "E"), (Offsets { 0, 5, 10 }));
    EXPECT_EQ(KeyTrainerDataModel::parseKeyOffsets("  Eb  D ", "Ebm"), (Offsets { 0, 11 }));
    EXPECT_EQ(KeyTrainerDataModel::parseKeyOffsets("C B#", "C"), (Offsets { 0, 0 }));
    // No tonic, no shift.
    EXPECT_EQ(KeyTrainerDataModel::parseKeyOffsets("C G", "N"), (Offsets { 0, 0 }));
}

TEST_F(KeyTrainerDataModelTest, TypedListKeepsUpwardOffsetsUntilRefreshed)
{
    setSongKey("E");
    model.predefinedSequence() = 0;

    // Index 2 is set first to show that storing a new list resets it to 0; the typed text is
    // parsed upward, 0..11 from the tonic.
    model.SetCurrentIndex(2);
    model.SetKeySequence("E A D");
    EXPECT_EQ(model.GetSequence(), "E A D");
    EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { 0, 5, 10 }));
    EXPECT_EQ(model.GetCurrentIndex(), 0);

    model.SetCurrentIndex(1);
    // Refresh folds offsets into -5..6 by taking 12 off anything above 6: D from E goes from 10 to
    // -2 while A's 5 stays, and the index is reset again.
    model.RefreshKeyList();
    EXPECT_EQ(model.GetSequence(), "E A D");
    EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { 0, 5, -2 }));
    EXPECT_EQ(model.GetCurrentIndex(), 0);
}

TEST_F(KeyTrainerDataModelTest, InvalidOrUnchangedListsAreNotStored)
{
    setSongKey("C");
    model.SetKeySequence("C G");
    model.SetCurrentIndex(1);

    // Each attempt leaves text, offsets and index untouched: an invalid key, an empty list and a
    // blank list are refused, and re-entering the stored text counts as no change, so it does not
    // reset the index the way a new list does.
    for (const char* text : { "C Gm", "", "   ", "C G" })
    {
        SCOPED_TRACE(text);
        model.SetKeySequence(text);
        EXPECT_EQ(model.GetSequence(), "C G");
        EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { 0, 7 }));
        EXPECT_EQ(model.GetCurrentIndex(), 1);
    }
}

TEST_F(KeyTrainerDataModelTest, WithoutSongKeyTheListIsStoredButNotRead)
{
    setSongKey("C");
    model.SetKeySequence("C D");
    // With song key '-' there is no tonic to count from: the new text is stored, but the previous
    // list's offsets (C D gives 0, 2) and the index stay, and a refresh keeps them too.
    setSongKey("-");

    model.SetCurrentIndex(1);
    model.SetKeySequence("F G");
    EXPECT_EQ(model.GetSequence(), "F G");
    EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { 0, 2 }));
    EXPECT_EQ(model.GetCurrentIndex(), 1);

    model.RefreshKeyList();
    EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { 0, 2 }));
}

TEST_F(KeyTrainerDataModelTest, RefreshRebuildsAPredefinedOrderFromTheSongKey)
{
    setSongKey("G");
    model.predefinedSequence() = 1;
    // Refresh rebuilds order 1 from G with folded offsets: D is 7 above G and becomes -5, F# is 11
    // and becomes -1, C# at 6 stays 6.
    model.RefreshKeyList();
    EXPECT_EQ(model.GetSequence(), "G D A E B F# C# G# D# A# F C ");
    EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { 0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5 }));
}

TEST_F(KeyTrainerDataModelTest, CurrentKeyBecomesThePlaybackSemitones)
{
    setSongKey("E");
    model.predefinedSequence() = 0;
    model.SetKeySequence("E A D");
    model.RefreshKeyList();
    model.enabled() = true;

    struct Case
    {
        int index;
        int semitones;
    };
    // After the refresh the offsets are 0, 5, -2; indexes 3 and -1 lie outside the three-key list
    // and apply 0. Tuning is reset to 9 semitones before each case so a stale value would show,
    // and the pitch scale follows as 2^(semitones/12), e.g. 5 gives about 1.335.
    const Case cases[] = { { 1, 5 }, { 2, -2 }, { 0, 0 }, { 3, 0 }, { -1, 0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        dsp.setTuning(0, 9, 0);
        model.SetCurrentIndex(c.index);
        model.ApplyCurrentKey();
        EXPECT_EQ(dsp.tuningSemitones().get(), c.semitones);
        EXPECT_FLOAT_EQ(dsp.pitchScale().get(), std::pow(2.0f, static_cast<float>(c.semitones) / 12.0f));
    }
}

TEST_F(KeyTrainerDataModelTest, KeyIsNotAppliedWhileOff)
{
    setSongKey("E");
    model.SetKeySequence("A");
    // The trainer is off by default, so ApplyCurrentKey leaves the hand-set tuning even though the
    // list's one key, A, is 5 above E.
    dsp.setTuning(0, 3, 0);
    model.ApplyCurrentKey();
    EXPECT_EQ(dsp.tuningSemitones().get(), 3);
}

TEST_F(KeyTrainerDataModelTest, SwitchingOnSavesTheSemitonesAndSwitchingOffRestoresThem)
{
    setSongKey("C");
    model.predefinedSequence() = 2;
    // setTuning takes octaves, semitones and cents; the leftover finished flag and index below are
    // there so switching on can be seen to clear them.
    dsp.setTuning(1, 3, 20);
    model.SetFinished(true);
    model.SetCurrentIndex(5);
    listener.calls.clear();

    // Switching on saves semitones 3, clears finished, resets both repeat counts and the index,
    // and rebuilds order 2 from C with folded offsets (Bb at 10 becomes -2). Listeners hear the
    // saved semitones and the new sequence before the enabled callback and the enabled property.
    model.SetEnabled(true);
    EXPECT_TRUE(model.IsEnabled());
    EXPECT_EQ(model.GetPreSemitones(), 3);
    EXPECT_FALSE(model.IsFinished());
    EXPECT_EQ(model.GetKeyRepeatCount(), 1);
    EXPECT_EQ(model.GetSequenceRepeatCount(), 1);
    EXPECT_EQ(model.GetCurrentIndex(), 0);
    EXPECT_EQ(model.GetSequence(), "C F Bb Eb Ab Db Gb B E A D G ");
    EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { 0, 5, -2, 3, -4, 1, 6, -1, 4, -3, 2, -5 }));
    // The run's listeners apply the first key, not the switch itself.
    EXPECT_EQ(dsp.tuningSemitones().get(), 3);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string> { "settings KeyTrainerPreSemitones", "settings KeyTrainerSequence", "enabled 1",
                                          "settings KeyTrainerEnabled" }));

    model.SetCurrentIndex(1);
    model.ApplyCurrentKey();
    EXPECT_EQ(dsp.tuningSemitones().get(), 5);

    // Already on: the saved semitones stay those from before the run.
    model.SetEnabled(true);
    EXPECT_EQ(model.GetPreSemitones(), 3);

    // Switching off writes the saved 3 back over the run's 5; octaves and cents keep the values
    // set before the run.
    model.SetEnabled(false);
    EXPECT_FALSE(model.IsEnabled());
    EXPECT_EQ(dsp.tuningOctaves().get(), 1);
    EXPECT_EQ(dsp.tuningSemitones().get(), 3);
    EXPECT_EQ(dsp.tuningCents().get(), 20);
}

TEST_F(KeyTrainerDataModelTest, SongKeyChangeRebuildsAPredefinedOrder)
{
    // The order id is set before the song key, so the key change itself rebuilds order 3 from Am,
    // spelled from A major.
    model.predefinedSequence() = 3;
    setSongKey("Am");
    EXPECT_EQ(model.GetSongKey(), "Am");
    EXPECT_EQ(model.GetSequence(), "A A# B C C# D D# E F F# G G# ");

    // A typed list stays as the user wrote it.
    model.predefinedSequence() = 0;
    model.SetKeySequence("A E");
    chords.realKey() = "D";
    EXPECT_EQ(model.GetSequence(), "A E");
    // The record holds the id write, the typed-list write and the key announcement only: the
    // change to D rebuilt nothing, so no sequence notification follows it.
    EXPECT_EQ(
        listener.calls,
        (std::vector<std::string> { "settings KeyTrainerPredefinedSeq", "settings KeyTrainerSequence", "key 'D'" }));
}

TEST_F(KeyTrainerDataModelTest, SongKeyChangeWhileOnMovesTheListToTheNewKey)
{
    setSongKey("C");
    model.predefinedSequence() = 0;
    model.SetKeySequence("C F G");
    model.SetEnabled(true);
    model.SetCurrentIndex(2);

    // While on, a new song key resets the index and re-reads the typed list from the new tonic
    // with folded offsets: C is 7 above F and becomes -5, and G is 2.
    chords.realKey() = "F";
    EXPECT_EQ(model.GetCurrentIndex(), 0);
    EXPECT_EQ(model.GetKeyOffsets(), (std::vector<int> { -5, 0, 2 }));
}

TEST_F(KeyTrainerDataModelTest, NoSongKeyIsAnnouncedAsEmptyOnce)
{
    setSongKey("E");
    model.SetKeySequence("E A");
    const auto sequence = model.GetSequence();
    listener.calls.clear();

    // Both '-' and '' mean no song key and are stored as empty; only one announcement reaches the
    // listener for the two writes.
    chords.realKey() = "-";
    chords.realKey() = "";
    EXPECT_EQ(model.GetSongKey(), "");
    EXPECT_EQ(model.GetSequence(), sequence);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "key ''" }));

    // A song key without a tonic builds no predefined list.
    chords.realKey() = "N";
    EXPECT_EQ(model.GetSongKey(), "N");
    EXPECT_EQ(model.GetSequence(), sequence);
}

TEST(KeyTrainerDataModelWiring, FollowsTheRecordedKeyNotTheShiftedDisplay)
{
    // Chords wired to the playback pitch as in the application: every pitch
    // shift the trainer makes moves the displayed key. The trainer must not
    // take that for a new song key, or each key would restart the list.
    DspDataModel dsp;
    ViewAreaDataModel viewArea;
    juce::UndoManager undoManager;
    // The song tree carries the recorded key E; after BindToSong the chords model reads it and the
    // trainer takes its song key from there, as the ASSERT confirms.
    juce::ValueTree song(IDs::Tonal);
    song.setProperty(IDs::Key, "E", nullptr);
    ChordsDataModel chords;
    chords.SetDspModel(&dsp);
    chords.SetViewAreaModel(&viewArea);
    KeyTrainerDataModel model;
    model.SetDspModel(&dsp);
    model.SetChordsModel(&chords);
    chords.BindToSong(song, &undoManager);
    ASSERT_EQ(model.GetSongKey(), "E");

    model.predefinedSequence() = 0;
    model.SetKeySequence("E A D");
    model.SetEnabled(true);
    model.SetCurrentIndex(1);
    // Index 1 shifts the pitch by 5, which moves the displayed key to A; the song key stays E and
    // the index is not reset.
    model.ApplyCurrentKey();

    EXPECT_EQ(dsp.tuningSemitones().get(), 5);
    EXPECT_EQ(chords.key().get(), "A");
    EXPECT_EQ(model.GetSongKey(), "E");
    EXPECT_EQ(model.GetDisplayedKey(), "A");
    EXPECT_EQ(model.GetCurrentIndex(), 1);
}

TEST(KeyTrainerDataModelWiring, LeavesTheChordsModelWhenDestroyed)
{
    ChordsDataModel chords;
    // The trainer is destroyed while the chords model lives on; the key write afterwards passes
    // only if destruction detached the trainer.
    auto model = std::make_unique<KeyTrainerDataModel>();
    model->SetChordsModel(&chords);
    model.reset();
    chords.realKey() = "G"; // would call into the destroyed trainer
    EXPECT_EQ(chords.realKey().get(), "G");
}

} // namespace
