#pragma once

#include <cstddef>

// The pitch detection network built into the program: the Basic Pitch model
// (Apache-2.0), converted to ONNX by tools/tfjs_to_onnx.py.
struct PitchDetectionModel
{
    const void* data = nullptr;
    std::size_t size = 0; // the embedded file's own length

    static PitchDetectionModel builtIn();
};
