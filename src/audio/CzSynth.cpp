/*
 * Loads the sounds of a sampled instrument from zone tables, through one process-wide cache of
 * sampler sounds keyed per zone. A zone of size zero holds the path of a WAV file in its data; any
 * other zone holds an encoded sample in memory that each format of the manager is tried on in
 * turn. samplerSoundForZone looks the key up under a mutex and, on a miss, opens a reader, builds
 * the sound and caches it only when it came out with data; loadSamplerSoundFromResource clears an
 * instrument's sounds and adds the sound of each zone in table order.
 */
#include "audio/CzSynth.h"

#include <map>
#include <mutex>

namespace
{
// Held for the whole lookup and load, so two threads asking for the same zone build one sound
// between them.
std::mutex cacheMutex;

std::map<juce::String, VtraSamplerSound::Ptr>& samplerSoundCache()
{
    static std::map<juce::String, VtraSamplerSound::Ptr> cache;
    return cache;
}

bool isFileZone(const SamplerZone& zone)
{
    return zone.size == 0;
}

juce::String cacheKey(const SamplerZone& zone)
{
    if (isFileZone(zone))
        return juce::String(static_cast<const char*>(zone.data));
    // A memory zone is keyed by the address of its data, so zones sharing the same bytes share one
    // sound; data at address 0x1000 gives the key "bin_4096".
    return "bin_" + juce::String(static_cast<juce::uint64>(reinterpret_cast<juce::pointer_sized_uint>(zone.data)));
}

std::unique_ptr<juce::AudioFormatReader> openZone(const SamplerZone& zone, juce::AudioFormatManager* formatManager)
{
    if (zone.data == nullptr)
        return nullptr;
    if (isFileZone(zone))
    {
        const juce::File file(juce::String(static_cast<const char*>(zone.data)));
        if (!file.existsAsFile())
            return nullptr;
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(stream.get(), true));
        // On success the reader owns the stream, so the unique_ptr gives it up.
        if (reader != nullptr)
            stream.release();
        return reader;
    }
    if (formatManager == nullptr)
        return nullptr;
    for (auto* format : *formatManager)
    {
        auto stream = std::make_unique<juce::MemoryInputStream>(zone.data, static_cast<size_t>(zone.size), false);
        std::unique_ptr<juce::AudioFormatReader> reader(format->createReaderFor(stream.get(), true));
        if (reader != nullptr)
        {
            stream.release();
            return reader;
        }
    }
    return nullptr;
}
} // namespace

CzSynth::CzSynth(juce::MidiKeyboardState* keyboardState, juce::AudioFormatManager* formatManager)
    : SynthBase(keyboardState)
    , m_formatManager(formatManager)
{
    for (int i = 0; i < numVoices; ++i)
        getSynth().addVoice(new VtraSamplerVoice());
}

VtraSamplerSound::Ptr samplerSoundForZone(const SamplerZone& zone, juce::AudioFormatManager* formatManager)
{
    const auto key = cacheKey(zone);
    const std::lock_guard lock(cacheMutex);
    auto& cache = samplerSoundCache();
    if (auto found = cache.find(key); found != cache.end())
        return found->second;
    auto reader = openZone(zone, formatManager);
    if (reader == nullptr)
        return nullptr;
    VtraSamplerSound::Ptr sound
        = new VtraSamplerSound(zone.name, *reader, zone.low, zone.high, zone.root, zone.attack, zone.release);
    // A sound without data is neither cached nor returned, so a later call tries the zone again.
    if (sound->getData() == nullptr)
        return nullptr;
    cache[key] = sound;
    return sound;
}

void loadSamplerSoundFromResource(CzSynth& instrument, const juce::String& setName, const SamplerZoneTable& zones)
{
    // The name is stored before any zone loads, so a set whose zones failed is not reloaded under
    // the same name.
    if (setName == instrument.getSoundSetName())
        return;
    instrument.setSoundSetName(setName);
    auto& synth = instrument.getSynth();
    synth.clearSounds();
    for (const auto& zone : zones)
    {
        if (auto sound = samplerSoundForZone(zone, instrument.getFormatManager()))
        {
            synth.addSound(sound.get());
            continue;
        }
        juce::Logger::writeToLog("ERROR: Failed to load audio sample: "
                                 + (isFileZone(zone) && zone.data != nullptr
                                        ? juce::String(static_cast<const char*>(zone.data))
                                        : juce::String("bin_resource")));
    }
}
