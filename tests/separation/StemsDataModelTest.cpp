/*
 * Tests StemsDataModel in three settings. Without audio, it checks a fresh model, backend
 * ownership, restoring a song's tracks with their defaults, order and solo, finding stem files and
 * the stem cache folder. With a mixer, it checks that tracks are rebuilt by name and the solo is
 * kept. In StemsDataModelLoadTest it is wired to a real AudioDataModel, thread pool and format
 * manager that decode generated tone files. makeSongStems, savedTrack and songStems build the
 * Stems tree a song stores, leaving properties out where asked. The listeners record announcements
 * as short strings such as "enabled 11" (available, on), "order", "loading 1" and "loaded".
 */
#include "separation/StemsDataModel.h"

#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "models/MarkerLabelSet.h"

#include "../audio/AudioTestFiles.h"
#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include "FakeSeparationBackend.h"

#include <cmath>
#include <vector>

namespace
{

// Counts live instances through a referenced int, so a test can see when the model destroys the
// backend it replaces.
class CountedBackend : public FakeSeparationBackend
{
public:
    explicit CountedBackend(int& alive)
        : m_alive(alive)
    {
        ++m_alive;
    }
    ~CountedBackend() override { --m_alive; }

private:
    // The counter must outlive every backend; the test declares it outside the model's scope.
    int& m_alive;
};

struct StemTrackSpec
{
    const char* name;
    bool muted;
    int order; // -2: not stored
    int rightOrder; // -2: not stored
};

// A -2 order leaves the property out, so restoring must cope with tracks that never stored an
// order.
juce::ValueTree makeSongStems(const std::vector<StemTrackSpec>& tracks, bool enabled)
{
    juce::ValueTree stems(IDs::Stems);
    stems.setProperty(IDs::StemsEnabled, enabled, nullptr);
    for (const auto& spec : tracks)
    {
        juce::ValueTree track(IDs::StemTrack);
        track.setProperty(IDs::StemName, spec.name, nullptr);
        track.setProperty(IDs::StemMute, spec.muted, nullptr);
        if (spec.order != -2)
            track.setProperty(IDs::StemOrder, spec.order, nullptr);
        if (spec.rightOrder != -2)
            track.setProperty(IDs::StemRightOrder, spec.rightOrder, nullptr);
        stems.appendChild(track, nullptr);
    }
    return stems;
}

// Reads StemOrder track by track in tree order, for comparison with the expected numbering.
std::vector<int> stemOrders(StemsDataModel& model)
{
    std::vector<int> orders;
    for (const auto& track : model.GetTree())
        orders.push_back(track[IDs::StemOrder]);
    return orders;
}

// Records only the enabled and order announcements; the string holds the available and on flags as
// digits.
struct RecordingStemsListener : StemsDataModel::Listener
{
    juce::StringArray calls;
    void stemsEnabledChanged(bool available, bool on) override
    {
        calls.add("enabled " + juce::String(int(available)) + juce::String(int(on)));
    }
    void trackOrderChanged() override { calls.add("order"); }
};

} // namespace

TEST(StemsDataModelTest, FreshModelHasNoStemsAndNoBackend)
{
    StemsDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::Stems);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_EQ(model.GetTree().getNumChildren(), 0);
    EXPECT_FALSE(model.stemsEnabled().get());
    EXPECT_EQ(model.getNumTracks(), 0);
    EXPECT_EQ(model.getSoloTrack(), -1);
    EXPECT_EQ(model.getStemFileExtension(), ".flac");
    EXPECT_EQ(model.getBackend(), nullptr);
}

// Replacing the backend leaves exactly one alive, and destroying the model brings the count back
// to 0.
TEST(StemsDataModelTest, NewBackendReplacesAndDestroysTheOldOne)
{
    int alive = 0;
    {
        StemsDataModel model;
        model.setBackend(std::make_unique<CountedBackend>(alive));
        auto* first = model.getBackend();
        model.setBackend(std::make_unique<CountedBackend>(alive));
        EXPECT_EQ(alive, 1);
        EXPECT_NE(model.getBackend(), first);
    }
    EXPECT_EQ(alive, 0);
}

