#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ProgressMonitorTask;

// One planar stereo stem at 44100 Hz per stem name: the left channel's samples,
// then the right channel's.
using StemBufferMap = std::map<std::string, std::shared_ptr<std::vector<float>>>;

// The engine that splits a song into stems. The stems model owns the one in
// use; the separation job drives it on a pool thread.
class SourceSeparation_Backend
{
public:
    virtual ~SourceSeparation_Backend() = default;

    // The stem counts of the models the engine runs.
    virtual std::vector<int32_t> GetSupportedStemCounts() = 0;
    // 6 when one of the names is "Piano" or "Guitar", else 4.
    virtual int32_t GetStemCountForNames(const std::vector<std::string>& names) = 0;
    // The stems a model of the count produces, in model order; none for another count.
    virtual std::vector<std::string> GetStemNames(int32_t stemCount) = 0;
    virtual std::vector<std::string> GetAllStemNames() = 0;
    // The model file for the next run; a new path or stem count unloads the model.
    virtual void SetModelPath(const std::wstring& path) = 0;
    virtual void ClearModelPath() = 0;
    virtual void UnloadModel() = 0;
    // Above 0: chunks overlap by half a chunk instead of 0.1 s.
    virtual void SetHighestQuality(int32_t value) = 0;
    virtual int32_t ReservedQuery() = 0;
    // Splits numSamples stereo samples into stems. True when at least one stem
    // came back; the map is replaced then and left alone otherwise.
    virtual bool Process(const float* const* channels, int32_t numSamples, StemBufferMap& stems,
                         const std::shared_ptr<ProgressMonitorTask>& progress, bool useGpu)
        = 0;
    // Any thread: stops a Process under way.
    virtual void Cancel() = 0;
    // Why the last Process failed, as written to the log; empty after a
    // success, a cancellation or when the engine cannot tell.
    virtual std::string GetLastError() { return {}; }
};
