/*
 * Tests of the piano bar model. They cover its option and output settings, kept in two trees; its
 * clamped volume and pan and the gains derived from them; the sound it renders on a fake audio
 * device; and chords queued as MIDI. They also cover keys lit from followed pitch-analysis groups
 * and chords played as playback reaches chord markers. PianoBarRig starts the model's output on a
 * fake device with a piano synth, renders single blocks and measures channel peaks. queuedEvents
 * drains the synth's MIDI collector, so each check sees only the events queued since the previous
 * drain. ChordFollowingRig adds a transport, chord markers and the auto-play setting on top of
 * that rig.
 */
#include "models/PianoBarDataModel.h"

#include "audio/CzSynth.h"
#include "audio/FakeAudioDevice.h"
#include "audio/FakeAudioDeviceType.h"
#include "core/Identifiers.h"
#include "models/theory/ChordLabelParsing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>
#include <vector>

namespace
{

// Records every shown-state notification, in order.
struct ShownRecorder : PianoBarDataModel::Listener
{
    void shownChanged(bool shown) override { calls.push_back(shown); }
    std::vector<bool> calls;
};

} // namespace

// A fresh model reads its defaults, such as volume 1, tone 1 and the "Piano" sound set, without
// writing any property. It has no device manager, transport, pitch model or stem colours yet.
TEST(PianoBarDataModelTest, FreshModelReadsItsDefaultsWithoutWritingThem)
{
    PianoBarDataModel model;
    EXPECT_EQ(model.GetPianoBarTree().getType(), IDs::PianoBar);
    EXPECT_EQ(model.GetKeyboardTree().getType(), IDs::Keyboard);
    EXPECT_EQ(model.GetPianoBarTree().getNumProperties(), 0);
    EXPECT_EQ(model.GetKeyboardTree().getNumProperties(), 0);

    EXPECT_FALSE(model.shown().get());
    EXPECT_TRUE(model.useExtController().get());
    EXPECT_EQ(model.volume().get(), 1.0f);
    EXPECT_EQ(model.pan().get(), 0.0f);
    EXPECT_FALSE(model.mute().get());
    EXPECT_EQ(model.tone().get(), 1.0f);
    EXPECT_EQ(model.soundSet().get(), "Piano");
    EXPECT_TRUE(model.midiDeviceName().get().isEmpty());
    EXPECT_TRUE(model.midiDeviceIdentifier().get().isEmpty());

    EXPECT_EQ(model.GetPreparedBlockSize(), 0);
    EXPECT_EQ(model.GetPreparedSampleRate(), 0.0);
    EXPECT_FALSE(model.IsOutputActive());
    EXPECT_EQ(model.GetDeviceManager(), nullptr);
    EXPECT_EQ(model.GetTransportModel(), nullptr);
    EXPECT_EQ(model.GetPitchModel(), nullptr);
    EXPECT_EQ(model.GetStemColours(), nullptr);
}

// Attaching an empty tree writes the six options with the values read. Shown stays false, so no
// shown notification is sent.
TEST(PianoBarDataModelTest, AttachingAnEmptySettingsTreeFillsItWithTheOptions)
{
    PianoBarDataModel model;
    ShownRecorder recorder;
    model.addListener(&recorder);

    juce::ValueTree settings(IDs::PianoBar);
    model.attachSettingsTree(settings);

    EXPECT_EQ(model.GetPianoBarTree(), settings);
    EXPECT_EQ(settings.getNumProperties(), 6);
    EXPECT_EQ(settings.getProperty(IDs::PB_Shown), juce::var(false));
    EXPECT_EQ(settings.getProperty(IDs::PB_UseExtController), juce::var(true));
    EXPECT_EQ(static_cast<float>(settings.getProperty(IDs::PB_Tone)), 1.0f);
    // The texts are written as read, empty, not with the model's own defaults.
    EXPECT_EQ(settings.getProperty(IDs::PB_SoundSet).toString(), "");
    EXPECT_TRUE(settings.hasProperty(IDs::midiConnDeviceName));
    EXPECT_TRUE(settings.hasProperty(IDs::midiConnDeviceIdentifier));
    EXPECT_TRUE(recorder.calls.empty());

    model.removeListener(&recorder);
}