TEST(StemsDataModelSong, SavedTracksComeBackWithDefaultsSoloAndAProperOrder)
{
    struct Case
    {
        const char* what;
        std::vector<StemTrackSpec> tracks;
        std::vector<int> orders; // after restoring
        bool reordered;
        int solo;
    };
    // A valid numbering is kept, and right orders may fill its gaps ("b" holds both 0 and 2). A
    // repeat or missing orders are renumbered 0, 1, 2 with an "order" announcement. The solo is
    // the single unmuted track when there is exactly one, otherwise -1.
    const Case cases[] = {
        { "a numbering", { { "a", false, 0, -1 }, { "b", true, 1, -1 }, { "c", true, 2, -1 } }, { 0, 1, 2 }, false, 0 },
        { "right lanes complete it",
          { { "a", true, 1, -1 }, { "b", true, 0, 2 }, { "c", false, 3, -2 }, { "d", true, 4, -1 } },
          { 1, 0, 3, 4 },
          false,
          2 },
        { "a repeat", { { "a", false, 0, -1 }, { "b", false, 0, -1 }, { "c", true, 2, -1 } }, { 0, 1, 2 }, true, -1 },
        { "orders never stored", { { "a", true, -2, -2 }, { "b", true, -2, -2 } }, { 0, 1 }, true, -1 },
        { "no tracks", {}, {}, false, -1 },
    };

    // A fresh model and listener per case, so "order" is only seen for the restore being tested.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StemsDataModel model;
        RecordingStemsListener listener;
        model.addListener(&listener);

        model.RestoreTracksFromSong(makeSongStems(c.tracks, true));

        EXPECT_EQ(model.getNumTracks(), static_cast<int>(c.tracks.size()));
        EXPECT_EQ(stemOrders(model), c.orders);
        EXPECT_EQ(model.getSoloTrack(), c.solo);
        EXPECT_EQ(listener.calls.contains("order"), c.reordered);
        // Every song here is saved as enabled, and the restore ends with "enabled 11", even for
        // the one without tracks.
        EXPECT_EQ(listener.calls[listener.calls.size() - 1], "enabled 11");
        model.removeListener(&listener);
    }
}

// The second restore replaces the three earlier tracks. Its single track has no stored mute, order
// or display name, so it takes defaults.
TEST(StemsDataModelSong, EachTrackTakesItsDefaultsAndTheOldTracksGo)
{
    StemsDataModel model;
    model.RestoreTracksFromSong(
        makeSongStems({ { "x", false, 0, -1 }, { "y", false, 1, -1 }, { "z", false, 2, -1 } }, true));

    auto song = makeSongStems({ { "Vocals", true, -2, -2 } }, false);
    song.getChild(0).removeProperty(IDs::StemMute, nullptr);
    // The stored volume is a void value, and the model keeps the property rather than dropping it.
    model.RestoreTracksFromSong(song);

    ASSERT_EQ(model.GetTree().getNumChildren(), 1);
    const auto track = model.GetTree().getChild(0);
    EXPECT_EQ(track[IDs::StemDisplayName].toString(), "Vocals");
    EXPECT_FALSE(static_cast<bool>(track[IDs::StemIgnore]));
    EXPECT_EQ(static_cast<int>(track[IDs::StemRightOrder]), -1);
    EXPECT_EQ(static_cast<double>(track[IDs::StemHeightScale]), 1.0);
    EXPECT_TRUE(track.hasProperty(IDs::StemVolume) && track[IDs::StemVolume].isVoid()) << "copied as stored";
    // With the mute property removed, the one track counts as unmuted and so becomes the solo.
    EXPECT_EQ(model.getSoloTrack(), 0) << "its one track is unmuted";
    EXPECT_FALSE(model.stemsEnabled().get());
    EXPECT_FALSE(model.areStemsAvailable());
}

