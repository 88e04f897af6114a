#include "transcription/SharedOrtEnv.h"

Ort::Env& getSharedOrtEnv()
{
    // A function-local static is made once even when threads ask together;
    // it is deliberately never destroyed, as sessions may still end during exit.
    static Ort::Env* env = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "Cadenzo");
    return *env;
}

void configureOrtOptions(Ort::SessionOptions& sessionOptions, Ort::RunOptions& runOptions)
{
    runOptions.UnsetTerminate();
    sessionOptions.AddConfigEntry("session.use_device_allocator_for_initializers", "1");
    runOptions.AddConfigEntry("memory.enable_memory_arena_shrinkage", "cpu:0");
    sessionOptions.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
}
