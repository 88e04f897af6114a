/*
 * Exercises the wrapper around ONNX Runtime: how it describes a model's inputs and outputs, how it
 * validates tensor shapes, and that unloading clears a loaded engine. It also checks that a run
 * context can cancel a run from another thread, and that the shared environment refuses a runtime
 * without the needed API. Models come from the fixtures folder and are opened on the one shared
 * environment. The cancellation test calls prepareRun before each run, and the final check shows
 * that this call clears the cancelled flag.
 */
#include "analysis/OnnxRuntimeEngine.h"
#include "analysis/OnnxRuntimeRunContext.h"
#include "transcription/SharedOrtEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{
// Opens a fixture model on the shared environment with one intra-op thread, and returns the
// session by value.
Ort::Session openFixture(const char* name)
{
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    return Ort::Session(getSharedOrtEnv(), (juce::String(CADENZO_TEST_FIXTURES "/") + name).toRawUTF8(), options);
}

TEST(OnnxRuntimeEngine, DescribesTensorAndNonTensorValues)
{
    const auto session = openFixture("wrapper_fixture.onnx");
    const auto inputs = OnnxRuntimeEngine::getTensorInfos(session, true);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, "input");
    EXPECT_EQ(inputs[0].elementType, "float32");
    // A dynamic dimension prints as ? in the text and is kept as -1 in the numeric shape.
    EXPECT_EQ(inputs[0].shapeText, "[1, ?, 81, 1]");
    EXPECT_EQ(inputs[0].shape, (std::vector<int64_t> { 1, -1, 81, 1 }));
    EXPECT_EQ(inputs[1].name, "gain");
    EXPECT_EQ(inputs[1].elementType, "float32");
    EXPECT_EQ(inputs[1].shapeText, "scalar");

    const auto outputs = OnnxRuntimeEngine::getTensorInfos(session, false);
    ASSERT_EQ(outputs.size(), 2u);
    EXPECT_EQ(outputs[0].shapeText, "[1, ?, 81, 1]");
    EXPECT_EQ(outputs[1].name, "parts");
    EXPECT_EQ(outputs[1].elementType, "sequence");
    // A sequence output has no tensor shape, so its text says so and its numeric shape stays
    // empty.
    EXPECT_EQ(outputs[1].shapeText, "<not a tensor>");
    EXPECT_TRUE(outputs[1].shape.empty());

    EXPECT_EQ(OnnxRuntimeEngine::elementTypeText(1), "float32");
    EXPECT_EQ(OnnxRuntimeEngine::elementTypeText(7), "int64");
    EXPECT_EQ(OnnxRuntimeEngine::elementTypeText(16), "bfloat16");
    // Element codes with no known name, here 17 and 0, fall back to unknown(n).
    EXPECT_EQ(OnnxRuntimeEngine::elementTypeText(17), "unknown(17)");
    EXPECT_EQ(OnnxRuntimeEngine::elementTypeText(0), "unknown(0)");
    EXPECT_EQ(OnnxRuntimeEngine::valueKindText(6), "optional");
    // Value kinds without a name fall back to "value type n".
    EXPECT_EQ(OnnxRuntimeEngine::valueKindText(7), "value type 7");
}

TEST(OnnxRuntimeEngine, ValidatesTensorShapes)
{
    struct Case
    {
        std::vector<int64_t> shape;
        const char* kind;
        bool ok;
        const char* message;
        uint64_t count;
    };
    // count starts at 99 in every case. It must stay untouched for an empty shape. On a bad
    // dimension or an overflow, it must hold the product of the dimensions before the failing one:
    // 1 for {1, 0, 2}, 3 for {3, -1}, and 2^32 for two dimensions of 2^32.
    const std::vector<Case> cases {
        { {}, "output", false, "ONNX output tensor shape is empty", 99 },
        { { 1, 0, 2 }, "input", false, "ONNX input tensor shape contains an invalid dimension", 1 },
        { { 3, -1 }, "input", false, "ONNX input tensor shape contains an invalid dimension", 3 },
        { { 2, 3 }, "input", true, "ONNX tensor shape is valid", 6 },
        { { int64_t(1) << 32, int64_t(1) << 32 },
          "input",
          false,
          "ONNX input tensor shape is too large",
          uint64_t(1) << 32 },
    };
    for (const auto& c : cases)
    {
        uint64_t count = 99;
        const auto result = validateTensorShape(c.shape, c.kind, count);
        EXPECT_EQ(result.ok, c.ok) << c.message;
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(count, c.count) << c.message;
    }
}

