#pragma once

#include <juce_core/juce_core.h>
#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One input or output of a loaded model, as the model description lists it.
struct OnnxTensorInfo
{
    juce::String name;
    juce::String elementType;
    juce::String shapeText;
    std::vector<int64_t> shape; // -1 for an open dimension; empty for a non-tensor
};

struct OnnxRuntimeModelInfo
{
    juce::String modelPath;
    uint64_t inputCount = 0;
    uint64_t outputCount = 0;
    juce::String executionProvider;
    std::vector<OnnxTensorInfo> inputs;
    std::vector<OnnxTensorInfo> outputs;
};

struct OnnxRuntimeResult
{
    bool ok = false;
    juce::String message;
};

// What a loaded session and its model need held together: the environment,
// the session, CPU memory information, the model description, the names of
// the primary input and output, and the buffers and tensors of the current
// run. The owner loads and runs the model; the engine lists, releases and
// validates. One thread at a time.
class OnnxRuntimeEngine
{
public:
    OnnxRuntimeEngine() = default;
    ~OnnxRuntimeEngine();

    // The session's inputs (true) or outputs (false), in index order. Runtime
    // errors raise Ort::Exception.
    static std::vector<OnnxTensorInfo> getTensorInfos(const Ort::Session& session, bool inputs);

    // "float32", "int64", ... for a tensor element type number; "unknown(n)" otherwise.
    static juce::String elementTypeText(int elementType);

    // "sequence", "map", ... for a value type number that is not a tensor; "value type n" otherwise.
    static juce::String valueKindText(int valueType);

    // Back to no model: session, description, names and run tensors released.
    void unloadModel();

    // Releases the run's tensors, buffers (with their capacity) and memory information.
    void releaseTensors();

    std::optional<Ort::Env> env;
    std::optional<Ort::Session> session;
    std::optional<Ort::MemoryInfo> memoryInfo;
    OnnxRuntimeModelInfo modelInfo;
    std::string inputName;
    std::string outputName;
    std::vector<int64_t> inputShape;
    std::vector<float> inputBuffer;
    std::optional<Ort::Value> inputTensor;
    std::vector<int64_t> outputShape;
    std::vector<float> outputBuffer;
    std::optional<Ort::Value> outputTensor;
    juce::String runtimeVersion;
    juce::String statusText;

private:
    JUCE_DECLARE_NON_COPYABLE(OnnxRuntimeEngine)
};

// Checks a tensor shape before a run: no dimension may be 0 or negative and
// their product must fit in 64 bits. elementCount is the product of the
// dimensions checked so far. Never throws.
OnnxRuntimeResult validateTensorShape(const std::vector<int64_t>& shape, const juce::String& tensorKind,
                                      uint64_t& elementCount);
