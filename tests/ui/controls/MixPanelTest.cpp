/*
 * Tests the stem mixer panel through its public accessors. It checks how the stem status code sets
 * the button texts, the enabled states and the status label. It checks that a running separation
 * job covers the panel with a blanking layer and a cancellable gauge. It also checks that an
 * attached AudioStemController keeps strips and models in step in both directions, and that the
 * generate-stems dialog stores its choice and reports it to a listener. Helpers build a mixer of
 * silent stereo stems, count pixels of one colour under a label, and record listener calls as text
 * lines. Several steps pump the message loop with pumpUntil because cancellation, solo and modal
 * dismissal finish later.
 */
#include "ui/controls/MixPanel.h"

#include "audio/AudioStemController.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "models/DspDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/PianoBarDataModel.h"
#include "separation/SourceSeparationJob.h"
#include "separation/StemsDataModel.h"
#include "ui/controls/GenerateStemsDialog.h"
#include "ui/controls/ProgressGaugeGuiAttachment.h"

#include "../../separation/FakeSeparationBackend.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

namespace
{
// Pixels of the label's area in the panel's picture that are exactly the colour.
int pixelsOfColour(MixPanel& panel, juce::Component& label, juce::Colour colour)
{
    // Snapshot of the whole panel with its children at scale 1, so panel coordinates map one to
    // one onto image pixels.
    const auto image = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // Converts the label's bounds into panel coordinates, so only the label's rectangle is counted
    // even though the whole panel was painted.
    const auto area = panel.getLocalArea(&label, label.getLocalBounds());
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += image.getPixelAt(x, y) == colour ? 1 : 0;
    return n;
}

// Turns each callback into one text line, e.g. trackVolumeChanged(1, 0.4f) gives "volume 1 0.4",
// so a test can compare a whole call sequence with one StringArray.
struct Recorder : StemMixView::Listener
{
    void trackVolumeChanged(int strip, float v) override
    {
        calls.add("volume " + juce::String(strip) + " " + juce::String(v));
    }
    void trackPanChanged(int strip, double p) override
    {
        calls.add("pan " + juce::String(strip) + " " + juce::String(p));
    }
    void trackMuteChanged(int strip, bool m) override
    {
        // The bool is written as 0 or 1, so a muted strip 0 reads "mute 0 1".
        calls.add("mute " + juce::String(strip) + " " + juce::String(int(m)));
    }
    void trackSoloChanged(int strip, bool s) override
    {
        calls.add("solo " + juce::String(strip) + " " + juce::String(int(s)));
    }
    void generateStemsRequested(const juce::StringArray& names, int count) override
    {
        // Names {Bass, the rest, Vocals} with count 4 become "generate Bass,the rest,Vocals 4",
        // the line the dialog test expects.
        calls.add("generate " + names.joinIntoString(",") + " " + juce::String(count));
    }
    void saveStemsRequested() override { calls.add("save"); }
    void stemMixViewClosing(StemMixView*) override { calls.add("closing"); }
    juce::StringArray calls;
};

// Builds a shared mixer with one silent 100-sample stereo track at 44100 Hz per name, with track i
// named names[i].
std::shared_ptr<MultiMixer> mixerOf(const juce::StringArray& names)
{
    MultiMixer::TrackList tracks;
    std::vector<int> channels;
    for (int i = 0; i < names.size(); ++i)
    {
        ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("stem", 44100.0, 2, 100);
        // Cleared so each stem is silence, then marked as fully loaded so the source reports all
        // 100 samples as available.
        buffer->buffer.clear();
        buffer->setNumSamplesLoaded(100);
        tracks.push_back(std::make_shared<ProgressableMemoryAudioSource>(buffer, 44100.0));
        channels.push_back(2);
    }
    auto mixer = std::make_shared<MultiMixer>(44100.0);
    mixer->setTracks(tracks, channels);
    // Names are applied only after setTracks, so each index i refers to a track that already
    // exists.
    for (int i = 0; i < names.size(); ++i)
        mixer->setTrackName(i, names[i]);
    return mixer;
}
} // namespace

