/*
 * Tests how PitchDataModel keeps its pitch groups: the profile and note settings a new group gets,
 * how layer choices set the editing instrument, how groups follow stem changes and song
 * activation, and how note settings and algorithm choices notify listeners. Models wires a model
 * to stems, DSP, scripted prompts and a pitch folder inside a temporary folder. It registers a
 * PitchCallLog whose calls and added records the tests compare. The expected call strings, such as
 * "state 4 A" or "layer B 2 off", are the log's own text, so their order is part of what is
 * tested.
 */
#include "audio/MultiMixer.h"
#include "models/DspDataModel.h"
#include "models/MarkerLabelSet.h"
#include "transcription/PitchCacheFiles.h"
#include "transcription/PitchDataModel.h"
#include "transcription/PitchModelTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Models
{
    // stems gets its host before the services are set, and the pitch folder is created only when
    // the model asks with create set to true.
    Models()
    {
        stems.setHost(&host);
        PitchDataModel::Services services;
        services.stems = &stems;
        services.dsp = &dsp;
        services.prompts = &prompts;
        // The lambda captures this, so it is only valid while this Models exists.
        services.pitchFolder = [this](bool create)
        {
            if (create)
                pitchFolder.createDirectory();
            return pitchFolder;
        };
        model.setServices(services);
        model.addListener(&log);
    }
    // Removes the temporary folder together with any pitch folder the model created inside it.
    ~Models() { folder.deleteRecursively(); }

    void withStems(const std::vector<std::pair<juce::String, juce::String>>& tracks, bool files = true)
    {
        // With files false the host has no stem files, which the binding tests use for stems that
        // are named but absent.
        stems.RestoreTracksFromSong(songStems(tracks));
        host.files.clear();
        if (files)
            for (const auto& t : tracks)
                host.files.add(folder.getChildFile(t.first + ".ogg"));
    }

    // createTempFile gives a fresh path in the temp directory. pitchFolder is built from it, so
    // folder must be declared first.
    juce::File folder = juce::File::createTempFile("pitch-groups");
    juce::File pitchFolder = folder.getChildFile("pitch");
    StemFilesHost host;
    StemsDataModel stems;
    DspDataModel dsp;
    ScriptedPitchPrompts prompts;
    PitchDataModel model;
    PitchCallLog log;
};

std::shared_ptr<MultiMixer> mixerOf(const juce::StringArray& names)
{
    // Every track is set up with two channels at 44.1 kHz and named in order.
    auto mixer = std::make_shared<MultiMixer>(44100.0);
    mixer->setTracks(MultiMixer::TrackList(static_cast<size_t>(names.size())),
                     std::vector<int>(static_cast<size_t>(names.size()), 2));
    for (int i = 0; i < names.size(); ++i)
        mixer->setTrackName(i, names[i]);
    return mixer;
}

juce::ValueTree storedGroup(const juce::String& name, const juce::String& profile = {})
{
    // Builds a group as a song stores it: the name, plus a Profile only when one is given.
    juce::ValueTree group(IDs::PitchGroup);
    group.setProperty(IDs::GroupName, name, nullptr);
    if (profile.isNotEmpty())
        group.setProperty(IDs::Profile, profile, nullptr);
    return group;
}
} // namespace

