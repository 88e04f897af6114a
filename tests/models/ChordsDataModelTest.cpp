/*
 * Checks ChordsDataModel against real DspDataModel and ViewAreaDataModel objects, using a listener
 * that records every callback in arrival order. Helpers build Marker trees inside a Chords list
 * and read their times back. The fixture binds the model to a Tonal song tree with an UndoManager,
 * then registers the recorder. Most checks run a table of cases under SCOPED_TRACE. They compare
 * key names, transpositions and chord times, and they compare XML snapshots of the tree before and
 * after undo and redo.
 */
#include "models/ChordsDataModel.h"

#include "core/Identifiers.h"
#include "models/DspDataModel.h"
#include "models/ViewAreaDataModel.h"
#include "models/theory/NoteNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Holds the arguments of one keyChanged callback, so a check can look at the newest one through
// keys.back().
struct KeyCall
{
    juce::String realKey;
    // The total transposition the displayed key was derived with, for example 3 for pitch 2 plus
    // user 1.
    int transpose;
    juce::String key;
};

// Holds the arguments of one transposeChanged callback.
struct TransposeCall
{
    int pitch, user, octave;
    bool pitchChanges;
};

// Each callback appends to its own vector, so a check can count calls of one kind or read the
// latest one. chordsUndoManagers grows in step with chords, so the same index pairs a tree with
// the undo manager it came with.
struct RecordingListener : ChordsDataModel::Listener
{
    std::vector<juce::ValueTree> chords;
    std::vector<juce::UndoManager*> chordsUndoManagers;
    std::vector<KeyCall> keys;
    std::vector<std::pair<float, float>> tunings;
    std::vector<TransposeCall> transposes;
    std::vector<int> notations;

    void chordsChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override
    {
        chords.push_back(tree);
        chordsUndoManagers.push_back(undoManager);
    }
    void keyChanged(const juce::String& realKey, int transpose, const juce::String& key) override
    {
        keys.push_back({ realKey, transpose, key });
    }
    void estimatedTuningChanged(float tuning, float centsOff) override { tunings.emplace_back(tuning, centsOff); }
    void transposeChanged(int pitch, int user, int octave, bool pitchChanges) override
    {
        transposes.push_back({ pitch, user, octave, pitchChanges });
    }
    void chordNotationChanged(int format) override { notations.push_back(format); }

    // Sums every kind of callback, so a result of 0 shows that a call stayed fully silent.
    size_t total() const { return chords.size() + keys.size() + tunings.size() + transposes.size() + notations.size(); }
    // Assigning a fresh object empties all six vectors at once.
    void clear() { *this = RecordingListener(); }
};

// Builds one marker without undo. The times and text are what NormaliseChordTimes and the
// listeners read.
juce::ValueTree marker(double start, double end, const juce::String& text)
{
    juce::ValueTree m(IDs::Marker);
    m.setProperty(IDs::startTime, start, nullptr);
    m.setProperty(IDs::endTime, end, nullptr);
    m.setProperty(IDs::markerText, text, nullptr);
    return m;
}

// Appends the markers in the order given, which is the order the model treats as chord order.
juce::ValueTree chordList(std::initializer_list<juce::ValueTree> markers)
{
    juce::ValueTree chords(IDs::Chords);
    for (const auto& m : markers)
        chords.appendChild(m, nullptr);
    return chords;
}

double startOf(const juce::ValueTree& chords, int index)
{
    return chords.getChild(index).getProperty(IDs::startTime);
}

double endOf(const juce::ValueTree& chords, int index)
{
    return chords.getChild(index).getProperty(IDs::endTime);
}

// A chords model wired to real DSP and view-area models as the application
// wires them, bound to a song's "Tonal" tree.
class ChordsDataModelTest : public ::testing::Test
{
protected:
    // The DSP and view-area models are attached before binding. The recorder is added only after
    // binding, so announcements made while binding are not recorded.
    void SetUp() override
    {
        model.SetDspModel(&dsp);
        model.SetViewAreaModel(&viewArea);
        model.BindToSong(song, &undoManager);
        model.addListener(&listener);
        // Any undo history left by binding is dropped, so checks that expect canUndo() to be false
        // start from an empty history.
        undoManager.clearUndoHistory();
    }
    void TearDown() override { model.removeListener(&listener); }

