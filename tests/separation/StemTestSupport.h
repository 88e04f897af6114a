/*
 * Helpers shared by the stem tests: where the generated models live under the test fixtures, the
 * gains the gain models apply, loading a model into an OnnxRuntimeEngine, seeded noise, and a log
 * capture that other threads can write to.
 */
#pragma once

#include "analysis/OnnxRuntimeEngine.h"
#include "transcription/SharedOrtEnv.h"

#include <juce_core/juce_core.h>

#include <random>
#include <string>
#include <vector>

// The generated stem separation models (tools/make_stem_test_models.py).
inline juce::File stemTestModel(const juce::String& name)
{
    return juce::File(CADENZO_TEST_FIXTURES).getChildFile("stems").getChildFile(name);
}

// The gains of the gain models, in output order.
inline const std::vector<float>& stemTestGains(int outputs)
{
    static const std::vector<float> four { 0.25f, 0.5f, 0.125f };
    static const std::vector<float> six { 0.1f, 0.2f, 0.05f, 0.3f, 0.15f, 0.2f };
    // Any count other than 3 gets the six-entry list.
    return outputs == 3 ? four : six;
}

// Loads a model into an engine the way the separation back end does (session,
// description, primary names).
inline void loadIntoEngine(OnnxRuntimeEngine& engine, const juce::File& model)
{
    Ort::SessionOptions options;
    options.SetIntraOpNumThreads(1);
    // One intra-op thread per session. The engine then records the model's input and output
    // descriptions and drives the model by the first of each.
    engine.session.emplace(getSharedOrtEnv(), model.getFullPathName().toRawUTF8(), options);
    engine.modelInfo.inputs = OnnxRuntimeEngine::getTensorInfos(*engine.session, true);
    engine.modelInfo.outputs = OnnxRuntimeEngine::getTensorInfos(*engine.session, false);
    engine.inputName = engine.modelInfo.inputs.front().name.toStdString();
    engine.outputName = engine.modelInfo.outputs.front().name.toStdString();
}

// Seeded noise in -1 .. 1.
inline std::vector<float> stemTestNoise(size_t count, unsigned seed)
{
    // The same seed gives the same samples, so a failing length or channel count reproduces
    // exactly.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(count);
    for (auto& x : v)
        x = uniform(random);
    return v;
}

// Collects log lines from any thread.
struct StemLogCapture : juce::Logger
{
    // Installs itself as the process logger for its lifetime and clears the logger on destruction,
    // so two captures must not overlap.
    StemLogCapture() { juce::Logger::setCurrentLogger(this); }
    ~StemLogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        const juce::ScopedLock lock(mutex);
        lines.add(message);
    }
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // logging.
    juce::StringArray get()
    {
        const juce::ScopedLock lock(mutex);
        return lines;
    }
    int count(const juce::String& line)
    {
        const juce::ScopedLock lock(mutex);
        int n = 0;
        for (const auto& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    void clear()
    {
        const juce::ScopedLock lock(mutex);
        lines.clear();
    }
    juce::CriticalSection mutex;
    juce::StringArray lines;
};
