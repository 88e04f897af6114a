#pragma once

#include "analysis/chords/ChordModels.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Small chord model images for the tests, written byte by byte in the image
// layout, so readers are tested against files they did not write themselves.
namespace chord_images
{
// The 34 model labels in the order of the built-in image.
inline const std::vector<std::string>& modelLabels()
{
    static const std::vector<std::string> labels
        = { "7",  "maj/3", "min/5",   "dim",  "maj/5", "min",    "min/b3", "maj",  "sus4",   "5",    "sus2", "maj6",
            "1",  "aug",   "maj/7",   "min7", "maj/2", "min/b7", "min11",  "maj7", "maj/b7", "#9",   "maj9", "13",
            "11", "min9",  "minmaj7", "dim7", "#11",   "9",      "hdim7",  "b9",   "maj13",  "min13" };
    return labels;
}

struct Mixture
{
    std::string label;
    int16_t components = 1;
    int16_t dimension = 12;
    // Component k's mean is `mean` everywhere but at pitch class k % 12,
    // where it is `peak`; every variance is `variance`.
    double mean = 0.2;
    double peak = 0.8;
    double variance = 0.05;
};

class Writer
{
public:
    template <typename T> void put(T value)
    {
        const auto* p = reinterpret_cast<const uint8_t*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    void raw(const void* data, size_t size)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }

    void header(int16_t version, const ChordModelRecord& record, int16_t recordLength = 192)
    {
        raw("ChordModels\0", 12);
        put<int16_t>(version);
        put<int16_t>(recordLength);
        raw(record.data(), static_cast<size_t>(std::min<int>(recordLength, 192)));
    }

    void set(const std::vector<Mixture>& mixtures)
    {
        raw("GMM Models\0", 11);
        put<uint16_t>(1);
        put<int16_t>(static_cast<int16_t>(mixtures.size()));
        for (const auto& m : mixtures)
            mixture(m);
    }

    void mixture(const Mixture& m)
    {
        raw("GMM\0", 4);
        char label[15] = {};
        std::memcpy(label, m.label.data(), std::min<size_t>(m.label.size(), 15));
        raw(label, 15);
        put<int16_t>(m.components);
        put<int16_t>(1);
        for (int k = 0; k < m.components; ++k)
            put<double>(1.0 / m.components);
        for (int k = 0; k < m.components; ++k)
        {
            put<int16_t>(m.dimension);
            for (int d = 0; d < m.dimension; ++d)
                put<double>(d == k % 12 ? m.peak : m.mean);
            for (int d = 0; d < m.dimension; ++d)
                put<double>(m.variance);
        }
    }

    std::string str() const { return { bytes.begin(), bytes.end() }; }

    std::vector<uint8_t> bytes;
};

// A record like the built-in one with `bands` model sets.
inline ChordModelRecord recordWithBands(int32_t bands)
{
    auto record = builtInChordModelRecord();
    std::memcpy(record.data() + 80, &bands, sizeof(bands));
    return record;
}

// A complete image: `bands` sets of the 34 labels, one component each.
inline std::string fullVocabularyImage(int32_t bands = 5)
{
    Writer w;
    w.header(2, recordWithBands(bands));
    std::vector<Mixture> mixtures;
    for (const auto& label : modelLabels())
        mixtures.push_back({ label });
    for (int j = 0; j < bands; ++j)
        w.set(mixtures);
    return w.str();
}
} // namespace chord_images