// Stored options are taken over, and the shown value true is announced once. The tree's volume is
// not read: volume keeps its default of 1.
TEST(PianoBarDataModelTest, AttachingKeepsStoredOptionsAndMovesTheOutputToTheKeyboard)
{
    PianoBarDataModel model;
    ShownRecorder recorder;
    model.addListener(&recorder);

    juce::ValueTree settings(IDs::PianoBar);
    settings.setProperty(IDs::PB_Shown, true, nullptr);
    settings.setProperty(IDs::PB_UseExtController, false, nullptr);
    settings.setProperty(IDs::PB_Tone, 0.5, nullptr);
    settings.setProperty(IDs::PB_SoundSet, "Rhodes", nullptr);
    settings.setProperty(IDs::midiConnDeviceIdentifier, "usb-1", nullptr);
    settings.setProperty(IDs::PB_Volume, 0.25, nullptr); // a stray per-song value is not taken
    model.attachSettingsTree(settings);

    EXPECT_EQ(recorder.calls, std::vector<bool> { true });
    EXPECT_TRUE(model.shown().get());
    EXPECT_FALSE(model.useExtController().get());
    EXPECT_EQ(model.tone().get(), 0.5f);
    EXPECT_EQ(model.soundSet().get(), "Rhodes");
    EXPECT_EQ(model.midiDeviceIdentifier().get(), "usb-1");
    EXPECT_EQ(model.volume().get(), 1.0f);

    // The options now live in the settings, the output settings in the song's keyboard tree.
    model.shown() = false;
    EXPECT_EQ(settings.getProperty(IDs::PB_Shown), juce::var(false));
    // Volume is written to the keyboard tree, and the stray 0.25 in the settings is left alone.
    model.volume() = 0.7f;
    EXPECT_EQ(static_cast<float>(model.GetKeyboardTree().getProperty(IDs::PB_Volume)), 0.7f);
    EXPECT_EQ(static_cast<float>(settings.getProperty(IDs::PB_Volume)), 0.25f);

    model.removeListener(&recorder);
}

namespace
{
// One manager is shared by every rig in the process; the basic formats are registered only on
// first use.
juce::AudioFormatManager& pianoFormats()
{
    static juce::AudioFormatManager manager;
    if (manager.getNumKnownFormats() == 0)
        manager.registerBasicFormats();
    return manager;
}

// A piano bar on the piano instrument, its output started on a fake device with the given
// number of output channels; the test renders the device's blocks.
struct PianoBarRig
{
    // The fake device type is made current before the device setup, because the output name "Out"
    // is looked up in that type. The synth is attached before the model is shown.
    explicit PianoBarRig(int outputs)
    {
        auto type = std::make_unique<FakeAudioDeviceType>();
        FakeAudioDeviceType::DeviceDescription description;
        description.name = "Out";
        description.numOutputChannels = outputs;
        type->addDevice(description);
        fake = type.get();
        manager.addAudioDeviceType(std::move(type));
        manager.setCurrentAudioDeviceType(fake->getTypeName(), true);
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = "Out";
        setup.sampleRate = 44100.0;
        setup.bufferSize = 512;
        setup.useDefaultOutputChannels = true;
        // setAudioDeviceSetup returns an error text, which is empty on success; the tests assert
        // it is empty.
        error = manager.setAudioDeviceSetup(setup, true);
        model.useExtController() = false;
        model.SetDeviceManager(&manager);
        model.SetSynth(std::make_unique<CzSynth>(&model.GetKeyboardState(), &pianoFormats()));
        model.SetShown(true);
    }
    // Hiding the model on destruction stops its output before the manager and device go away.
    ~PianoBarRig() { model.SetShown(false); }