// Tracks named in the label set are ordered by the label's position. "Vocals" is label 0 and comes
// first, "the rest" follows, and "Kazoo", unknown to the set, comes last.
TEST(StemsDataModelSong, TheLabelSetOrdersTheTracksItKnows)
{
    juce::ValueTree scheme(IDs::WaveformLabelSet);
    for (const auto* name : { "Vocals", "Drums", "Bass", "the rest" })
    {
        juce::ValueTree label(IDs::Label);
        label.setProperty(IDs::name, name, nullptr);
        label.setProperty(IDs::color, "ff000000", nullptr);
        scheme.appendChild(label, nullptr);
    }
    StemsDataModel model;
    model.setStemLabelSet(std::make_shared<MarkerLabelSet>(scheme));

    model.RestoreTracksFromSong(
        makeSongStems({ { "the rest", false, 0, -1 }, { "Vocals", false, 0, -1 }, { "Kazoo", false, 0, -1 } }, false));
    // Orders are by track: "the rest" 1, "Vocals" 0, "Kazoo" 2.
    EXPECT_EQ(stemOrders(model), (std::vector<int> { 1, 0, 2 }));
}

// Track names are compared with file names without their extension, and letter case counts:
// "drums" misses "Drums.flac", "drums.txt" fails isAudio, and "other.flac" has no track.
TEST(StemsDataModelSong, StemFilesAreFoundByTrackNameInTheirFolder)
{
    const auto folder = juce::File("~/stems");
    folder.deleteRecursively();
    // Creating each file must succeed, or the result below would say nothing about matching.
    for (const auto* name : { "bass.ogg", "Drums.flac", "drums.txt", "vocals.flac", "other.flac" })
        ASSERT_TRUE(folder.getChildFile(name).create());

    StemsDataModel model;
    model.RestoreTracksFromSong(
        makeSongStems({ { "drums", false, 0, -1 }, { "bass", true, 1, -1 }, { "vocals", true, 2, -1 } }, true));
    const auto isAudio = [](const juce::File& f) { return !f.hasFileExtension(".txt"); };

    // Only the bass and vocals files match.
    EXPECT_EQ(model.findStemFiles(folder, isAudio),
              (juce::Array<juce::File> { folder.getChildFile("bass.ogg"), folder.getChildFile("vocals.flac") }))
        << "names match with their letter case; only audio counts";
    EXPECT_TRUE(model.findStemFiles(folder.getChildFile("missing"), isAudio).isEmpty());
    folder.deleteRecursively();
}

// The cache path mirrors the song's path below the songs folder with a .stems extension, and a
// .czsong folder collapses to where it sits. A song outside the songs folder keeps only its parent
// folder, and an empty file maps to the root.
TEST(StemsDataModelSong, TheStemCacheMirrorsTheSongsPlace)
{
    const auto root = juce::File("~/cache");
    const auto songs = juce::File("~/Songs");
    struct Case
    {
        juce::File song;
        juce::File cache;
    };
    // Both "Rock/a.song" and "Rock/a.czsong/a.song" map to "Rock/a.stems".
    const Case cases[] = {
        { songs.getChildFile("Rock/a.song"), root.getChildFile("Rock/a.stems") },
        { songs.getChildFile("Rock/a.czsong/a.song"), root.getChildFile("Rock/a.stems") },
        { songs.getChildFile("a.czsong/a.song"), root.getChildFile("a.stems") },
        { juce::File("~/elsewhere/deep/b.song"), root.getChildFile("deep/b.stems") },
        { juce::File(), root },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.song.getFullPathName());
        EXPECT_EQ(StemsDataModel::getStemCacheFolder(c.song, root, songs), c.cache);
    }
}