TEST(PitchGroupsTest, NewGroupsTakeTheirProfileFromNameAndAlgorithm)
{
    struct Case
    {
        const char* name;
        const char* algo; // remembered for the group, none for "general"
        const char* profile;
        double noteStart, noteEnd, noteAmp;
    };
    // A null algo means no remembered algorithm, so the group reports "general" and takes its
    // profile from its name. With "guitar dist" remembered, NoteStart falls from 0.6 to 0.3.
    const Case cases[] = {
        { "guitar", "guitar dist", "guitar dist", 0.3, 0.3, -2.0 },
        { "guitar", nullptr, "guitar", 0.6, 0.3, -2.0 },
        { "drums", nullptr, "external", 0.6, 0.25, -1.0 },
        { "All", nullptr, "other", 0.6, 0.3, -2.0 },
        { "the Rest", nullptr, "other", 0.6, 0.3, -2.0 },
        { "BASS", nullptr, "bass", 0.6, 0.5, -2.0 },
        { "Vocals", nullptr, "vocals", 0.6, 0.2, -2.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.name) + " / " + (c.algo != nullptr ? c.algo : "general"));
        PitchDataModel model;
        if (c.algo != nullptr)
            model.algoByGroup()[c.name] = c.algo;
        // The name is passed as the display name too.
        model.AddPitchGroup(c.name, c.name);
        ASSERT_EQ(model.getNumGroups(), 1);
        EXPECT_EQ(model.getGroupProperty(0, IDs::Profile), c.profile);
        EXPECT_EQ(model.getGroupProperty(0, IDs::PitchAlgoName), c.algo != nullptr ? c.algo : "general");
        EXPECT_FLOAT_EQ(model.getNoteStart(0), static_cast<float>(c.noteStart));
        EXPECT_FLOAT_EQ(model.getNoteEnd(0), static_cast<float>(c.noteEnd));
        EXPECT_FLOAT_EQ(model.getNoteAmp(0), static_cast<float>(c.noteAmp));
        EXPECT_FLOAT_EQ(model.getMidiVolume(0), 1.0f);
        // Lookup by name ignores letter case: the uppercased name still finds index 0.
        EXPECT_EQ(model.getGroupIndex(juce::String(c.name).toUpperCase()), 0);
    }
    // Only the voice decodes one note at a time.
    PitchDataModel model;
    // Every profile is checked, so any profile other than vocals with isVocal set fails here.
    for (const auto& [key, profile] : model.getInstrumentProfiles())
        EXPECT_EQ(profile.isVocal, key == "vocals") << key;
}

TEST(PitchGroupsTest, AddingAGroupTwiceAnnouncesTheExistingOne)
{
    Models m;
    m.model.AddPitchGroup("bass", "Bass");
    m.model.SetMidiVolume(0, 1.5f);
    // "BASS" matches the existing "bass", so no group is added. The listener is told of the
    // existing group again, with its display name "Bass" and volume 1.5, not the new arguments.
    m.model.AddPitchGroup("BASS", "other display");
    EXPECT_EQ(m.model.getNumGroups(), 1);
    ASSERT_EQ(m.log.added.size(), 2u);
    EXPECT_EQ(m.log.added[1].displayName, "Bass");
    EXPECT_FLOAT_EQ(m.log.added[1].midiVolume, 1.5f);
}

TEST(PitchGroupsTest, GroupColours)
{
    PitchDataModel model;
    model.AddPitchGroup("bass", "bass");
    // An index outside the groups (−1) gets a colour different from group 0's.
    EXPECT_EQ(model.getGroupColour(-1).getARGB(), 0xFFFF0000u);
    EXPECT_EQ(model.getGroupColour(0).getARGB(), 0xFF7FFFD4u);
}

TEST(PitchGroupsTest, TheMidiLayerChoosesTheEditingInstrument)
{
    Models m;
    for (const auto* name : { "A", "B", "C" })
        m.model.AddPitchGroup(name, name);
    // Showing a group's MIDI layer makes it the editing instrument, and the latest one shown wins.
    m.model.SetLayerVisible(0, PitchDataModel::midiLayer, true);
    EXPECT_EQ(m.model.getEditingInstrument(), "A");
    m.model.SetLayerVisible(1, PitchDataModel::midiLayer, true);
    EXPECT_EQ(m.model.getEditingInstrument(), "B");

    m.log.calls.clear();
    // Hiding B's MIDI logs the layer change, a state change and the new editing instrument, in
    // that order.
    m.model.SetLayerVisible(1, PitchDataModel::midiLayer, false);
    EXPECT_EQ(m.model.getEditingInstrument(), "A"); // the first group with its MIDI shown
    EXPECT_EQ(m.log.calls, juce::StringArray({ "layer B 2 off", "state 4 A", "editing A" }));

    m.model.SetLayerVisible(0, 7, false); // any other number is the MIDI layer
    EXPECT_FALSE(m.model.getShowMidi(0));
    EXPECT_EQ(m.model.getEditingInstrument(), "");

    m.model.SetLayerVisible(2, PitchDataModel::spectrogramLayer, true);
    m.model.SetLayerVisible(2, PitchDataModel::spectrogramLayer, false); // leaves the editing instrument
    EXPECT_EQ(m.model.getEditingInstrument(), "C");
    m.model.SetLayerVisible(5, PitchDataModel::midiLayer, true); // outside the groups
    EXPECT_EQ(m.model.getEditingInstrument(), "C");
}

