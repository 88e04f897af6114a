/*
 * Tests AudioDataModel loading end to end: a file or a stem folder is decoded on a job pool,
 * results come back on the message thread, and the model installs either a decoded source or a
 * stem mixer, feeds the thumbnail model's waveform summaries and tells its listeners.
 * RecordingListener logs every callback, so tests can check order and statuses: 6 when the model
 * is emptied at the start of a load, 0 when a source is installed, 2 on a good finish, 4 for a
 * file that is not audio and 5 for a missing path or a folder. Each load has a generation number,
 * and callbacks carrying an older one change nothing. Tests pump the message loop with pumpUntil
 * until a finish arrives.
 */
#include "document/AudioDataModel.h"

#include "core/ProgressMonitorTask.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "document/AudioThumbnailDataModel.h"
#include "audio/WaveformDisplay.h"

#include "core/MessageLoopTestUtils.h"
#include "../audio/AudioTestFiles.h"
#include "audio/PeakPairTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using PeakPair = WaveformDisplayData::PeakPair;

// The summary pair of samples [begin, end) of one channel, worked out from an
// independent decode of the file.
PeakPair expectedPair(const juce::AudioBuffer<float>& audio, int channel, int begin, int end)
{
    // Scans end - begin samples starting at begin, then turns the float range into the summary's
    // pair form through expectedPeakPair.
    const auto range = juce::FloatVectorOperations::findMinAndMax(audio.getReadPointer(channel, begin), end - begin);
    return expectedPeakPair(range.getStart(), range.getEnd());
}

// One call of onPrimaryAudioSourceChanged.
struct SourceChange
{
    AudioDataModel::SourcePtr source;
    double length;
    bool isMixer;
    int status;
};

// One call of onAudioFileFinishedLoading.
struct Finish
{
    int status;
    AudioDataModel::SourcePtr source;
    double length;
};

// Stores every callback's arguments in call order, one vector per callback kind.
struct RecordingListener : AudioDataModel::Listener
{
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double length, bool isMixer,
                                     int status) override
    {
        sourceChanges.push_back({ source, length, isMixer, status });
    }
    void onStemsMixerChanged(const AudioDataModel::MixerPtr& mixer, double length) override
    {
        mixerChanges.push_back(mixer);
    }
    void onWaveformDataAdded(const AudioDataModel::SourcePtr&, juce::int64 first, juce::int64 end) override
    {
        added.emplace_back(first, end);
    }
    void onAudioFileFinishedLoading(int status, const AudioDataModel::SourcePtr& source, double length) override
    {
        finishes.push_back({ status, source, length });
    }
    // The total over all four kinds, used to show that stale callbacks add nothing.
    int numCalls() const
    {
        return static_cast<int>(sourceChanges.size() + mixerChanges.size() + added.size() + finishes.size());
    }

    std::vector<SourceChange> sourceChanges;
    std::vector<AudioDataModel::MixerPtr> mixerChanges;
    std::vector<std::pair<juce::int64, juce::int64>> added;
    std::vector<Finish> finishes;
};

// A model wired as start-up wires it: a job pool, the basic formats and a thumbnail model.
class AudioDataModelLoadingTest : public testing::Test
{
protected:
    // Formats are registered before they are handed to the model; the listener is added last, so
    // it sees every callback of every load.
    AudioDataModelLoadingTest()
    {
        m_formats.registerBasicFormats();
        m_model.setLoaderServices(m_pool, m_formats);
        m_model.setThumbnailModel(&m_thumbnails);
        m_model.addListener(&m_record);
    }
    // The listener is removed before any member is destroyed.
    ~AudioDataModelLoadingTest() override { m_model.removeListener(&m_record); }

    // Returns false if no finish arrives within 30 seconds; failed loads also finish, so they
    // return true.
    bool loadAndWait(const juce::String& path)
    {
        m_model.LoadPrimaryAudio(path);
        return pumpUntil([this] { return !m_record.finishes.empty(); }, 30000);
    }

    AudioTestFolder m_folder;
    ProgressMonitoredThreadPool m_pool;
    juce::AudioFormatManager m_formats;
    AudioThumbnailDataModel m_thumbnails;
    // Declared after the pool, formats and thumbnails, so it is destroyed before the services it
    // uses.
    AudioDataModel m_model;
    RecordingListener m_record;
};