namespace
{
// A stem track as a song saves it; a negative volume or a NaN pan is not stored.
juce::ValueTree savedTrack(const juce::String& name, double volume, double pan, bool muted,
                           const juce::String& displayName = {})
{
    juce::ValueTree track(IDs::StemTrack);
    track.setProperty(IDs::StemName, name, nullptr);
    if (volume >= 0.0)
        track.setProperty(IDs::StemVolume, volume, nullptr);
    if (!std::isnan(pan))
        track.setProperty(IDs::StemPan, pan, nullptr);
    track.setProperty(IDs::StemMute, muted, nullptr);
    if (displayName.isNotEmpty())
        track.setProperty(IDs::StemDisplayName, displayName, nullptr);
    return track;
}

juce::ValueTree songStems(std::initializer_list<juce::ValueTree> tracks, bool enabled)
{
    juce::ValueTree stems(IDs::Stems);
    stems.setProperty(IDs::StemsEnabled, enabled, nullptr);
    for (const auto& track : tracks)
        stems.appendChild(track, nullptr);
    return stems;
}

// A mixer whose tracks have names but no audio.
std::shared_ptr<MultiMixer> namedMixer(const juce::StringArray& names)
{
    auto mixer = std::make_shared<MultiMixer>(44100.0);
    mixer->setTracks(MultiMixer::TrackList(static_cast<size_t>(names.size())),
                     std::vector<int>(static_cast<size_t>(names.size()), 2));
    for (int i = 0; i < names.size(); ++i)
        mixer->setTrackName(i, names[i]);
    return mixer;
}

juce::StringArray trackNames(StemsDataModel& model, const juce::Identifier& id)
{
    juce::StringArray names;
    for (const auto& track : model.GetTree())
        names.add(track[id].toString());
    return names;
}
} // namespace

// The mixer's names decide the tracks and their order. A restored track with a matching name
// ("Vocals") carries its settings and display name, one without ("Guitar") is dropped, and new
// ones start at gain 1, pan 0, unmuted.
TEST(StemsDataModelMixer, ANewMixerRebuildsTheTracksCarryingSettingsByName)
{
    StemsDataModel model;
    model.RestoreTracksFromSong(
        songStems({ savedTrack("Vocals", 0.5, 0.25, true, "Voice"), savedTrack("Guitar", 0.1, -1.0, false) }, false));

    const auto mixer = namedMixer({ "Drums", "Bass", "Vocals" });
    model.setupStemTracks(mixer, true);

    // Three tracks come from the mixer, not the two restored ones.
    EXPECT_EQ(model.getNumTracks(), 3);
    EXPECT_EQ(model.getMixer(), mixer);
    EXPECT_EQ(trackNames(model, IDs::StemName), juce::StringArray({ "Drums", "Bass", "Vocals" }));
    EXPECT_EQ(trackNames(model, IDs::StemDisplayName), juce::StringArray({ "Drums", "Bass", "Voice" }));
    const auto vocals = model.GetTree().getChild(2);
    EXPECT_DOUBLE_EQ(static_cast<double>(vocals[IDs::StemVolume]), 0.5);
    EXPECT_TRUE(static_cast<bool>(vocals[IDs::StemMute]));
    EXPECT_TRUE(model.areStemsSaved());

    // The settings are in the mixer; the new tracks play at their defaults.
    EXPECT_FLOAT_EQ(mixer->getTrackGain(2), 0.5f);
    EXPECT_FLOAT_EQ(mixer->getTrackPan(2), 0.25f);
    EXPECT_TRUE(mixer->isTrackMuted(2));
    for (int track : { 0, 1 })
    {
        EXPECT_FLOAT_EQ(mixer->getTrackGain(track), 1.0f);
        EXPECT_FLOAT_EQ(mixer->getTrackPan(track), 0.0f);
        EXPECT_FALSE(mixer->isTrackMuted(track));
    }

    // The same mixer again keeps every setting, renamed display names included.
    model.setStemDisplayName(0, "Kit");
    model.GetTree().getChild(1).setProperty(IDs::StemVolume, 1.5, nullptr);
    model.setupStemTracks(mixer, true);
    EXPECT_EQ(trackNames(model, IDs::StemDisplayName), juce::StringArray({ "Kit", "Bass", "Voice" }));
    EXPECT_DOUBLE_EQ(static_cast<double>(model.GetTree().getChild(1)[IDs::StemVolume]), 1.5);

    // A mixer without tracks leaves none.
    model.setupStemTracks(namedMixer({}), true);
    EXPECT_EQ(model.getNumTracks(), 0);
    EXPECT_EQ(model.GetTree().getNumChildren(), 0);
    EXPECT_EQ(model.getSoloTrack(), StemsDataModel::noSoloTrack);
}

