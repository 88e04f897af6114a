#pragma once

#include "analysis/chords/ChordModels.h"

#include <cstddef>
#include <memory>
#include <streambuf>
#include <string_view>

// The chord model image linked into the program, read in place.
std::string_view builtInChordModelBytes();

// A read-only stream buffer over bytes that stay owned by the caller.
class MemoryStreamBuffer : public std::streambuf
{
public:
    explicit MemoryStreamBuffer(std::string_view bytes);
};

// Fresh model data filled from the built-in image; its sets are empty when
// the image cannot be read (the reader has said why on standard output).
std::shared_ptr<ChordRecognitionModelData> loadBuiltInChordModels();
