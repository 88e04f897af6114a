/*
 * Sets up the process's use of ONNX Runtime. checkedOrtApi makes sure the runtime offers API
 * version 25 and installs that table for the C++ wrappers. getSharedOrtEnv and configureOrtOptions
 * both call it before making or changing any Ort object, so an old runtime raises the version
 * error first. allowedProcessors supplies the intra-op thread count.
 */
#include "transcription/SharedOrtEnv.h"

#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace
{
constexpr uint32_t requiredApiVersion = 25;
}

int allowedProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // If sched_getaffinity fails, or the set is no smaller than hardware_concurrency, the result
    // is 0. Example: 4 allowed processors on a 16-thread machine gives 4.
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
    {
        const int allowed = CPU_COUNT(&set);
        if (allowed > 0 && static_cast<unsigned>(allowed) < std::thread::hardware_concurrency())
            return allowed;
    }
#endif
    return 0;
}

const OrtApi& checkedOrtApi(const OrtApiBase& base)
{
    // A base without GetApi is treated like one that refuses the version, and both raise the same
    // exception.
    const OrtApi* api = base.GetApi != nullptr ? base.GetApi(requiredApiVersion) : nullptr;
    if (api == nullptr)
    {
        const char* version = base.GetVersionString != nullptr ? base.GetVersionString() : nullptr;
        throw Ort::Exception("ONNX Runtime " + std::string(version != nullptr ? version : "(unknown version)")
                                 + " does not offer API version " + std::to_string(requiredApiVersion)
                                 + "; a newer runtime is needed",
                             ORT_NOT_IMPLEMENTED);
    }
    return *api;
}

const OrtApi& checkedOrtApi()
{
    // The lambda runs once. If it throws, the static stays uninitialised and the next call tries
    // the check again.
    static const OrtApi* api = []
    {
        const OrtApi* checked = &checkedOrtApi(*OrtGetApiBase());
        Ort::detail::Global::Api(checked); // the C++ wrappers use the checked table
        return checked;
    }();
    return *api;
}

Ort::Env& getSharedOrtEnv()
{
    // Runs first so the checked table is in place before Ort::Env is constructed.
    checkedOrtApi();
    // A function-local static is made once even when threads ask together;
    // it is deliberately never destroyed, as sessions may still end during exit.
    static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "Cadenzo");
    return *env;
}

void configureOrtOptions(Ort::SessionOptions& sessionOptions, Ort::RunOptions& runOptions)
{
    checkedOrtApi();
    runOptions.UnsetTerminate();
    sessionOptions.AddConfigEntry("session.use_device_allocator_for_initializers", "1");
    runOptions.AddConfigEntry("memory.enable_memory_arena_shrinkage", "cpu:0");
    sessionOptions.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
    // A result of 0 leaves the runtime's default thread count.
    sessionOptions.SetIntraOpNumThreads(allowedProcessors());
}
