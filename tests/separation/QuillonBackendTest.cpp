/*
 * Exercises Quillon_Backend against small generated ONNX models copied into ~/stem_models under
 * file names that carry the stem count. The helpers build that folder afresh for each test and
 * turn a path into the wide string SetModelPath takes. Song holds stereo noise channel after
 * channel in one vector, which is how Process is handed it. Tests cover the name and count tables,
 * a full 4-stem run with its sum check and model reuse, one log line per bad model, and runs
 * refused for missing input or a cancelled task.
 */
#include "separation/Quillon_Backend.h"

#include "core/ProgressMonitorTask.h"

#include "StemTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A model folder in the test's home with the given generated models under the given names.
juce::File modelFolder(std::initializer_list<std::pair<const char*, const char*>> copies)
{
    // "~" resolves to the test's home. The folder is wiped first so that models from an earlier
    // test cannot be picked up.
    auto folder = juce::File("~/stem_models");
    folder.deleteRecursively();
    folder.createDirectory();
    for (const auto& [model, name] : copies)
        EXPECT_TRUE(stemTestModel(model).copyFileTo(folder.getChildFile(name)));
    return folder;
}

std::wstring widePath(const juce::File& file)
{
    return file.getFullPathName().toWideCharPointer();
}

struct Song
{
    // Holds 2 * length samples: the left channel first, then the right, which is why the channel
    // pointers are data() and data() + length.
    explicit Song(int length)
        : samples(stemTestNoise(static_cast<size_t>(2 * length), 11))
        , length(length)
    {
    }
    bool process(Quillon_Backend& backend, StemBufferMap& stems, std::shared_ptr<ProgressMonitorTask> task = {})
    {
        const float* channels[2] = { samples.data(), samples.data() + length };
        return backend.Process(channels, length, stems, task, false);
    }
    std::vector<float> samples;
    int length;
};
} // namespace

TEST(QuillonBackendTest, StemNamesAndCounts)
{
    Quillon_Backend backend;
    EXPECT_EQ(backend.GetSupportedStemCounts(), (std::vector<int32_t> { 4, 6 }));
    EXPECT_EQ(backend.GetStemNames(4), (std::vector<std::string> { "Drums", "Bass", "the rest", "Vocals" }));
    EXPECT_EQ(backend.GetAllStemNames(),
              (std::vector<std::string> { "Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano" }));
    EXPECT_TRUE(backend.GetStemNames(5).empty());
    // The match is letter-case exact: only "Guitar" or "Piano" as written picks 6. For example,
    // {"Piano"} gives 6, but {"Vocals", "piano"} and {"GUITAR", "Bass"} give 4, and an empty list
    // gives 4.
    const std::pair<std::vector<std::string>, int> cases[] = {
        { { "Vocals", "Guitar" }, 6 }, { { "Piano" }, 6 },    { { "Vocals", "piano" }, 4 },
        { { "GUITAR", "Bass" }, 4 },   { { "the rest" }, 4 }, { {}, 4 },
    };
    for (const auto& [names, count] : cases)
        EXPECT_EQ(backend.GetStemCountForNames(names), count) << names.size();
}