// The solo is carried by name, not by index. Restoring picks "Bass" as the solo because it is the
// only unmuted track.
TEST(StemsDataModelMixer, TheSoloTrackFollowsItsNameIntoANewMixer)
{
    struct Case
    {
        const char* what;
        juce::StringArray mixerNames;
        int solo;
        std::vector<bool> muted;
    };
    // Keys was unmuted behind the solo's back: a solo mutes it again, without one it keeps that.
    const Case cases[] = {
        { "solo track moves", { "Drums", "Bass", "Keys" }, 1, { true, false, true } },
        { "solo track gone", { "Drums", "Keys" }, StemsDataModel::noSoloTrack, { true, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        StemsDataModel model;
        // Exactly one unmuted track: "Bass" is the solo track.
        model.RestoreTracksFromSong(
            songStems({ savedTrack("Bass", 1.0, 0.0, false), savedTrack("Drums", 1.0, 0.0, true),
                        savedTrack("Keys", 1.0, 0.0, true) },
                      false));
        // Index 0 is "Bass", the single unmuted track when restored.
        ASSERT_EQ(model.getSoloTrack(), 0);
        // Unmutes "Keys" directly in the tree, bypassing the solo rules. A kept solo mutes it
        // again; without one it stays unmuted.
        model.GetTree().getChild(2).setProperty(IDs::StemMute, false, nullptr);

        const auto mixer = namedMixer(c.mixerNames);
        model.setupStemTracks(mixer, true);
        EXPECT_EQ(model.getSoloTrack(), c.solo);
        for (size_t i = 0; i < c.muted.size(); ++i)
        {
            const int track = static_cast<int>(i);
            EXPECT_EQ(static_cast<bool>(model.GetTree().getChild(track)[IDs::StemMute]), c.muted[i]) << track;
            EXPECT_EQ(mixer->isTrackMuted(track), c.muted[i]) << track;
        }
    }
}

namespace
{
// The song's side: its stem files and the player's source.
struct FakeStemsHost : StemsDataModel::Host
{
    // Returns whatever files the test placed here as the song's stems.
    juce::Array<juce::File> findSongStemFiles() override { return files; }
    void selectPlaybackSource(bool stems) override { selections.push_back(stems); }

    juce::Array<juce::File> files;
    std::vector<bool> selections;
};

// Records loading states, the loaded mixer and the enabled flags, so a test can check their order.
struct RecordingLoadListener : StemsDataModel::Listener
{
    void stemsLoadingChanged(int state) override { calls.add("loading " + juce::String(state)); }
    void onStemsLoaded(const StemsDataModel::MixerPtr& mixer) override
    {
        calls.add("loaded");
        loaded = mixer;
    }
    void stemsEnabledChanged(bool available, bool on) override
    {
        calls.add("enabled " + juce::String(int(available)) + juce::String(int(on)));
    }

    juce::StringArray calls;
    StemsDataModel::MixerPtr loaded;
};

// The stems model wired to a real audio model, loading real files on a real pool.
class StemsDataModelLoadTest : public ::testing::Test
{
protected:
    // Links the two models in both directions and gives the stems model the same pool and formats
    // that decode its files.
    void SetUp() override
    {
        m_formats.registerBasicFormats();
        m_audio.setLoaderServices(m_pool, m_formats);
        m_audio.setStemsModel(&m_model);
        m_model.setAudioModel(&m_audio);
        m_model.setLoaderServices(m_pool, m_formats);
        m_model.setHost(&m_host);
        m_model.addListener(&m_listener);
    }

    // The model is destroyed before m_audio, since members are destroyed in reverse order, so the
    // audio model's link to it is cleared here.
    void TearDown() override
    {
        m_model.removeListener(&m_listener);
        m_audio.setStemsModel(nullptr);
    }

    // The song's own audio as a decoded file: one second of silence.
    void installFullMix()
    {
        // One second of silent stereo at 44100 Hz, marked fully loaded.
        ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("song", 44100.0, 2, 44100);
        buffer->buffer.clear();
        buffer->setNumSamplesLoaded(44100);
        m_audio.setPrimaryAudioSource("song.wav", std::make_shared<ProgressableMemoryAudioSource>(buffer, 44100.0),
                                      false, AudioDataModel::statusFinished);
    }

    // Activation: the song's tracks, and playback on the full mix until the audio is in.
    void activate(const juce::ValueTree& stems)
    {
        // Restores the tracks and sets the stems off before the full mix arrives.
        m_model.RestoreTracksFromSong(stems);
        m_model.enableStems(false, false, true);
        installFullMix();
        // Clears what activation recorded, so a test sees only the announcements and selections
        // caused by its own switching.
        m_listener.calls.clear();
        m_host.selections.clear();
    }

    AudioTestFolder m_files;
    juce::AudioFormatManager m_formats;
    // Declared before the two models, so the pool outlives both of them.
    ProgressMonitoredThreadPool m_pool;
    AudioDataModel m_audio;
    StemsDataModel m_model;
    FakeStemsHost m_host;
    RecordingLoadListener m_listener;
};
} // namespace

TEST_F(StemsDataModelLoadTest, SwitchingOnLoadsTheStemFilesWithTheirSavedMixAndOffGoesBackToTheFullMix)
{
    // A stereo drums file and a mono bass file, one second each.
    m_host.files = { m_files.makeTone("drums.wav", 44100, 2, 1.0), m_files.makeTone("bass.wav", 44100, 1, 1.0) };
    ASSERT_TRUE(m_host.files[0].existsAsFile() && m_host.files[1].existsAsFile());
    activate(songStems({ savedTrack("drums", 0.25, -1.0, true, "Kit"), savedTrack("bass", -1.0, 0.5, false) }, true));

    m_model.enableStems(true, false, true);
    EXPECT_TRUE(m_model.isLoadingStems());
    // Loading runs on the pool, so the test pumps until it finishes.
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isLoadingStems(); }));

    const auto mixer = m_audio.getStemMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(m_model.getMixer(), mixer);
    EXPECT_EQ(m_listener.loaded, mixer);
    ASSERT_EQ(mixer->getNumTracks(), 2);
    // The mixer follows the host's file order and each file's channel count: 2 for drums, 1 for
    // bass.
    EXPECT_EQ(mixer->getTrackNames(), (std::vector<juce::String> { "drums", "bass" }));
    EXPECT_EQ(mixer->getChannelsPerTrack(), (std::vector<int> { 2, 1 }));
    // The restored tracks keep their settings, and the mixer has them; a volume the
    // song did not store plays at 1.
    EXPECT_EQ(trackNames(m_model, IDs::StemDisplayName), juce::StringArray({ "Kit", "bass" }));
    EXPECT_FLOAT_EQ(mixer->getTrackGain(0), 0.25f);
    EXPECT_FLOAT_EQ(mixer->getTrackPan(0), -1.0f);
    EXPECT_TRUE(mixer->isTrackMuted(0));
    EXPECT_FLOAT_EQ(mixer->getTrackGain(1), 1.0f);
    EXPECT_FLOAT_EQ(mixer->getTrackPan(1), 0.5f);
    EXPECT_FALSE(mixer->isTrackMuted(1));

    EXPECT_TRUE(m_model.areStemsAvailable());
    EXPECT_TRUE(m_model.stemsEnabled().get());
    EXPECT_TRUE(m_model.areStemsSaved());
    ASSERT_FALSE(m_host.selections.empty());
    EXPECT_TRUE(m_host.selections.back()) << "the player takes the stems";
    // The load announces state 0 first and later state 1, directly followed by "loaded", and ends
    // with "enabled 11".
    EXPECT_EQ(m_listener.calls[0], "loading 0");
    EXPECT_TRUE(m_listener.calls.contains("loading 1"));
    EXPECT_EQ(m_listener.calls.indexOf("loaded"), m_listener.calls.indexOf("loading 1") + 1);
    EXPECT_EQ(m_listener.calls[m_listener.calls.size() - 1], "enabled 11");

    // Off: the full mix plays, the stems stay loaded for the next switch.
    m_host.selections.clear();
    // Switching off selects the full mix but keeps the loaded stems available.
    m_model.enableStems(false, false, true);
    EXPECT_EQ(m_host.selections, std::vector<bool> { false });
    EXPECT_FALSE(m_model.stemsEnabled().get());
    EXPECT_TRUE(m_model.areStemsAvailable());
    EXPECT_EQ(m_listener.calls[m_listener.calls.size() - 1], "enabled 10");

    // The loaded mixer is reused, so no new load starts and the player is switched straight back
    // to the stems.
    m_model.enableStems(true, false, true);
    EXPECT_FALSE(m_model.isLoadingStems()) << "the loaded stems are used again";
    EXPECT_EQ(m_host.selections, (std::vector<bool> { false, true }));
    EXPECT_EQ(m_audio.getStemMixer(), mixer);
}

