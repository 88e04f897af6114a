/*
 * Tests the beat and bar detection path: an analysis buffer from AnalysisFileReader, features from
 * BeatNetworkInput, a network run inside BeatModelCache, and the tracker that decodes activations
 * into beat times. runBeatJob runs a BarDetectorTask on its own ProgressMonitoredThreadPool and
 * pumps the message loop until the result callback fires. The tests use sox click tracks, an
 * external feature tool's .npy output, the trained and built-in network graphs, degenerate audio,
 * a corrupted model, and a generated song with labelled beats. The same BeatModelCache can serve
 * several jobs, and the tests check that it loads once and reuses its session and tracker.
 */
#include "analysis/BarDetectorJob.h"
#include "analysis/AnalysisFileReader.h"
#include "analysis/BeatModelCache.h"
#include "analysis/BeatNetworkInput.h"
#include "audio/AudioTestFiles.h"
#include "core/MessageLoopTestUtils.h"
#include "core/ProgressMonitoredThreadPool.h"

#include <gtest/gtest.h>
#include <xtensor/xadapt.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

namespace
{
// One network frame per 128 samples of the analysis buffer (rows = size / 128 below); 1 / fps is
// the one-frame tolerance for click times.
constexpr double fps = 11025.0 / 128.0;

// Mirrors the result callback's arguments. called lets pumpUntil stop, and value starts at -1 so
// that a reported 0 is visible.
struct JobResult
{
    bool called = false;
    juce::ValueTree tree;
    std::shared_ptr<std::vector<double>> beats;
    float value = -1.0f;
    int status = 0;
};

juce::MemoryBlock fixtureBytes(const char* name)
{
    juce::MemoryBlock bytes;
    juce::File(juce::String(CADENZO_TEST_FIXTURES "/") + name).loadFileAsData(bytes);
    return bytes;
}

// Blocks for up to 120 s while the message loop runs; the callback writes into the local result
// captured by reference.
JobResult runBeatJob(const std::shared_ptr<BeatModelCache>& models, std::shared_ptr<const std::vector<double>> buffer,
                     bool cancel = false)
{
    ProgressMonitoredThreadPool pool;
    JobResult result;
    auto resultFunction = [&result](juce::ValueTree tree, std::shared_ptr<std::vector<double>> beats, float value,
                                    BarDetectorTask::CallbackStatus status) {
        result = { true, tree, beats, value, status };
    };
    if (cancel)
    {
        // The job is added directly and cancelled at once; the task is still expected to deliver
        // one result, marked cancelled.
        auto task = pool.addJob(new BarDetectorJob("Bars 1", std::move(buffer), {}, {}, 0, resultFunction, models));
        task->cancel();
    }
    else
        BarDetectorTask::start(pool, std::move(buffer), {}, {}, 0, "", resultFunction, models);
    EXPECT_TRUE(pumpUntil([&] { return result.called; }, 120000));
    return result;
}

// Clicks of 2 ms pink noise every 0.5 s (120 beats per minute), made by sox.
std::shared_ptr<const std::vector<double>> clickTrack(const AudioTestFolder& folder, int clicks,
                                                      juce::File* file = nullptr)
{
    const auto wav = folder.file("clicks.wav");
    // -R makes sox's pink noise repeatable. A 2 ms burst padded by 0.498 s gives a 0.5 s period,
    // and repeat adds clicks - 1 copies, so 24 clicks last 12 s.
    AudioTestFolder::run("sox -R -D -n -r 44100 -c 1 -b 16 " + AudioTestFolder::quoted(wav)
                         + " synth 0.002 pinknoise pad 0 0.498 repeat " + juce::String(clicks - 1) + " gain -3");
    if (file != nullptr)
        *file = wav;
    juce::String error;
    auto buffer = AnalysisFileReader::read(wav, error);
    EXPECT_NE(buffer, nullptr) << error;
    return buffer;
}

TEST(BarDetectorJob, FindsEveryClickWithTheContractModelAndLoadsOnce)
{
    const auto bytes = fixtureBytes("beat_contract.onnx");
    auto models = std::make_shared<BeatModelCache>(bytes.getData(), bytes.getSize());
    AudioTestFolder folder;
    const int clicks = 24;
    const auto buffer = clickTrack(folder, clicks);
    ASSERT_NE(buffer, nullptr);

    const auto result = runBeatJob(models, buffer);
    EXPECT_EQ(result.tree.getType().toString(), "BeatTimings");
    EXPECT_EQ(result.value, 0.0f);
    EXPECT_EQ(result.status, BarDetectorTask::ranToEnd);
    ASSERT_NE(result.beats, nullptr);
    ASSERT_EQ(result.beats->size(), static_cast<size_t>(clicks));
    for (int k = 0; k < clicks; ++k)
        EXPECT_LE(std::abs((*result.beats)[static_cast<size_t>(k)] - 0.5 * k), 1.0 / fps) << "click " << k;

    auto input = BeatNetworkInput::compute(*buffer);
    EXPECT_EQ(input.rows, static_cast<int32_t>(buffer->size() / 128));
    // The contract model returns four fewer frames than its input rows; the 639-sample case below
    // relies on this.
    EXPECT_EQ(models->runNetwork(input).size(), buffer->size() / 128 - 4);

    // The second job reuses the session and the tracker.
    const auto* tracker = &models->getTracker();
    const auto again = runBeatJob(models, buffer, true);
    // Both jobs were served by one created network session.
    EXPECT_EQ(models->sessionsCreated(), 1);
    EXPECT_EQ(&models->getTracker(), tracker);
    // A cancelled task still gets its beats, marked cancelled.
    EXPECT_EQ(again.status, BarDetectorTask::cancelled);
    ASSERT_NE(again.beats, nullptr);
    EXPECT_EQ(*again.beats, *result.beats);
}

TEST(BarDetectorJob, ToolFeaturesEqualTheJobNetworkInputBitForBit)
{
    AudioTestFolder folder;
    juce::File wav;
    const auto buffer = clickTrack(folder, 6, &wav);
    ASSERT_NE(buffer, nullptr);
    const auto npy = folder.file("features.npy");
    // The external tool writes the same features for the same WAV as a .npy file, for a direct
    // byte comparison.
    ASSERT_TRUE(AudioTestFolder::run(juce::String("'") + CADENZO_BEAT_TOOL + "' features "
                                     + AudioTestFolder::quoted(wav) + " " + AudioTestFolder::quoted(npy)));
    juce::MemoryBlock written;
    ASSERT_TRUE(npy.loadFileAsData(written));

    const auto input = BeatNetworkInput::compute(*buffer);
    const size_t payload = input.data.size() * sizeof(float);
    ASSERT_GT(written.getSize(), payload);
    // In a version 1.0 .npy file the magic string, the version and the header length fill the
    // first 10 bytes. The header text runs from there up to the raw float payload at the end of
    // the file.
    const auto header = juce::String::fromUTF8(static_cast<const char*>(written.getData()) + 10,
                                               static_cast<int>(written.getSize() - payload - 10));
    EXPECT_TRUE(header.contains("'shape': (" + juce::String(input.rows) + ", 81)")) << header;
    // The payload must match the job's float features bit for bit, in the same row-major order.
    EXPECT_EQ(std::memcmp(static_cast<const char*>(written.getData()) + written.getSize() - payload, input.data.data(),
                          payload),
              0);
}

// The program runs the trained network in a derived form whose front end works
// through the input in pieces of 1024 frames: its three outputs must be the
// trained graph's for inputs of one frame, one piece, a piece and a frame, and
// several pieces.
TEST(BarDetectorJob, BuiltInNetworkGivesTheTrainedGraphsOutputs)
{
    juce::MemoryBlock trainedBytes;
    ASSERT_TRUE(juce::File(juce::String(CADENZO_SOURCE_DIR) + "/resources/builtin/models/beatnet.onnx")
                    .loadFileAsData(trainedBytes));
    BeatModelCache trained(trainedBytes.getData(), trainedBytes.getSize());
    trained.ensureLoaded();
    const auto builtIn = BeatModelCache::builtIn();
    builtIn->ensureLoaded();

    // A fixed seed keeps the random input, and so any failure, the same on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 1.0f);
    for (const int32_t frames : { 5, 1028, 1029, 3500 })
    {
        FloatMatrix input;
        input.resize(frames, 81);
        // Loud onsets every 43 frames over a noise floor, so the outputs move.
        for (int32_t t = 0; t < frames; ++t)
            for (int32_t b = 0; b < 81; ++b)
                input.at(t, b) = 0.2f * level(random) + (t % 43 == 0 ? 0.8f : 0.0f);
        const auto expected = trained.runNetwork(input, { "beats", "downbeats", "tempo" });
        const auto actual = builtIn->runNetwork(input, { "beats", "downbeats", "tempo" });
        ASSERT_EQ(actual.size(), 3u);
        for (size_t k = 0; k < 3; ++k)
        {
            ASSERT_EQ(actual[k].size(), expected[k].size()) << frames << " frames, output " << k;
            float largest = 0.0f;
            for (size_t i = 0; i < actual[k].size(); ++i)
                largest = std::max(largest, std::abs(actual[k][i] - expected[k][i]));
            // The largest absolute difference over all values of each output must stay within
            // 1e-5.
            EXPECT_LE(largest, 1e-5f) << frames << " frames, output " << k;
        }
    }
}

TEST(BarDetectorJob, BadInputAndBadModelsStillDeliverOneResult)
{
    const auto bytes = fixtureBytes("beat_contract.onnx");
    auto models = std::make_shared<BeatModelCache>(bytes.getData(), bytes.getSize());
    struct Case
    {
        const char* name;
        std::vector<double> samples;
        bool expectList;
    };
    // A NaN at every 100th sample throughout three seconds of silence.
    std::vector<double> nan(11025 * 3, 0.0);
    for (size_t i = 0; i < nan.size(); i += 100)
        nan[i] = std::numeric_limits<double>::quiet_NaN();
    // 639 samples give 639 / 128 = 4 feature rows, and 4 - 4 = 0 network frames, so no list is
    // produced; empty input gives none either. Silence and NaN input still produce a list.
    const std::vector<Case> cases {
        { "639 samples: no network output frame", std::vector<double>(639, 0.5), false },
        { "no samples", {}, false },
        { "silence", std::vector<double>(11025 * 10, 0.0), true },
        { "NaN samples", nan, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        const auto result = runBeatJob(models, std::make_shared<const std::vector<double>>(c.samples));
        const auto out = testing::internal::GetCapturedStdout();
        // The status is ranToEnd even when no beats are found; the failure shows as a null list
        // plus a line on stdout.
        EXPECT_EQ(result.status, BarDetectorTask::ranToEnd);
        EXPECT_EQ(result.beats != nullptr, c.expectList);
        if (!c.expectList)
        {
            EXPECT_FALSE(out.empty()) << "the failed run is reported";
        }
    }

    // Corrupted model bytes: a null list and an error line, and the next job tries to load again.
    juce::MemoryBlock corrupted(bytes);
    // Every seventh byte is flipped with 0x5a, so the model bytes no longer parse.
    for (size_t i = 0; i < corrupted.getSize(); i += 7)
        static_cast<char*>(corrupted.getData())[i] ^= 0x5a;
    auto broken = std::make_shared<BeatModelCache>(corrupted.getData(), corrupted.getSize());
    // Two attempts: after a failed load loaded stays false, so the second job loads again and
    // fails again, with its own error line.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        testing::internal::CaptureStderr();
        const auto result = runBeatJob(broken, std::make_shared<const std::vector<double>>(11025, 0.1));
        const auto err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.status, BarDetectorTask::ranToEnd);
        EXPECT_EQ(result.beats, nullptr);
        // rfind from position 0 returns 0 only when the text starts with "ERROR: ".
        EXPECT_EQ(err.rfind("ERROR: ", 0), 0u) << "[" << err << "]";
        EXPECT_FALSE(broken->loaded.load());
    }
}