TEST(PitchGroupsTest, AStemChangeKeepsTheGroupsOfStemsThatStay)
{
    Models m;
    m.withStems({ { "bass", "Bass" }, { "guitar", "Gtr" } });
    // With stem files present, the mixer's tracks become groups named after the stems.
    m.model.stemMixerChanged(mixerOf({ "bass", "guitar" }), true);
    ASSERT_EQ(groupNames(m.model), juce::StringArray({ "bass", "guitar" }));
    m.model.SetMidiVolume(0, 0.5f);
    m.model.SetLayerVisible(0, PitchDataModel::spectrogramLayer, true);
    m.model.SetLayerVisible(0, PitchDataModel::midiLayer, true);
    m.model.SetLayerVisible(1, PitchDataModel::notesLayer, true); // guitar is now edited
    // Midi3 matches no stem, so it survives the stem change below.
    m.model.AddPitchGroup("Midi3", "Midi3");

    m.withStems({ { "bass", "Bass" }, { "piano", "Keys" } });
    m.log.calls.clear();
    m.log.added.clear();
    m.model.stemMixerChanged(mixerOf({ "bass", "piano" }), true);

    // The imported group is no stem and stays.
    EXPECT_EQ(groupNames(m.model), juce::StringArray({ "bass", "Midi3", "piano" }));
    // The settings of a stem group that stays carry over to the rebuilt group.
    const int bass = m.model.getGroupIndex("bass");
    EXPECT_FLOAT_EQ(m.model.getMidiVolume(bass), 0.5f);
    EXPECT_TRUE(m.model.getShowSpectrogram(bass));
    EXPECT_TRUE(m.model.getShowMidi(bass));
    EXPECT_EQ(m.model.getEditingInstrument(), ""); // guitar, the edited group, went
    // The log shows the groups cleared, the stem groups added in stem order, bass's shown layers
    // restored, then "rebuilt" and "stems". Last comes the editing instrument cleared, because
    // guitar is gone.
    EXPECT_EQ(m.log.calls,
              juce::StringArray({ "cleared", "added bass", "added piano", "layer bass 0 on", "state 4 bass",
                                  "editing bass", "layer bass 2 on", "rebuilt", "stems", "state 4 ", "editing " }));
    // Stem groups are announced with their track's level.
    EXPECT_FLOAT_EQ(m.log.added[0].audioVolume, 0.5f);
    EXPECT_FLOAT_EQ(m.log.added[0].audioPan, -0.25f);

    m.log.calls.clear();
    // A null mixer with false removes every stem group; Midi3 stays and "All" is added after it.
    m.model.stemMixerChanged(nullptr, false);
    EXPECT_EQ(groupNames(m.model), juce::StringArray({ "Midi3", "All" }));
    EXPECT_FALSE(m.model.hasStemGroups());
}

TEST(PitchGroupsTest, StemDisplayNamesAndLabelColoursReachTheListeners)
{
    Models m;
    m.withStems({ { "bass", "Bass" } });
    m.model.AddPitchGroup("bass", "Bass");
    // The model listens to stems only for this test and is removed before m is destroyed.
    m.stems.addListener(&m.model);
    m.log.calls.clear();
    // Renaming a stem updates the group's StemDisplayName and sends a single "display" call.
    m.stems.setStemDisplayName(0, "Low end");
    EXPECT_EQ(m.model.getGroupProperty(0, IDs::StemDisplayName), "Low end");
    EXPECT_EQ(m.log.calls, juce::StringArray({ "display bass Low end" }));
    m.stems.removeListener(&m.model);
}