TEST_F(StemsDataModelLoadTest, WithoutStemFilesTheStemsStayOff)
{
    // The host returns no stem files here.
    activate(songStems({ savedTrack("drums", 1.0, 0.0, false) }, true));
    ASSERT_FALSE(m_model.areStemsAvailable());

    m_model.enableStems(true, false, true);
    EXPECT_FALSE(m_model.isLoadingStems());
    EXPECT_FALSE(m_model.areStemsAvailable());
    EXPECT_FALSE(m_model.stemsEnabled().get());
    EXPECT_TRUE(m_listener.calls.isEmpty()) << "nothing changed, nothing is sent";
    // With no stem files there is nothing to load, so this returns false as well.
    EXPECT_FALSE(m_model.LoadGeneratedStems(true));

    // Stem files are no use to a song without audio either.
    m_host.files = { m_files.makeTone("drums.wav", 44100, 2, 0.5) };
    // Now there are stem files but no song audio; the stems are still unavailable, and the last
    // announcement reports both flags as 0.
    m_audio.clearAudio();
    m_model.enableStems(true, true, true);
    EXPECT_FALSE(m_model.isLoadingStems());
    EXPECT_FALSE(m_model.areStemsAvailable());
    EXPECT_EQ(m_listener.calls[m_listener.calls.size() - 1], "enabled 00");
}

