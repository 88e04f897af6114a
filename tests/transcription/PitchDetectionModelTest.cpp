/*
 * Checks the network embedded in the program through PitchDetectionModel::builtIn. Its bytes must
 * equal pitch_detection.onnx in the source tree. An ONNX Runtime session built from them must
 * expose one input and three named outputs of fixed shapes. Its outputs for four reference inputs
 * must lie within 1e-4 of stored reference outputs. builtInSession gives each test a fresh session
 * in the shared environment, configured by configureOrtOptions. The reference files are raw float
 * arrays in host byte order, read by readFloats, one per case input and one per case output.
 */
#include "transcription/PitchDetectionModel.h"
#include "transcription/SharedOrtEnv.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
const juce::File modelFolder(juce::String(CADENZO_SOURCE_DIR) + "/deps/pitch_model");

// Returns the file's bytes as floats. A size that is not a multiple of four drops the trailing
// bytes, and a file that fails to load records a failure and yields an empty vector. EXPECT is
// used rather than ASSERT because gtest's ASSERT macros can only appear in functions returning
// void.
std::vector<float> readFloats(const juce::File& file)
{
    juce::MemoryBlock block;
    EXPECT_TRUE(file.loadFileAsData(block)) << file.getFullPathName();
    std::vector<float> values(block.getSize() / sizeof(float));
    std::memcpy(values.data(), block.getData(), values.size() * sizeof(float));
    return values;
}

Ort::Session builtInSession()
{
    const auto model = PitchDetectionModel::builtIn();
    Ort::SessionOptions sessionOptions;
    Ort::RunOptions runOptions;
    // The options are configured before the session is constructed from them, so the session is
    // built with those settings.
    configureOrtOptions(sessionOptions, runOptions);
    return Ort::Session(getSharedOrtEnv(), model.data, model.size, sessionOptions);
}
} // namespace

TEST(PitchDetectionModel, TheProgramHoldsTheConvertedFileWithItsOwnLength)
{
    juce::MemoryBlock onDisk;
    ASSERT_TRUE(modelFolder.getChildFile("pitch_detection.onnx").loadFileAsData(onDisk));
    const auto model = PitchDetectionModel::builtIn();
    // The sizes are asserted equal first, so the memcmp below never reads past either buffer.
    ASSERT_EQ(model.size, onDisk.getSize());
    EXPECT_EQ(std::memcmp(model.data, onDisk.getData(), model.size), 0);
}

TEST(PitchDetectionModel, HasTheNetworksInputsAndOutputs)
{
    auto session = builtInSession();
    Ort::AllocatorWithDefaultOptions allocator;
    ASSERT_EQ(session.GetInputCount(), 1u);
    EXPECT_STREQ(session.GetInputNameAllocated(0, allocator).get(), "input_2");
    EXPECT_EQ(session.GetInputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape(),
              (std::vector<int64_t> { 1, 43844, 1 }));
    // Each output has 172 frames, and contour has three times as many columns as note and onset:
    // 264 = 3 × 88.
    const std::vector<std::pair<std::string, std::vector<int64_t>>> expected { { "contour", { 1, 172, 264 } },
                                                                               { "note", { 1, 172, 88 } },
                                                                               { "onset", { 1, 172, 88 } } };
    ASSERT_EQ(session.GetOutputCount(), expected.size());
    for (size_t o = 0; o < expected.size(); ++o)
    {
        EXPECT_EQ(session.GetOutputNameAllocated(o, allocator).get(), expected[o].first);
        EXPECT_EQ(session.GetOutputTypeInfo(o).GetTensorTypeAndShapeInfo().GetShape(), expected[o].second);
    }
}

// The reference files hold the original graph's outputs, computed by
// TensorFlow.js in node for the same inputs (tools/validate_pitch_model.js).
TEST(PitchDetectionModel, ComputesWhatTheOriginalGraphComputes)
{
    const auto reference = modelFolder.getChildFile("reference");
    const auto cases = juce::JSON::parse(reference.getChildFile("cases.json"))["cases"];
    ASSERT_TRUE(cases.isArray());
    std::vector<juce::String> names;
    for (const auto& c : *cases.getArray())
        names.push_back(c["name"].toString());
    // The case list must match exactly and in this order, so a reference set with a missing or
    // extra case fails here instead of being skipped.
    ASSERT_EQ(names, (std::vector<juce::String> { "silence", "sine440", "noise", "piano" }));

    auto session = builtInSession();
    const auto memory = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);
    const std::array<int64_t, 3> shape { 1, 43844, 1 };
    const std::array<const char*, 3> outputs { "contour", "note", "onset" };
    const char* inputName = "input_2";
    double worst = 0.0;
    for (const auto& name : names)
    {
        SCOPED_TRACE(name);
        auto input = readFloats(reference.getChildFile(name + ".input.f32"));
        ASSERT_EQ(input.size(), 43844u);
        // The tensor wraps input's buffer, so input must stay alive until Run returns.
        auto tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
        auto results = session.Run(Ort::RunOptions(), &inputName, &tensor, 1, outputs.data(), outputs.size());
        for (size_t o = 0; o < outputs.size(); ++o)
        {
            SCOPED_TRACE(outputs[o]);
            const auto expected = readFloats(reference.getChildFile(name + "." + outputs[o] + ".f32"));
            const float* actual = results[o].GetTensorData<float>();
            ASSERT_EQ(results[o].GetTensorTypeAndShapeInfo().GetElementCount(), expected.size());
            double largest = 0.0;
            // This is the largest absolute difference for one output. A single element over 1e-4
            // fails that output, and worst keeps the largest value across all cases and outputs
            // for the report below.
            for (size_t i = 0; i < expected.size(); ++i)
                largest = std::max(largest, static_cast<double>(std::abs(actual[i] - expected[i])));
            EXPECT_LE(largest, 1e-4);
            worst = std::max(worst, largest);

            if (name == "sine440" && std::string(outputs[o]) == "note")
            {
                // The note output runs frame by frame with 88 values each, so a flat index modulo
                // 88 is the key row and adding 21 gives the MIDI number. For example, index 88 f +
                // 48 gives 69.
                const auto peak = std::max_element(actual, actual + expected.size()) - actual;
                EXPECT_EQ(peak % 88 + 21, 69) << "the sine's largest note value is not at A4";
            }
        }
    }
    // RecordProperty puts the figure in gtest's XML report; nine decimals keep differences far
    // below the 1e-4 bound visible.
    RecordProperty("worst_abs_difference", juce::String(worst, 9).toStdString());
    std::cout << "largest difference from the original graph: " << worst << std::endl;
}
