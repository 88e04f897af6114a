/*
 * Scripted test double for SourceSeparation_Backend, used by the separation job tests. It gives
 * the same stem counts and names the real back end tests expect. It keeps the model path and
 * quality it is given, and counts runs, unloads and cancels so a test can check how often the job
 * called into it.
 */
#pragma once

#include "separation/SourceSeparation_Backend.h"

#include <functional>
#include <stdexcept>

// A separation engine whose Process the test scripts: by default it fails
// without a cause; `process` replaces that.
class FakeSeparationBackend : public SourceSeparation_Backend
{
public:
    std::vector<int32_t> GetSupportedStemCounts() override { return { 4, 6 }; }
    // Every name list maps to 4, whatever names it holds.
    int32_t GetStemCountForNames(const std::vector<std::string>&) override { return 4; }
    std::vector<std::string> GetStemNames(int32_t count) override
    {
        // Counts other than 4 or 6 give an empty list, as the real back end does for 5.
        if (count == 4)
            return { "Drums", "Bass", "the rest", "Vocals" };
        if (count == 6)
            return { "Drums", "Bass", "the rest", "Vocals", "Guitar", "Piano" };
        return {};
    }
    std::vector<std::string> GetAllStemNames() override { return GetStemNames(6); }
    void SetModelPath(const std::wstring& path) override { modelPath = path; }
    void ClearModelPath() override { modelPath.clear(); }
    void UnloadModel() override { ++unloads; }
    void SetHighestQuality(int32_t value) override { highest = value; }
    int32_t ReservedQuery() override { return 0; }
    bool Process(const float* const* channels, int32_t numSamples, StemBufferMap& stems,
                 const std::shared_ptr<ProgressMonitorTask>& task, bool) override
    {
        ++runs;
        // The run is counted before the script is chosen, so a failing or throwing script still
        // shows as one run. With no script the run fails and lastError keeps whatever the test
        // set.
        return process ? process(channels, numSamples, stems, task) : false;
    }
    void Cancel() override { ++cancels; }
    std::string GetLastError() override { return lastError; }

    std::function<bool(const float* const*, int32_t, StemBufferMap&, const std::shared_ptr<ProgressMonitorTask>&)>
        process;
    std::wstring modelPath;
    std::string lastError;
    int32_t highest = -1;
    int runs = 0;
    int unloads = 0;
    int cancels = 0;
};
