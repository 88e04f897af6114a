/*
 * Exercises the StemsDataModel mixer commands on four tracks: solo and mute sequences by key and
 * by remote invocation, how volume and pan are brought into range, the command table and how a
 * count-in disables it, the enable, disable and toggle commands, and deferred waveform refreshes.
 * MixListener turns each announcement into a short string, so a case can compare the tail of the
 * sequence. CommandHost stands in for the host and records the playback selections, remote
 * feedback pauses and waveform rebuilds the model asks for. FourTracks builds the model and its
 * mixer first and adds the listener last, so only a case's own steps are recorded. solo(n) and
 * mute(n) turn a 1-based track number into a command ID.
 */
#include "separation/StemsDataModel.h"

#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "document/AudioDataModel.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Records the solo and mute announcements in order.
struct MixListener : StemsDataModel::Listener
{
    // Tracks arrive as zero-based indices, so soloing track 2 by key records "solo 1t".
    void trackSoloChanged(int track, bool solo) override
    {
        calls.add("solo " + juce::String(track) + (solo ? "t" : "f"));
    }
    void trackMuteChanged(int track, bool muted) override
    {
        calls.add("mute " + juce::String(track) + (muted ? "t" : "f"));
    }
    // The volume is formatted with juce::String(float); the range test builds the same string from
    // the stored value cast back to float.
    void trackVolumeChanged(int track, float volume) override
    {
        calls.add("volume " + juce::String(track) + " " + juce::String(volume));
    }
    void trackPanChanged(int track, float pan) override
    {
        calls.add("pan " + juce::String(track) + " " + juce::String(pan));
    }
    juce::StringArray calls;
};

// Offers no stem files; tests set countIn and playing to steer the command table and the thumbnail
// refresh, while selections, pauses and rebuilds record what the model asked of the host.
struct CommandHost : StemsDataModel::Host
{
    juce::Array<juce::File> findSongStemFiles() override { return {}; }
    void selectPlaybackSource(bool stems) override { selections.push_back(stems); }
    // While this returns true, the command test expects every stem command to report itself
    // disabled.
    bool isCountInRunning() override { return countIn; }
    void setRemoteFeedbackPaused(bool paused) override { pauses.push_back(paused); }
    bool isPlaying() override { return playing; }
    void rebuildStemWaveforms() override { ++rebuilds; }

    bool countIn = false;
    bool playing = false;
    int rebuilds = 0;
    std::vector<bool> selections;
    std::vector<bool> pauses;
};

// Four unmuted stem tracks "s1" .. "s4" with a mixer of the same names.
struct FourTracks
{
    // The listener is added only after the tracks are restored and the mixer is set up, so setup
    // announcements never reach calls and the cases that expect no announcements can check for an
    // empty list.
    FourTracks()
    {
        model.setHost(&host);
        juce::ValueTree stems(IDs::Stems);
        for (int i = 1; i <= 4; ++i)
        {
            juce::ValueTree track(IDs::StemTrack);
            track.setProperty(IDs::StemName, "s" + juce::String(i), nullptr);
            stems.appendChild(track, nullptr);
        }
        model.RestoreTracksFromSong(stems);
        // Four empty tracks of two channels each; the names set below match the restored "s1" ..
        // "s4", so setupStemTracks keeps the restored tracks by name.
        mixer->setTracks(MultiMixer::TrackList(4), std::vector<int>(4, 2));
        for (int i = 0; i < 4; ++i)
            mixer->setTrackName(i, "s" + juce::String(i + 1));
        model.setupStemTracks(mixer, true);
        model.addListener(&listener);
    }
    ~FourTracks() { model.removeListener(&listener); }