    // The loudest sample of each output channel in the next block.
    std::vector<float> renderPeaks()
    {
        auto* device = fake->findDevice("Out");
        // Runs one block through the fake device. getMagnitude then gives the largest absolute
        // sample of each channel in that block.
        EXPECT_TRUE(device != nullptr && device->renderBlock());
        std::vector<float> peaks;
        const auto& output = device->getLastOutput();
        for (int channel = 0; channel < output.getNumChannels(); ++channel)
            peaks.push_back(output.getMagnitude(channel, 0, output.getNumSamples()));
        return peaks;
    }

    // The peaks of the first block of middle C struck on the keyboard.
    std::vector<float> strikeMiddleC()
    {
        // Middle C on MIDI channel 1 at velocity 0.8; the rendered block includes its attack.
        model.GetKeyboardState().noteOn(1, 60, 0.8f);
        return renderPeaks();
    }

    juce::AudioDeviceManager manager;
    FakeAudioDeviceType* fake = nullptr;
    juce::String error;
    PianoBarDataModel model;
};

// The events that the instrument's MIDI queue holds now, in order.
std::vector<juce::MidiMessage> queuedEvents(PianoBarDataModel& model)
{
    juce::MidiBuffer buffer;
    // Takes the queued messages out of the collector, so a later call sees only messages queued
    // after this one.
    model.GetSynth()->getMidiCollector().removeNextBlockOfMessages(buffer, 4096);
    std::vector<juce::MidiMessage> events;
    for (const auto metadata : buffer)
        events.push_back(metadata.getMessage());
    return events;
}
} // namespace

// Volume is held within 0..2, and NaN becomes 0. Pan uses equal-power gains: at centre both are
// 0.7071. A pan of -3 is treated as -1, hard left.
TEST(PianoBarDataModelTest, VolumeAndPanAreClampedAndPanSharesTheOutput)
{
    PianoBarDataModel model;
    for (const auto& [given, stored] : std::vector<std::pair<float, float>> {
             { 2.5f, 2.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f }, { -1.0f, 0.0f }, { 0.7f, 0.7f } })
    {
        model.SetVolume(given);
        EXPECT_EQ(model.volume().get(), stored) << given;
    }

    struct Case
    {
        float pan;
        float left;
        float right;
    };
    for (const Case c : { Case { -1.0f, 1.0f, 0.0f }, Case { 0.0f, 0.7071f, 0.7071f }, Case { 1.0f, 0.0f, 1.0f },
                          Case { -3.0f, 1.0f, 0.0f } })
    {
        model.SetPan(c.pan);
        EXPECT_NEAR(model.GetLeftGain(), c.left, 1e-4f) << c.pan;
        EXPECT_NEAR(model.GetRightGain(), c.right, 1e-4f) << c.pan;
    }
}

TEST(PianoBarDataModelTest, TheOutputFollowsPanAndMuteAndAMonoDeviceTakesTheLeftGain)
{
    PianoBarRig reference(2);
    ASSERT_EQ(reference.error, "");
    ASSERT_TRUE(reference.model.IsOutputActive());
    // The reference peaks are what each later rig is compared with. Each rig renders the same
    // struck note.
    const auto full = reference.strikeMiddleC(); // gains 1 before any pan is set
    ASSERT_GT(full[0], 0.0f);

    // Hard left keeps the left peak equal to the unpanned one and silences the right channel.
    PianoBarRig panned(2);
    panned.model.SetPan(-1.0f);
    const auto left = panned.strikeMiddleC();
    EXPECT_NEAR(left[0], full[0], 1e-5f);
    EXPECT_EQ(left[1], 0.0f);

    PianoBarRig muted(2);
    muted.model.SetMute(true);
    EXPECT_EQ(muted.strikeMiddleC(), (std::vector<float> { 0.0f, 0.0f }));

    // One output channel: it takes the left gain, whatever the right one is.
    PianoBarRig monoReference(1);
    ASSERT_EQ(monoReference.error, "");
    const auto monoFull = monoReference.strikeMiddleC();
    ASSERT_EQ(monoFull.size(), 1u);
    // At pan 0.5 the left gain is about 0.38268, so the only channel's peak is the full peak
    // scaled by that factor.
    PianoBarRig mono(1);
    mono.model.SetPan(0.5f); // left cos(3/8 pi) = 0.383, right sin(3/8 pi) = 0.924
    EXPECT_NEAR(mono.strikeMiddleC().at(0), monoFull[0] * 0.38268f, monoFull[0] * 1e-4f);
}