// The 4-stem model's three outputs come back as they are and "the rest" is the input minus
// their sum; the model stays loaded until the path or the stem count changes.
TEST(QuillonBackendTest, FourStemModelGivesFourStemsThatAddUpToTheInput)
{
    StemLogCapture log;
    // The file name, not the model inside, sets the stem count: the 6-output model saved as
    // assets3.dat gives getStemCount() == 6, and assets4.dat gives 4.
    const auto folder = modelFolder({ { "gain4_22050.onnx", "assets4.dat" }, { "gain6_22050.onnx", "assets3.dat" } });
    Quillon_Backend backend;
    backend.SetHighestQuality(0);
    backend.SetModelPath(widePath(folder.getChildFile("assets4.dat")));
    EXPECT_EQ(backend.getStemCount(), 4);

    // 3 s at 44.1 kHz plus 5 samples, so the output length must match an input that does not end
    // on a whole second.
    Song song(3 * 44100 + 5);
    StemBufferMap stems;
    ASSERT_TRUE(song.process(backend, stems)) << log.get().joinIntoString("\n");
    ASSERT_EQ(stems.size(), 4u);
    // The gain model scales the input for each output: Bass by 0.25, Drums by 0.5 and Vocals by
    // 0.125. "the rest" is therefore 1 − 0.875 = 0.125 of the input.
    const std::pair<const char*, float> expected[]
        = { { "Bass", 0.25f }, { "Drums", 0.5f }, { "Vocals", 0.125f }, { "the rest", 0.125f } };
    for (const auto& [name, gain] : expected)
    {
        ASSERT_EQ(stems.count(name), 1u) << name;
        const auto& stem = *stems[name];
        ASSERT_EQ(stem.size(), song.samples.size());
        float worst = 0.0f;
        for (size_t i = 0; i < stem.size(); ++i)
            worst = std::max(worst, std::abs(stem[i] - gain * song.samples[i]));
        EXPECT_LE(worst, 1e-6f) << name;
    }
    // Adding all four stems back must rebuild the input within 1e-6 at every sample, because "the
    // rest" is derived as the remainder.
    float worstSum = 0.0f;
    for (size_t i = 0; i < song.samples.size(); ++i)
        worstSum = std::max(worstSum,
                            std::abs((*stems["Bass"])[i] + (*stems["Drums"])[i] + (*stems["Vocals"])[i]
                                     + (*stems["the rest"])[i] - song.samples[i]));
    EXPECT_LE(worstSum, 1e-6f);
    EXPECT_TRUE(backend.isModelLoaded());
    EXPECT_TRUE(backend.getEngine().inputBuffer.empty()) << "the run's tensors are released";

    // Setting the same path again keeps the loaded model, while a new path or stem count unloads
    // it. The reload happens lazily on the next Process.
    backend.SetModelPath(widePath(folder.getChildFile("assets4.dat")));
    EXPECT_TRUE(backend.isModelLoaded()) << "the same path keeps the model";
    backend.SetModelPath(widePath(folder.getChildFile("assets3.dat")));
    EXPECT_FALSE(backend.isModelLoaded());
    EXPECT_EQ(backend.getStemCount(), 6);
    ASSERT_TRUE(song.process(backend, stems));
    EXPECT_EQ(stems.size(), 6u);
    backend.SetModelPath(widePath(folder.getChildFile("assets4.dat")));
    EXPECT_FALSE(backend.isModelLoaded()) << "assets3 to assets4 unloads";
    EXPECT_EQ(backend.getStemCount(), 4);
    EXPECT_TRUE(log.get().isEmpty()) << log.get().joinIntoString("\n");
}

