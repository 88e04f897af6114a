/*
 * Exposes the chord model image linked into the program and loads it through a stream buffer that
 * reads those bytes in place instead of copying them.
 */
#include "analysis/chords/BuiltInChordModels.h"

#include <istream>

extern "C" const unsigned char cadenzo_chord_models_data[];
extern "C" const unsigned long long cadenzo_chord_models_size;

std::string_view builtInChordModelBytes()
{
    return { reinterpret_cast<const char*>(cadenzo_chord_models_data), static_cast<size_t>(cadenzo_chord_models_size) };
}

MemoryStreamBuffer::MemoryStreamBuffer(std::string_view bytes)
{
    // The get area only reads; the stream buffer interface wants char*.
    auto* first = const_cast<char*>(bytes.data());
    setg(first, first, first + bytes.size());
}

std::shared_ptr<ChordRecognitionModelData> loadBuiltInChordModels()
{
    auto data = std::make_shared<ChordRecognitionModelData>();
    MemoryStreamBuffer buffer(builtInChordModelBytes());
    std::istream stream(&buffer);
    std::vector<GmmModelSetPtr> sets;
    // The parsed sets are adopted only when the read succeeds, so a failed read leaves the data
    // with no model sets.
    if (LoadBinaryModels(stream, *data, sets))
        data->modelSets = std::move(sets);
    return data;
}