TEST(PianoBarDataModelTest, ChordsQueueTheOldNotesOffThenTheNewOnesAndStopWhenPlayingStops)
{
    PianoBarRig rig(2);
    ASSERT_TRUE(rig.model.IsOutputActive());
    auto& model = rig.model;

    // The chord's notes are queued as note-ons in GetChordNotes order. The first note is struck at
    // velocity 81 and the rest at 102.
    model.PlayChord("C:maj", 0, true);
    const auto notes = model.GetChordNotes();
    ASSERT_GE(notes.size(), 3u);
    auto events = queuedEvents(model);
    ASSERT_EQ(events.size(), notes.size());
    for (size_t i = 0; i < events.size(); ++i)
    {
        EXPECT_TRUE(events[i].isNoteOn());
        EXPECT_EQ(events[i].getNoteNumber(), notes[i]);
        EXPECT_EQ(events[i].getVelocity(), i == 0 ? 81 : 102);
    }

    // Transposed so far that the bass passes the top of the keyboard: 120 + 12 wraps to 4.
    const int transpose = 120 - notes[0] + 12;
    model.PlayChord("C:maj", transpose, true);
    events = queuedEvents(model);
    // A new chord first queues note-offs for every old note, in the old order, then note-ons for
    // the new notes.
    ASSERT_EQ(events.size(), 2 * notes.size());
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_TRUE(events[i].isNoteOff());
        EXPECT_EQ(events[i].getNoteNumber(), notes[i]);
        EXPECT_TRUE(events[notes.size() + i].isNoteOn());
    }
    EXPECT_EQ(events[notes.size()].getNoteNumber(), 4);

    // The song pauses: the chord stops, nothing new starts.
    model.playStateChanged(TransportModel::PlayState::Paused);
    events = queuedEvents(model);
    ASSERT_EQ(events.size(), notes.size());
    EXPECT_TRUE(events[0].isNoteOff());
    EXPECT_EQ(events[0].getNoteNumber(), 4);
    EXPECT_TRUE(model.GetChordNotes().empty());

    // An unreadable label sounds nothing.
    model.PlayChord("no chord here", 0, true);
    EXPECT_TRUE(queuedEvents(model).empty());
}

namespace
{
// Keeps the last key colours sent and counts the notifications.
struct KeyColourRecorder : PianoBarDataModel::Listener
{
    void keyColoursChanged(PianoBarDataModel&, const PianoBarDataModel::KeyColours& colours) override
    {
        last = colours;
        ++calls;
    }
    PianoBarDataModel::KeyColours last {};
    int calls = 0;
};

// Builds a pitch result holding the given notes, as (number, start, end) triples, and stores it
// under the group's name, replacing any earlier result for it.
void giveNotes(PitchDataModel& pitch, const juce::String& group, std::vector<std::tuple<int, float, float>> notes)
{
    auto results = std::make_shared<AAudioToPitch::OutputResults>();
    results->notes = std::make_shared<NoteEventList>();
    for (const auto& [number, start, end] : notes)
    {
        auto note = std::make_unique<NoteEvent>();
        note->pitch = number;
        note->startTime = start;
        note->endTime = end;
        results->notes->insert(std::move(note));
    }
    pitch.resultsByGroup()[group] = results;
}
} // namespace