// Every bad model gives one clear log line, leaves the map as it was, and is tried again on
// the next call.
TEST(QuillonBackendTest, BadModelsAreLoggedAndLeaveTheStemsAlone)
{
    // Each target file name claims 4 stems while the model behind it differs, so every case fails
    // a different check.
    const auto folder = modelFolder({ { "gain6_22050.onnx", "six_as_assets4.dat" },
                                      { "random.onnx", "assets4.dat" },
                                      { "nan4.onnx", "nan_assets4.dat" },
                                      { "rank3.onnx", "rank3_assets4.dat" } });
    // Neither a missing file nor a folder passed as the model counts as an existing model file,
    // and both give the same message.
    const auto missing = folder.getChildFile("missing/assets4.dat");
    folder.getChildFile("folder_assets4.dat").createDirectory();
    struct Case
    {
        juce::File model;
        juce::String line; // the whole line, or its start when it ends in ": "
        bool loads = false; // the model itself loads; its run fails
    };
    // For the shape mismatch, a 4-stem model is expected to give 3 ONNX outputs, since the fourth
    // stem is derived. A [1, 6, 2, 22050] output therefore fails at load.
    const Case cases[] = {
        { missing, "Quillon model load failed: ONNX model file does not exist: " + missing.getFullPathName() },
        { folder.getChildFile("folder_assets4.dat"),
          "Quillon model load failed: ONNX model file does not exist: "
              + folder.getChildFile("folder_assets4.dat").getFullPathName() },
        { folder.getChildFile("six_as_assets4.dat"),
          "Quillon model stem count mismatch: selected 4-stem model expects 3 ONNX output stems, but ONNX output "
          "shape is [1, 6, 2, 22050]" },
        { folder.getChildFile("assets4.dat"), "Quillon model load failed: ONNX model load failed: " },
        { folder.getChildFile("nan_assets4.dat"),
          "Quillon stem separation failed: the model's \"Bass\" output holds samples that are not finite numbers",
          true },
        { folder.getChildFile("rank3_assets4.dat"), "Quillon stem separation failed: ONNX inference failed: ", true },
    };
    Song song(30000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.model.getFileName());
        StemLogCapture log;
        Quillon_Backend backend;
        backend.SetModelPath(widePath(c.model));
        // The map starts with one entry so the test can see that a failed run leaves it untouched
        // rather than cleared.
        StemBufferMap stems { { "old", std::make_shared<std::vector<float>>(4, 1.0f) } };
        // A failed load is not remembered, so the second call tries again and logs a second line.
        // GetLastError matches the newest line each time.
        for (int call = 0; call < 2; ++call)
        {
            EXPECT_FALSE(song.process(backend, stems));
            ASSERT_EQ(log.get().size(), call + 1);
            const auto line = log.get()[call];
            // A case line ending in ": " is a prefix, and the actual line must carry more text
            // after it, such as the ONNX runtime's own message.
            if (c.line.endsWith(": "))
                EXPECT_TRUE(line.startsWith(c.line) && line.length() > c.line.length()) << line;
            else
                EXPECT_EQ(line, c.line);
            EXPECT_EQ(juce::String(backend.GetLastError()), line);
        }
        // Only models that load but fail while running stay loaded after the two calls.
        EXPECT_EQ(backend.isModelLoaded(), c.loads);
        ASSERT_EQ(stems.size(), 1u);
        EXPECT_EQ(stems.count("old"), 1u);
    }
}

TEST(QuillonBackendTest, NothingRunsWithoutInputOrWithACancelledTask)
{
    StemLogCapture log;
    const auto folder = modelFolder({ { "gain4_22050.onnx", "assets4.dat" } });
    Quillon_Backend backend;
    Song song(1000);
    StemBufferMap stems;
    // Without a model path the run fails.
    EXPECT_FALSE(song.process(backend, stems)) << "no model path";
    backend.SetModelPath(widePath(folder.getChildFile("assets4.dat")));
    // A null right channel, or null channels, is refused as well.
    const float* missingRight[2] = { song.samples.data(), nullptr };
    EXPECT_FALSE(backend.Process(missingRight, 1000, stems, {}, false));
    EXPECT_FALSE(backend.Process(nullptr, 1000, stems, {}, false));

    auto task = std::make_shared<ProgressMonitorTask>("Separate Tracks");
    task->cancel();
    // A task cancelled before the run makes Process return false with the map left empty and
    // nothing logged.
    EXPECT_FALSE(song.process(backend, stems, task));
    EXPECT_TRUE(stems.empty());
    EXPECT_TRUE(log.get().isEmpty()) << log.get().joinIntoString("\n");

    // A cancel before a run has no effect on it.
    backend.Cancel();
    task = std::make_shared<ProgressMonitorTask>("Separate Tracks");
    EXPECT_TRUE(song.process(backend, stems, task));
    // A successful run drives the task's progress to exactly 1.
    EXPECT_EQ(task->getProgress(), 1.0);
}