    // The song length is the end of the view area's total range. A length of 0 acts as "no song".
    void setSongLength(double seconds) { viewArea.totalRange() = juce::Range<double>(0.0, seconds); }

    // Puts the model in a known key state without leaving undo history.
    void setRealKey(const juce::String& key, int pitchTranspose = 0, int userTranspose = 0, bool pitchChanges = true)
    {
        // nullptr keeps this write out of the undo history.
        model.SetPitchTranspose(pitchTranspose, nullptr);
        model.SetUserTranspose(userTranspose);
        model.SetPitchChangesTranspose(pitchChanges);
        // SetKey takes a non-const reference and may rewrite it, so it gets a copy of the const
        // argument.
        juce::String real = key;
        // The key is passed as the real key with pitch following off, so the pitch set just above
        // stays as it is.
        model.SetKey(real, false, false, nullptr);
        // Drops the callbacks caused by setting up, so each case sees only the callbacks it
        // caused.
        listener.clear();
    }

    // A full XML snapshot lets undo be checked as restoring every property and child exactly.
    juce::String serialised() const { return model.GetTree().toXmlString(); }

    DspDataModel dsp;
    ViewAreaDataModel viewArea;
    juce::UndoManager undoManager;
    // The song tree the fixture binds to. It starts with no properties and no children.
    juce::ValueTree song { IDs::Tonal };
    ChordsDataModel model;
    RecordingListener listener;
};

TEST(ChordsDataModelConstruction, AdoptsTheChordsChildOrAddsOne)
{
    auto existing = chordList({ marker(0.0, 2.0, "C") });
    juce::ValueTree withChords(IDs::Tonal);
    withChords.appendChild(existing, nullptr);
    // The model takes the existing Chords child as its own and adds no second one.
    ChordsDataModel adopting(withChords);
    EXPECT_EQ(adopting.GetChordsTree(), existing);
    EXPECT_EQ(withChords.getNumChildren(), 1);

    juce::ValueTree empty(IDs::Tonal);
    ChordsDataModel adding(empty);
    ASSERT_EQ(empty.getNumChildren(), 1);
    EXPECT_EQ(empty.getChild(0), adding.GetChordsTree());
    EXPECT_TRUE(adding.GetChordsTree().hasType(IDs::Chords));

    // Defaults apply while the properties are absent.
    EXPECT_EQ(adding.key().get(), "-");
    EXPECT_EQ(adding.realKey().get(), "-");
    EXPECT_FLOAT_EQ(adding.estimatedTuning().get(), 440.0f);
    EXPECT_TRUE(adding.pitchChangesTranspose().get());
    EXPECT_TRUE(adding.beatSync().get());
    EXPECT_FALSE(adding.analyzeBassRoot().get());
    EXPECT_EQ(adding.simplifyTo().get(), 3);
    EXPECT_EQ(adding.chordNotationFormat().get(), 0);
}

TEST(ChordsDataModelConstruction, StandaloneModelFollowsNoPitchAndKnowsNoSongLength)
{
    ChordsDataModel standalone;
    // No DSP model is attached, so syncing has nothing to read from and the pitch stays 0.
    standalone.SyncTransposeWithDsp();
    EXPECT_EQ(standalone.pitchTranspose().get(), 0);

    // Without a song length the last chord keeps its end...
    standalone.SetChords(chordList({ marker(0.5, 3.0, "C"), marker(3.0, 9.0, "G") }), nullptr);
    EXPECT_EQ(startOf(standalone.GetChordsTree(), 0), 0.0);
    EXPECT_EQ(endOf(standalone.GetChordsTree(), 1), 9.0);
    // ...and one without an end gets one second.
    auto endless = chordList({ marker(0.5, 3.0, "C") });
    // With endTime removed, the single chord gets an end of 1.0 once its start is moved to 0.
    endless.getChild(0).removeProperty(IDs::endTime, nullptr);
    standalone.SetChords(endless, nullptr);
    EXPECT_EQ(endOf(standalone.GetChordsTree(), 0), 1.0);
}

