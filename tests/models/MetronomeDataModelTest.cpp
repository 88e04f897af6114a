/*
 * Tests of the metronome model. They cover how it parses and writes its per-beat sound list, how
 * it loads stored options, and how it follows a transport and a beats grid. The fixture wires a
 * time-signature model into a beats model holding six bar starts two seconds apart over ten
 * seconds of audio. It then loads empty application settings, attaches the beats model and a
 * transport driven by a stub audio device, and registers a listener that turns each notification
 * into a short text. Tests compare that text sequence with the expected one, so each check covers
 * both which notifications fire and in what order.
 */
#include "models/MetronomeDataModel.h"

#include "core/Identifiers.h"
#include "models/BeatsDataModel.h"
#include "models/StubAudioDevice.h"
#include "models/TimeSignatureDataModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using Sounds = MetronomeDataModel::BeatSounds;

// Keeps every notification as one string, so a whole sequence can be checked with a single vector
// comparison.
struct RecordingListener : MetronomeDataModel::Listener
{
    std::vector<std::string> calls;

    void runStateChanged(bool on, bool standalone) override
    {
        // std::to_string on a bool gives "1" or "0", so "run 10" means on and not standalone.
        calls.push_back("run " + std::to_string(on) + std::to_string(standalone));
    }
    void bpmChanged(float bpm, float speed) override
    {
        // Tempo and speed are truncated to integers, with speed taken in hundredths. A tempo of
        // 120 at half speed is recorded as "bpm 120 x50".
        calls.push_back("bpm " + std::to_string(static_cast<int>(bpm)) + " x"
                        + std::to_string(static_cast<int>(speed * 100)));
    }
    void beatsPerBarChanged(int beats, int unit) override
    {
        calls.push_back("beats " + std::to_string(beats) + "/" + std::to_string(unit));
    }
    void volumeChanged(float) override { calls.push_back("volume"); }
    void panChanged(double) override { calls.push_back("pan"); }
    void enabledChanged(bool on) override { calls.push_back("enabled " + std::to_string(on)); }
    void autoOnPlayChanged(bool on) override { calls.push_back("auto " + std::to_string(on)); }
    void countInEnabledChanged(bool on) override { calls.push_back("countIn " + std::to_string(on)); }
    void beatSoundChanged(int position, int sound) override
    {
        calls.push_back("sound " + std::to_string(position) + "=" + std::to_string(sound));
    }
    void subdivisionsChanged(int n) override { calls.push_back("subdivisions " + std::to_string(n)); }
};

