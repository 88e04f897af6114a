/*
 * Builds the three sampler zone tables once, in a function-local static, on the first call to
 * builtInSamplerZones or samplerZonesFor. Piano zones point at sample bytes linked into the
 * binary. Bass and guitar zones have size 0 and carry a WAV file's full path as text in data. The
 * folder is read under a mutex while those paths are built, so setSamplerZoneFolder only matters
 * before the first build. Clicks are looked up in the same embedded array, after the four piano
 * entries.
 */
#include "audio/SamplerZones.h"

#include <array>
#include <mutex>

// Linked in by the build: the rendered piano zones (0 ... 3) and clicks (4 ... 17).
#define CADENZO_SOUND(n)                                                                                               \
    extern "C" const unsigned char cadenzo_sound_##n##_data[];                                                         \
    extern "C" const unsigned long long cadenzo_sound_##n##_size;
CADENZO_SOUND(0)
CADENZO_SOUND(1)
CADENZO_SOUND(2)
CADENZO_SOUND(3)
CADENZO_SOUND(4)
CADENZO_SOUND(5)
CADENZO_SOUND(6)
CADENZO_SOUND(7)
CADENZO_SOUND(8)
CADENZO_SOUND(9)
CADENZO_SOUND(10)
CADENZO_SOUND(11)
CADENZO_SOUND(12)
CADENZO_SOUND(13)
CADENZO_SOUND(14)
CADENZO_SOUND(15)
CADENZO_SOUND(16)
CADENZO_SOUND(17)
#undef CADENZO_SOUND

namespace
{
// The size is kept by address and read only when a zone or click is made, not when this array is
// initialised.
struct EmbeddedSound
{
    const unsigned char* data;
    const unsigned long long* size;
};

#define CADENZO_SOUND_ENTRY(n)                                                                                         \
    EmbeddedSound                                                                                                      \
    {                                                                                                                  \
        cadenzo_sound_##n##_data, &cadenzo_sound_##n##_size                                                            \
    }
// An entry's index is its sound number: 0 ... 3 are the piano zones and 4 ... 17 are the clicks.
const std::array<EmbeddedSound, 18> embeddedSounds {
    CADENZO_SOUND_ENTRY(0),  CADENZO_SOUND_ENTRY(1),  CADENZO_SOUND_ENTRY(2),  CADENZO_SOUND_ENTRY(3),
    CADENZO_SOUND_ENTRY(4),  CADENZO_SOUND_ENTRY(5),  CADENZO_SOUND_ENTRY(6),  CADENZO_SOUND_ENTRY(7),
    CADENZO_SOUND_ENTRY(8),  CADENZO_SOUND_ENTRY(9),  CADENZO_SOUND_ENTRY(10), CADENZO_SOUND_ENTRY(11),
    CADENZO_SOUND_ENTRY(12), CADENZO_SOUND_ENTRY(13), CADENZO_SOUND_ENTRY(14), CADENZO_SOUND_ENTRY(15),
    CADENZO_SOUND_ENTRY(16), CADENZO_SOUND_ENTRY(17)
};
#undef CADENZO_SOUND_ENTRY
// Click 1 is entry 4 and click 14 is entry 17.
constexpr int firstClick = 4;

std::mutex folderMutex;
// An empty File means no folder has been set; getSamplerZoneFolder then falls back to the default.
juce::File zoneFolder;

juce::File defaultZoneFolder()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getParentDirectory()
        .getChildFile("resources")
        .getChildFile("samples");
}

SamplerZone embedded(const char* name, int index, int root, int low, int high)
{
    const auto& sound = embeddedSounds[static_cast<size_t>(index)];
    // The linked size is narrowed to int32_t. Every zone made here, embedded or file, gets attack
    // 0.0f and release 0.08f.
    return { name, sound.data, static_cast<int32_t>(*sound.size), root, low, high, 0.0f, 0.08f };
}

// The path texts live as long as the tables.
struct FileZones
{
    // These strings own the text that the file zones' data pointers refer to, so they must live as
    // long as the tables.
    std::vector<std::string> paths;

