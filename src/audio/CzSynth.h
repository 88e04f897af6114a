#pragma once

#include "audio/SamplerZones.h"
#include "audio/SynthBase.h"
#include "audio/VtraSampler.h"

#include <juce_audio_formats/juce_audio_formats.h>

// The 24-voice sampled instrument of the note tracks and the piano bar. It
// plays no sound until a sound set is loaded.
class CzSynth : public SynthBase
{
public:
    static constexpr int numVoices = 24;

    CzSynth(juce::MidiKeyboardState* keyboardState, juce::AudioFormatManager* formatManager);

    juce::AudioFormatManager* getFormatManager() const { return m_formatManager; }
    const juce::String& getSoundSetName() const { return m_soundSetName; }
    void setSoundSetName(const juce::String& name) { m_soundSetName = name; }

private:
    juce::AudioFormatManager* m_formatManager = nullptr;
    juce::String m_soundSetName;
};

// Replaces the instrument's sounds by the zones of the table (skipped when the
// set name is the one loaded). Sounds come from a process-wide cache shared by
// every instrument; a zone that yields no sound is logged
// ("ERROR: Failed to load audio sample: " and the file path, or "bin_resource")
// and the next zone follows. Message thread.
void loadSamplerSoundFromResource(CzSynth& instrument, const juce::String& setName, const SamplerZoneTable& zones);

// The cached sound of a zone, loading it on first use; null when it cannot be read.
VtraSamplerSound::Ptr samplerSoundForZone(const SamplerZone& zone, juce::AudioFormatManager* formatManager);