TEST_F(StemsDataModelLoadTest, UnreadableStemFilesFailTheLoadAndTheFullMixPlaysOn)
{
    // Random bytes under audio file names, so the files exist but cannot be decoded.
    m_host.files = { m_files.makeRandomBytes("drums.wav", 4000), m_files.makeRandomBytes("bass.wav", 4000, 2) };
    activate(songStems({ savedTrack("drums", 1.0, 0.0, false), savedTrack("bass", 1.0, 0.0, false) }, true));

    m_model.enableStems(true, false, true);
    ASSERT_TRUE(m_model.isLoadingStems());
    ASSERT_TRUE(pumpUntil([this] { return !m_model.isLoadingStems(); }));

    // The load ends in state 2 with no "loaded" in between.
    EXPECT_EQ(m_listener.calls, juce::StringArray({ "loading 0", "loading 2" }));
    EXPECT_EQ(m_model.getMixer(), nullptr);
    EXPECT_EQ(m_audio.getStemMixer(), nullptr);
    EXPECT_EQ(m_host.selections, std::vector<bool> { false });
    // The stems stay switched on while the player stays on the full mix.
    EXPECT_TRUE(m_model.stemsEnabled().get()) << "the song's choice is kept for a later try";
    EXPECT_EQ(m_model.getNumTracks(), 2);
}
