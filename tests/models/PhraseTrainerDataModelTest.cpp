/*
 * Tests of the phrase trainer model. They cover how it limits its tempo range, tempo step and pass
 * count, how it turns a current tempo into a playback speed, and how it saves and restores that
 * speed when switched on and off. The fixture wires real transport, playback-settings and beats
 * models, as start-up does, and records every listener notification as text. The song's average
 * tempo comes from the beats tree's AvgBpm property, written through setSongTempo. The tempo cap
 * and the speed ratios all depend on that value.
 */
#include "models/PhraseTrainerDataModel.h"

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/DspDataModel.h"
#include "models/TransportModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{

// A quiet NaN, for feeding the setters a value that is not a number.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

struct RecordingListener : PhraseTrainerDataModel::Listener
{
    std::vector<std::string> calls;

    void enabledChanged(bool on) override { calls.push_back("enabled " + std::to_string(on)); }
    void settingsChanged(juce::ValueTree&, const juce::Identifier& property) override
    {
        calls.push_back("settings " + property.toString().toStdString());
    }
    void runStateChanged() override { calls.push_back("run"); }
    void settingsReloaded(PhraseTrainerDataModel&) override { calls.push_back("reloaded"); }
};

// The trainer wired to real transport, playback-settings and beats models, as
// start-up wires it, with the song's average tempo given per test.
class PhraseTrainerDataModelTest : public ::testing::Test
{
protected:
    // The models are wired before the listener is added, so the wiring's own notifications are not
    // recorded.
    void SetUp() override
    {
        model.SetModels(&transport, &dsp, &beats);
        model.addListener(&listener);
    }
    void TearDown() override { model.removeListener(&listener); }

    // Written as the grid analysis writes it, so the trainer hears of it.
    void setSongTempo(float bpm) { beats.GetTree().setProperty(IDs::AvgBpm, bpm, nullptr); }

    DspDataModel dsp;
    TransportModel transport;
    BeatsDataModel beats;
    PhraseTrainerDataModel model;
    RecordingListener listener;
};

// An unbound trainer has a Trainers tree with no properties. Its getters return zeros, false, and
// a saved speed of 1.
TEST_F(PhraseTrainerDataModelTest, StartsWithTheValuesOfAnUnboundModel)
{
    PhraseTrainerDataModel fresh;
    EXPECT_EQ(fresh.GetTree().getType(), IDs::Trainers);
    EXPECT_EQ(fresh.GetTree().getNumProperties(), 0);
    EXPECT_FALSE(fresh.IsEnabled());
    EXPECT_EQ(fresh.GetStartBpm(), 0.0f);
    EXPECT_EQ(fresh.GetEndBpm(), 0.0f);
    EXPECT_EQ(fresh.GetNumRepeats(), 0);
    EXPECT_EQ(fresh.GetPreTempo(), 1.0f);
    EXPECT_EQ(fresh.GetSongAvgBpm(), 0.0);
    EXPECT_EQ(fresh.GetCurrentBpm(), 0.0);
    EXPECT_EQ(fresh.GetRepeatCount(), 0);
    EXPECT_FALSE(fresh.IsFinished());
}

// The song tempo is taken in two ways: from a property change after wiring, and from the value
// already present when a trainer is wired later.
TEST_F(PhraseTrainerDataModelTest, FollowsTheSongTempoOfTheBeatsModel)
{
    setSongTempo(96.0f);
    EXPECT_EQ(model.GetSongAvgBpm(), 96.0);

    // Wiring takes the tempo the beats model already holds.
    PhraseTrainerDataModel late;
    late.SetModels(&transport, &dsp, &beats);
    EXPECT_EQ(late.GetSongAvgBpm(), 96.0);
}

// The destroyed trainer must have left the beats model's listeners, or the tempo change after it
// would call into freed memory.
TEST_F(PhraseTrainerDataModelTest, LeavesTheBeatsModelWhenDestroyed)
{
    auto shortLived = std::make_unique<PhraseTrainerDataModel>();
    shortLived->SetModels(&transport, &dsp, &beats);
    shortLived.reset();
    setSongTempo(90.0f); // would call into the destroyed trainer
    EXPECT_EQ(model.GetSongAvgBpm(), 90.0);
}

// With the song at 120, the cap is 240 and the floor is 1. 300 for the end is lowered to 240. A
// start of 300 above an end of 50 ends as 50..50. NaN and negative values become 1.
TEST_F(PhraseTrainerDataModelTest, BpmRangeIsLimitedToTwiceTheSongTempoAndOrdered)
{
    setSongTempo(120.0f);
    struct Case
    {
        float start, end;
        float expectedStart, expectedEnd;
    };
    const Case cases[] = {
        { 60.0f, 300.0f, 60.0f, 240.0f }, { 300.0f, 50.0f, 50.0f, 50.0f }, { 0.5f, 0.5f, 1.0f, 1.0f },
        { nan, 100.0f, 1.0f, 100.0f },    { -20.0f, nan, 1.0f, 1.0f },     { 72.0f, 120.0f, 72.0f, 120.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.start << " .. " << c.end);
        model.SetBpmRange(c.start, c.end);
        EXPECT_EQ(model.GetStartBpm(), c.expectedStart);
        EXPECT_EQ(model.GetEndBpm(), c.expectedEnd);
    }
}