// The cases show the parser's rules. A trailing comma is ignored and missing entries become 0.
// Values above 20 become 20, even ones too large for an int. Negative values become 0. Entries
// past the fourth are dropped. Newlines separate like commas, and any token that is not a number
// reads as 0.
TEST(MetronomeDataModelSettingsTest, BeatSoundsFromTheirSettingsText)
{
    struct Case
    {
        const char* text;
        Sounds sounds;
    };
    const Case cases[] = {
        { "0,1,2,5", { 0, 1, 2, 5 } },   { "0,1,2,5,", { 0, 1, 2, 5 } }, { "3", { 3, 0, 0, 0 } },
        { "30,1", { 20, 1, 0, 0 } },     { "25,-4", { 20, 0, 0, 0 } },   { "1,2,3,4,5,6", { 1, 2, 3, 4 } },
        { "1\n2\r\n3", { 1, 2, 3, 0 } }, { "a, 7,,x9", { 0, 7, 0, 0 } }, { "99999999999999999999,1", { 20, 1, 0, 0 } },
        { "", { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MetronomeDataModel::ParseBeatSounds(c.text), c.sounds);
    }
    // The text form ends every value with a comma, a form the parser accepts, so writing and
    // reading back keeps the four sounds.
    EXPECT_EQ(MetronomeDataModel::BeatSoundsToText({ 0, 7, 2, 5 }), "0,7,2,5,");
}

// With no stored values, loading gives count-in off, one count-in bar, one subdivision and the
// sounds 0,1,2,5.
TEST(MetronomeDataModelSettingsTest, LoadsTheCountInSubdivisionsAndSounds)
{
    juce::ValueTree settings(IDs::AppSettings);
    MetronomeDataModel fresh;
    fresh.LoadSettings(settings);
    EXPECT_FALSE(fresh.IsCountInEnabled());
    EXPECT_EQ(fresh.GetCountInBars(), 1);
    EXPECT_EQ(fresh.GetSubdivisions(), 1);
    EXPECT_EQ(fresh.GetBeatSounds(), (Sounds { 0, 1, 2, 5 }));

    struct Case
    {
        int stored;
        int loaded;
    };
    // Stored subdivisions are kept within 1..8: 0 and -5 load as 1, 12 loads as 8, and 3 stays 3.
    for (const auto& c : { Case { 0, 1 }, Case { 12, 8 }, Case { 3, 3 }, Case { -5, 1 } })
    {
        SCOPED_TRACE(c.stored);
        settings.setProperty(IDs::MetroSubdivisions, c.stored, nullptr);
        MetronomeDataModel model;
        model.LoadSettings(settings);
        EXPECT_EQ(model.GetSubdivisions(), c.loaded);
    }

    // The count-in bar count is not capped here: 12 loads as 12. The stored sound text goes
    // through the same parser, so "30,1" loads as 20,1,0,0.
    settings.setProperty("CountIn", true, nullptr);
    settings.setProperty(IDs::CountInNumBars, 12, nullptr);
    settings.setProperty(IDs::MetroSnds, "30,1", nullptr);
    MetronomeDataModel model;
    model.LoadSettings(settings);
    EXPECT_TRUE(model.IsCountInEnabled());
    EXPECT_EQ(model.GetCountInBars(), 12);
    EXPECT_EQ(model.GetBeatSounds(), (Sounds { 20, 1, 0, 0 }));
}

// A metronome wired to a transport, a 4/4 grid of 2 s bars (120 BPM) and the
// application settings.
class MetronomeDataModelTest : public ::testing::Test
{
protected:
    // The listener is added last, so nothing announced while the models are being wired reaches
    // the recorded calls.
    void SetUp() override
    {
        beats.SetTimeSignatureModel(&signatures);
        beats.SetAudioLength(10.0);
        auto bars = std::make_shared<BeatTimings>();
        // One bar start every 2 s, from 0 to 10 s. Four beats per 2 s bar gives the 120 BPM that
        // the tests expect.
        for (int i = 0; i <= 5; ++i)
            bars->push_back({ 2.0f * static_cast<float>(i), i, 1, 0 });
        beats.ReplaceBeatTimings(bars, false, nullptr, false);

        model.LoadSettings(settings);
        model.SetBeatsModel(&beats);
        transport.OnAudioDeviceChanged(&device);
        model.SetTransport(&transport);
        model.addListener(&listener);
    }
    void TearDown() override { model.removeListener(&listener); }

    // Appends a signature marker to the signature tree. A later marker takes over from its start
    // time, as the enabling test shows.
    void addSignature(double start, int numerator, int denominator)
    {
        signatures.GetTree().appendChild(
            TimeSignatureDataModel::CreateMarkerTree({ start, numerator, denominator, -1, false }), nullptr);
    }

    // Both helpers change the transport's play state, so the metronome reacts only through what it
    // hears from its transport.
    void play() { transport.SetPlayState(TransportModel::PlayState::Playing); }
    void pause() { transport.SetPlayState(TransportModel::PlayState::Paused); }

    juce::ValueTree settings { IDs::AppSettings };
    TimeSignatureDataModel signatures;
    BeatsDataModel beats;
    StubAudioDevice device;
    TransportModel transport;
    MetronomeDataModel model;
    RecordingListener listener;
};

// One changed sound rewrites the whole list in the settings, in the comma-terminated text form,
// and announces only the changed position.
TEST_F(MetronomeDataModelTest, SetBeatSoundStoresTheListInTheSettings)
{
    model.SetBeatSound(1, 7);
    EXPECT_EQ(settings.getProperty(IDs::MetroSnds).toString(), "0,7,2,5,");
    EXPECT_EQ(listener.calls, std::vector<std::string> { "sound 1=7" });

    // Sounds are kept inside the built-in ones.
    model.SetBeatSound(3, 99);
    // 99 is lowered to 20 and -2 raised to 0, which position 0 already held.
    model.SetBeatSound(0, -2);
    EXPECT_EQ(model.GetBeatSounds(), (Sounds { 0, 7, 2, 20 }));
}

// Any position outside 0..3 leaves the list, the stored settings and the listeners untouched.
TEST_F(MetronomeDataModelTest, SetBeatSoundRefusesPositionsOutsideTheList)
{
    for (const int position : { -1, 4, 1000 })
    {
        SCOPED_TRACE(position);
        model.SetBeatSound(position, 3);
    }
    EXPECT_EQ(model.GetBeatSounds(), (Sounds { 0, 1, 2, 5 }));
    EXPECT_FALSE(settings.hasProperty(IDs::MetroSnds));
    EXPECT_TRUE(listener.calls.empty());
}

// 4/4 applies from 0 s and 3/4 from 4 s. With the stopped playhead at 5 s, enabling picks 3/4.
TEST_F(MetronomeDataModelTest, EnablingWhileStoppedUsesTheSignatureAtThePlayhead)
{
    addSignature(0.0, 4, 4);
    addSignature(4.0, 3, 4);
    transport.SetPlayheadTime(false, 5.0);
    listener.calls.clear(); // the tempo followed the playhead

    model.SetEnabled(true);
    EXPECT_TRUE(model.IsEnabled());
    EXPECT_EQ(model.GetBeatsPerBar(), 3);
    EXPECT_EQ(model.GetBeatUnit(), 4);
    // Enabling announces in this order: enabled, then the beats per bar with their unit, then the
    // run state.
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "enabled 1", "beats 3/4", "run 11" }));

    // Listeners told of new beats per bar get the unit that goes with them.
    model.SetEnabled(false);
    // A 6/8 marker from 8 s with the playhead at 9 s. The beats-per-bar notification must carry
    // the unit 8, not the earlier 4.
    addSignature(8.0, 6, 8);
    transport.SetPlayheadTime(false, 9.0);
    listener.calls.clear();
    model.SetEnabled(true);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "enabled 1", "beats 6/8", "run 11" }));

    // Enabling again changes nothing.
    listener.calls.clear();
    // Enabling an already enabled metronome sends no notification at all.
    model.SetEnabled(true);
    EXPECT_TRUE(listener.calls.empty());
}

