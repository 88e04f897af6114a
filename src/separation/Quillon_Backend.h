#pragma once

#include "analysis/OnnxRuntimeEngine.h"
#include "analysis/OnnxRuntimeRunContext.h"
#include "separation/SourceSeparation_Backend.h"

#include <atomic>
#include <string>

// Runs a user-supplied 4- or 6-stem ONNX separation model on the CPU, in
// overlapping chunks (StemSplitter). The model takes float32 [1, 2, N] stereo
// at 44100 Hz and gives float32 [1, S, 2, N]: S = 3 ("Bass", "Drums",
// "Vocals"; "the rest" is the input minus their sum) or S = 6 ("Bass",
// "Drums", "the rest", "Vocals", "Guitar", "Piano"). The model is loaded by
// the first Process after it was unloaded. Failures are written to the log.
class Quillon_Backend : public SourceSeparation_Backend
{
public:
    // Throws Ort::Exception when the runtime cannot make run options.
    Quillon_Backend();
    ~Quillon_Backend() override;

    std::vector<int32_t> GetSupportedStemCounts() override { return { 4, 6 }; }
    int32_t GetStemCountForNames(const std::vector<std::string>& names) override;
    std::vector<std::string> GetStemNames(int32_t stemCount) override;
    std::vector<std::string> GetAllStemNames() override { return GetStemNames(6); }
    void SetModelPath(const std::wstring& path) override;
    void ClearModelPath() override;
    void UnloadModel() override;
    void SetHighestQuality(int32_t value) override { m_highestQuality = value > 0 ? 1 : 0; }
    int32_t ReservedQuery() override { return 0; }
    bool Process(const float* const* channels, int32_t numSamples, StemBufferMap& stems,
                 const std::shared_ptr<ProgressMonitorTask>& progress, bool useGpu) override;
    void Cancel() override { m_runContext.cancel(); }
    std::string GetLastError() override { return m_lastError; }

    // The model's outputs in order, for a stem count.
    static std::vector<std::string> getModelOutputNames(int32_t stemCount);

    bool isModelLoaded() const { return m_engine.session.has_value(); }
    int32_t getStemCount() const { return m_stemCount; }
    const std::wstring& getModelPath() const { return m_modelPath; }
    bool isHighestQuality() const { return m_highestQuality != 0; }
    const OnnxRuntimeEngine& getEngine() const { return m_engine; }
    // Chunks the last split ran (also a cancelled one).
    int32_t getLastRunChunks() const { return m_lastRunChunks.load(); }

    // Chunk length used when the model leaves it open.
    static constexpr int32_t defaultChunkSamples = 352800;
    static constexpr int32_t sampleRate = 44100;

private:
    OnnxRuntimeResult loadModel();

    OnnxRuntimeEngine m_engine;
    OnnxRuntimeRunContext m_runContext;
    std::wstring m_modelPath;
    bool m_useGpu = false;
    int32_t m_highestQuality = 1;
    int32_t m_stemCount = 6;
    std::string m_lastError;
    std::atomic<int32_t> m_lastRunChunks { 0 };

    JUCE_DECLARE_NON_COPYABLE(Quillon_Backend)
};
