/*
 * Loads a tiny affine model directly through the ONNX Runtime C++ API, without the project's
 * wrappers, and checks the output of one CPU run.
 */
#include <gtest/gtest.h>
#include <onnxruntime_cxx_api.h>

#include <array>

// The runtime is wired end to end: a model made by our own tool loads and runs on the CPU.
TEST(OnnxRuntime, RunsTinyAffineModel)
{
    Ort::Env env(ORT_LOGGING_LEVEL_WARNING, "test");
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    Ort::Session session(env, CADENZO_TEST_FIXTURES "/tiny_affine.onnx", options);

    ASSERT_EQ(session.GetInputCount(), 1u);
    ASSERT_EQ(session.GetOutputCount(), 1u);

    // Two rows of three values in row-major order, matching the [2, 3] shape.
    std::array<float, 6> input { 1.f, 0.f, 0.f, 1.f, 1.f, 1.f };
    std::array<int64_t, 2> shape { 2, 3 };
    auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    auto tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());

    const char* inputNames[] = { "x" };
    const char* outputNames[] = { "y" };
    auto outputs = session.Run(Ort::RunOptions {}, inputNames, &tensor, 1, outputNames, 1);

    ASSERT_EQ(outputs.size(), 1u);
    auto info = outputs[0].GetTensorTypeAndShapeInfo();
    // Each input row maps to two outputs, so the result has shape [2, 2].
    EXPECT_EQ(info.GetShape(), (std::vector<int64_t> { 2, 2 }));
    const float* y = outputs[0].GetTensorData<float>();
    // [1,0,0]·W + b = [1.5, 1.5];  [1,1,1]·W + b = [9.5, 11.5]
    EXPECT_FLOAT_EQ(y[0], 1.5f);
    EXPECT_FLOAT_EQ(y[1], 1.5f);
    EXPECT_FLOAT_EQ(y[2], 9.5f);
    EXPECT_FLOAT_EQ(y[3], 11.5f);
}