TEST_F(ChordsDataModelTest, KeyWithPitchFollowingTakesTheShortestShift)
{
    struct Case
    {
        const char* realKey;
        int startPitch;
        const char* newKey;
        int pitch;
        const char* expectedRealKey;
        const char* expectedKey;
    };
    // Columns: starting real key, starting pitch, displayed key asked for, expected pitch,
    // expected real key, expected displayed key. For example, C to G could be +7 or -5 semitones,
    // and the shorter -5 wins. The pitch is set to that shift outright, so the case that starts at
    // pitch 2 still ends at -5.
    const Case cases[] = {
        { "C", 0, "G", -5, "C", "G" }, // down a fourth, not up a fifth
        { "C", 0, "F#", -6, "C", "Gb" }, // the displayed key takes the fixed major name
        { "C", 0, "D", 2, "C", "D" },
        { "C", 0, "Am", 0, "Am", "C" }, // relative minor: no shift, displayed key untouched
        { "C", 2, "G", -5, "C", "G" }, // absolute shift, whatever was there before
        { "Am", 0, "Em", -5, "Am", "Em" },
        { "Am", 0, "F", 5, "C", "F" }, // minor to major goes through the relative major
        { "-", 3, "G", 0, "-", "-" }, // no known key: no shift
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.realKey) + " -> " + c.newKey);
        setRealKey(c.realKey, c.startPitch);
        juce::String newKey = c.newKey;
        // The key is given as displayed, and the playback pitch is allowed to follow it.
        model.SetKey(newKey, true, true, &undoManager);
        EXPECT_EQ(model.pitchTranspose().get(), c.pitch);
        EXPECT_EQ(model.realKey().get(), c.expectedRealKey);
        EXPECT_EQ(model.key().get(), c.expectedKey);
    }
}

TEST_F(ChordsDataModelTest, KeyWithoutPitchFollowingKeepsThePitchAndDerivesTheOtherKey)
{
    struct Case
    {
        int pitch, user;
        bool pitchChanges;
        bool displayed;
        const char* givenKey;
        const char* expectedRealKey;
        const char* expectedKey;
    };
    // T is pitch plus user, or user alone when pitchChanges is false. A displayed key gives the
    // real key T below it. In the third case T = 3 + 2 = 5, so Am becomes Em. A real key gives the
    // displayed key T above it. In the seventh case T = -2, so Db becomes B.
    const Case cases[] = {
        { 0, 0, true, true, "G", "G", "G" },
        { 3, 0, true, true, "G", "E", "G" }, // real key moved by -T
        { 3, 2, true, true, "Am", "Em", "Am" }, // T = 5
        { 3, 2, false, true, "Am", "Gm", "Am" }, // T = user only
        { -2, 0, true, true, "-", "-", "-" },
        { 3, 0, true, false, "E", "E", "G" }, // a real key is shown moved by +T
        { -1, -1, true, false, "Db", "Db", "B" },
        { 2, 0, true, false, "", "", "-" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.givenKey) + (c.displayed ? " displayed" : " real"));
        setRealKey("C", c.pitch, c.user, c.pitchChanges);
        juce::String key = c.givenKey;
        // Pitch following is off, so the pitch must come out unchanged and no transpose callback
        // may fire.
        model.SetKey(key, c.displayed, false, &undoManager);
        EXPECT_EQ(model.pitchTranspose().get(), c.pitch);
        EXPECT_EQ(model.realKey().get(), c.expectedRealKey);
        EXPECT_EQ(model.key().get(), c.expectedKey);
        // A displayed key argument comes back as the real key.
        EXPECT_EQ(key, c.displayed ? juce::String(c.expectedRealKey) : juce::String(c.givenKey));
        ASSERT_FALSE(listener.keys.empty());
        EXPECT_EQ(listener.keys.back().realKey, c.expectedRealKey);
        EXPECT_EQ(listener.keys.back().key, c.expectedKey);
        EXPECT_TRUE(listener.transposes.empty());
    }
}

