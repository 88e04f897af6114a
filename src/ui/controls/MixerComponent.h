#pragma once

#include "audio/StemMixView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

// One strip of the stem mixer: name, volume slider (0 .. 2), pan knob (-1 .. 1),
// mute and solo buttons. Gestures go to the listener with the strip's index.
class TrackMixComponent : public juce::Component
{
public:
    explicit TrackMixComponent(int strip, bool hasSolo);

    void setListener(StemMixView::Listener* listener) { m_listener = listener; }
    int getStrip() const { return m_strip; }
    // Sets the controls without telling the listener.
    void setState(const juce::String& name, float volume, float pan, bool muted, bool solo);

    juce::Label& getNameLabel() { return m_name; }
    juce::Slider& getVolumeSlider() { return m_volume; }
    juce::Slider& getPanSlider() { return m_pan; }
    juce::TextButton& getMuteButton() { return m_mute; }
    juce::TextButton& getSoloButton() { return m_solo; }

    void resized() override;

private:
    int m_strip;
    StemMixView::Listener* m_listener = nullptr;
    juce::Label m_name;
    juce::Slider m_pan { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox };
    juce::Slider m_volume { juce::Slider::LinearVertical, juce::Slider::NoTextBox };
    juce::TextButton m_mute { "M" };
    juce::TextButton m_solo { "S" };

    JUCE_DECLARE_NON_COPYABLE(TrackMixComponent)
};

// The stem mixer view: the song's full mix, up to six stem strips, then the
// metronome and the piano bar.
class MixerComponent : public juce::Component
{
public:
    static constexpr int maxStems = 6;
    static constexpr int defaultStripWidth = 82;

    MixerComponent();

    void setListener(StemMixView::Listener* listener);
    // Shows the first n stem strips (0 .. 6).
    void setNumStems(int numStems);
    int getNumStems() const { return m_numStems; }
    // The strip of an index (-3 .. 5); null for another.
    TrackMixComponent* getStrip(int strip);
    int getStripWidth() const { return m_stripWidth; }
    bool areStemStripsShown() const { return m_numStems > 0; }
    // Stem strips plus a quarter strip of space, the three fixed strips and a margin.
    int getPreferredWidth() const;

    void resized() override;

private:
    int m_stripWidth = defaultStripWidth;
    int m_numStems = 4;
    std::vector<std::unique_ptr<TrackMixComponent>> m_stems;
    TrackMixComponent m_song { -1, false };
    TrackMixComponent m_metronome { -2, false };
    TrackMixComponent m_piano { -3, false };

    JUCE_DECLARE_NON_COPYABLE(MixerComponent)
};