TEST(MixPanelTest, StemStatusSetsTheButtonsAndTheStatusText)
{
    MixPanel panel(nullptr);
    panel.setSize(900, 220);
    struct Case
    {
        int status;
        bool canSave, filesExist;
        const char* generateText;
        bool generateOn, saveOn, revealOn;
        const char* statusText;
    };
    // Reading the rows: Save is enabled only when canSave is set and the status is 1 or 2. Reveal
    // is enabled exactly when files exist. Generate is disabled only for status 3. The text
    // switches to "Re-Generate Stems" when files exist or the status is 2.
    const Case cases[] = {
        { 0, true, false, "Generate Stems", true, false, false, "No stems" },
        { 0, true, true, "Re-Generate Stems", true, false, true, "Stems saved" },
        { 1, true, false, "Generate Stems", true, true, false, "Stems loaded" },
        { 1, false, true, "Re-Generate Stems", true, false, true, "Stems loaded" },
        { 2, true, false, "Re-Generate Stems", true, true, false, "Stems loaded" },
        { 3, true, true, "Re-Generate Stems", false, false, true, "External Stems Loaded" },
        { 3, true, false, "Generate Stems", false, false, false, "External Stems Loaded" },
    };
    for (const auto& c : cases)
    {
        // The trace prints the three inputs run together, e.g. "110" for status 1, canSave true
        // and filesExist false, so a failing row can be identified.
        SCOPED_TRACE(testing::Message() << c.status << c.canSave << c.filesExist);
        panel.updateStemStatus(c.status, c.canSave, c.filesExist);
        EXPECT_EQ(panel.getGenerateButton().getButtonText(), c.generateText);
        EXPECT_EQ(panel.getGenerateButton().isEnabled(), c.generateOn);
        EXPECT_EQ(panel.getSaveButton().isEnabled(), c.saveOn);
        EXPECT_EQ(panel.getRevealButton().isEnabled(), c.revealOn);
        EXPECT_EQ(panel.getStatusLabel().getText(), c.statusText);
        // Every status text except "No stems" must be painted at least partly in
        // MixPanel::statusColour, and "No stems" must show none of it.
        const int green = pixelsOfColour(panel, panel.getStatusLabel(), MixPanel::statusColour);
        if (juce::String(c.statusText) == "No stems")
            EXPECT_EQ(green, 0);
        else
            EXPECT_GT(green, 0) << "drawn in light green";
    }

    // Status 0 puts every stem strip back to unity, centre, unmuted.
    auto* strip = panel.getMixer().getStrip(1);
    // Gives the strip a non-default name, volume, pan, mute and solo first, so the reset done by
    // status 0 can be observed.
    strip->setState("Bass", 0.3f, -0.5f, true, true);
    panel.updateStemStatus(0, false, false);
    EXPECT_EQ(strip->getVolumeSlider().getValue(), 1.0);
    EXPECT_EQ(strip->getPanSlider().getValue(), 0.0);
    EXPECT_FALSE(strip->getMuteButton().getToggleState());
    EXPECT_FALSE(strip->getSoloButton().getToggleState());
}

// While "Separate Tracks" runs the panel is covered by a 0x66000000 blanking with the job's gauge
// in its middle; the gauge's cancel stops the job, and its end takes both away.
TEST(MixPanelTest, SeparationCoversThePanelWithACancellableGauge)
{
    ProgressMonitoredThreadPool pool;
    MixPanel panel(&pool);
    panel.setSize(900, 220);
    // Panel picture before any job runs, used as the base that the blanking colour must tint.
    const auto before = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);

    SourceSeparationProcessor processor;
    auto fake = std::make_unique<FakeSeparationBackend>();
    // The fake backend spins until its task is cancelled and then reports failure, so the job
    // keeps running until the gauge's cancel button acts.
    fake->process = [](auto, auto, auto&, const std::shared_ptr<ProgressMonitorTask>& task)
    {
        while (!task->isCancelled())
            juce::Thread::sleep(1);
        return false;
    };
    processor.backend = std::move(fake);
    // One thousand silent stereo samples serve as the song, since the fake process never reads its
    // audio arguments.
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("song", 44100.0, 2, 1000);
    buffer->buffer.clear();
    buffer->setNumSamplesLoaded(1000);
    int outcome = -1;
    // Adding the job to the panel's pool is what makes the gauge and the blanking appear, and the
    // checks below run without pumping the message loop. The callback stores the job's outcome
    // code.
    pool.addJob(new SourceSeparationJob(
        SourceSeparationJob::title, std::make_shared<ProgressableMemoryAudioSource>(buffer, 44100.0), &processor, 4, {},
        {}, [&outcome](SourceSeparationProcessor*, StemBufferMap&, int32_t o) { outcome = o; }));

    auto* gauge = dynamic_cast<ProgressGaugeGuiAttachment*>(panel.getGauge().get());
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->getParentComponent(), &panel);
    // A 400 x 30 gauge centred in the 900 x 220 panel sits at x = (900 - 400) / 2 = 250 and y =
    // (220 - 30) / 2 = 95.
    EXPECT_EQ(gauge->getBounds(), juce::Rectangle<int>(250, 95, 400, 30)) << "centred";
    EXPECT_EQ(panel.getBlankingWindow().getParentComponent(), &panel);
    EXPECT_EQ(panel.getBlankingWindow().getBounds(), panel.getLocalBounds());
    const auto covered = panel.createComponentSnapshot(panel.getLocalBounds(), true, 1.0f);
    // Probes two corners and one interior point, each of which must equal the earlier pixel
    // overlaid with the blanking colour, so the layer covers the whole panel.
    for (const auto point : { juce::Point<int>(3, 3), juce::Point<int>(890, 210), juce::Point<int>(100, 150) })
        EXPECT_EQ(covered.getPixelAt(point.x, point.y),
                  before.getPixelAt(point.x, point.y).overlaidWith(MixPanel::blankingColour))
            << point.toString();

    juce::TextButton* cancel = nullptr;
    // Of the gauge's buttons, the last visible one is taken as the cancel button.
    for (auto* child : gauge->getChildren())
        if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->isVisible())
            cancel = b;
    ASSERT_NE(cancel, nullptr);
    cancel->triggerClick();
    // Cancelling takes time: the job must see the cancelled task, finish and report, and the panel
    // must drop its gauge, so the loop is pumped until both have happened.
    ASSERT_TRUE(pumpUntil([&] { return outcome >= 0 && panel.getGauge() == nullptr; }));
    EXPECT_EQ(outcome, separationCancelled);
    EXPECT_EQ(panel.getBlankingWindow().getParentComponent(), nullptr);
}