TEST(OnnxRuntimeEngine, UnloadsToAnEmptyEngine)
{
    OnnxRuntimeEngine engine;
    // Unloading an engine that never loaded, twice over, must not throw.
    engine.unloadModel();
    engine.unloadModel();
    EXPECT_FALSE(engine.session.has_value());

    // The fields are set directly, as a loaded model would leave them, so that unloading has
    // something to clear.
    engine.session.emplace(openFixture("wrapper_fixture.onnx"));
    engine.modelInfo.inputs = OnnxRuntimeEngine::getTensorInfos(*engine.session, true);
    engine.modelInfo.inputCount = engine.modelInfo.inputs.size();
    engine.inputName = "input";
    engine.inputBuffer.assign(81, 1.0f);
    engine.memoryInfo.emplace(Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault));
    engine.statusText = "loaded";
    engine.unloadModel();
    EXPECT_FALSE(engine.session.has_value());
    EXPECT_FALSE(engine.memoryInfo.has_value());
    EXPECT_TRUE(engine.modelInfo.inputs.empty());
    EXPECT_EQ(engine.modelInfo.inputCount, 0u);
    EXPECT_TRUE(engine.inputName.empty());
    // Capacity 0 means the buffer's memory was released, not just emptied; statusText is left as
    // it was.
    EXPECT_EQ(engine.inputBuffer.capacity(), 0u);
    EXPECT_EQ(engine.statusText, "loaded");
}

TEST(OnnxRuntimeRunContext, CancelFromAnotherThreadStopsARunAndIsToldFromAFailure)
{
    auto session = openFixture("long_chain.onnx");
    OnnxRuntimeRunContext context;
    std::vector<float> x(512 * 512, 0.01f);
    const std::vector<int64_t> shape { 512, 512 };
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const char* inputNames[] = { "x" };
    const char* outputNames[] = { "y" };

    // A failing run: not cancelled.
    const std::vector<int64_t> wrongShape { 2, 3 };
    auto bad = Ort::Value::CreateTensor<float>(memory, x.data(), 6, wrongShape.data(), wrongShape.size());
    context.prepareRun();
    // A [2, 3] input fails inside the runtime. The flag staying false lets a caller tell such a
    // failure apart from a cancel.
    EXPECT_THROW(session.Run(context.runOptions, inputNames, &bad, 1, outputNames, 1), Ort::Exception);
    EXPECT_FALSE(context.cancelled.load());

    // A long run stopped from a second thread.
    auto tensor = Ort::Value::CreateTensor<float>(memory, x.data(), x.size(), shape.data(), shape.size());
    context.prepareRun();
    std::thread canceller(
        [&]
        {
            // The 200 ms delay lets the run get under way before the cancel arrives.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            context.cancel();
        });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(session.Run(context.runOptions, inputNames, &tensor, 1, outputNames, 1), Ort::Exception);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The thread is joined before the flag is read, so the cancel has certainly been made.
    canceller.join();
    EXPECT_TRUE(context.cancelled.load());
    // The run must end within five seconds of its start, long after the cancel at 200 ms.
    EXPECT_LT(elapsed, std::chrono::seconds(5));

    context.prepareRun();
    EXPECT_FALSE(context.cancelled.load());
}

TEST(SharedOrtEnv, RefusesARuntimeWithoutTheRequiredApi)
{
    // A fake API base whose GetApi returns null for every version and which reports its version as
    // 1.10.0; the captureless lambdas convert to plain function pointers.
    static OrtApiBase oldRuntime {};
    oldRuntime.GetApi = [](uint32_t) noexcept -> const OrtApi* { return nullptr; };
    oldRuntime.GetVersionString = []() noexcept -> const char* { return "1.10.0"; };
    try
    {
        checkedOrtApi(oldRuntime);
        FAIL() << "an old runtime was accepted";
    }
    catch (const Ort::Exception& e)
    {
        // The message names the runtime's version and the required API version 25.
        EXPECT_STREQ(e.what(), "ONNX Runtime 1.10.0 does not offer API version 25; a newer runtime is needed");
    }
    EXPECT_NE(&checkedOrtApi(*OrtGetApiBase()), nullptr);
    // Every call returns the same environment object.
    EXPECT_EQ(&getSharedOrtEnv(), &getSharedOrtEnv());
}
} // namespace
