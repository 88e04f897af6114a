/*
 * Starts the full application with fake audio devices and writes a song file whose audio is the
 * fixture song. It opens that file through the main window and drives it with key presses that
 * zoom, scroll and hide the chord track. A snapshot of the work area then shows that the waveform
 * is drawn and that headers line up with their tracks. SetUp and TearDown pair the environment
 * variable and the stdout buffer, so both are restored after each test.
 */
#include "app/AppSettings.h"
#include "app/TheApp.h"
#include "ui/look/ThemeColours.h"
#include "ui/main/MainWindow.h"
#include "ui/main/WorkspaceComponent.h"
#include "ui/markers/MarkerTrack.h"
#include "ui/timeline/WaveformWorkArea.h"

#include "../../audio/AudioTestFiles.h"
#include "core/MessageLoopTestUtils.h"
#include "support/TimelineFixtureSong.h"

#include <gtest/gtest.h>

#include <iostream>

namespace
{
// The fixture song as a song file: 30 bars of 2 s, four sections and a chord per bar.
juce::String songText(const juce::File& audio)
{
    // The loop runs to numBars inclusive, so there is a barline at the end of the last bar, at
    // numBars × 2 s.
    juce::String bars;
    for (int bar = 0; bar <= TimelineFixtureSong::numBars; ++bar)
        bars << "<BarBeat time=\"" << bar * 2 << "\" bar=\"" << bar << "\" beat=\"1\"/>";
    juce::String chords;
    const char* names[] = { "C", "Am", "F", "G" };
    // One chord per bar, cycling through the four names, each spanning exactly its 2 s bar.
    for (int bar = 0; bar < TimelineFixtureSong::numBars; ++bar)
        chords << "<Marker markerText=\"" << names[bar % 4] << "\" startTime=\"" << bar * 2 << "\" endTime=\""
               << (bar + 1) * 2 << "\"/>";
    // The four sections cover 0 to 60 s, the 30 bars of 2 s.
    return "<SongData songName=\"Timeline\" audioFilename=\"" + audio.getFullPathName() + "\">"
        + "<Beats Bpm=\"120\"><BeatTimings>" + bars + "</BeatTimings></Beats>" + R"(<Sections><SectionTimings>
               <Marker markerText="A" startTime="0" endTime="16"/>
               <Marker markerText="Chorus" startTime="16" endTime="32"/>
               <Marker markerText="B" startTime="32" endTime="48"/>
               <Marker markerText="Chorus" startTime="48" endTime="60"/>
             </SectionTimings></Sections>
             <Tonal Key="C" RealKey="C"><Chords>)"
        + chords + R"(</Chords></Tonal>
             <Analyzers computeTuning="0" computeBeats="0" computeChords="0" computeSections="0" computeKey="0"/>
           </SongData>)";
}

class TimelineEndToEndTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // This is set before the app is created or initialised, and removed again in TearDown.
        setenv("CADENZO_FAKE_AUDIO_DEVICES", "Fake Out", 1);
        m_app = std::make_unique<TheApp>();
        // The original stream buffer is kept before initialise and put back in TearDown, so later
        // output goes to the real stdout whatever the app does with it.
        m_standardOutput = std::cout.rdbuf();
        m_app->initialise({});
        ASSERT_NE(m_app->getMainWindow(), nullptr);
        const auto audio = TimelineFixtureSong::writeAudio(m_folder.folder());
        ASSERT_TRUE(audio.existsAsFile());
        m_app->getAppSettings()->m_settings.setProperty("PromptToSave", false, nullptr);
        // The parent folder is created first so that writing the song file has a directory to go
        // into.
        m_songFile = juce::File("~/songs/timeline.czsong/timeline.song");
        m_songFile.getParentDirectory().createDirectory();
        ASSERT_TRUE(m_songFile.replaceWithText(songText(audio)));
    }

    void TearDown() override
    {
        // TearDown runs even when SetUp fails, so it only shuts down an app that exists.
        if (m_app != nullptr)
        {
            m_app->shutdown();
            m_app.reset();
        }
        std::cout.rdbuf(m_standardOutput);
        unsetenv("CADENZO_FAKE_AUDIO_DEVICES");
    }

    void openSong()
    {
        // Opened without starting playback; the wait gives up after 20 s unless a document is open
        // and the transport is paused.
        auto doc = std::make_shared<SongDocument>(m_songFile, SongDocument::StartPlayMode::none,
                                                  m_app->makeSongDocumentContext());
        ASSERT_TRUE(window().EditDocument(doc));
        ASSERT_TRUE(pumpUntil(
            [this]
            {
                return window().getDocument() != nullptr
                    && m_app->getTransportModel()->GetPlayState() == TransportModel::PlayState::Paused;
            },
            20000));
    }

    bool press(const juce::KeyPress& key)
    {
        // The key goes through the command manager's mappings with the main component as origin;
        // the result says whether any mapping consumed it.
        return m_app->getCommandManager().getKeyMappings()->keyPressed(key, window().getMainComponent());
    }

    MainWindow& window() { return *m_app->getMainWindow(); }
    WaveformWorkArea& area() { return *window().getMainComponent()->getWorkArea(); }
    ViewAreaDataModel& viewArea() { return m_app->getModels().m_viewAreaDataModel; }

    AudioTestFolder m_folder;
    juce::File m_songFile;
    std::unique_ptr<TheApp> m_app;
    std::streambuf* m_standardOutput = nullptr;
};

