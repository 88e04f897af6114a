#pragma once

#include <onnxruntime_cxx_api.h>

#include <atomic>
#include <mutex>

// Lets another thread stop a model run in progress. The owner calls
// prepareRun() before each run and passes runOptions to it; a run stopped by
// cancel() fails with the runtime's error, and `cancelled` tells that apart
// from a real failure.
class OnnxRuntimeRunContext
{
public:
    OnnxRuntimeRunContext();

    // Any thread, any time: marks the run cancelled and asks the runtime to
    // terminate every run that uses runOptions. Runtime errors raise Ort::Exception.
    void cancel();

    // Owner, before a run: clears `cancelled` and the terminate flag.
    void prepareRun();

    std::atomic<bool> cancelled { false };
    std::mutex mutex;
    Ort::RunOptions runOptions;
};