    // Reads each track's StemMute in tree order, so index 0 is track "s1".
    std::vector<bool> mutes()
    {
        std::vector<bool> result;
        for (const auto& track : model.GetTree())
            result.push_back(track[IDs::StemMute]);
        return result;
    }
    // Invocation method 0 acts like a key press, and the cases show it toggles: muting track 1
    // twice ends unmuted. The true state passed here does not stop that.
    bool byKey(int id) { return model.perform({ id, 0, true }); }
    // A remote command carries its target state instead of toggling: muting track 1 remotely twice
    // leaves it muted and announces "mute 0t" both times.
    bool remote(int id, bool state) { return model.perform({ id, StemsDataModel::remoteInvocationMethod, state }); }

    CommandHost host;
    StemsDataModel model;
    std::shared_ptr<MultiMixer> mixer = std::make_shared<MultiMixer>(44100.0);
    MixListener listener;
};

// n is 1-based, so solo(1) is firstTrackSolo itself. solo(5) is still a listed command, because
// the table has six solo commands, but it names a track these four tracks lack.
constexpr int solo(int n)
{
    return StemsDataModel::firstTrackSolo + n - 1;
}
constexpr int mute(int n)
{
    return StemsDataModel::firstTrackMute + n - 1;
}
} // namespace

TEST(StemMixerCommandsTest, SoloAndMuteSequencesFollowTheSoloRules)
{
    // lastCalls is compared only with the end of the recorded announcements. An empty lastCalls
    // additionally requires that nothing was announced. soloTrack is zero-based, and -1 means no
    // solo.
    struct Case
    {
        const char* name;
        std::function<void(FourTracks&)> steps;
        juce::StringArray lastCalls; // the tail of the announcements
        std::vector<bool> mutes;
        int soloTrack;
    };
    // A solo announces the new solo and then every track's mute in order: soloing track 2 unmutes
    // index 1 and mutes 0, 2 and 3. A second press of the same solo clears it and unmutes all
    // four.
    const Case cases[] = {
        { "solo 2",
          [](FourTracks& t) { t.byKey(solo(2)); },
          { "solo 1t", "mute 0t", "mute 1f", "mute 2t", "mute 3t" },
          { true, false, true, true },
          1 },
        { "solo 2 twice",
          [](FourTracks& t)
          {
              t.byKey(solo(2));
              // Pressing the soloed track's key again ends the solo; every track is announced
              // unmuted.
              t.byKey(solo(2));
          },
          { "solo 1f", "mute 0f", "mute 1f", "mute 2f", "mute 3f" },
          { false, false, false, false },
          -1 },
        { "solo 2 then mute 3 by key",
          [](FourTracks& t)
          {
              t.byKey(solo(2));
              // Track 3 was muted by the solo, so the key unmutes it. The solo ends ("solo 1f")
              // before that mute announcement, and tracks 1 and 4 stay muted.
              t.byKey(mute(3));
          },
          { "solo 1f", "mute 2f" },
          { true, false, false, true },
          -1 },
        { "solo 3 while 1",
          [](FourTracks& t)
          {
              t.byKey(solo(1));
              // Moving the solo announces the old one off, then the new one on, then all four
              // mutes.
              t.byKey(solo(3));
          },
          { "solo 0f", "solo 2t", "mute 0t", "mute 1t", "mute 2f", "mute 3t" },
          { true, true, false, true },
          2 },
        { "solo 5 of 4", [](FourTracks& t) { EXPECT_TRUE(t.byKey(solo(5))); }, {}, { false, false, false, false }, -1 },
        { "mute 5 of 4", [](FourTracks& t) { EXPECT_TRUE(t.byKey(mute(5))); }, {}, { false, false, false, false }, -1 },
        { "remote mute 1 on twice",
          [](FourTracks& t)
          {
              t.remote(mute(1), true);
              // The second command finds the track already muted, yet it is announced again.
              t.remote(mute(1), true);
          },
          { "mute 0t", "mute 0t" },
          { true, false, false, false },
          -1 },
        { "key mute 1 twice",
          [](FourTracks& t)
          {
              t.byKey(mute(1));
              // Each key press flips the mute: on, then off.
              t.byKey(mute(1));
          },
          { "mute 0t", "mute 0f" },
          { false, false, false, false },
          -1 },
        { "remote solo off clears any solo",
          [](FourTracks& t)
          {
              t.byKey(solo(2));
              // A remote solo with state false clears the solo on track 2 even though it names
              // track 4.
              t.remote(solo(4), false);
          },
          { "solo 1f", "mute 0f", "mute 1f", "mute 2f", "mute 3f" },
          { false, false, false, false },
          -1 },
    };
    // Each case runs on a fresh fixture, so the announcements and mutes of one case cannot leak
    // into the next.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FourTracks t;
        c.steps(t);
        const auto& calls = t.listener.calls;
        // Guarantees the slice below cannot start before the first recorded call.
        ASSERT_GE(calls.size(), c.lastCalls.size());
        // Takes the last lastCalls.size() entries: with 7 recorded and 5 expected it compares
        // entries 2 to 6.
        EXPECT_EQ(juce::StringArray(calls.begin() + (calls.size() - c.lastCalls.size()), c.lastCalls.size()),
                  c.lastCalls)
            << calls.joinIntoString(", ").toStdString();
        // The tail comparison passes trivially for an empty expectation, so this demands that
        // nothing at all was announced.
        if (c.lastCalls.isEmpty())
        {
            EXPECT_TRUE(calls.isEmpty());
        }
        EXPECT_EQ(t.mutes(), c.mutes);
        EXPECT_EQ(t.model.getSoloTrack(), c.soloTrack);
    }
}

