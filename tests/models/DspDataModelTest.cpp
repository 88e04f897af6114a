#include "models/DspDataModel.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Records each announcement with the value the tree holds at that moment.
struct RecordingListener : DspDataModel::Listener
{
    std::vector<std::string> properties;
    std::vector<juce::var> values;

    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        properties.push_back(property.toString().toStdString());
        values.push_back(tree.getProperty(property));
    }

    int count(const juce::Identifier& id) const
    {
        return static_cast<int>(std::count(properties.begin(), properties.end(), id.toString().toStdString()));
    }
};

class DspDataModelTest : public ::testing::Test
{
protected:
    void SetUp() override { model.addListener(&listener); }
    void TearDown() override { model.removeListener(&listener); }

    void expectTuning(int octaves, int semitones, int cents)
    {
        EXPECT_EQ(model.tuningOctaves().get(), octaves);
        EXPECT_EQ(model.tuningSemitones().get(), semitones);
        EXPECT_EQ(model.tuningCents().get(), cents);
    }

    DspDataModel model;
    RecordingListener listener;
};

TEST_F(DspDataModelTest, PitchScaleSplitsIntoOctavesSemitonesAndCents)
{
    struct Case
    {
        float scale;
        int octaves, semitones, cents;
    };
    const Case cases[] = {
        { 2.0f, 1, 0, 0 }, { 0.5f, 0, -12, 0 }, // downward shifts never use negative octaves
        { 4.0f, 2, 0, 0 }, { 1.5f, 0, 7, 1 }, // 701 cents
        { 3.0f, 1, 7, 1 }, { 0.75f, 0, -5, 2 }, // -498 cents
        { 1.0f, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale);
        model.GetTree().setProperty(IDs::pitch_scale, c.scale, nullptr);
        expectTuning(c.octaves, c.semitones, c.cents);
        // The ratio itself is kept as written, not replaced by the parts' ratio.
        EXPECT_EQ(model.pitchScale().get(), c.scale);
    }
}

TEST_F(DspDataModelTest, PartsRecomputeTheRatioWithTheCentsWrappedOnce)
{
    model.tuningSemitones() = 12;
    EXPECT_EQ(model.pitchScale().get(), 2.0f);

    model.GetTree().setProperty(IDs::tuning_octaves, -1, nullptr);
    EXPECT_EQ(model.pitchScale().get(), 1.0f);

    listener.properties.clear();
    listener.values.clear();
    model.GetTree().setProperty(IDs::tuning_octaves, 0, nullptr);
    model.GetTree().setProperty(IDs::tuning_semitones, 0, nullptr);
    listener.properties.clear();
    listener.values.clear();

    model.GetTree().setProperty(IDs::tuning_cents, 60, nullptr);
    expectTuning(0, 1, -40);
    EXPECT_FLOAT_EQ(model.pitchScale().get(), std::pow(2.0f, 60.0f / 1200.0f));

    // The wrapped cents, the carry and the ratio are announced before the
    // change that caused them, the ratio last of the parts.
    EXPECT_EQ(listener.properties,
              (std::vector<std::string> { "tuning_cents", "tuning_semitones", "pitch_scale", "tuning_cents" }));
    EXPECT_EQ(static_cast<int>(listener.values.front()), -40);
}

TEST_F(DspDataModelTest, AFreshModelAnnouncesEveryTuningWriteOnce)
{
    // In a fresh tree the octaves are absent, so setTuning writes them too.
    const float scale = model.setTuning(0, 0, 60);
    EXPECT_FLOAT_EQ(scale, std::pow(2.0f, 60.0f / 1200.0f));
    EXPECT_EQ(listener.properties,
              (std::vector<std::string> { "tuning_cents", "tuning_semitones", "tuning_octaves", "pitch_scale" }));
    EXPECT_FALSE(model.IsTuningUpdateInProgress());
}

TEST_F(DspDataModelTest, OtherPropertiesAreAnnouncedAlone)
{
    model.songVolume() = 0.5f;
    EXPECT_EQ(listener.properties, std::vector<std::string> { "songVolume" });
    EXPECT_EQ(model.GetTree().getNumProperties(), 1);

    // Writing the value already held does nothing.
    model.songVolume() = 0.5f;
    EXPECT_EQ(listener.properties.size(), 1u);
}

TEST_F(DspDataModelTest, RefusesAPitchScaleThatIsNotPositive)
{
    model.setTuning(0, 7, 0);
    const float good = model.pitchScale().get();

    const juce::var bad[]
        = { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), "abc" };
    for (const auto& value : bad)
    {
        SCOPED_TRACE(value.toString());
        listener.properties.clear();
        listener.values.clear();

        model.GetTree().setProperty(IDs::pitch_scale, value, nullptr);

        EXPECT_EQ(model.pitchScale().get(), good);
        EXPECT_EQ(static_cast<float>(model.GetTree().getProperty(IDs::pitch_scale)), good);
        expectTuning(0, 7, 0);
        // Listeners (the audio side) only ever see the restored ratio.
        ASSERT_EQ(listener.properties, std::vector<std::string> { "pitch_scale" });
        EXPECT_EQ(static_cast<float>(listener.values.front()), good);
    }
}

TEST_F(DspDataModelTest, RemovingThePitchScaleReadsAsNoShift)
{
    model.setTuning(0, 3, 0);
    model.GetTree().removeProperty(IDs::pitch_scale, nullptr);
    expectTuning(0, 0, 0);
    EXPECT_EQ(model.pitchScale().get(), 1.0f);
}

TEST_F(DspDataModelTest, WritesDuringAnUpdateInProgressAreOnlyAnnounced)
{
    model.SetTuningUpdateInProgress(true);
    model.tuningSemitones() = 5;
    EXPECT_EQ(model.pitchScale().get(), 1.0f);
    EXPECT_EQ(listener.properties, std::vector<std::string> { "tuning_semitones" });

    // The song binding clears the flag first, so its writes run the rule.
    model.SetTuningUpdateInProgress(false);
    model.tuningSemitones() = 12;
    EXPECT_EQ(model.pitchScale().get(), 2.0f);
}

} // namespace