// In-memory stem tracks for mixers built by hand.
std::shared_ptr<ProgressableMemoryAudioSource> makeTrack(int channels, int numSamples, float level)
{
    ReferenceCountedBuffer::Ptr buffer(new ReferenceCountedBuffer("stem", 44100.0, channels, numSamples));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer->buffer.setSample(ch, i, level * static_cast<float>(std::sin(0.01 * i * (ch + 1))));
    // Marks every sample as loaded, since the buffer is filled at once rather than streamed.
    buffer->setNumSamplesLoaded(numSamples);
    return std::make_shared<ProgressableMemoryAudioSource>(buffer);
}
} // namespace

TEST_F(AudioDataModelLoadingTest, StereoFileLoadsIntoADecodedSourceWithSummariesCoveringTheFile)
{
    const auto wav = m_folder.makeTone("stereo.wav", 44100, 2, 10.0);
    const auto reference = readWithFramework(wav);
    ASSERT_NE(reference, nullptr);
    const int n = reference->getNumSamples();
    // Ten seconds at 44100 Hz.
    ASSERT_EQ(n, 441000);

    ASSERT_TRUE(loadAndWait(wav.getFullPathName()));

    // Emptied first, then the source installed at status 0, then finished.
    ASSERT_EQ(m_record.sourceChanges.size(), 2u);
    EXPECT_EQ(m_record.sourceChanges[0].status, 6);
    EXPECT_EQ(m_record.sourceChanges[1].status, 0);
    EXPECT_FALSE(m_record.sourceChanges[1].isMixer);
    EXPECT_DOUBLE_EQ(m_record.sourceChanges[1].length, 10.0);
    ASSERT_EQ(m_record.finishes.size(), 1u);
    EXPECT_EQ(m_record.finishes[0].status, 2);
    EXPECT_DOUBLE_EQ(m_record.finishes[0].length, 10.0);

    const auto primary = m_model.getPrimarySource();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(m_record.finishes[0].source, primary);
    EXPECT_EQ(m_model.getStemMixer(), nullptr);
    EXPECT_EQ(m_model.getAudioFilename(), wav.getFullPathName());
    EXPECT_DOUBLE_EQ(m_model.getAudioLength(), 10.0);

    // The summaries grew in contiguous steps up to the end of the file.
    ASSERT_FALSE(m_record.added.empty());
    // Each step begins where the previous one ended, from 0 up to n.
    EXPECT_EQ(m_record.added.front().first, 0);
    for (size_t i = 1; i < m_record.added.size(); ++i)
        EXPECT_EQ(m_record.added[i].first, m_record.added[i - 1].second);
    EXPECT_EQ(m_record.added.back().second, n);

    const auto large = m_thumbnails.largeThumbnail().get();
    const auto small = m_thumbnails.smallThumbnail().get();
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(m_thumbnails.stemsThumbnail().get(), nullptr);
    // The stems thumbnail's property exists in the tree even though it holds nothing.
    EXPECT_TRUE(m_thumbnails.GetTree().hasProperty(IDs::stemsThumbnail));
    EXPECT_EQ(large, m_model.getLargeDisplay());
    // The large display reads min/max values from the primary source itself.
    EXPECT_EQ(large->getMinMaxSupplier(), static_cast<WaveformDisplay::MinMaxSupplier*>(primary.get()));

    const auto& largeData = *large->getData();
    EXPECT_EQ(largeData.getNumChannels(), 2);
    EXPECT_EQ(largeData.getBlockSize(), 1024);
    // 441000 / 1024 is about 430.7, so 431 blocks, the last holding the final 680 samples.
    EXPECT_EQ(largeData.getNumBlocks(), 431);
    EXPECT_EQ(largeData.getNumSamplesAdded(), n);
    const auto& smallData = *small->getData();
    EXPECT_TRUE(small->isMono());
    EXPECT_EQ(smallData.getNumChannels(), 1);
    EXPECT_EQ(smallData.getBlockSize(), 221); // ceil(441000 / 2000)
    EXPECT_EQ(smallData.getNumSamplesAdded(), n);

    // Blocks at the start, the middle and the (partial) end hold the file's peaks.
    for (const int block : { 0, 215, 430 })
        for (int ch = 0; ch < 2; ++ch)
        {
            // Block 0, a middle block and the last, partial block, for each channel.
            SCOPED_TRACE(testing::Message() << "block " << block << " channel " << ch);
            // The end is clamped to n, so block 430 covers samples 440320 to 441000.
            EXPECT_EQ(largeData.getPair(ch, block),
                      expectedPair(*reference, ch, block * 1024, std::min(n, (block + 1) * 1024)));
        }
    // -6 dB tones: the overview is far from silent at the end too.
    EXPECT_GT(smallData.getPair(0, smallData.getNumBlocks() - 1).max, 20);
}