// The pause is recorded at once when the solo is applied. The resume arrives later, so pumpUntil
// keeps waiting, within its limit of 2000, until a second entry appears.
TEST(StemMixerCommandsTest, ASoloPausesRemoteFeedbackUntilShortlyAfterTheLastChange)
{
    FourTracks t;
    t.byKey(solo(2));
    EXPECT_EQ(t.host.pauses, std::vector<bool> { true });
    ASSERT_TRUE(pumpUntil([&t] { return t.host.pauses.size() == 2; }, 2000));
    EXPECT_EQ(t.host.pauses, (std::vector<bool> { true, false }));
}

// Volume is clamped to 0 .. 2 and a NaN volume is stored as 0. Pan is clamped to -1 .. 1, but a
// NaN or infinite pan is refused. Tracks outside 0 .. 3 ignore every setter.
TEST(StemMixerCommandsTest, VolumeAndPanAreBroughtIntoRangeAndOutOfRangeTracksAreIgnored)
{
    struct Case
    {
        float volume;
        double storedVolume;
        float pan;
        double storedPan; // NaN: nothing stored
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Worked values: volume 3.5 is stored as 2 and -1 as 0. Pan -3 is stored as -1 and 7 as 1,
    // while an infinite pan is refused instead of clamped.
    const Case cases[] = {
        { 3.5f, 2.0, 0.5f, 0.5 },           { -1.0f, 0.0, -3.0f, -1.0 }, { nan, 0.0, nan, std::nan("") },
        { 1.25f, 1.25, inf, std::nan("") }, { 0.0f, 0.0, 7.0f, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.volume) + " / " + juce::String(c.pan));
        FourTracks t;
        t.model.setTrackVolume(1, c.volume);
        t.model.setTrackPan(1, c.pan);
        const auto track = t.model.GetTree().getChild(1);
        EXPECT_DOUBLE_EQ(static_cast<double>(track[IDs::StemVolume]), c.storedVolume);
        // Volume is set before pan, so the first announcement is always the volume one, carrying
        // the stored and not the requested value.
        EXPECT_EQ(t.listener.calls[0], "volume 1 " + juce::String(static_cast<float>(c.storedVolume)));
        if (std::isnan(c.storedPan))
        {
            // A refused pan reads as 0 on the track, and no pan announcement follows the volume
            // one.
            EXPECT_DOUBLE_EQ(static_cast<double>(track[IDs::StemPan]), 0.0) << "refused";
            EXPECT_EQ(t.listener.calls.size(), 1);
        }
        else
        {
            EXPECT_DOUBLE_EQ(static_cast<double>(track[IDs::StemPan]), c.storedPan);
        }
        // The track state reports the clamped volume, not the one that was asked for.
        const auto state = t.model.getTrackState(1);
        EXPECT_FLOAT_EQ(state.volume, static_cast<float>(c.storedVolume));
    }

    FourTracks t;
    // Covers -1, one past the last track (4) and a far index: the setters change nothing and the
    // track state comes back with an empty display name.
    for (int track : { -1, 4, 100 })
    {
        t.model.setTrackVolume(track, 1.0f);
        t.model.setTrackPan(track, 0.5f);
        t.model.setTrackMute(track, true, true);
        t.model.setSoloTrack(track);
        EXPECT_EQ(t.model.getTrackState(track).displayName, "");
    }
    // A solo index of -2 is ignored as well; the check below shows none of these calls announced
    // anything.
    t.model.setSoloTrack(-2);
    EXPECT_TRUE(t.listener.calls.isEmpty());
}