// Beat F-measure with a 70 ms window, the first 5 s of both lists skipped.
double beatFMeasure(std::vector<double> reference, std::vector<double> estimated)
{
    // Only beats from 5 s on are scored in either list.
    auto trim = [](std::vector<double>& v) { v.erase(v.begin(), std::lower_bound(v.begin(), v.end(), 5.0)); };
    trim(reference);
    trim(estimated);
    if (reference.empty() || estimated.empty())
        return 0.0;
    // Beats lie further apart than twice the window, so matching in order is optimal.
    size_t hits = 0, j = 0;
    for (double r : reference)
    {
        // Estimates more than 70 ms early are skipped for good. A matched estimate is consumed, so
        // it can never count for two reference beats.
        while (j < estimated.size() && estimated[j] < r - 0.07)
            ++j;
        if (j < estimated.size() && std::abs(estimated[j] - r) <= 0.07)
        {
            ++hits;
            ++j;
        }
    }
    const double precision = double(hits) / double(estimated.size());
    const double recall = double(hits) / double(reference.size());
    // With 100 reference beats, 90 estimates and 80 hits, precision is 0.889 and recall 0.8, so F
    // = 2 * 0.889 * 0.8 / 1.689 ≈ 0.842.
    return hits == 0 ? 0.0 : 2.0 * precision * recall / (precision + recall);
}

