/*
 * Tests the application's start-up steps one at a time: settings and data-model registration, the
 * song player, and remote control. Each test builds TheApp, or a subclass whose factory override
 * throws, and calls the initialise steps directly. A TestLog captures the messages logged during
 * those steps so their order can be checked. The player test writes a settings file before
 * start-up and reads it back after the app is gone, to check what the next start would load. Each
 * test ends by clearing the default look-and-feel.
 */
#include "app/AppSettings.h"
#include "app/TheApp.h"
#include "audio/DspCommunicator.h"
#include "audio/SongAudioPlayer.h"
#include "core/ConnectionIdentifiers.h"
#include "core/Identifiers.h"
#include "remote/Cadenzo_OscReceiver.h"
#include "remote/MidiConnectionManager.h"
#include "remote/MidiToCommandMapper.h"
#include "remote/OscConnectionManager.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace
{
// A logger that keeps every message in `lines`. It installs itself as juce's current logger on
// construction and removes itself on destruction, so it captures only what is logged while it is
// alive.
struct TestLog : juce::Logger
{
    TestLog() { juce::Logger::setCurrentLogger(this); }
    ~TestLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};
} // namespace

// The first half of start-up in this process: settings, then every model registered and wired.
TEST(TheAppStartUp, RegistersEveryDataModelByName)
{
    TheApp app;
    // Building the app makes it the instance TheApp::getApp returns. Until initialisation runs,
    // the store holds no models, and Get reports an unknown name by throwing a const char*.
    ASSERT_EQ(TheApp::getApp(), &app);
    EXPECT_THROW(app.getDataModelStore().Get("Dsp"), const char*);

    TestLog log;
    app.initialiseSettingsAndDataModels();

    auto& store = app.getDataModelStore();
    // Each registered name mapped to the address of the member model. The store must hand back
    // that very object, not an equal one. The store names need not match the member names: "Bars"
    // is m_beatsDataModel and "Markers" is m_notesDataModel.
    const std::pair<const char*, const void*> expected[] = {
        { "Dsp", &app.getModels().m_dspDataModel },
        { "Transport", &app.getModels().m_transportModel },
        { "Metronome", &app.getModels().m_metronomeDataModel },
        { "Audio", &app.getModels().m_audioDataModel },
        { "AudioThumbnail", &app.getModels().m_audioThumbnailDataModel },
        { "Bars", &app.getModels().m_beatsDataModel },
        { "Chords", &app.getModels().m_chordsDataModel },
        { "Lyric", &app.getModels().m_lyricDataModel },
        { "Sections", &app.getModels().m_sectionsDataModel },
        { "TimeSignatures", &app.getModels().m_timeSignatureDataModel },
        { "Markers", &app.getModels().m_notesDataModel },
        { "ViewArea", &app.getModels().m_viewAreaDataModel },
        { "PhraseTrainer", &app.getModels().m_phraseTrainerDataModel },
        { "KeyTrainer", &app.getModels().m_keyTrainerDataModel },
        { "Stems", &app.getModels().m_stemsDataModel },
        { "SongInfo", &app.getModels().m_songInfoDataModel },
        { "Playlists", &app.getModels().m_playlistsDataModel },
        { "ControllerData", &app.getModels().m_controllersDataModel },
        { "Pitch", &app.getModels().m_pitchDataModel },
        { "SongSheet", &app.getModels().m_songSheetDataModel },
        { "PianoBar", &app.getModels().m_pianoBarDataModel },
        { "MultiMidiPlayer", &app.getModels().m_multiMidiTrackPlayer },
        { "SynthFactory", &app.getModels().m_synthFactory },
    };
    for (const auto& [name, model] : expected)
    {
        // Labels a failure with the name that did not match.
        SCOPED_TRACE(name);
        EXPECT_EQ(store.Get(name), model);
    }
    // The dedicated accessor returns the same object that is registered as "Bars".
    EXPECT_EQ(app.getBeatsDataModel(), &app.getModels().m_beatsDataModel);
    // The application's documents use the application's models.
    const auto context = app.makeSongDocumentContext();
    // The binding, the saving target and the single listener of a document context all point at
    // the app's m_songDocumentModels.
    EXPECT_EQ(context.binding, app.m_songDocumentModels.get());
    EXPECT_EQ(context.saving, app.m_songDocumentModels.get());
    EXPECT_EQ(context.listeners, std::vector<SongDocumentListener*> { app.m_songDocumentModels.get() });
    // Only "Bars" is registered, so looking up the member-style name "Beats" throws.
    EXPECT_THROW(store.Get("Beats"), const char*);

    const auto lines = log.lines.joinIntoString("\n");
    EXPECT_TRUE(lines.startsWith("Loading AppSettings...\n"));
    // The log must end with the data-model lines, so nothing is logged after the models report
    // that they are initialized.
    EXPECT_TRUE(lines.endsWith("    ...loaded\nInitializing data models...\n    ...initialized"));
    EXPECT_NE(app.getAppSettings(), nullptr);

    // The auto-scroll setting reaches the view-area model as well.
    const int other = app.getModels().m_viewAreaDataModel.autoScrollType().get() == 2 ? 1 : 2;
    app.getAppSettings()->setAutoScroll(other);
    EXPECT_EQ(app.getAppSettings()->getAutoScroll(), other);
    EXPECT_EQ(app.getModels().m_viewAreaDataModel.autoScrollType().get(), other);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

namespace
{
// An application whose song player cannot be built, as on a machine whose
// audio set-up makes the player throw.
struct AppWithFailingPlayer : TheApp
{
    // Counts the attempt and then throws. This lets the test confirm that initialisePlayer tries
    // exactly once and does not retry.
    std::unique_ptr<SongAudioPlayer> createSongAudioPlayer() override
    {
        ++playerAttempts;
        throw std::runtime_error("no player");
    }
    int playerAttempts = 0;
};
} // namespace

// Writes the settings file at its default location, replacing whatever is there. The file holds a
// theme, audio settings, a device set-up and an active playlist.
TEST(TheAppStartUp, APlayerFailureResetsOnlyTheAudioSetUp)
{
    const auto file = AppSettings::defaultFileOptions().getDefaultFile();
    ASSERT_TRUE(file.getParentDirectory().createDirectory());
    ASSERT_TRUE(file.replaceWithText(R"(<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="AppSettings"><AppSettings SettingsVersion="10" ThemeFilename="Dusk.theme"/></VALUE>
  <VALUE name="AudioSettings"><AudioSettings mainOutChannels="c"/></VALUE>
  <VALUE name="AudioDeviceState"><DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Broken Interface"/></VALUE>
  <VALUE name="ActivePlaylist">/music/practice.czpl</VALUE>
</PROPERTIES>
)"));

    {
        AppWithFailingPlayer app;
        TestLog log;
        app.initialiseSettingsAndDataModels();
        // Precondition: the device set-up from the file was loaded, so its later absence shows
        // that the failure removed it.
        ASSERT_NE(app.getAppSettings()->getPropertiesFile().getXmlValue("AudioDeviceState"), nullptr);

        int warnings = 0;
        // On a player failure, initialisePlayer returns false, calls the warning callback once,
        // and leaves both the player and the DSP communicator null.
        EXPECT_FALSE(app.initialisePlayer([&warnings] { ++warnings; }));
        EXPECT_EQ(app.playerAttempts, 1);
        EXPECT_EQ(warnings, 1);
        EXPECT_EQ(app.m_songAudioPlayer, nullptr);
        EXPECT_EQ(app.m_dspCommunicator, nullptr);
        EXPECT_TRUE(log.lines.contains("Error Initializing Audio Player."));
        // The enclosing block ends the app's life before the file is read back below.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    // What the next start reads: no device set-up, everything else as it was.
    auto xml = juce::parseXML(file);
    ASSERT_NE(xml, nullptr);
    juce::StringArray keys;
    for (auto* value : xml->getChildWithTagNameIterator("VALUE"))
        keys.add(value->getStringAttribute("name"));
    EXPECT_FALSE(keys.contains("AudioDeviceState"));
    EXPECT_TRUE(keys.contains("ActivePlaylist"));
    // On reload the theme survives, while the audio settings come back with no properties even
    // though the file held mainOutChannels.
    auto settings = AppSettings::loadAtStartUp({});
    EXPECT_EQ(settings->m_settings[IDs::ThemeFilename].toString(), "Dusk.theme");
    EXPECT_EQ(settings->m_audioSettings.getNumProperties(), 0);
}

namespace
{
struct AppWithFailingMidi : TheApp
{
    // Only the first call throws; later calls build the real manager. A start-up that retries
    // after resetting the MIDI definitions therefore ends with a working manager.
    std::unique_ptr<MidiConnectionManager> createMidiConnectionManager(juce::ValueTree connectionDefs) override
    {
        ++midiAttempts;
        if (midiAttempts == 1)
            throw std::runtime_error("no MIDI");
        return TheApp::createMidiConnectionManager(std::move(connectionDefs));
    }
    int midiAttempts = 0;
};
} // namespace

TEST(TheAppStartUp, AMidiFailureResetsOnlyTheMidiConnections)
{
    AppWithFailingMidi app;
    TestLog log;
    app.initialiseSettingsAndDataModels();

    int port = 0;
    {
        // Binding to port 0 lets the system pick a free port. The probe is closed when this block
        // ends, so the OSC receiver can bind the same port.
        juce::DatagramSocket probe(false);
        probe.bindToPort(0, "127.0.0.1");
        port = probe.getBoundPort();
    }
    auto& connections = app.getAppSettings()->m_externalConnections;
    // Builds the user's connection definitions: MIDI defs holding an empty inputs node, an OSC
    // inputs list with one connection named "mine" on the probed port, and a one-entry command
    // map.
    juce::ValueTree midi(IDs::MidiConnectionsDefs), osc(IDs::OscConnectionDefs), map(IDs::MidiToCommandMap);
    midi.appendChild(juce::ValueTree(IDs::MidiConnInputs), nullptr);
    juce::ValueTree inputs(IDs::OscConnInputs);
    inputs.appendChild(OscConnectionManager::connectionToValueTree({ true, true, "mine", {}, port, false, -1 }),
                       nullptr);
    osc.appendChild(inputs, nullptr);
    juce::ValueTree mapping(IDs::MidiCmd);
    mapping.setProperty(IDs::commandId, 0x300030, nullptr);
    map.appendChild(mapping, nullptr);
    for (auto& tree : { midi, osc, map })
        connections.appendChild(tree, nullptr);

    // Drops the start-up lines so the comparison below sees only remote-control messages.
    log.lines.clear();
    app.initialiseRemoteControl();
    // The MIDI failure is logged, and the OSC and mapper steps still run afterwards, so one
    // failure does not abort the rest.
    EXPECT_EQ(
        log.lines,
        juce::StringArray({ "Initializing Midi connections...", "ERROR: failed to initialize MidiConnectionManager..",
                            "Initializing OSC connections...", "Initializing MidiToCommandMapper...",
                            "    ...completed Midi and OSC initialization" }));
    // The MIDI definitions lose their children, yet a manager exists because the second factory
    // call succeeded, and it is wired to the app's mapper.
    EXPECT_EQ(connections.getChildWithName(IDs::MidiConnectionsDefs).getNumChildren(), 0);
    EXPECT_EQ(app.m_midiConnectionManager->getMidiToCommandMapper(), app.m_midiToCommandMapper.get());
    // The user's OSC connections and command map survive.
    EXPECT_EQ(app.m_oscConnectionManager->getReceiveConnection().name, "mine");
    EXPECT_EQ(app.m_midiToCommandMapper->GetTree().getNumChildren(), 1);
    auto& controllers = app.getModels().m_controllersDataModel;
    ASSERT_NE(controllers.GetOscReceiver(), nullptr);
    // The controllers model's receiver listens on the port taken from the OSC connection
    // definition.
    EXPECT_EQ(controllers.GetOscReceiver()->getListenPort(), port);

    // Switching the receive connection off closes the port.
    auto off = app.m_oscConnectionManager->getReceiveConnection();
    // Takes a copy of the connection, switches it off, and hands it back; setReceiveConnection
    // applies the change to the live receiver.
    off.isActive = false;
    app.m_oscConnectionManager->setReceiveConnection(off);
    EXPECT_FALSE(controllers.GetOscReceiver()->isListening());

    // Shutdown clears both the receiver and the connection manager from the controllers model.
    app.shutdownRemoteControl();
    EXPECT_EQ(controllers.GetOscReceiver(), nullptr);
    EXPECT_EQ(controllers.GetOscConnectionManager(), nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