// The display names below show the order: toggle, enable, disable, then six solo commands and six
// mute commands, for tracks 1 to 6 whatever number of tracks is loaded.
TEST(StemMixerCommandsTest, FifteenCommandsNamedInOneCategoryDisabledDuringACountIn)
{
    FourTracks t;
    const auto ids = StemsDataModel::getCommandIDs();
    // 3 + 6 + 6 = 15 commands.
    ASSERT_EQ(ids.size(), 15);
    EXPECT_EQ(ids[0], 0x305028);
    EXPECT_EQ(ids[1], 0x305000);
    EXPECT_EQ(ids[2], 0x305001);
    EXPECT_EQ(ids[3], 0x305014);
    EXPECT_EQ(ids[14], 0x305022);

    juce::StringArray names;
    for (const int id : ids)
    {
        StemsDataModel::CommandInfo info;
        // Preset so the check below shows getCommandInfo clears the description rather than
        // leaving it alone.
        info.description = "x";
        ASSERT_TRUE(t.model.getCommandInfo(id, info));
        names.add(info.shortName);
        EXPECT_EQ(info.category, "StemMixer");
        EXPECT_TRUE(info.description.isEmpty());
        EXPECT_FALSE(info.disabled);
    }
    EXPECT_EQ(names[0], "Toggle the Stem Mixer On/Off");
    EXPECT_EQ(names[1], "Enable the Stem Mixer");
    EXPECT_EQ(names[2], "Disable the Stem Mixer");
    EXPECT_EQ(names[3], "Change Track 1 Solo");
    EXPECT_EQ(names[8], "Change Track 6 Solo");
    EXPECT_EQ(names[9], "Change Track 1 Mute");
    EXPECT_EQ(names[14], "Change Track 6 Mute");

    // A running count-in disables every command in the list, the mixer switch commands included.
    t.host.countIn = true;
    for (const int id : ids)
    {
        StemsDataModel::CommandInfo info;
        ASSERT_TRUE(t.model.getCommandInfo(id, info));
        EXPECT_TRUE(info.disabled) << id;
    }

    StemsDataModel::CommandInfo untouched;
    // Preset so the check after the loop shows a refused ID leaves the info untouched.
    untouched.shortName = "keep";
    // These IDs are not in the list: getCommandInfo and perform both refuse them and return false.
    for (const int other : { 0x305027, 0x305002, 0x30501A, 0x305023, 0 })
    {
        EXPECT_FALSE(t.model.getCommandInfo(other, untouched));
        EXPECT_FALSE(t.model.perform({ other, 0, true }));
    }
    EXPECT_EQ(untouched.shortName, "keep");
}

