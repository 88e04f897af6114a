#pragma once

#include <cstdint>

// One bar line of the grid. The beats inside a bar are not stored: they follow
// from the time signature in effect, dividing the bar evenly.
struct BarBeat
{
    float time = 0.0f; // seconds; the first entry may lie before 0
    int32_t bar = 0; // equals the entry's index once the model installed the list
    int32_t beat = 1; // 1 marks a bar line; every entry the model makes has 1
    int32_t samplePosition = 0; // time at the model's sample rate, never stored in the song

    bool operator==(const BarBeat&) const = default;
};
