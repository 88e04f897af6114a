/*
 * Describes, validates and tears down what an ONNX Runtime session needs. getTensorInfos reads a
 * session's inputs or outputs into names, element types and shape text, and the two text helpers
 * turn runtime type numbers into words. validateTensorShape checks a shape and counts its elements
 * before a run. unloadModel and releaseTensors free the session and the run's tensors and buffers
 * but leave the environment in place. The destructor frees everything, each tensor before the
 * buffer it may wrap and the session before the environment.
 */
#include "analysis/OnnxRuntimeEngine.h"

#include "transcription/SharedOrtEnv.h"

#include <limits>

namespace
{
// Frees the storage too; assigning an empty list would keep the capacity.
template <typename T> void release(std::vector<T>& v)
{
    std::vector<T>().swap(v);
}
} // namespace

OnnxRuntimeEngine::~OnnxRuntimeEngine()
{
    statusText = {};
    runtimeVersion = {};
    // Each tensor is reset before its buffer, so no tensor outlives memory it may point into.
    outputTensor.reset();
    release(outputBuffer);
    release(outputShape);
    inputTensor.reset();
    release(inputBuffer);
    release(inputShape);
    outputName = {};
    inputName = {};
    modelInfo = {};
    memoryInfo.reset();
    session.reset();
    env.reset();
}

juce::String OnnxRuntimeEngine::elementTypeText(int elementType)
{
    static const char* const names[]
        = { "float32", "uint8",   "int8",    "uint16", "int16",  "int32",     "int64",      "string",
            "bool",    "float16", "float64", "uint32", "uint64", "complex64", "complex128", "bfloat16" };
    // Numbers 1 ... 16 index the table one below their value, so 1 reads float32 and 7 int64. Zero
    // and all other numbers give unknown(n).
    if (elementType >= 1 && elementType <= 16)
        return names[elementType - 1];
    return "unknown(" + juce::String(elementType) + ")";
}

juce::String OnnxRuntimeEngine::valueKindText(int valueType)
{
    switch (valueType)
    {
    case 0:
        return "unknown";
    case 2:
        return "sequence";
    case 3:
        return "map";
    case 4:
        return "opaque";
    case 5:
        return "sparse tensor";
    case 6:
        return "optional";
    default:
        return "value type " + juce::String(valueType);
    }
}

std::vector<OnnxTensorInfo> OnnxRuntimeEngine::getTensorInfos(const Ort::Session& session, bool inputs)
{
    checkedOrtApi();
    const size_t count = inputs ? session.GetInputCount() : session.GetOutputCount();
    std::vector<OnnxTensorInfo> result;
    result.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
        Ort::AllocatorWithDefaultOptions allocator;
        // The allocated name lives only until the end of this iteration, which is why it is copied
        // into a juce::String below.
        auto name = inputs ? session.GetInputNameAllocated(i, allocator) : session.GetOutputNameAllocated(i, allocator);
        const auto typeInfo = inputs ? session.GetInputTypeInfo(i) : session.GetOutputTypeInfo(i);

        OnnxTensorInfo info;
        info.name = name != nullptr && name.get()[0] != 0 ? juce::String(name.get()) : juce::String("<unnamed>");
        const auto kind = typeInfo.GetONNXType();
        if (kind == ONNX_TYPE_TENSOR)
        {
            const auto tensor = typeInfo.GetTensorTypeAndShapeInfo();
            info.elementType = elementTypeText(static_cast<int>(tensor.GetElementType()));
            info.shape = tensor.GetShape();
            if (info.shape.empty())
                info.shapeText = "scalar";
            else
            {
                juce::StringArray dims;
                for (auto d : info.shape)
                    dims.add(d < 0 ? juce::String("?") : juce::String(d));
                info.shapeText = "[" + dims.joinIntoString(", ") + "]";
            }
        }
        else
        {
            info.elementType = valueKindText(static_cast<int>(kind));
            info.shapeText = "<not a tensor>";
        }
        result.push_back(std::move(info));
    }
    return result;
}

void OnnxRuntimeEngine::unloadModel()
{
    session.reset();
    modelInfo = {};
    inputName.clear();
    outputName.clear();
    releaseTensors();
}

void OnnxRuntimeEngine::releaseTensors()
{
    inputTensor.reset();
    outputTensor.reset();
    release(inputBuffer);
    release(inputShape);
    release(outputBuffer);
    release(outputShape);
    // env, runtimeVersion and statusText are left as they are.
    memoryInfo.reset();
}

OnnxRuntimeResult validateTensorShape(const std::vector<int64_t>& shape, const juce::String& tensorKind,
                                      uint64_t& elementCount)
{
    if (shape.empty())
        return { false, "ONNX " + tensorKind + " tensor shape is empty" };
    elementCount = 1;
    for (const auto d : shape)
    {
        if (d <= 0)
            return { false, "ONNX " + tensorKind + " tensor shape contains an invalid dimension" };
        const auto dim = static_cast<uint64_t>(d);
        // Dividing instead of multiplying tests for overflow without causing it. With elementCount
        // 2^40 and a dimension of 2^30, 2^40 exceeds (2^64 - 1) / 2^30, so the shape is rejected.
        // On failure, elementCount holds the product of the dimensions before the rejected one.
        if (elementCount > std::numeric_limits<uint64_t>::max() / dim)
            return { false, "ONNX " + tensorKind + " tensor shape is too large" };
        elementCount *= dim;
    }
    return { true, "ONNX tensor shape is valid" };
}
