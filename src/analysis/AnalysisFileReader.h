#pragma once

#include "document/MonoAnalysisBuffer.h"

#include <juce_audio_formats/juce_audio_formats.h>

// Decodes a whole audio file with the program's readers and makes its mono
// 11025 Hz analysis buffer, for the command-line tools and benchmarks that
// analyse files outside a song document.
namespace AnalysisFileReader
{
// Null with the reason in `error` when the file cannot be opened or decoded.
MonoAnalysisBuffer::Ptr read(const juce::File& file, juce::String& error);
} // namespace AnalysisFileReader