// ---- Binding to a song

namespace
{
struct BindingCase
{
    const char* what;
    std::vector<std::pair<juce::String, juce::String>> stems; // tracks of the stems model
    bool stemFiles;
    std::vector<juce::ValueTree> stored;
    const char* editing; // stored EditingInstrument
    juce::StringArray groups; // afterwards
    juce::StringArray displayNames;
    const char* editingAfter;
    bool hasStemGroups;
};
} // namespace

TEST(PitchGroupsTest, ActivatingASongRebuildsItsGroups)
{
    // Four stem tracks with display names, shared by several cases.
    const std::vector<std::pair<juce::String, juce::String>> four
        = { { "vocals", "Vox" }, { "drums", "Drums" }, { "bass", "Bass" }, { "other", "Other" } };
    // Fields: the description, the stem tracks, whether their files exist, the stored groups and
    // editing instrument, then the group names, display names, editing instrument and
    // hasStemGroups expected afterwards. Without files, stored stem groups give way to "All" and
    // editing keeps "bass". Group names take the stems' letter case. A stored "keys" becomes
    // "piano" and editing follows it. Stored non-stem groups such as Midi3 are kept after the stem
    // groups.
    const BindingCase cases[] = {
        { "new song", {}, false, {}, "", { "All" }, { "All" }, "", false },
        { "four stems",
          four,
          true,
          {},
          "",
          { "vocals", "drums", "bass", "other" },
          { "Vox", "Drums", "Bass", "Other" },
          "",
          true },
        { "four stored, stems gone",
          four,
          false,
          { storedGroup("vocals"), storedGroup("drums"), storedGroup("bass"), storedGroup("other") },
          "bass",
          { "All" },
          { "All" },
          "bass",
          false },
        { "one stored group kept", four, true, { storedGroup("All") }, "", { "All" }, { "All" }, "", false },
        { "letter case of the stems",
          { { "bass", "" }, { "Drums", "Drums" } },
          true,
          { storedGroup("Bass"), storedGroup("drums") },
          "Bass",
          { "bass", "Drums" },
          { "bass", "Drums" },
          "Bass",
          true },
        { "keys became piano",
          { { "guitar", "Guitar" }, { "piano", "Piano" } },
          true,
          { storedGroup("guitar"), storedGroup("keys") },
          "keys",
          { "guitar", "piano" },
          { "Guitar", "Piano" },
          "piano",
          true },
        { "imported MIDI groups are no stems",
          { { "guitar", "Guitar" }, { "piano", "Piano" } },
          true,
          { storedGroup("guitar"), storedGroup("Midi3"), storedGroup("piano") },
          "Midi3",
          { "guitar", "piano", "Midi3" },
          { "Guitar", "Piano", "Midi3" },
          "Midi3",
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Models m;
        m.withStems(c.stems, c.stemFiles);
        juce::ValueTree song(IDs::PitchViewer);
        // The stored editing instrument is a property of the PitchViewer tree that Activate
        // receives.
        song.setProperty(IDs::EditingInstrument, c.editing, nullptr);
        // createCopy gives each song its own deep copy, so changes the model makes do not reach
        // the table's trees.
        for (const auto& g : c.stored)
            song.appendChild(g.createCopy(), nullptr);

        // Activate rebuilds the groups from the song's stored groups and from the stems model's
        // tracks and files.
        m.model.Activate(song);
        EXPECT_EQ(groupNames(m.model), c.groups);
        juce::StringArray displays;
        for (int g = 0; g < m.model.getNumGroups(); ++g)
            displays.add(m.model.getGroupProperty(g, IDs::StemDisplayName));
        EXPECT_EQ(displays, c.displayNames);
        EXPECT_EQ(m.model.getEditingInstrument(), c.editingAfter);
        EXPECT_EQ(m.model.hasStemGroups(), c.hasStemGroups);
        // Every activation starts with "cleared", includes "rebuilt", and ends with "stems" or "no
        // stems" depending on whether stem files exist.
        EXPECT_EQ(m.log.calls[0], "cleared");
        EXPECT_TRUE(m.log.calls.contains("rebuilt"));
        EXPECT_EQ(m.log.calls[m.log.calls.size() - 1], c.stemFiles ? "stems" : "no stems");
    }
}

TEST(PitchGroupsTest, ActivationReadsTheViewerStateWithItsDefaults)
{
    Models m;
    juce::ValueTree song(IDs::PitchViewer);
    // A stored All group with every note flag set; the same song is activated three times below.
    auto shown = storedGroup("All", "All");
    for (const auto& id : { IDs::ShowNotes, IDs::ShowMidi, IDs::PlayMidi, IDs::NotesEdited })
        shown.setProperty(id, true, nullptr);
    song.appendChild(shown, nullptr);

    m.model.Activate(song); // no pitch folder: the flags stay
    // Missing viewer state is filled with defaults: this VisibleArea string, and ShowBgKeys and
    // ExportMidiMeta set to true.
    EXPECT_EQ(m.model.GetTree()[IDs::VisibleArea].toString(), "0.000000|214.000000|0.000000|578.000000");
    EXPECT_EQ(m.model.getGroupProperty(0, IDs::Profile), "other");
    EXPECT_TRUE(m.model.getShowNotes(0));
    EXPECT_TRUE(static_cast<bool>(m.model.GetTree()[IDs::ShowBgKeys]));
    EXPECT_TRUE(static_cast<bool>(m.model.GetTree()[IDs::ExportMidiMeta]));

    m.pitchFolder.createDirectory(); // a pitch folder without All.pitches: nothing cached to show
    m.model.Activate(song);
    // Every flag read from the song is cleared, not only ShowNotes.
    EXPECT_FALSE(m.model.getShowNotes(0));
    EXPECT_FALSE(m.model.getShowMidi(0));
    EXPECT_FALSE(m.model.getPlayMidi(0));
    EXPECT_FALSE(m.model.getNotesEdited(0));

    // Any content in All.pitches counts; the file's presence alone brings ShowNotes back.
    PitchCacheFiles::pitchesFile(m.pitchFolder, "All").replaceWithText("x");
    m.model.Activate(song);
    EXPECT_TRUE(m.model.getShowNotes(0));
}

// ---- Note settings

TEST(PitchGroupsTest, NoteSettings)
{
    Models m;
    m.model.AddPitchGroup("guitar", "Guitar");
    // Both lists are set, since the model splits notes between notes and heldBackNotes.
    auto results = std::make_shared<AAudioToPitch::OutputResults>();
    results->notes = std::make_shared<NoteEventList>();
    results->heldBackNotes = std::make_shared<NoteEventList>();
    // Two notes at pitch 60: with a NoteStart of 0.6, the note at 0.35 is held back and the note
    // at 0.7 is shown.
    for (const float confidence : { 0.35f, 0.7f })
    {
        auto note = std::make_unique<NoteEvent>();
        note->pitch = 60;
        note->confidence = confidence;
        (confidence < 0.6f ? results->heldBackNotes : results->notes)->insert(std::move(note));
    }
    results->noteStartApplied = 0.6f; // split at the group's NoteStart
    m.model.resultsByGroup()["guitar"] = results;

    m.log.calls.clear();
    // "guitar dist" lowers NoteStart to 0.3, so the held-back note at 0.35 moves into notes,
    // giving 2. The log shows a filter pass followed by a notes update.
    m.model.SetAlgoName(0, "guitar dist", false);
    EXPECT_FLOAT_EQ(m.model.getNoteStart(0), 0.3f);
    EXPECT_EQ(m.log.calls, juce::StringArray({ "filtered guitar", "notes guitar 2 1" }));
    EXPECT_EQ(results->notes->size(), 2);
    EXPECT_EQ(m.model.algoByGroup()["guitar"], "guitar dist");

    m.log.calls.clear();
    m.model.SetNoteStart(0, 0.3f); // the same value notifies nobody
    m.model.SetAlgoName(0, "guitar dist", false);
    EXPECT_TRUE(m.log.calls.isEmpty());

    m.model.SetMidiVolume(0, 3.5f);
    m.model.SetMidiPan(0, -4.0f);
    // Volume is clamped to at most 2 and pan to −1 .. 1.
    EXPECT_FLOAT_EQ(m.model.getMidiVolume(0), 2.0f);
    EXPECT_FLOAT_EQ(m.model.getMidiPan(0), -1.0f);
    m.log.calls.clear();
    // 2.5 clamps to the current 2.0, so it logs nothing. Only SetPlayMidi logs, and it shows the
    // MIDI layer first.
    m.model.SetMidiVolume(0, 2.5f);
    m.model.SetPlayMidi(0, true);
    EXPECT_EQ(m.log.calls,
              juce::StringArray({ "layer guitar 2 on", "state 4 guitar", "editing guitar", "play guitar on" }));

    m.log.calls.clear();
    m.model.SetExportMidiTrack("guitar");
    m.model.SetExportMidiTrack("guitar");
    m.model.SetSaveMidiRegion(2);
    m.model.SetSaveMidiRegion(2);
    m.model.SetMidiVolume(4, 1.0f); // outside the groups
    // Repeating the same export track or region notifies once for each, and an index outside the
    // groups notifies nothing.
    EXPECT_EQ(m.log.calls, juce::StringArray({ "state 8 guitar", "state 5 " }));
    EXPECT_EQ(static_cast<int>(m.model.GetTree()[IDs::SaveMidiRegion]), 2);
}

TEST(PitchGroupsTest, AGrandPianoChoiceShowsItsTipOrAsksBeforeReplacingEditedNotes)
{
    struct Case
    {
        const char* what;
        bool edited;
        bool tipToBeShown;
        bool answerYes;
        size_t tips;
        bool questioned;
        bool transcribes;
    };
    // Fields: whether the notes were edited, whether the tip is still to be shown and the answer
    // to the question, then how many tips appear, whether the question was asked and whether a new
    // transcription started.
    const Case cases[] = {
        { "unedited, tip to be shown", false, true, false, 1, false, false },
        { "unedited, tip suppressed", false, false, false, 0, false, true },
        { "edited, answer No", true, true, false, 0, true, false },
        { "edited, answer Yes", true, true, true, 0, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Models m;
        m.model.AddPitchGroup("piano", "Piano");
        m.model.AddPitchGroup("bass", "Bass");
        m.model.SetEditingInstrument("bass"); // the question still names the piano group
        m.model.setGroupPropertyBool(0, IDs::NotesEdited, c.edited);
        m.prompts.tipToBeShown = c.tipToBeShown;
        m.prompts.answerYes = c.answerYes;
        auto results = std::make_shared<AAudioToPitch::OutputResults>();
        results->notes = std::make_shared<NoteEventList>();
        m.model.resultsByGroup()["piano"] = results;
        m.model.resultsByGroup()["bass"] = results;

        // NoteStart stays 0.6 in every case.
        m.model.SetAlgoName(0, "grand piano", false);
        EXPECT_EQ(m.model.getGroupProperty(0, IDs::PitchAlgoName), "grand piano");
        EXPECT_FLOAT_EQ(m.model.getNoteStart(0), 0.6f);
        ASSERT_EQ(m.prompts.tips.size(), c.tips);
        if (c.tips > 0)
        {
            EXPECT_EQ(m.prompts.tips[0].name, "gpiano_algo");
            EXPECT_EQ(m.prompts.tips[0].headline, "Grand Piano Algorithm");
            EXPECT_EQ(m.prompts.tips[0].details,
                      juce::StringArray("If piano is in a mix, then the 'general' algorithm will usually be better."));
        }
        EXPECT_EQ(m.prompts.shown.contains("question Are you sure you want to generate new Notes for 'piano'?"),
                  c.questioned);
        // A new transcription drops the group's results (no audio here to run it on).
        EXPECT_EQ(m.model.resultsByGroup()["piano"] == nullptr, c.transcribes);
        // Both groups share one results object, so only piano's map entry can be cleared; bass's
        // entry stays.
        EXPECT_NE(m.model.resultsByGroup()["bass"], nullptr);
    }
}