TEST_F(AudioDataModelLoadingTest, SixChannelFileBecomesAMixerOfItsChannels)
{
    const auto wav = m_folder.makeTone("six.wav", 44100, 6, 2.0);
    const auto reference = readWithFramework(wav);
    ASSERT_NE(reference, nullptr);
    ASSERT_TRUE(loadAndWait(wav.getFullPathName()));

    ASSERT_EQ(m_record.finishes.size(), 1u);
    EXPECT_EQ(m_record.finishes[0].status, 2);
    // For a multichannel file the finish carries no source; the mixer is in the last source change
    // instead.
    EXPECT_EQ(m_record.finishes[0].source, nullptr);
    EXPECT_DOUBLE_EQ(m_record.finishes[0].length, 2.0);

    const auto& last = m_record.sourceChanges.back();
    EXPECT_TRUE(last.isMixer);
    EXPECT_EQ(last.status, 2);
    EXPECT_DOUBLE_EQ(last.length, 2.0);

    const auto mixer = m_model.getStemMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(last.source, mixer);
    EXPECT_EQ(m_model.getPrimarySource(), nullptr);
    EXPECT_EQ(mixer->getNumTracks(), 6);
    EXPECT_EQ(mixer->getChannelsPerTrack(), std::vector<int>(6, 1));
    // Two seconds at 44100 Hz is 88200 samples.
    EXPECT_EQ(mixer->getTotalLength(), 88200);

    // The large thumbnail's property is present but empty, since a mixer has no single source.
    EXPECT_TRUE(m_thumbnails.GetTree().hasProperty(IDs::largeThumnail));
    EXPECT_EQ(m_thumbnails.largeThumbnail().get(), nullptr);
    const auto stems = m_thumbnails.stemsThumbnail().get();
    ASSERT_NE(stems, nullptr);
    EXPECT_EQ(stems->getMinMaxSupplier(), static_cast<WaveformDisplay::MinMaxSupplier*>(mixer.get()));
    const auto& data = *stems->getData();
    EXPECT_EQ(data.getNumChannels(), 6);
    EXPECT_EQ(data.getNumSamplesAdded(), 88200);
    for (int ch = 0; ch < 6; ++ch)
    {
        SCOPED_TRACE(ch);
        // Block 40 covers samples 40960 to 41984 of each channel.
        EXPECT_EQ(data.getPair(ch, 40), expectedPair(*reference, ch, 40 * 1024, 41 * 1024));
    }

    // Each track plays its own channel of the file.
    const auto minMax = mixer->getMinMax(5, 40000, 4000);
    const auto expected = juce::FloatVectorOperations::findMinAndMax(reference->getReadPointer(5, 40000), 4000);
    EXPECT_FLOAT_EQ(minMax.first, expected.getStart());
    EXPECT_FLOAT_EQ(minMax.second, expected.getEnd());
}

TEST_F(AudioDataModelLoadingTest, FailedLoadsEmptyTheModelAndKeepTheName)
{
    struct Case
    {
        const char* name;
        juce::String path;
        int status;
    };
    // Random bytes under a .wav name must fail with status 4, not 5.
    const auto garbage = m_folder.makeRandomBytes("garbage.wav", 4000);
    const Case cases[] = {
        { "missing file", m_folder.file("missing.wav").getFullPathName(), 5 },
        { "a folder", m_folder.folder().getFullPathName(), 5 },
        { "not audio", garbage.getFullPathName(), 4 },
    };
    const auto good = m_folder.makeTone("good.wav", 44100, 2, 1.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A good song is loaded first, so that there is something to lose.
        m_record = {};
        ASSERT_TRUE(loadAndWait(good.getFullPathName()));
        ASSERT_NE(m_model.getPrimarySource(), nullptr);

        m_record = {};
        // A failing load also ends with a finish, so waiting for one still works.
        ASSERT_TRUE(loadAndWait(c.path));
        ASSERT_EQ(m_record.finishes.size(), 1u);
        EXPECT_EQ(m_record.finishes[0].status, c.status);
        EXPECT_EQ(m_record.finishes[0].source, nullptr);
        EXPECT_EQ(m_record.finishes[0].length, 0.0);
        // The listeners saw the model emptied (status 6) before the failure.
        ASSERT_FALSE(m_record.sourceChanges.empty());
        EXPECT_EQ(m_record.sourceChanges.back().status, 6);
        EXPECT_EQ(m_record.sourceChanges.back().source, nullptr);

        // The requested path is kept as the model's file name even though the load failed.
        EXPECT_EQ(m_model.getAudioFilename(), c.path);
        EXPECT_EQ(m_model.getPrimarySource(), nullptr);
        EXPECT_EQ(m_model.getStemMixer(), nullptr);
        EXPECT_EQ(m_model.getAudioLength(), 0.0);
        EXPECT_EQ(m_thumbnails.largeThumbnail().get(), nullptr);
        EXPECT_EQ(m_thumbnails.smallThumbnail().get(), nullptr);
        // The analysis buffer is cleared with the rest of the model.
        EXPECT_EQ(m_model.monoAnalysisBuffer11k(), nullptr);
    }
}