TEST(PianoBarDataModelTest, FollowedGroupsLightTheKeysTheySoundInTheirColours)
{
    PitchDataModel pitch;
    TransportModel transport;
    PianoBarDataModel model;
    model.SetPitchModel(&pitch);
    model.SetTransportModel(&transport);
    juce::ValueTree scheme(IDs::WaveformLabelSet);
    juce::ValueTree label(IDs::Label);
    label.setProperty(IDs::name, "Vocals", nullptr);
    label.setProperty(IDs::color, "ff102030", nullptr);
    scheme.appendChild(label, nullptr);
    // Only Vocals has a colour in the scheme, 0xff102030. Bass has none, so its keys take
    // defaultKeyColour.
    model.SetStemColours(std::make_shared<MarkerLabelSet>(scheme));
    KeyColourRecorder recorder;
    model.addListener(&recorder);

    giveNotes(pitch, "Bass", { { 40, 0.0f, 1.0f }, { 60, 1.5f, 3.0f }, { 43, 2.0f, 2.5f } });
    giveNotes(pitch, "Vocals", { { 60, 1.0f, 4.0f }, { 67, 3.5f, 4.0f } });
    model.layerVisibilityChanged("Bass", 2, true);
    model.layerVisibilityChanged("Vocals", 1, true); // the notes layer lights nothing
    EXPECT_EQ(recorder.last[40], PianoBarDataModel::defaultKeyColour);

    // Layer 2 is the one whose visibility makes a group followed; layer 1 lights nothing.
    model.layerVisibilityChanged("Vocals", 2, true);
    struct Case
    {
        double time;
        std::vector<std::pair<int, juce::uint32>> lit;
    };
    // At 0.5 only Bass note 40 (0..1 s) sounds. At 2.2, Bass 43 and 60 and Vocals 60 sound, and 60
    // takes the Vocals colour. At 3.75, Vocals 60 and 67 sound, because Bass 60 ended at 3. At 5.0
    // every note has ended.
    const Case cases[] = {
        { 0.5, { { 40, PianoBarDataModel::defaultKeyColour } } },
        // Key 60 sounds in both groups: the later name wins.
        { 2.2, { { 43, PianoBarDataModel::defaultKeyColour }, { 60, 0xff102030 } } },
        { 3.75, { { 60, 0xff102030 }, { 67, 0xff102030 } } },
        { 0.2, { { 40, PianoBarDataModel::defaultKeyColour } } }, // back before the scan position
        { 5.0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.time);
        model.updateKeysAtTime(false, c.time);
        PianoBarDataModel::KeyColours expected {};
        for (const auto& [key, colour] : c.lit)
            expected[static_cast<size_t>(key)] = colour;
        EXPECT_EQ(recorder.last, expected);
        EXPECT_EQ(model.GetKeyColours(), expected);
    }

    // An unchanged time does nothing unless forced; hiding a group's MIDI layer unlights its keys.
    const int calls = recorder.calls;
    // The same time as the last update, without forcing, sends nothing.
    model.updateKeysAtTime(false, 5.0);
    EXPECT_EQ(recorder.calls, calls);
    // At 2.2 s, hiding Vocals leaves Bass keys 43 and 60 in the default colour.
    transport.SetPlayheadTime(false, 2.2);
    model.updateKeysAtTime(true, 2.2);
    model.layerVisibilityChanged("Vocals", 2, false);
    PianoBarDataModel::KeyColours bassOnly {};
    bassOnly[43] = PianoBarDataModel::defaultKeyColour;
    bassOnly[60] = PianoBarDataModel::defaultKeyColour;
    EXPECT_EQ(recorder.last, bassOnly);
    model.removeListener(&recorder);
}

