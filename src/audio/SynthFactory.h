#pragma once

#include "audio/CzSynth.h"

#include <memory>

// Builds the sampled instruments of the note tracks and the piano bar with the
// audio formats that start-up hands it.
class SynthFactory
{
public:
    void setFormatManager(juce::AudioFormatManager* formats) { m_formatManager = formats; }
    juce::AudioFormatManager* getFormatManager() const { return m_formatManager; }

    // An instrument with the sound set of that name (or stem name) loaded.
    std::unique_ptr<CzSynth> create(const juce::String& setName, juce::MidiKeyboardState* keyboardState = nullptr) const
    {
        auto synth = std::make_unique<CzSynth>(keyboardState, m_formatManager);
        loadSamplerSoundFromResource(*synth, setName, samplerZonesFor(setName));
        return synth;
    }

private:
    juce::AudioFormatManager* m_formatManager = nullptr;
};
