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
        SCOPED_TRACE(name);
        EXPECT_EQ(store.Get(name), model);
    }
    EXPECT_EQ(app.getBeatsDataModel(), &app.getModels().m_beatsDataModel);
    // The application's documents use the application's models.
    EXPECT_EQ(app.makeSongDocumentContext().models, app.m_songDocumentModels.get());
    EXPECT_THROW(store.Get("Beats"), const char*);

    const auto lines = log.lines.joinIntoString("\n");
    EXPECT_TRUE(lines.startsWith("Loading AppSettings...\n"));
    EXPECT_TRUE(lines.endsWith("    ...loaded\nInitializing data models...\n    ...initialized"));
    EXPECT_NE(app.getAppSettings(), nullptr);

    // The auto-scroll setting reaches the view-area model as well.
    const int other = app.getModels().m_viewAreaDataModel.autoScrollType().get() == 2 ? 1 : 2;
    app.getAppSettings()->setAutoScroll(other);
    EXPECT_EQ(app.getAppSettings()->getAutoScroll(), other);
    EXPECT_EQ(app.getModels().m_viewAreaDataModel.autoScrollType().get(), other);
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