TEST_F(ChordsDataModelTest, UndoOfAKeyChangeRestoresKeysAndPitchAndTellsListeners)
{
    struct Case
    {
        const char* newKey;
        bool pitchFollows;
    };
    const Case cases[] = { { "G", true }, { "Am", true }, { "Eb", false } };
    int earlierValue = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.newKey) + (c.pitchFollows ? " with pitch" : " without pitch"));
        // Starting pitch 1 makes the displayed key Db, which the undo checks below expect to get
        // back.
        setRealKey("C", 1);
        // An earlier, named step: the key change must still get a name of its own.
        model.GetTree().setProperty(IDs::SimplifyTo, ++earlierValue, &undoManager);
        undoManager.setCurrentTransactionName("Earlier Step");
        undoManager.beginNewTransaction();

        const auto before = serialised();
        juce::String key = c.newKey;
        // The new transaction started above has no name yet, so the key change names it "Change
        // Key".
        model.SetKey(key, true, c.pitchFollows, &undoManager);
        const auto after = serialised();
        ASSERT_NE(before, after);
        EXPECT_EQ(undoManager.getUndoDescription(), "Change Key");

        listener.clear();
        // Undo must restore the snapshot and also tell listeners the restored keys.
        ASSERT_TRUE(undoManager.undo());
        EXPECT_EQ(serialised(), before);
        EXPECT_EQ(model.key().get(), "Db"); // C shown with pitch +1
        EXPECT_EQ(model.realKey().get(), "C");
        EXPECT_EQ(model.pitchTranspose().get(), 1);
        ASSERT_FALSE(listener.keys.empty());
        EXPECT_EQ(listener.keys.back().realKey, "C");
        EXPECT_EQ(listener.keys.back().key, "Db");

        ASSERT_TRUE(undoManager.redo());
        EXPECT_EQ(serialised(), after);
        undoManager.clearUndoHistory();
    }
}

TEST_F(ChordsDataModelTest, KeyChangeKeepsACallersTransactionName)
{
    setRealKey("C");
    // The pitch change and the key change both join this named transaction, so its name must
    // survive.
    undoManager.beginNewTransaction("Analyze Key");
    model.SetPitchTranspose(3, &undoManager);
    juce::String key = "D";
    model.SetKey(key, false, false, &undoManager);
    EXPECT_EQ(undoManager.getUndoDescription(), "Analyze Key");
    // The key change closed the transaction: the next edit is a step of its own.
    model.GetTree().setProperty(IDs::SimplifyTo, 1, &undoManager);
    // Undoing the SimplifyTo write brings the named transaction back to the top, which shows that
    // write was a separate step.
    undoManager.undo();
    EXPECT_EQ(undoManager.getUndoDescription(), "Analyze Key");
}

TEST_F(ChordsDataModelTest, PitchTransposeRederivesTheKeyAndIsSilentWhenUnchanged)
{
    setRealKey("A");
    // Real key A with pitch 2 shows as B.
    model.SetPitchTranspose(2, &undoManager);
    EXPECT_EQ(model.key().get(), "B");
    ASSERT_FALSE(listener.transposes.empty());
    EXPECT_EQ(listener.transposes.back().pitch, 2);

    // The same value again: no callback, and the key is left alone even when
    // it is out of step.
    model.GetTree().setProperty(IDs::Key, "X", nullptr);
    listener.clear();
    model.SetPitchTranspose(2, &undoManager);
    EXPECT_EQ(listener.total(), 0u);
    EXPECT_EQ(model.key().get(), "X");
}