// A song the network never saw: generated and rendered by the project's own
// generator with a seed outside the training range, tracked with the built-in
// network. Run in overlapping pieces, the network gives the same activations
// and beats as in one run.
TEST(BarDetectorJob, BuiltInNetworkTracksAnUnseenGeneratedSongInOneRunOrInPieces)
{
    AudioTestFolder folder;
    const auto base = folder.file("song");
    const juce::String songgen = juce::String(CADENZO_SOURCE_DIR) + "/tools/songgen/";
    // The generator writes song.mid and song.json next to the given base path, and the renderer
    // turns song.mid into song.wav with the same seed.
    ASSERT_TRUE(AudioTestFolder::run("/usr/bin/python3 '" + songgen + "generate.py' --seed 4242424 --out "
                                     + AudioTestFolder::quoted(base)));
    const auto wav = folder.file("song.wav");
    ASSERT_TRUE(AudioTestFolder::run("/usr/bin/python3 '" + songgen + "render.py' "
                                     + AudioTestFolder::quoted(folder.file("song.mid")) + " "
                                     + AudioTestFolder::quoted(wav) + " --seed 4242424"));
    const auto labels = juce::JSON::parse(folder.file("song.json"));
    std::vector<double> reference;
    // The reference is the JSON file's "beats" array; a missing array leaves it empty and the size
    // check below fails.
    if (const auto* beats = labels["beats"].getArray())
        for (const auto& b : *beats)
            reference.push_back(static_cast<double>(b));
    ASSERT_GT(reference.size(), 100u);

    juce::String error;
    const auto buffer = AnalysisFileReader::read(wav, error);
    ASSERT_NE(buffer, nullptr) << error;
    const auto models = BeatModelCache::builtIn();
    const auto result = runBeatJob(models, buffer);
    ASSERT_NE(result.beats, nullptr);
    EXPECT_GE(beatFMeasure(reference, *result.beats), 0.85);

    // Pieces of the shortest length that leaves 2000 frames between the two
    // reaches: the song takes a first, a middle and a last piece.
    const int32_t pieceFrames = 2 * BeatModelCache::contextFrames() + BeatModelCache::frontEndFrames + 2000;
    auto input = BeatNetworkInput::compute(*buffer);
    // The input is longer than one piece plus 2000 frames, so more than one piece is needed.
    ASSERT_GT(input.rows, pieceFrames + 2000);
    // Passing input.rows as the piece length runs the whole input at once and returns both outputs
    // in the order requested.
    const auto whole = models->runNetwork(input, { "beats", "tempo" }, input.rows);
    EXPECT_EQ(whole[1].size(), 300u);
    // This overload returns only the beat activations, computed piece by piece.
    const auto pieces = models->runNetwork(input, pieceFrames);
    ASSERT_EQ(pieces.size(), whole[0].size());
    float largest = 0.0f;
    for (size_t k = 0; k < pieces.size(); ++k)
        largest = std::max(largest, std::abs(pieces[k] - whole[0][k]));
    EXPECT_LE(largest, 1e-5f);

    auto decode = [&](const std::vector<float>& activations)
    {
        // Wraps the activations as a one-dimensional xtensor array so the shared tracker can
        // decode them.
        xt::xarray<float> a = xt::adapt(activations, std::vector<size_t> { activations.size() });
        std::vector<double> times;
        decodeBeatActivations(models->getTracker(), a, times);
        return times;
    };
    EXPECT_EQ(decode(pieces), decode(whole[0]));
    // Decoding the pieced activations gives the same times as the job itself produced.
    EXPECT_EQ(decode(pieces), *result.beats);

    // "tempo" pools over the whole input, so pieces cannot give it; nor can
    // pieces too short to hold both reaches.
    EXPECT_THROW(models->runNetwork(input, { "beats", "tempo" }, pieceFrames), std::invalid_argument);
    EXPECT_THROW(models->runNetwork(input, pieceFrames - 2000), std::invalid_argument);
}
} // namespace