// A pause switches the click off, and the next playback start does not bring it back.
TEST_F(MetronomeDataModelTest, PausingSwitchesTheClickOffForGood)
{
    play();
    model.SetEnabled(true);
    pause();
    EXPECT_FALSE(model.IsEnabled());

    listener.calls.clear();
    play();
    EXPECT_FALSE(model.IsEnabled());
    // rfind with start position 0 can only match at the front, so this asserts that no recorded
    // call begins with "run 1".
    for (const auto& call : listener.calls)
        EXPECT_NE(call.rfind("run 1", 0), 0u) << call;
}

// With auto-on-play set, every start enables and every pause disables, over repeated cycles.
// Setting it while stopped enables nothing.
TEST_F(MetronomeDataModelTest, AutoOnPlaySwitchesWithEveryStartAndAtOnce)
{
    model.SetAutoOnPlay(true);
    EXPECT_FALSE(model.IsEnabled()); // stopped: nothing to switch yet

    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        play();
        EXPECT_TRUE(model.IsEnabled());
        pause();
        EXPECT_FALSE(model.IsEnabled());
    }

    play();
    listener.calls.clear();
    // Turning the option off during playback disables at once, announcing the option, then
    // enabled, then the run state.
    model.SetAutoOnPlay(false);
    EXPECT_FALSE(model.IsEnabled());
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "auto 0", "enabled 0", "run 00" }));
}

// Half playback speed reaches listeners with the tempo, as x50. A 3/4 signature over the same 2 s
// bars gives 3 beats per 2 s, which is 90 BPM.
TEST_F(MetronomeDataModelTest, TempoFollowsTheBarsButNeverBecomesZero)
{
    model.SetPlaybackSpeed(0.5f);
    model.playheadTimeChanged(3.0);
    EXPECT_EQ(model.GetBpm(), 120.0f);
    EXPECT_EQ(listener.calls, std::vector<std::string> { "bpm 120 x50" });

    addSignature(0.0, 3, 4);
    model.playheadTimeChanged(3.0);
    EXPECT_EQ(model.GetBpm(), 90.0f);

    // Without bars the grid reports no tempo; the click keeps the last one.
    beats.ReplaceBeatTimings(std::make_shared<BeatTimings>(), false, nullptr, false);
    listener.calls.clear();
    model.playheadTimeChanged(3.0);
    EXPECT_EQ(model.GetBpm(), 90.0f);
    EXPECT_TRUE(listener.calls.empty());
}