TEST_F(TimelineEndToEndTest, KeysZoomScrollAndHideTracksOfTheOpenSong)
{
    openSong();
    ASSERT_NE(window().getMainComponent()->getWorkArea(), nullptr);
    EXPECT_EQ(&window().getMainComponent()->getWorkspace()->getWorkArea(), &area());
    EXPECT_TRUE(area().isShowing());

    // Anchoring at the left edge keeps the start fixed while the zoom keys change the length.
    viewArea().zoomRefPoint() = static_cast<int>(ZoomRefPoint::ViewLeft);
    viewArea().SetVisibleRange(0.0, 30.0, nullptr);
    // The expected 19.2 s is 30 × 0.8 × 0.8, two equal zoom steps.
    ASSERT_TRUE(press(juce::KeyPress(juce::KeyPress::upKey)));
    ASSERT_TRUE(press(juce::KeyPress(juce::KeyPress::upKey)));
    // The change arrives through the message loop, so the loop is pumped until it shows or 2 s
    // pass; the expectation below reports a timeout.
    pumpUntil([this] { return std::abs(viewArea().visibleRange().get().getLength() - 19.2) < 1e-6; }, 2000);
    EXPECT_NEAR(viewArea().visibleRange().get().getLength(), 19.2, 1e-6);

    const double start = viewArea().visibleRange().get().getStart();
    // Scrolling right must move the start later while the zoomed length stays the same.
    ASSERT_TRUE(press(juce::KeyPress(juce::KeyPress::rightKey)));
    pumpUntil([&] { return viewArea().visibleRange().get().getStart() > start; }, 2000);
    EXPECT_GT(viewArea().visibleRange().get().getStart(), start);
    EXPECT_NEAR(viewArea().visibleRange().get().getLength(), 19.2, 1e-6);

    ASSERT_TRUE(area().isTrackVisible(WaveformWorkArea::chordTrack));
    // Alt+C must hide the chord track and also store the hidden state in the layout settings.
    ASSERT_TRUE(press(juce::KeyPress('c', juce::ModifierKeys::altModifier, 0)));
    pumpUntil([this] { return !area().isTrackVisible(WaveformWorkArea::chordTrack); }, 2000);
    EXPECT_FALSE(area().isTrackVisible(WaveformWorkArea::chordTrack));
    EXPECT_FALSE(static_cast<bool>(m_app->getAppSettings()->m_layout[IDs::IsChordTrackVisible]));

    // A screenshot of the timeline: waveform pixels under the tracks, headers at their rows.
    auto& view = area().getWaveformView();
    // The PNG is written as a side output; its size only has to show that a real image was
    // encoded.
    const auto shot = area().createComponentSnapshot(area().getLocalBounds());
    const auto png = juce::File("~/timeline.png");
    {
        juce::FileOutputStream out(png);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }
    EXPECT_GT(png.getSize(), 1000);
    const auto background = view.findColour(ThemeColours::audioWaveformBg);
    int waveformPixels = 0;
    // Sampling every 3 px gives about width / 3 samples, so more than width / 6 differing pixels
    // means over half the sampled columns of the middle row are waveform.
    const int midY = view.getY() + view.getHeight() / 2;
    for (int x = view.getX(); x < view.getRight(); x += 3)
        if (shot.getPixelAt(x, midY) != background)
            ++waveformPixels;
    EXPECT_GT(waveformPixels, view.getWidth() / 6);
    // Each header must share the top edge of the track it labels.
    EXPECT_EQ(area().getMarkerTrackHeader(WaveformWorkArea::sectionTrack)->getY(),
              area().getMarkerTrack(WaveformWorkArea::sectionTrack)->getY());
    EXPECT_EQ(area().getBarTrackHeader().getY(), area().getBarTrack().getY());
}
} // namespace
