#include "models/PianoBarDataModel.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

namespace
{

struct ShownRecorder : PianoBarDataModel::Listener
{
    void shownChanged(bool shown) override { calls.push_back(shown); }
    std::vector<bool> calls;
};

} // namespace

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
    model.volume() = 0.7f;
    EXPECT_EQ(static_cast<float>(model.GetKeyboardTree().getProperty(IDs::PB_Volume)), 0.7f);
    EXPECT_EQ(static_cast<float>(settings.getProperty(IDs::PB_Volume)), 0.25f);

    model.removeListener(&recorder);
}