TEST_F(ChordsDataModelTest, PlaybackTuningSetsPitchAndOctaveTranspose)
{
    struct Case
    {
        int octaves, semitones, cents;
        int pitch, octave;
    };
    // Columns: octaves, semitones, cents, then the expected pitch and octave transpose. Semitones
    // plus cents are rounded to a whole pitch: 2.5 goes to 2 and 3.5 to 4, -1.5 goes to -2, 4.49
    // to 4, and 4.7 to 5. Whole octaves go to the octave transpose instead of the pitch.
    const Case cases[] = {
        { 0, 2, 50, 2, 0 }, // exact halves go to the even neighbour
        { 0, 3, 50, 4, 0 },  { 0, -1, -50, -2, 0 }, { 0, 4, 49, 4, 0 },
        { 0, 5, -30, 5, 0 }, { 1, 0, 0, 0, 1 },     { 0, 0, 0, 0, 0 },
    };
    setRealKey("C");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.octaves) + "/" + std::to_string(c.semitones) + "/" + std::to_string(c.cents));
        listener.clear();
        // The model follows the DSP model through its listener. No call on the chords model is
        // made here.
        dsp.setTuning(c.octaves, c.semitones, c.cents);
        EXPECT_EQ(model.pitchTranspose().get(), c.pitch);
        EXPECT_EQ(model.octaveTranspose().get(), c.octave);
        // The displayed key is C moved by the new pitch, named the way transposeKeyName names it.
        EXPECT_EQ(model.key().get(), juce::String(transposeKeyName("C", c.pitch)));
        ASSERT_FALSE(listener.transposes.empty());
        EXPECT_EQ(listener.transposes.back().pitch, c.pitch);
        EXPECT_EQ(listener.transposes.back().octave, c.octave);
    }

    // A ratio written straight into the DSP model is followed too.
    dsp.pitchScale() = 2.0f;
    EXPECT_EQ(model.octaveTranspose().get(), 1);
    EXPECT_EQ(model.pitchTranspose().get(), 0);
    // Playback pitch changes leave no undo history.
    EXPECT_FALSE(undoManager.canUndo());
}

TEST_F(ChordsDataModelTest, DisplayOptionsRederiveTheKeyWithoutUndo)
{
    setRealKey("E", 2);
    model.SetUserTranspose(1);
    // Pitch 2 plus user 1 gives T = 3, and E moved up 3 is G.
    EXPECT_EQ(model.key().get(), "G"); // T = 3
    ASSERT_FALSE(listener.transposes.empty());
    EXPECT_EQ(listener.transposes.back().user, 1);
    EXPECT_EQ(listener.keys.back().transpose, 3);

    model.SetPitchChangesTranspose(false);
    // Without the pitch, T is the user's 1, so E shows as F while the real key stays E.
    EXPECT_EQ(model.key().get(), "F"); // T = 1
    EXPECT_FALSE(listener.transposes.back().pitchChanges);
    EXPECT_EQ(model.realKey().get(), "E");
    EXPECT_FALSE(undoManager.canUndo());
}

TEST_F(ChordsDataModelTest, OctaveTransposeCallsListenersOnlyOnChange)
{
    // The octave transpose already holds 0, so this call must cause no callback.
    model.SetOctaveTranspose(0);
    EXPECT_EQ(listener.total(), 0u);
    model.SetOctaveTranspose(-1);
    EXPECT_EQ(model.octaveTranspose().get(), -1);
    ASSERT_FALSE(listener.transposes.empty());
    EXPECT_EQ(listener.transposes.back().octave, -1);
}