// Attached to the stem controller, the strips follow the stems model and the gestures reach it.
TEST(MixPanelTest, StripsFollowTheStemsModelAndGesturesReachIt)
{
    // Uses real models wired through AudioStemController, with the fake backend so no real
    // separation can start.
    StemsDataModel stems;
    stems.setBackend(std::make_unique<FakeSeparationBackend>());
    DspDataModel dsp;
    MetronomeDataModel metronome;
    PianoBarDataModel pianoBar;
    AudioStemController controller(stems, dsp, metronome, pianoBar);
    MixPanel panel(nullptr);
    panel.setSize(900, 220);
    controller.attachMixPanel(&panel);
    EXPECT_EQ(panel.getSixStemNames().size(), 6u);
    EXPECT_EQ(panel.getStatusLabel().getText(), "No stems");
    EXPECT_EQ(panel.getMixer().getNumStems(), 1);

    // Installing a two-track mixer must rebuild the strips in track order and switch the status to
    // loaded.
    stems.setupStemTracks(mixerOf({ "Drums", "Vocals" }), true);
    EXPECT_EQ(panel.getMixer().getNumStems(), 2);
    EXPECT_EQ(panel.getMixer().getStrip(1)->getNameLabel().getText(), "Vocals");
    EXPECT_EQ(panel.getStatusLabel().getText(), "Stems loaded");

    // Model-to-panel direction: changes made on the stems model must show on the strips.
    stems.setTrackVolume(1, 0.4f);
    stems.setTrackMute(0, true, true);
    EXPECT_FLOAT_EQ(static_cast<float>(panel.getMixer().getStrip(1)->getVolumeSlider().getValue()), 0.4f);
    EXPECT_TRUE(panel.getMixer().getStrip(0)->getMuteButton().getToggleState());

    // Panel-to-model direction: sendNotificationSync runs the slider's callbacks at once, so the
    // model already holds 1.5 without pumping.
    panel.getMixer().getStrip(0)->getVolumeSlider().setValue(1.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(stems.getTrackState(0).volume, 1.5f);
    // The solo reaches the model only after pumping, for up to 1000 ms. Track 0's mute set earlier
    // stays in place afterwards.
    panel.getMixer().getStrip(1)->getSoloButton().triggerClick();
    pumpUntil([&] { return stems.getSoloTrack() == 1; }, 1000);
    EXPECT_EQ(stems.getSoloTrack(), 1);
    EXPECT_TRUE(stems.getTrackState(0).muted);
    // Strip -1 is tied to the song: its volume lands in dsp.songVolume.
    panel.getMixer().getStrip(-1)->getVolumeSlider().setValue(2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(dsp.songVolume().get(), 2.0f);

    // The fixed strips follow their models.
    metronome.SetVolume(0.25f);
    pianoBar.SetMute(true);
    dsp.isoPan() = -0.5f;
    EXPECT_FLOAT_EQ(static_cast<float>(panel.getMixer().getStrip(-2)->getVolumeSlider().getValue()), 0.25f);
    EXPECT_TRUE(panel.getMixer().getStrip(-3)->getMuteButton().getToggleState());
    EXPECT_FLOAT_EQ(static_cast<float>(panel.getMixer().getStrip(-1)->getPanSlider().getValue()), -0.5f);

    // A panel that goes first is forgotten: later model changes reach no freed panel.
    {
        // Re-attaching moves the controller to shortLived, which is then destroyed. The stems
        // changes that follow must reach no panel, and the model must still update to one track.
        MixPanel shortLived(nullptr);
        controller.attachMixPanel(&shortLived);
    }
    stems.setTrackVolume(0, 0.7f);
    stems.setupStemTracks(mixerOf({ "Bass" }), true);
    EXPECT_EQ(stems.getNumTracks(), 1);
}

// The panel's own dialog: first use ticks the four stems that add up to the song; OK stores the
// choice and asks the listener; Close, or OK with nothing ticked, changes nothing.
TEST(MixPanelTest, GenerateDialogFirstUseAndItsOutcomes)
{
    Recorder recorder; // outlives the panel, which tells it when it closes
    MixPanel panel(nullptr);
    FakeSeparationBackend names;
    // Gives the panel the fake backend's stem names for the 4-stem and 6-stem models.
    panel.setStemNames(names.GetStemNames(4), names.GetStemNames(6));
    panel.setMixListener(&recorder);
    juce::StringArray last;
    juce::ValueTree settings("AppSettings");
    // The dialog's outcome is written into these two objects, the last-used list and the settings
    // tree.
    panel.setDialogSettings({ &last, settings });

    // Opens the dialog and finds it inside the modal DialogWindow's content. It returns nullptr if
    // no modal window or dialog is present.
    auto openDialog = [&panel]() -> GenerateStemsDialog*
    {
        panel.ShowGenerateStemsDialog();
        auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        if (window == nullptr)
            return nullptr;
        for (auto* child : window->getContentComponent()->getChildren())
            if (auto* dialog = dynamic_cast<GenerateStemsDialog*>(child))
                return dialog;
        return nullptr;
    };
    // Clicks each button with that text in the modal window, then waits up to 2 s for the modal
    // state to end. An ASSERT failing inside the lambda leaves only the lambda.
    auto press = [](const juce::String& text)
    {
        auto* window = dynamic_cast<juce::DialogWindow*>(juce::Component::getCurrentlyModalComponent());
        ASSERT_NE(window, nullptr);
        for (auto* child : window->getContentComponent()->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == text)
                b->triggerClick();
        ASSERT_TRUE(pumpUntil([] { return juce::Component::getCurrentlyModalComponent() == nullptr; }, 2000));
    };
    // Collects the texts of the visible, ticked toggles, so hidden toggles never count as chosen.
    auto ticked = [](GenerateStemsDialog& dialog)
    {
        juce::StringArray names;
        for (const auto& toggle : dialog.getToggles())
            if (toggle->isVisible() && toggle->getToggleState())
                names.add(toggle->getButtonText());
        return names;
    };

    auto* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // On first use the 6-stem model is selected, yet only the four stems that add up to the song
    // are ticked.
    EXPECT_EQ(dialog->getModel(), 6);
    EXPECT_EQ(ticked(*dialog), juce::StringArray({ "Drums", "Bass", "the rest", "Vocals" }));
    press("Cancel");
    EXPECT_TRUE(recorder.calls.isEmpty());
    // Cancel must make no listener call and must not write the model id.
    EXPECT_FALSE(settings.hasProperty(IDs::StemModelId));

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Unticks every toggle without notifications, so Generate has nothing to send.
    for (const auto& toggle : dialog->getToggles())
        toggle->setToggleState(false, juce::dontSendNotification);
    press("Generate");
    EXPECT_TRUE(recorder.calls.isEmpty()) << "nothing ticked";
    EXPECT_FALSE(settings.hasProperty(IDs::StemModelId));

    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // Switching to model 4 synchronously lets the dialog update its toggles before Drums, toggle
    // 0, is unticked.
    dialog->getModelBox().setSelectedId(4, juce::sendNotificationSync);
    dialog->getToggles()[0]->setToggleState(false, juce::dontSendNotification); // Drums off
    press("Generate");
    EXPECT_EQ(recorder.calls, juce::StringArray({ "generate Bass,the rest,Vocals 4" }));
    EXPECT_EQ(last, juce::StringArray({ "Bass", "the rest", "Vocals" }));
    // The last choice is stored as names joined by newlines, next to the model id and quality 0.
    EXPECT_EQ(settings[IDs::LastGeneratedStems].toString(), "Bass\nthe rest\nVocals");
    EXPECT_EQ(static_cast<int>(settings[IDs::StemModelId]), 4);
    EXPECT_EQ(static_cast<int>(settings[IDs::StemQuality]), 0);
}