TEST_F(AudioDataModelLoadingTest, CallbacksOfAnOlderLoadChangeNothing)
{
    const auto longSong = m_folder.makeTone("long.wav", 44100, 2, 8.0);
    const auto shortSong = m_folder.makeTone("short.wav", 44100, 1, 1.0);

    // The first load is overtaken before any of its callbacks arrive.
    m_model.LoadPrimaryAudio(longSong.getFullPathName());
    // Read right after the first load starts and before the second, so it is the first load's
    // generation.
    const int olderGeneration = m_model.getLoadGeneration();
    ASSERT_TRUE(loadAndWait(shortSong.getFullPathName()));
    // Give the first load's job time to finish and post its own callbacks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(300);
    ASSERT_EQ(m_record.finishes.size(), 1u);
    EXPECT_EQ(m_record.finishes[0].status, 2);
    EXPECT_DOUBLE_EQ(m_model.getAudioLength(), 1.0);
    const auto source = m_model.getPrimarySource();
    ASSERT_NE(source, nullptr);
    // One channel shows the short mono song, not the stereo long song, was installed.
    EXPECT_EQ(source->getNumChannels(), 1);

    // Replayed old callbacks, including a finish and a failure, are dropped.
    const int callsBefore = m_record.numCalls();
    // A six-channel stale buffer, so an accepted callback would visibly change channel counts.
    ReferenceCountedBuffer::Ptr stale(new ReferenceCountedBuffer("stale", 44100.0, 6, 1000));
    stale->buffer.clear();
    stale->setNumSamplesLoaded(1000);
    for (const int status : { 0, 1, 2, 3, 4, 5 })
    {
        SCOPED_TRACE(status);
        // Every status is replayed through both callbacks with the old generation.
        m_model.primaryLoadCallback(olderGeneration, stale, status);
        m_model.stemsLoadCallback(olderGeneration, nullptr, status);
    }
    EXPECT_EQ(m_record.numCalls(), callsBefore);
    EXPECT_EQ(m_model.getPrimarySource(), source);
    EXPECT_EQ(m_model.getStemMixer(), nullptr);
    EXPECT_DOUBLE_EQ(m_model.getAudioLength(), 1.0);
    EXPECT_EQ(m_thumbnails.largeThumbnail().get()->getData()->getNumChannels(), 1);
}

TEST_F(AudioDataModelLoadingTest, StemFilesLoadIntoAMixerWithStemsAndOverviewSummaries)
{
    const auto stemsFolder = m_folder.file("stems");
    stemsFolder.createDirectory();
    juce::Array<juce::File> files;
    files.add(m_folder.makeTone("stems/drums.wav", 44100, 2, 2.0));
    files.add(m_folder.makeTone("stems/bass.wav", 44100, 1, 2.0));

    m_model.LoadStems(stemsFolder, files);
    ASSERT_TRUE(pumpUntil([this] { return !m_record.finishes.empty(); }, 30000));

    ASSERT_EQ(m_record.finishes.size(), 1u);
    EXPECT_EQ(m_record.finishes[0].status, 2);
    const auto mixer = m_model.getStemMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(m_record.finishes[0].source, mixer);
    EXPECT_DOUBLE_EQ(m_record.finishes[0].length, 2.0);
    EXPECT_EQ(m_model.getPrimarySource(), nullptr);
    EXPECT_EQ(m_model.getAudioFilename(), stemsFolder.getFullPathName());
    EXPECT_TRUE(m_record.sourceChanges.back().isMixer);
    EXPECT_EQ(m_record.sourceChanges.back().status, 0);
    ASSERT_FALSE(m_record.added.empty());
    // The last summary step covers the whole two seconds, 0 to 88200.
    EXPECT_EQ(m_record.added.back(), std::make_pair(juce::int64(0), juce::int64(88200)));

    EXPECT_EQ(m_thumbnails.largeThumbnail().get(), nullptr);
    const auto stems = m_thumbnails.stemsThumbnail().get();
    ASSERT_NE(stems, nullptr);
    // One lane per mixer channel: two for drums plus one for bass.
    EXPECT_EQ(stems->getData()->getNumChannels(), mixer->getTotalChannelCount());
    EXPECT_EQ(stems->getData()->getNumSamplesAdded(), 88200);
    const auto small = m_thumbnails.smallThumbnail().get();
    ASSERT_NE(small, nullptr);
    EXPECT_EQ(small->getData()->getNumSamplesAdded(), 88200);
    // Every lane of every stem carries its -6 dB tone in the middle.
    for (int ch = 0; ch < stems->getData()->getNumChannels(); ++ch)
    {
        SCOPED_TRACE(ch);
        EXPECT_NEAR(stems->getData()->getPair(ch, 40).max, 64, 2);
    }

    // The analysis buffer comes from the mixer: N / 4 + 4 entries, peak 0.99.
    const auto analysis = m_model.monoAnalysisBuffer11k();
    ASSERT_NE(analysis, nullptr);
    // 88200 / 4 + 4 = 22054 entries.
    EXPECT_EQ(analysis->size(), 22050u + 4u);
    double peak = 0.0;
    for (double v : *analysis)
        peak = std::max(peak, std::abs(v));
    EXPECT_NEAR(peak, 0.99, 1e-9);
    // Building the analysis buffer leaves the mixer at the start.
    EXPECT_EQ(mixer->getNextReadPosition(), 0);
}