// Starting playback reads the tempo at the playhead (1 s, inside the first bar), replacing the 60
// set by hand.
TEST_F(MetronomeDataModelTest, PlaybackStartTakesTheTempoAtThePlayhead)
{
    transport.SetPlayheadTime(false, 1.0);
    model.bpm() = 60.0f;
    play();
    EXPECT_EQ(model.GetBpm(), 120.0f);
    EXPECT_EQ(model.GetLastPlayState(), TransportModel::PlayState::Playing);
}

// Switching count-in on stores it under the "CountIn" property and announces it once.
TEST_F(MetronomeDataModelTest, CountInFlags)
{
    model.SetCountInEnabled(true);
    EXPECT_TRUE(model.IsCountInEnabled());
    EXPECT_TRUE(static_cast<bool>(settings.getProperty("CountIn")));
    EXPECT_EQ(listener.calls, std::vector<std::string> { "countIn 1" });

    // The play command starts a count-in: commands are disabled until the
    // overlay clears the flag; a playback start only ends the count-in click.
    model.SetCountInRunning(true);
    model.SetCountInClick(true);
    play();
    EXPECT_TRUE(model.IsCountInRunning());
    EXPECT_FALSE(model.IsCountInClick());
    model.SetCountInRunning(false);
    EXPECT_FALSE(model.IsCountInRunning());
}

// 0 becomes 1 and 12 becomes 8. Each stored value is the clamped one, and each clamped value is
// announced.
TEST_F(MetronomeDataModelTest, SubdivisionsAreStoredInRange)
{
    model.SetSubdivisions(3);
    model.SetSubdivisions(0);
    model.SetSubdivisions(12);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "subdivisions 3", "subdivisions 1", "subdivisions 8" }));
    EXPECT_EQ(static_cast<int>(settings.getProperty(IDs::MetroSubdivisions)), 8);
}

// Setting values equal to the ones loaded from empty settings announces nothing. Only actual
// changes reach listeners.
TEST_F(MetronomeDataModelTest, ValueChangesReachListenersOnlyWhenTheyChange)
{
    model.SetBeatsPerBar(4);
    model.SetVolume(1.0f);
    model.SetPan(1.0);
    EXPECT_TRUE(listener.calls.empty());

    model.SetBeatsPerBar(5);
    model.SetVolume(0.5f);
    model.SetPan(-1.0);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "beats 5/4", "volume", "pan" }));
    EXPECT_EQ(model.GetVolume(), 0.5f);
    EXPECT_EQ(model.GetPan(), -1.0);

    // The tempo is set through its cached value.
    listener.calls.clear();
    // Assigning the cached tempo announces it together with the current speed, which is 1 here and
    // shows as x100.
    model.bpm() = 100.0f;
    EXPECT_EQ(listener.calls, std::vector<std::string> { "bpm 100 x100" });
}

// After moving to another transport, the first transport's playhead and play-state changes no
// longer reach the model. Only the new transport's playhead sets the tempo.
TEST_F(MetronomeDataModelTest, FollowsOnlyTheTransportItWasGivenAndLeavesItWhenDestroyed)
{
    transport.SetPlayheadTime(false, 3.0);
    EXPECT_EQ(model.GetBpm(), 120.0f);
    play();
    EXPECT_EQ(model.GetLastPlayState(), TransportModel::PlayState::Playing);

    // Moved to another transport, the first one no longer reaches it.
    TransportModel other;
    model.SetTransport(&other);
    model.bpm() = 60.0f;
    transport.SetPlayheadTime(false, 4.0);
    pause();
    EXPECT_EQ(model.GetBpm(), 60.0f);
    EXPECT_EQ(model.GetLastPlayState(), TransportModel::PlayState::NoAudio);
    other.SetPlayheadTime(false, 4.0);
    EXPECT_EQ(model.GetBpm(), 120.0f);
    model.SetTransport(&transport); // before the other transport goes

    // A destroyed metronome is out of the transport's list: driving the
    // transport afterwards must not reach it (a sanitizer run flags it if it does).
    {
        // The block ends the metronome's life right after it attaches to the transport. The calls
        // that follow drive that same transport.
        MetronomeDataModel shortLived;
        shortLived.SetBeatsModel(&beats);
        shortLived.SetTransport(&transport);
    }
    transport.SetPlayheadTime(false, 5.0);
    play();
    SUCCEED();
}

} // namespace
