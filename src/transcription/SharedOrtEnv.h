#pragma once

#include <onnxruntime_cxx_api.h>

// The one inference environment of the process (log level warning, log
// identifier "Cadenzo"), made on the first call from whichever thread asks
// first and kept until the process ends. Every built-in network creates its
// sessions in it. Throws Ort::Exception when the runtime cannot make it.
Ort::Env& getSharedOrtEnv();

// The options every built-in network's sessions and runs use: the terminate
// flag cleared, initializers in the device allocator, the CPU memory arena
// shrunk after each run, all graph optimisations. Changes only the caller's
// objects; throws Ort::Exception with the runtime's message when a step
// fails, the steps before it staying applied.
void configureOrtOptions(Ort::SessionOptions& sessionOptions, Ort::RunOptions& runOptions);
