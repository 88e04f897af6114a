#pragma once

#include <onnxruntime_cxx_api.h>

// The one inference environment of the process (log level warning, log
// identifier "Cadenzo"), made on the first call from whichever thread asks
// first and kept until the process ends. Every built-in network creates its
// sessions in it. Throws Ort::Exception when the runtime cannot make it.
Ort::Env& getSharedOrtEnv();

// The options every built-in network's sessions and runs use: the terminate
// flag cleared, initializers in the device allocator, the CPU memory arena
// shrunk after each run, all graph optimisations, one intra-op thread per
// allowed processor (allowedProcessors). Changes only the caller's
// objects; throws Ort::Exception with the runtime's message when a step
// fails, the steps before it staying applied.
void configureOrtOptions(Ort::SessionOptions& sessionOptions, Ort::RunOptions& runOptions);

// The processors this process may run on, when it is restricted to fewer than
// the machine has (taskset, a container's CPU set); 0 otherwise, which leaves
// the runtime's default of one thread per core of the machine. On a
// restricted set those threads would only contend for the same processors.
int allowedProcessors();

// The runtime's function table for API version 25, checked once per process:
// a runtime too old to offer it raises Ort::Exception naming the runtime's
// version, instead of leaving a null table behind, and the C++ wrappers then
// use the checked table. getSharedOrtEnv and configureOrtOptions call it first.
const OrtApi& checkedOrtApi();

// The same check against a given API base (tests pass a stand-in).
const OrtApi& checkedOrtApi(const OrtApiBase& base);