TEST_F(AudioDataModelLoadingTest, SetStemsMixerSummarisesANewMixerOnlyOnce)
{
    auto mixer = std::make_shared<MultiMixer>(44100.0);
    // Channel counts 2, 1 and 1 give four lanes: track 0 fills lanes 0 and 1, track 1 lane 2, and
    // the missing third track lane 3.
    mixer->setTracks({ makeTrack(2, 50000, 0.5f), makeTrack(1, 50000, 0.25f), nullptr }, { 2, 1, 1 });
    mixer->prepareToPlay(512, 44100.0);
    // Moved away from 0, so the check below shows the summary pass restores the position.
    mixer->setNextReadPosition(22050);

    m_model.setStemsMixer(mixer);
    ASSERT_EQ(m_record.mixerChanges.size(), 1u);
    EXPECT_EQ(m_record.mixerChanges[0], mixer);
    EXPECT_EQ(m_model.getStemMixer(), mixer);
    // The summary pass leaves the mixer where it was.
    EXPECT_EQ(mixer->getNextReadPosition(), 22050);

    const auto stems = m_thumbnails.stemsThumbnail().get();
    ASSERT_NE(stems, nullptr);
    const auto& data = *stems->getData();
    EXPECT_EQ(data.getNumChannels(), 4);
    EXPECT_EQ(data.getNumSamplesAdded(), 50000);
    EXPECT_EQ(stems->getMinMaxSupplier(), static_cast<WaveformDisplay::MinMaxSupplier*>(mixer.get()));
    // Raw track audio in mixer channel order; the missing track's lane stays silent.
    const auto& track0 = static_cast<ProgressableMemoryAudioSource&>(*mixer->getTrack(0)).getBuffer()->buffer;
    const auto& track1 = static_cast<ProgressableMemoryAudioSource&>(*mixer->getTrack(1)).getBuffer()->buffer;
    // Block 10 covers samples 10240 to 11264; lane 1 is track 0's second channel.
    EXPECT_EQ(data.getPair(1, 10), expectedPair(track0, 1, 10240, 11264));
    EXPECT_EQ(data.getPair(2, 10), expectedPair(track1, 0, 10240, 11264));
    // A silent lane's pair, as the model writes it.
    EXPECT_EQ(data.getPair(3, 10), (PeakPair { 0, 1 }));

    // The same mixer again: nothing at all.
    const int calls = m_record.numCalls();
    // Setting the same mixer again causes no callback and no new summary.
    m_model.setStemsMixer(mixer);
    EXPECT_EQ(m_record.numCalls(), calls);
    EXPECT_EQ(m_thumbnails.stemsThumbnail().get(), stems);

    // No mixer: the listeners hear of it, the summary stays but stops reading the old mixer.
    m_model.setStemsMixer(nullptr);
    ASSERT_EQ(m_record.mixerChanges.size(), 2u);
    EXPECT_EQ(m_record.mixerChanges[1], nullptr);
    EXPECT_EQ(m_thumbnails.stemsThumbnail().get(), stems);
    EXPECT_EQ(stems->getMinMaxSupplier(), nullptr);
}