    void add(SamplerZoneTable& table, const char* name, const char* file, int root, int low, int high)
    {
        // data stays null here and is filled only after every path is added, once the strings are
        // in their final places.
        table.push_back({ name, nullptr, 0, root, low, high, 0.0f, 0.08f });
        paths.push_back(getSamplerZoneFolder().getChildFile(file).getFullPathName().toStdString());
    }
};

struct Tables
{
    BuiltInSamplerZones zones;
    FileZones files;

    Tables()
    {
        // The F#2 zone covers keys 21 ... 42. Each higher zone covers 12 keys up to its root, and
        // F#5 covers 67 ... 121.
        zones.piano = { embedded("F#5", 0, 78, 67, 121), embedded("F#4", 1, 66, 55, 66), embedded("F#3", 2, 54, 43, 54),
                        embedded("F#2", 3, 42, 21, 42) };
        // 15 is the number of add calls below: four bass and eleven guitar.
        files.paths.reserve(15);
        // A key plays from the zone whose low ... high holds it. For example, key 40 falls in 33
        // ... 43 and is played from the E2 recording (root 38), two keys up.
        files.add(zones.bass, "E1", "bass_E1.wav", 28, 24, 32);
        files.add(zones.bass, "E2", "bass_E2.wav", 38, 33, 43);
        files.add(zones.bass, "E3", "bass_E3.wav", 49, 44, 54);
        // The top zone reaches 127, so every higher key uses it. Keys below 24 have no bass zone.
        files.add(zones.bass, "E4", "bass_E4.wav", 61, 55, 127);
        files.add(zones.guitar, "E2", "guitar_E2.wav", 40, 36, 40);
        files.add(zones.guitar, "G#2", "guitar_Gs2.wav", 44, 41, 44);
        files.add(zones.guitar, "C3", "guitar_C3.wav", 48, 45, 48);
        files.add(zones.guitar, "E3", "guitar_E3.wav", 52, 49, 52);
        files.add(zones.guitar, "G#3", "guitar_Gs3.wav", 56, 53, 56);
        files.add(zones.guitar, "C4", "guitar_C4.wav", 60, 57, 60);
        files.add(zones.guitar, "E4", "guitar_E4.wav", 64, 61, 64);
        files.add(zones.guitar, "G#4", "guitar_Gs4.wav", 68, 65, 68);
        files.add(zones.guitar, "C5", "guitar_C5.wav", 72, 69, 72);
        files.add(zones.guitar, "D#5", "guitar_Ds5.wav", 75, 73, 75);
        // Guitar keys below 36 have no zone, and everything from 76 up uses G5.
        files.add(zones.guitar, "G5", "guitar_G5.wav", 79, 76, 127);
        // Reserved above, so the texts no longer move.
        size_t next = 0;
        // The tables are walked in the same order the paths were added, so next stays in step with
        // paths.
        for (auto* table : { &zones.bass, &zones.guitar })
            for (auto& zone : *table)
                zone.data = files.paths[next++].c_str();
    }
};
} // namespace

void setSamplerZoneFolder(const juce::File& folder)
{
    const std::lock_guard lock(folderMutex);
    zoneFolder = folder;
}

juce::File getSamplerZoneFolder()
{
    const std::lock_guard lock(folderMutex);
    return zoneFolder == juce::File() ? defaultZoneFolder() : zoneFolder;
}

const BuiltInSamplerZones& builtInSamplerZones()
{
    // A local static is initialised once, even under concurrent first calls.
    static const Tables tables;
    return tables.zones;
}

const SamplerZoneTable& samplerZonesFor(const juce::String& setName)
{
    const auto& zones = builtInSamplerZones();
    // Lower-casing first makes the comparisons ignore case.
    const auto name = setName.toLowerCase();
    if (name == "bass")
        return zones.bass;
    if (name == "guitar" || name == "acguitar")
        return zones.guitar;
    return zones.piano;
}

BuiltInClick builtInClick(int number)
{
    // A number outside 1 ... 14 gives an empty click: null data and size 0.
    if (number < 1 || number > 14)
        return {};
    const auto& sound = embeddedSounds[static_cast<size_t>(firstClick + number - 1)];
    return { sound.data, static_cast<int32_t>(*sound.size) };
}
