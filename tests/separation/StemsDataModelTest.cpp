#include "separation/StemsDataModel.h"

#include "app/Identifiers.h"
#include "ui/look/MarkerLabelSet.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

class CountedBackend : public SourceSeparation_Backend
{
public:
    explicit CountedBackend(int& alive)
        : m_alive(alive)
    {
        ++m_alive;
    }
    ~CountedBackend() override { --m_alive; }

private:
    int& m_alive;
};

struct StemTrackSpec
{
    const char* name;
    bool muted;
    int order; // -2: not stored
    int rightOrder; // -2: not stored
};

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

std::vector<int> stemOrders(StemsDataModel& model)
{
    std::vector<int> orders;
    for (const auto& track : model.GetTree())
        orders.push_back(track[IDs::StemOrder]);
    return orders;
}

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
    EXPECT_EQ(model.getStemFileExtension(), ".ogg");
    EXPECT_EQ(model.getBackend(), nullptr);
}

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
        EXPECT_EQ(listener.calls[listener.calls.size() - 1], "enabled 11");
        model.removeListener(&listener);
    }
}

TEST(StemsDataModelSong, EachTrackTakesItsDefaultsAndTheOldTracksGo)
{
    StemsDataModel model;
    model.RestoreTracksFromSong(
        makeSongStems({ { "x", false, 0, -1 }, { "y", false, 1, -1 }, { "z", false, 2, -1 } }, true));

    auto song = makeSongStems({ { "Vocals", true, -2, -2 } }, false);
    song.getChild(0).removeProperty(IDs::StemMute, nullptr);
    model.RestoreTracksFromSong(song);

    ASSERT_EQ(model.GetTree().getNumChildren(), 1);
    const auto track = model.GetTree().getChild(0);
    EXPECT_EQ(track[IDs::StemDisplayName].toString(), "Vocals");
    EXPECT_FALSE(static_cast<bool>(track[IDs::StemIgnore]));
    EXPECT_EQ(static_cast<int>(track[IDs::StemRightOrder]), -1);
    EXPECT_EQ(static_cast<double>(track[IDs::StemHeightScale]), 1.0);
    EXPECT_TRUE(track.hasProperty(IDs::StemVolume) && track[IDs::StemVolume].isVoid()) << "copied as stored";
    EXPECT_EQ(model.getSoloTrack(), 0) << "its one track is unmuted";
    EXPECT_FALSE(model.stemsEnabled().get());
    EXPECT_FALSE(model.areStemsAvailable());
}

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
    EXPECT_EQ(stemOrders(model), (std::vector<int> { 1, 0, 2 }));
}

TEST(StemsDataModelSong, StemFilesAreFoundByTrackNameInTheirFolder)
{
    const auto folder = juce::File("~/stems");
    folder.deleteRecursively();
    for (const auto* name : { "bass.ogg", "Drums.flac", "drums.txt", "vocals.flac", "other.flac" })
        ASSERT_TRUE(folder.getChildFile(name).create());

    StemsDataModel model;
    model.RestoreTracksFromSong(
        makeSongStems({ { "drums", false, 0, -1 }, { "bass", true, 1, -1 }, { "vocals", true, 2, -1 } }, true));
    const auto isAudio = [](const juce::File& f) { return !f.hasFileExtension(".txt"); };

    EXPECT_EQ(model.findStemFiles(folder, isAudio),
              (juce::Array<juce::File> { folder.getChildFile("bass.ogg"), folder.getChildFile("vocals.flac") }))
        << "names match with their letter case; only audio counts";
    EXPECT_TRUE(model.findStemFiles(folder.getChildFile("missing"), isAudio).isEmpty());
    folder.deleteRecursively();
}

TEST(StemsDataModelSong, TheStemCacheMirrorsTheSongsPlace)
{
    const auto root = juce::File("~/cache");
    const auto songs = juce::File("~/Songs");
    struct Case
    {
        juce::File song;
        juce::File cache;
    };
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
