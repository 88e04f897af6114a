#pragma once

#include "models/PianoBarDataModel.h"

#include <juce_audio_utils/juce_audio_utils.h>

// The on-screen piano along the bottom of the main view: an 88-key keyboard
// (A0..C8) driven by the piano model's key state. It never takes the
// keyboard focus, so keys keep reaching the commands.
class PianoBarHorizontal : public juce::Component
{
public:
    static constexpr int lowestNote = 21;
    static constexpr int highestNote = 108;

    explicit PianoBarHorizontal(PianoBarDataModel& model)
        : m_keyboard(model.GetKeyboardState(), juce::MidiKeyboardComponent::horizontalKeyboard)
    {
        setName("PianoBarHorizontal");
        m_keyboard.setAvailableRange(lowestNote, highestNote);
        m_keyboard.setOctaveForMiddleC(4);
        m_keyboard.setWantsKeyboardFocus(false);
        m_keyboard.setMouseClickGrabsKeyboardFocus(false);
        addAndMakeVisible(m_keyboard);
    }

    juce::MidiKeyboardComponent& getKeyboard() { return m_keyboard; }

    void resized() override
    {
        m_keyboard.setBounds(getLocalBounds());
        m_keyboard.setKeyWidth(juce::jmax(4.0f, static_cast<float>(getWidth()) / 52.0f));
    }

private:
    juce::MidiKeyboardComponent m_keyboard;
};