namespace
{
// Each marker ends where the next one starts; the last one ends at 10 s.
juce::ValueTree chordList(std::vector<std::pair<double, juce::String>> markers)
{
    juce::ValueTree chords(IDs::Chords);
    for (size_t i = 0; i < markers.size(); ++i)
    {
        juce::ValueTree marker(IDs::Marker);
        marker.setProperty(IDs::startTime, markers[i].first, nullptr);
        marker.setProperty(IDs::endTime, i + 1 < markers.size() ? markers[i + 1].first : 10.0, nullptr);
        marker.setProperty(IDs::markerText, markers[i].second, nullptr);
        chords.appendChild(marker, nullptr);
    }
    return chords;
}

// The note numbers of the note-ons the instrument's queue holds now (emptying it).
std::vector<int> queuedNoteOns(PianoBarDataModel& model)
{
    std::vector<int> notes;
    for (const auto& event : queuedEvents(model))
        if (event.isNoteOn())
            notes.push_back(event.getNoteNumber());
    return notes;
}

// Builds the expected notes with the same label parser, shifted by the transposition.
std::vector<int> chordNotes(const juce::String& label, int transpose)
{
    std::vector<int> notes;
    parseChordLabel(label, notes);
    for (auto& note : notes)
        note += transpose;
    return notes;
}

// A piano bar whose output runs, following the chord markers of a chords model
// while the transport plays, with the setting AutoPlayChords on.
struct ChordFollowingRig : PianoBarRig
{
    // Playback is started by setting the transport's play state directly, so the model hears it as
    // a listener.
    ChordFollowingRig()
        : PianoBarRig(2)
    {
        settings.setProperty(IDs::AutoPlayChords, true, nullptr);
        model.SetAppSettingsTree(settings);
        model.SetTransportModel(&transport);
        model.SetChordMarkers(&markers);
        transport.addListener(&model);
        transport.playState() = static_cast<int>(TransportModel::PlayState::Playing);
    }
    // Members of this struct are destroyed before the base rig's model. The model is therefore
    // detached from the transport and the markers first, so it keeps no pointer to them.
    ~ChordFollowingRig()
    {
        transport.removeListener(&model);
        model.SetChordMarkers(nullptr);
        model.SetTransportModel(nullptr);
    }

    TransportModel transport;
    ChordsDataModel chords;
    ChordMarkerReader markers { chords };
    juce::ValueTree settings { IDs::AppSettings };
};
} // namespace

TEST(PianoBarDataModelTest, PlaybackPlaysEachChordMarkerOnceAsItIsReached)
{
    ChordFollowingRig rig;
    ASSERT_TRUE(rig.model.IsOutputActive());
    rig.chords.SetChords(chordList({ { 0.0, "C:maj" }, { 2.0, "G:maj" }, { 4.0, "A:min" }, { 6.0, "N" } }), nullptr);

    struct Step
    {
        double time;
        juce::String sounds; // the chord that starts at this step; empty: none starts
    };
    // 1.9999 s is still 0.0001 s short of G's start, so nothing sounds. 1.999995 s is within
    // 0.00001 s, so G sounds at once. A seek back to 1.0 plays C again, and then 3.0 plays G
    // again.
    const Step steps[] = {
        { 0.0, "C:maj" }, { 0.5, "" },
        { 1.9999, "" },   { 1.999995, "G:maj" }, // within 0.00001 s of its start: taken at once
        { 2.5, "" },      { 4.2, "A:min" },
        { 4.3, "" },      { 7.0, "" }, // "N" stops A minor and sounds nothing
        { 8.0, "" },      { 1.0, "C:maj" }, // a seek back takes the earlier marker again
        { 3.0, "G:maj" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.time);
        rig.model.playheadTimeChanged(step.time);
        EXPECT_EQ(queuedNoteOns(rig.model), chordNotes(step.sounds, 0));
    }
    // The index of the marker played last: G, at index 1.
    EXPECT_EQ(rig.model.GetLastChordIndex(), 1);

    // A marker edited before playback reaches it sounds as edited, in the shown transposition.
    rig.chords.GetChordsTree().getChild(2).setProperty(IDs::markerText, "D:maj", nullptr);
    rig.chords.SetUserTranspose(3);
    rig.model.playheadTimeChanged(4.5);
    EXPECT_EQ(queuedNoteOns(rig.model), chordNotes("D:maj", 3));

    // Paused, the chord stops and moving the playhead sounds nothing; neither does playing
    // with the setting off.
    rig.transport.playState() = static_cast<int>(TransportModel::PlayState::Paused);
    EXPECT_TRUE(queuedNoteOns(rig.model).empty());
    EXPECT_TRUE(rig.model.GetChordNotes().empty());
    rig.model.playheadTimeChanged(0.5);
    rig.transport.playState() = static_cast<int>(TransportModel::PlayState::Playing);
    rig.settings.setProperty(IDs::AutoPlayChords, false, nullptr);
    rig.model.playheadTimeChanged(2.5);
    EXPECT_TRUE(queuedNoteOns(rig.model).empty());
    // Neither move since 4.5 s was followed, so the last index stays 2 (the edited marker).
    EXPECT_EQ(rig.model.GetLastChordIndex(), 2);

    // No markers at all: nothing is followed.
    rig.settings.setProperty(IDs::AutoPlayChords, true, nullptr);
    // With no chord markers, nothing sounds and the last index becomes -1.
    rig.chords.SetChords(juce::ValueTree(IDs::Chords), nullptr);
    rig.model.playheadTimeChanged(3.0);
    EXPECT_TRUE(queuedNoteOns(rig.model).empty());
    EXPECT_EQ(rig.model.GetLastChordIndex(), -1);
}

