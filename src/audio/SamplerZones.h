#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// One recorded note of a sampled instrument, stretched by resampling over the
// keys low ... high (inclusive). A zone carries its WAV bytes built into the
// program, or (size 0) the path of a WAV file as the text in data.
struct SamplerZone
{
    const char* name = nullptr;
    const void* data = nullptr;
    int32_t size = 0;
    int32_t root = 0;
    int32_t low = 0;
    int32_t high = 0;
    float attack = 0.0f;
    float release = 0.0f;
};

using SamplerZoneTable = std::vector<SamplerZone>;

// The three zone tables, in table order: piano (built in), bass and guitar
// (files in the "samples" folder of the program's resources).
struct BuiltInSamplerZones
{
    SamplerZoneTable piano;
    SamplerZoneTable bass;
    SamplerZoneTable guitar;
};

// Built on first use. The file zones' paths stay valid for the process's life.
const BuiltInSamplerZones& builtInSamplerZones();

// The table for a sound-set or stem name, ignoring case: "bass" the bass
// table, "guitar" and "acguitar" the guitar table, anything else the piano.
const SamplerZoneTable& samplerZonesFor(const juce::String& setName);

// Where the file zones are looked for: the "samples" folder of the resources
// beside the executable, unless set before the tables are first built.
void setSamplerZoneFolder(const juce::File& folder);
juce::File getSamplerZoneFolder();

// The metronome's 14 built-in click recordings (WAV bytes), numbered 1 ... 14.
struct BuiltInClick
{
    const void* data = nullptr;
    int32_t size = 0;
};
BuiltInClick builtInClick(int number);