TEST_F(ChordsDataModelTest, NormaliseChordTimesStretchesTheListToTheSong)
{
    struct Case
    {
        const char* name;
        double songLength;
        std::vector<std::pair<double, double>> times;
        std::vector<std::pair<double, double>> expected;
    };
    // The first start is moved to 0. With a song, the last end is set to the song length, unless
    // the chord starts after the song ends; then it ends at its own start. With no song, the last
    // end is kept. An end before its start is raised to the start. A chord with a time beyond
    // float range is removed: here 1e308 and 1e39 remove the middle two.
    const Case cases[] = {
        { "empty list", 200.0, {}, {} },
        { "one marker, no song: its end stays", 0.0, { { 2.0, 5.0 } }, { { 0.0, 5.0 } } },
        { "no song: an end before the start becomes the start",
          0.0,
          { { 0.0, 8.0 }, { 8.0, 1.0 } },
          { { 0.0, 8.0 }, { 8.0, 8.0 } } },
        { "one marker", 200.0, { { 2.0, 5.0 } }, { { 0.0, 200.0 } } },
        { "inner times kept",
          200.0,
          { { 1.0, 4.0 }, { 4.5, 6.0 }, { 6.0, 150.0 } },
          { { 0.0, 4.0 }, { 4.5, 6.0 }, { 6.0, 200.0 } } },
        { "a last chord after the song's end ends where it starts",
          200.0,
          { { 0.0, 4.0 }, { 210.0, 220.0 } },
          { { 0.0, 4.0 }, { 210.0, 210.0 } } },
        { "times no float holds drop their chord",
          200.0,
          { { 0.0, 4.0 }, { 4.0, 1e308 }, { 1e39, 6.0 }, { 6.0, 9.0 } },
          { { 0.0, 4.0 }, { 6.0, 200.0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSongLength(c.songLength);
        juce::ValueTree chords(IDs::Chords);
        for (const auto& [start, end] : c.times)
            chords.appendChild(marker(start, end, "C"), nullptr);
        model.NormaliseChordTimes(chords);
        ASSERT_EQ(chords.getNumChildren(), static_cast<int>(c.expected.size()));
        for (int i = 0; i < chords.getNumChildren(); ++i)
        {
            EXPECT_EQ(startOf(chords, i), c.expected[i].first) << i;
            EXPECT_EQ(endOf(chords, i), c.expected[i].second) << i;
        }
    }

    // A default-constructed tree is invalid. After the call it must be an empty Chords list.
    juce::ValueTree invalid;
    model.NormaliseChordTimes(invalid);
    EXPECT_TRUE(invalid.hasType(IDs::Chords));
    EXPECT_EQ(invalid.getNumChildren(), 0);
}

TEST_F(ChordsDataModelTest, SetChordsReplacesTheListAndUndoPutsTheOldOneBack)
{
    setSongLength(30.0);
    auto oldChords = model.GetChordsTree();
    oldChords.appendChild(marker(0.0, 30.0, "Am"), nullptr);
    const auto before = serialised();

    auto newChords = chordList({ marker(1.0, 10.0, "C"), marker(10.0, 20.0, "G:7") });
    // The new list is put in place of the old one. Its first start of 1.0 is moved to 0 and its
    // last end of 20 is set to the song length of 30. Listeners get the new tree along with the
    // undo manager used.
    model.SetChords(newChords, &undoManager);
    EXPECT_EQ(model.GetChordsTree(), newChords);
    EXPECT_EQ(model.GetTree().getNumChildren(), 1);
    EXPECT_EQ(model.GetTree().getChildWithName(IDs::Chords), newChords);
    EXPECT_EQ(startOf(newChords, 0), 0.0);
    EXPECT_EQ(endOf(newChords, 1), 30.0);
    ASSERT_EQ(listener.chords.size(), 1u);
    EXPECT_EQ(listener.chords[0], newChords);
    EXPECT_EQ(listener.chordsUndoManagers[0], &undoManager);
    const auto after = serialised();

    listener.clear();
    // Undo puts the old list object back, not just an equal copy, and announces it.
    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(serialised(), before);
    EXPECT_EQ(model.GetChordsTree(), oldChords);
    ASSERT_FALSE(listener.chords.empty());
    EXPECT_EQ(listener.chords.back(), oldChords);

    ASSERT_TRUE(undoManager.redo());
    EXPECT_EQ(serialised(), after);
    EXPECT_EQ(model.GetChordsTree(), newChords);

    // A list still attached elsewhere is copied, not torn out of its owner.
    juce::ValueTree owner("Other");
    auto attached = chordList({ marker(0.0, 5.0, "D") });
    owner.appendChild(attached, nullptr);
    // Passed without an undo manager. The owner keeps its child, and the model still ends up with
    // exactly one Chords child.
    model.SetChords(attached, nullptr);
    EXPECT_EQ(owner.getNumChildren(), 1);
    EXPECT_EQ(model.GetChordsTree().getChild(0).getProperty(IDs::markerText), "D");
    EXPECT_EQ(model.GetTree().getNumChildren(), 1);
}

TEST_F(ChordsDataModelTest, ClearChordsLeavesOneNoChordOverTheSong)
{
    setSongLength(125.5);
    // Two chords are stored without undo, so the snapshot before ClearChords holds them.
    model.SetChords(chordList({ marker(0.0, 60.0, "C"), marker(60.0, 125.5, "F") }), nullptr);
    const auto before = serialised();

    // ClearChords goes through the undo manager, so undo can bring back both chords.
    model.ClearChords(&undoManager);
    const auto& chords = model.GetChordsTree();
    ASSERT_EQ(chords.getNumChildren(), 1);
    EXPECT_EQ(chords.getChild(0).getProperty(IDs::markerText), "N");
    EXPECT_EQ(startOf(chords, 0), 0.0);
    EXPECT_EQ(endOf(chords, 0), 125.5);

    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(serialised(), before);
    EXPECT_EQ(model.GetChordsTree().getNumChildren(), 2);

    setSongLength(0.0);
    // With song length 0 the single no-chord marker ends at 1.0.
    model.ClearChords(nullptr);
    EXPECT_EQ(endOf(model.GetChordsTree(), 0), 1.0);
}

TEST_F(ChordsDataModelTest, ChordListAddedToTheTreeIsAdopted)
{
    auto added = chordList({ marker(3.0, 4.0, "E") });
    // Adding a Chords child straight to the tree makes the model take it as its list and announce
    // it. The old list is removed, so the tree still has one child.
    model.GetTree().appendChild(added, nullptr);
    EXPECT_EQ(model.GetChordsTree(), added);
    EXPECT_EQ(model.GetTree().getNumChildren(), 1);
    ASSERT_EQ(listener.chords.size(), 1u);
    EXPECT_EQ(listener.chords[0], added);
}

TEST_F(ChordsDataModelTest, NotationFormatIsAnnouncedEvenWhenUnchanged)
{
    // Setting the same format twice gives two callbacks, even though the stored value does not
    // change the second time.
    model.SetChordNotationFormat(ChordsDataModel::nashvilleNotation);
    model.SetChordNotationFormat(ChordsDataModel::nashvilleNotation);
    EXPECT_EQ(listener.notations, (std::vector<int> { 1, 1 }));
    EXPECT_EQ(model.chordNotationFormat().get(), 1);
    EXPECT_FALSE(undoManager.canUndo());
}

TEST_F(ChordsDataModelTest, EstimatedTuningIsStoredAnnouncedAndUndone)
{
    const auto before = serialised();
    // Both values are stored through the undo manager and sent to listeners in one callback.
    model.SetEstimatedTuning(437.5f, -11.8f, &undoManager);
    EXPECT_FLOAT_EQ(model.estimatedTuning().get(), 437.5f);
    EXPECT_FLOAT_EQ(model.estimatedCentsOff().get(), -11.8f);
    ASSERT_EQ(listener.tunings.size(), 1u);
    EXPECT_FLOAT_EQ(listener.tunings[0].first, 437.5f);
    EXPECT_FLOAT_EQ(listener.tunings[0].second, -11.8f);

    ASSERT_TRUE(undoManager.undo());
    EXPECT_EQ(serialised(), before);
    EXPECT_FLOAT_EQ(model.estimatedTuning().get(), 440.0f);
}

TEST_F(ChordsDataModelTest, BindingToASongDerivesRealKeyFollowsPitchAndAnnouncesEverything)
{
    setSongLength(90.0);
    // The playback shift of 2 semitones is set before binding, so binding must pick it up from the
    // DSP model.
    dsp.setTuning(0, 2, 0);

    juce::ValueTree nextSong(IDs::Tonal);
    nextSong.setProperty(IDs::Key, "E", nullptr);
    nextSong.setProperty(IDs::EstimatedTuning, 442.0f, nullptr);
    nextSong.setProperty(IDs::EstimatedCentsOff, 7.5f, nullptr);
    // The first start of 0.2 is moved to 0 and the last end of 60 is set to the 90-second song
    // length.
    nextSong.appendChild(chordList({ marker(0.2, 50.0, "E"), marker(50.0, 60.0, "A") }), nullptr);
    const auto previousTree = model.GetTree();

    listener.clear();
    model.BindToSong(nextSong, &undoManager);

    EXPECT_EQ(model.GetTree(), nextSong);
    EXPECT_EQ(model.GetChordsTree(), nextSong.getChildWithName(IDs::Chords));
    EXPECT_EQ(startOf(model.GetChordsTree(), 0), 0.0);
    EXPECT_EQ(endOf(model.GetChordsTree(), 1), 90.0);
    // The stored key was shown with no transposition; the playback now
    // shifts 2 semitones, so it is shown 2 higher.
    EXPECT_EQ(model.realKey().get(), "E");
    EXPECT_EQ(model.pitchTranspose().get(), 2);
    EXPECT_EQ(model.key().get(), "Gb");

    ASSERT_EQ(listener.chords.size(), 1u);
    EXPECT_EQ(listener.chordsUndoManagers[0], &undoManager);
    ASSERT_FALSE(listener.keys.empty());
    EXPECT_EQ(listener.keys.back().realKey, "E");
    EXPECT_EQ(listener.keys.back().transpose, 2);
    EXPECT_EQ(listener.keys.back().key, "Gb");
    ASSERT_EQ(listener.tunings.size(), 1u);
    EXPECT_FLOAT_EQ(listener.tunings[0].first, 442.0f);
    EXPECT_FLOAT_EQ(listener.tunings[0].second, 7.5f);
    ASSERT_FALSE(listener.transposes.empty());
    EXPECT_EQ(listener.transposes.back().pitch, 2);

    // A song without a chord list gets an empty one; the old tree is left behind.
    juce::ValueTree bare(IDs::Tonal);
    // Binding without an undo manager still adds the missing Chords list.
    model.BindToSong(bare, nullptr);
    EXPECT_TRUE(bare.getChildWithName(IDs::Chords).isValid());
    listener.clear();
    // A ValueTree copy shares its data, so this writes into the tree that was bound before. No
    // callback may come from it once the model has moved on.
    juce::ValueTree(previousTree).setProperty(IDs::Key, "F", nullptr);
    EXPECT_TRUE(listener.keys.empty());
}

TEST_F(ChordsDataModelTest, ListenerMayLeaveDuringACallback)
{
    // Removes itself from inside its own callback, so the model's loop must cope with the list
    // changing while it is being called.
    struct Leaving : ChordsDataModel::Listener
    {
        ChordsDataModel* model = nullptr;
        int calls = 0;
        void chordNotationChanged(int) override
        {
            ++calls;
            model->removeListener(this);
        }
    } leaving;
    leaving.model = &model;
    model.addListener(&leaving);
    model.addListener(&leaving); // a second registration is ignored

    model.SetChordNotationFormat(ChordsDataModel::romanNotation);
    // After the first call, only the recorder is still registered, so Leaving counts one call and
    // the recorder counts two.
    model.SetChordNotationFormat(ChordsDataModel::romanNotation);
    EXPECT_EQ(leaving.calls, 1);
    EXPECT_EQ(listener.notations.size(), 2u);
}

} // namespace