// Each case runs one command from a known on or off state and checks the resulting state and, when
// that state changed, the host's playback selection.
TEST(StemMixerCommandsTest, EnableFollowsTheRemoteStateAndDisableItsInverse)
{
    struct Case
    {
        int id;
        bool remote;
        bool state;
        bool startOn;
        bool on;
    };
    // By key the state is ignored: enable turns the stems on, disable turns them off, toggle flips
    // them. By remote, enable follows the state and disable does the opposite, so a remote disable
    // with false turns the stems on.
    const Case cases[] = {
        { StemsDataModel::enableStemMixer, false, false, false, true },
        { StemsDataModel::enableStemMixer, true, true, false, true },
        { StemsDataModel::enableStemMixer, true, true, true, true },
        { StemsDataModel::enableStemMixer, true, false, true, false },
        { StemsDataModel::disableStemMixer, false, true, true, false },
        { StemsDataModel::disableStemMixer, true, true, true, false },
        { StemsDataModel::disableStemMixer, true, false, false, true },
        { StemsDataModel::toggleStemMixer, false, false, true, false },
        { StemsDataModel::toggleStemMixer, true, true, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String::toHexString(c.id) + (c.remote ? " remote " : " key ") + juce::String(int(c.state))
                     + " from " + juce::String(int(c.startOn)));
        FourTracks t;
        // A song with a full mix and its stems loaded: the stems can be switched either way.
        AudioDataModel audio;
        audio.setStemsModel(&t.model);
        t.model.setAudioModel(&audio);
        // One tenth of a second of silent stereo (4410 samples at 44100), marked fully loaded, so
        // the audio model holds a finished full mix.
        ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("song", 44100.0, 2, 4410);
        buffer->buffer.clear();
        buffer->setNumSamplesLoaded(4410);
        audio.setPrimaryAudioSource("song.wav", std::make_shared<ProgressableMemoryAudioSource>(buffer, 44100.0), false,
                                    AudioDataModel::statusFinished);
        audio.setStemsMixer(t.mixer);
        // Sets the starting state; the assertion makes sure each case really starts where it
        // claims to.
        t.model.enableStems(c.startOn, true, true);
        ASSERT_EQ(t.model.stemsEnabled().get(), c.startOn);

        // Remote cases pass remoteInvocationMethod so the state is read as a target. Key cases
        // pass 0.
        EXPECT_TRUE(t.model.perform({ c.id, c.remote ? StemsDataModel::remoteInvocationMethod : 0, c.state }));
        EXPECT_EQ(t.model.stemsEnabled().get(), c.on);
        // The host is asked to switch playback only when the state actually changed, so the last
        // selection is checked only then.
        if (c.startOn != c.on)
        {
            EXPECT_EQ(t.host.selections.back(), c.on) << "the player follows";
        }
        // audio is declared after t, so it is destroyed first at the end of each iteration; both
        // links are cleared while both objects still exist.
        t.model.setAudioModel(nullptr);
        audio.setStemsModel(nullptr);
    }
}

// A refresh asked for during playback is held back, and any number of such requests end in one
// rebuild after playback stops. Once stopped, a request rebuilds at once.
TEST(StemMixerCommandsTest, AWaveformRefreshAskedWhilePlayingRunsOnceAfterStop)
{
    FourTracks t;
    t.host.playing = true;
    // Two requests while playing; the rebuild count after the stop shows they are merged into one.
    t.model.requestStemThumbnailRefresh();
    t.model.requestStemThumbnailRefresh();
    // The predicate never holds, so this only pumps until its limit of 600 runs out, giving any
    // deferred rebuild time to run.
    pumpUntil([] { return false; }, 600);
    EXPECT_EQ(t.host.rebuilds, 0) << "never while playing";

    t.host.playing = false;
    // Once playing is false the held-back request runs without another request being made.
    ASSERT_TRUE(pumpUntil([&t] { return t.host.rebuilds > 0; }, 2000));
    pumpUntil([] { return false; }, 600);
    EXPECT_EQ(t.host.rebuilds, 1);

    t.model.requestStemThumbnailRefresh();
    // No pumping here: the count rises during the call itself.
    EXPECT_EQ(t.host.rebuilds, 2) << "stopped: at once";
}