// The markers start at 0, 4, 2 and 3 s. Each answer is the marker with the latest start at or
// before the time. At 3.5 that is F (3 s), not A minor, which sits earlier in the list.
TEST(PianoBarDataModelTest, MarkersOutOfTimeOrderPlayTheLatestStartedOne)
{
    ChordFollowingRig rig;
    rig.chords.SetChords(chordList({ { 0.0, "C:maj" }, { 4.0, "A:min" }, { 2.0, "G:maj" }, { 3.0, "F:maj" } }),
                         nullptr);
    ASSERT_FALSE(rig.markers.areMarkersInTimeOrder());

    // The search runs from the marker played last (from the first after a seek back before it).
    for (const auto& [time, sounds] : std::vector<std::pair<double, juce::String>> {
             { 1.0, "C:maj" }, { 2.5, "G:maj" }, { 3.5, "F:maj" }, { 0.5, "C:maj" }, { 4.5, "A:min" } })
    {
        SCOPED_TRACE(time);
        rig.model.playheadTimeChanged(time);
        EXPECT_EQ(queuedNoteOns(rig.model), chordNotes(sounds, 0));
    }
}

// Activating the pitch model for a new song clears the key colours and releases held keyboard
// notes, without telling listeners. It also stops following Bass, so Bass's new notes light
// nothing until it is followed again.
TEST(PianoBarDataModelTest, APitchModelResetReleasesTheKeysAndForgetsTheFollowedGroups)
{
    PitchDataModel pitch;
    PianoBarDataModel model;
    model.SetPitchModel(&pitch);
    pitch.addListener(&model);
    KeyColourRecorder recorder;
    model.addListener(&recorder);

    giveNotes(pitch, "Bass", { { 40, 0.0f, 1.0f } });
    model.layerVisibilityChanged("Bass", 2, true);
    model.updateKeysAtTime(true, 0.5);
    ASSERT_EQ(model.GetKeyColours()[40], PianoBarDataModel::defaultKeyColour);
    model.GetKeyboardState().noteOn(1, 60, 0.8f);
    const int calls = recorder.calls;

    // A new song comes: its note data replace the old song's.
    pitch.Activate(juce::ValueTree(IDs::PitchViewer));
    EXPECT_EQ(model.GetKeyColours(), PianoBarDataModel::KeyColours {});
    EXPECT_FALSE(model.GetKeyboardState().isNoteOn(1, 60));
    EXPECT_EQ(recorder.calls, calls) << "a reset tells no listener";

    // The group is no longer followed: its notes in the new song light nothing.
    giveNotes(pitch, "Bass", { { 40, 0.0f, 1.0f } });
    model.updateKeysAtTime(true, 0.5);
    EXPECT_EQ(model.GetKeyColours(), PianoBarDataModel::KeyColours {});

    pitch.removeListener(&model);
    model.removeListener(&recorder);
}