// Each single setter keeps start at or below end. A start of 200 stops at the end, 150. An end of
// 70 rises to the start, 80. The cap of 240 and the floor of 1 still apply.
TEST_F(PhraseTrainerDataModelTest, StartAndEndSettersKeepStartAtOrBelowEnd)
{
    setSongTempo(120.0f);
    model.SetBpmRange(60.0f, 150.0f);

    model.SetStartBpm(200.0f);
    EXPECT_EQ(model.GetStartBpm(), 150.0f);

    model.SetStartBpm(80.0f);
    model.SetEndBpm(70.0f);
    EXPECT_EQ(model.GetEndBpm(), 80.0f);

    model.SetEndBpm(500.0f);
    EXPECT_EQ(model.GetEndBpm(), 240.0f);

    model.SetStartBpm(0.0f);
    EXPECT_EQ(model.GetStartBpm(), 1.0f);
}

// While the song tempo is 0, no cap applies: 180 is kept as set.
TEST_F(PhraseTrainerDataModelTest, BpmSettingsAreNotCappedWhileTheSongTempoIsUnknown)
{
    // No grid yet: the song tempo is 0, and a cap of 2 x 0 would zero them all.
    setSongTempo(0.0f);
    model.SetBpmRange(60.0f, 100.0f);
    EXPECT_EQ(model.GetStartBpm(), 60.0f);
    EXPECT_EQ(model.GetEndBpm(), 100.0f);

    model.SetEndBpm(180.0f);
    model.SetStartBpm(90.0f);
    EXPECT_EQ(model.GetStartBpm(), 90.0f);
    EXPECT_EQ(model.GetEndBpm(), 180.0f);
}

// The step never goes below 1. This holds for 0, negative values and NaN, and it holds when
// reading as well as when writing.
TEST_F(PhraseTrainerDataModelTest, TempoStepIsAtLeastOneBpm)
{
    struct Case
    {
        float step, expected;
    };
    const Case cases[] = { { 2.5f, 2.5f }, { 1.0f, 1.0f }, { 0.0f, 1.0f }, { -5.0f, 1.0f }, { nan, 1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.step);
        model.SetIncBpm(c.step);
        EXPECT_EQ(model.GetIncBpm(), c.expected);
    }

    // A step written straight into the tree still reads as a usable one.
    model.GetTree().setProperty(IDs::PhraseIncBpm, 0.0f, nullptr);
    EXPECT_EQ(model.GetIncBpm(), 1.0f);
}

// Fewer passes than the running count lower that count to the new total (3 becomes 2). More passes
// leave it unchanged, and 0 passes zero it.
TEST_F(PhraseTrainerDataModelTest, FewerPassesLowerTheRunningPassCounter)
{
    model.SetRepeatCount(3);
    model.SetNumRepeats(2);
    EXPECT_EQ(model.GetNumRepeats(), 2);
    EXPECT_EQ(model.GetRepeatCount(), 2);

    model.SetNumRepeats(5);
    EXPECT_EQ(model.GetRepeatCount(), 2);

    model.SetNumRepeats(0);
    EXPECT_EQ(model.GetRepeatCount(), 0);
}

// The speed is the current tempo divided by the song tempo, kept within 0.1..2.0. For example
// 60/100 gives 0.6, 300/100 is capped at 2.0 and 5/100 is raised to 0.1. A song tempo of 0 gives
// 2.0 for a positive tempo and 0.1 for 0.
TEST_F(PhraseTrainerDataModelTest, CurrentTempoBecomesTheSpeedRelativeToTheSongTempo)
{
    model.enabled() = true;
    struct Case
    {
        double currentBpm;
        float songBpm;
        float expectedSpeed;
    };
    const Case cases[] = {
        { 60.0, 100.0f, 0.6f }, { 65.0, 100.0f, 0.65f }, { 100.0005, 100.0f, 1.0f }, { 300.0, 100.0f, 2.0f },
        { 5.0, 100.0f, 0.1f },  { 100.0, 0.0f, 2.0f },   { 0.0, 0.0f, 0.1f }, // 0 / 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.currentBpm << " on " << c.songBpm);
        setSongTempo(c.songBpm);
        model.SetCurrentBpm(c.currentBpm);
        model.ApplyCurrentTempo();
        // The 100.0005 case expects exactly 1.0, so a tiny excess over the song tempo does not
        // show in the speed.
        EXPECT_EQ(dsp.speed().get(), c.expectedSpeed);
    }
}

