#include "app/AppSettings.h"
#include "app/TheApp.h"

#include <gtest/gtest.h>

namespace
{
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
    ASSERT_EQ(TheApp::getApp(), &app);
    EXPECT_THROW(app.getDataModelStore().Get("Dsp"), const char*);

    TestLog log;
    app.initialiseSettingsAndDataModels();

    auto& store = app.getDataModelStore();
    const std::pair<const char*, const void*> expected[] = {
        { "Dsp", &app.m_dspDataModel },
        { "Transport", &app.m_transportModel },
        { "Metronome", &app.m_metronomeDataModel },
        { "Audio", &app.m_audioDataModel },
        { "AudioThumbnail", &app.m_audioThumbnailDataModel },
        { "Bars", &app.m_beatsDataModel },
        { "Chords", &app.m_chordsDataModel },
        { "Lyric", &app.m_lyricDataModel },
        { "Sections", &app.m_sectionsDataModel },
        { "TimeSignatures", &app.m_timeSignatureDataModel },
        { "Markers", &app.m_notesDataModel },
        { "ViewArea", &app.m_viewAreaDataModel },
        { "PhraseTrainer", &app.m_phraseTrainerDataModel },
        { "KeyTrainer", &app.m_keyTrainerDataModel },
        { "Stems", &app.m_stemsDataModel },
        { "SongInfo", &app.m_songInfoDataModel },
        { "Playlists", &app.m_playlistsDataModel },
        { "ControllerData", &app.m_controllersDataModel },
        { "Pitch", &app.m_pitchDataModel },
        { "SongSheet", &app.m_songSheetDataModel },
        { "PianoBar", &app.m_pianoBarDataModel },
        { "MultiMidiPlayer", &app.m_multiMidiTrackPlayer },
        { "SynthFactory", &app.m_synthFactory },
    };
    for (const auto& [name, model] : expected)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(store.Get(name), model);
    }
    EXPECT_EQ(app.getBeatsDataModel(), &app.m_beatsDataModel);
    EXPECT_THROW(store.Get("Beats"), const char*);

    const auto lines = log.lines.joinIntoString("\n");
    EXPECT_TRUE(lines.startsWith("Loading AppSettings...\n"));
    EXPECT_TRUE(lines.endsWith("    ...loaded\nInitializing data models...\n    ...initialized"));
    EXPECT_NE(app.getAppSettings(), nullptr);

    // The auto-scroll setting reaches the view-area model as well.
    const int other = app.m_viewAreaDataModel.autoScrollType().get() == 2 ? 1 : 2;
    app.getAppSettings()->setAutoScroll(other);
    EXPECT_EQ(app.getAppSettings()->getAutoScroll(), other);
    EXPECT_EQ(app.m_viewAreaDataModel.autoScrollType().get(), other);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