// While the trainer is off, applying the tempo leaves the playback speed as it was.
TEST_F(PhraseTrainerDataModelTest, TempoIsNotAppliedWhileOff)
{
    setSongTempo(100.0f);
    dsp.speed() = 0.8f;
    model.SetCurrentBpm(60.0);
    model.ApplyCurrentTempo();
    EXPECT_EQ(dsp.speed().get(), 0.8f);
}

// Restart sets the current tempo back to the start, 60, and the pass count to 1. It clears the
// finished flag, resets the transport's looper loop to 0, and applies 60/100 as the speed 0.6.
TEST_F(PhraseTrainerDataModelTest, RestartGoesBackToTheStartTempo)
{
    setSongTempo(100.0f);
    model.SetBpmRange(60.0f, 100.0f);
    model.enabled() = true;
    model.SetCurrentBpm(90.0);
    model.SetRepeatCount(3);
    model.SetFinished(true);
    transport.looperCurrentLoop() = 4;

    model.Restart();

    EXPECT_EQ(model.GetCurrentBpm(), 60.0);
    EXPECT_EQ(model.GetRepeatCount(), 1);
    EXPECT_FALSE(model.IsFinished());
    EXPECT_EQ(transport.looperCurrentLoop().get(), 0);
    EXPECT_EQ(dsp.speed().get(), 0.6f);
}

// Switching on saves the current speed 0.8 as the pre-tempo. It also sets the start tempo and the
// first pass, and clears finished. Notifications come in this order: pre-tempo property, enabled
// property, enabled.
TEST_F(PhraseTrainerDataModelTest, SwitchingOnSavesTheSpeedAndSwitchingOffRestoresIt)
{
    setSongTempo(100.0f);
    model.SetBpmRange(60.0f, 100.0f);
    dsp.speed() = 0.8f;
    model.SetFinished(true);
    listener.calls.clear();

    model.SetEnabled(true);
    EXPECT_TRUE(model.IsEnabled());
    EXPECT_EQ(model.GetPreTempo(), 0.8f);
    EXPECT_EQ(model.GetCurrentBpm(), 60.0);
    EXPECT_EQ(model.GetRepeatCount(), 1);
    EXPECT_FALSE(model.IsFinished());
    // The run's listeners apply the start tempo, not the switch itself.
    EXPECT_EQ(dsp.speed().get(), 0.8f);
    EXPECT_EQ(listener.calls,
              (std::vector<std::string> { "settings PhrasePreTempo", "settings PhraseTrainerEnabled", "enabled 1" }));

    model.ApplyCurrentTempo();
    EXPECT_EQ(dsp.speed().get(), 0.6f);

    // Already on: the saved speed stays the one from before the run.
    model.SetEnabled(true);
    EXPECT_EQ(model.GetPreTempo(), 0.8f);

    // Switching off puts the saved pre-run speed back on the playback settings.
    model.SetEnabled(false);
    EXPECT_FALSE(model.IsEnabled());
    EXPECT_EQ(dsp.speed().get(), 0.8f);
}

// The restored speed is kept within 0.1..2.0: 0.05 comes back as 0.1 and 3.0 as 2.0.
TEST_F(PhraseTrainerDataModelTest, RestoredSpeedIsLimited)
{
    for (const auto& [saved, expected] : { std::pair { 0.05f, 0.1f }, std::pair { 3.0f, 2.0f } })
    {
        SCOPED_TRACE(saved);
        model.enabled() = true;
        model.preTempo() = saved;
        model.SetEnabled(false);
        EXPECT_EQ(dsp.speed().get(), expected);
    }
}

// While loading, tree changes are not announced. After loading ends, each property change is
// announced, and turning enabled off also sends its own enabled notification.
TEST_F(PhraseTrainerDataModelTest, TreeChangesAreAnnouncedUnlessLoading)
{
    model.SetLoading(true);
    model.SetBpmRange(70.0f, 90.0f);
    model.enabled() = true;
    EXPECT_TRUE(listener.calls.empty());
    model.SetLoading(false);

    model.SetIncBpm(4.0f);
    model.enabled() = false;
    EXPECT_EQ(listener.calls,
              (std::vector<std::string> { "settings PhraseIncBpm", "settings PhraseTrainerEnabled", "enabled 0" }));
}

// ResetRunState zeroes the current tempo and the pass count. The two Notify calls reach listeners
// as-is and in call order.
TEST_F(PhraseTrainerDataModelTest, BindingNotificationsReachTheListeners)
{
    model.SetCurrentBpm(80.0);
    model.SetRepeatCount(2);
    model.ResetRunState();
    EXPECT_EQ(model.GetCurrentBpm(), 0.0);
    EXPECT_EQ(model.GetRepeatCount(), 0);

    model.NotifySettingsReloaded();
    model.NotifyRunStateChanged();
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "reloaded", "run" }));
}

} // namespace
