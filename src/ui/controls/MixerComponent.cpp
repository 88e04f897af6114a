/*
 * Builds the stem mixer out of strips. Each TrackMixComponent turns slider and button gestures
 * into listener calls tagged with its strip index. MixerComponent owns six stem strips plus three
 * fixed strips (song -1, metronome -2, piano -3), shows only the first few stems and lays
 * everything out left to right at one strip width. State comes in through setState, which does not
 * notify the listener, and gestures go out through the listener that setListener hands to every
 * strip.
 */
#include "ui/controls/MixerComponent.h"

#include <algorithm>

TrackMixComponent::TrackMixComponent(int strip, bool hasSolo)
    : m_strip(strip)
{
    m_name.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(m_name);
    m_volume.setRange(0.0, 2.0);
    m_volume.setValue(1.0, juce::dontSendNotification);
    // A double-click puts the volume back to 1.0, the value the slider starts at.
    m_volume.setDoubleClickReturnValue(true, 1.0);
    // Strips start with no listener and may be given one later, so each gesture checks for it
    // before calling.
    m_volume.onValueChange = [this]
    {
        if (m_listener != nullptr)
            m_listener->trackVolumeChanged(m_strip, static_cast<float>(m_volume.getValue()));
    };
    addAndMakeVisible(m_volume);
    m_pan.setRange(-1.0, 1.0);
    m_pan.setValue(0.0, juce::dontSendNotification);
    m_pan.setDoubleClickReturnValue(true, 0.0);
    m_pan.onValueChange = [this]
    {
        if (m_listener != nullptr)
            m_listener->trackPanChanged(m_strip, m_pan.getValue());
    };
    addAndMakeVisible(m_pan);
    // Both buttons flip their own toggle state on a click, so onClick reads the new state.
    for (auto* button : { &m_mute, &m_solo })
        button->setClickingTogglesState(true);
    m_mute.onClick = [this]
    {
        if (m_listener != nullptr)
            m_listener->trackMuteChanged(m_strip, m_mute.getToggleState());
    };
    m_solo.onClick = [this]
    {
        if (m_listener != nullptr)
            m_listener->trackSoloChanged(m_strip, m_solo.getToggleState());
    };
    addAndMakeVisible(m_mute);
    // Solo is added hidden and shown only when hasSolo; the three fixed strips pass false, though
    // setState still sets its toggle.
    addChildComponent(m_solo);
    m_solo.setVisible(hasSolo);
}

void TrackMixComponent::setState(const juce::String& name, float volume, float pan, bool muted, bool solo)
{
    m_name.setText(name, juce::dontSendNotification);
    m_volume.setValue(volume, juce::dontSendNotification);
    m_pan.setValue(pan, juce::dontSendNotification);
    m_mute.setToggleState(muted, juce::dontSendNotification);
    m_solo.setToggleState(solo, juce::dontSendNotification);
}

// For example, with an 82 by 220 strip the 2 px margin leaves 78 by 216, and the volume slider
// gets 216 - 20 - 40 - 24 = 132 px of height.
void TrackMixComponent::resized()
{
    auto area = getLocalBounds().reduced(2);
    m_name.setBounds(area.removeFromTop(20));
    m_pan.setBounds(area.removeFromTop(40).withSizeKeepingCentre(40, 40));
    auto buttons = area.removeFromBottom(24);
    m_mute.setBounds(buttons.removeFromLeft(buttons.getWidth() / 2).reduced(1));
    m_solo.setBounds(buttons.reduced(1));
    m_volume.setBounds(area);
}

MixerComponent::MixerComponent()
{
    // All six stem strips exist from the start. setNumStems only changes which are visible, so
    // pointers from getStrip stay valid.
    for (int i = 0; i < maxStems; ++i)
    {
        m_stems.push_back(std::make_unique<TrackMixComponent>(i, true));
        addChildComponent(*m_stems.back());
    }
    for (auto* strip : { &m_song, &m_metronome, &m_piano })
        addAndMakeVisible(*strip);
    // Shows the first four strips, matching the initial m_numStems of 4.
    setNumStems(4);
}

void MixerComponent::setListener(StemMixView::Listener* listener)
{
    for (auto& strip : m_stems)
        strip->setListener(listener);
    for (auto* strip : { &m_song, &m_metronome, &m_piano })
        strip->setListener(listener);
}

void MixerComponent::setNumStems(int numStems)
{
    // Out-of-range counts are clamped: 8 becomes 6 and -1 becomes 0.
    m_numStems = std::clamp(numStems, 0, maxStems);
    for (int i = 0; i < maxStems; ++i)
        m_stems[static_cast<size_t>(i)]->setVisible(i < m_numStems);
    // Lays out again at once so the space of strips that were just hidden is given back.
    resized();
}

TrackMixComponent* MixerComponent::getStrip(int strip)
{
    switch (strip)
    {
    // Negative indices name the fixed strips. Indices below -3, or 6 and above, give null.
    case -1:
        return &m_song;
    case -2:
        return &m_metronome;
    case -3:
        return &m_piano;
    default:
        return strip >= 0 && strip < maxStems ? m_stems[static_cast<size_t>(strip)].get() : nullptr;
    }
}

int MixerComponent::getPreferredWidth() const
{
    // With 4 stems and width 82: 4*82 + 82/4 (integer, 20) + 3*82 + 4 = 598. With no stems: 250.
    return (areStemStripsShown() ? m_numStems * m_stripWidth + m_stripWidth / 4 : 0) + 3 * m_stripWidth + 4;
}

void MixerComponent::resized()
{
    auto area = getLocalBounds();
    m_song.setBounds(area.removeFromLeft(m_stripWidth));
    for (int i = 0; i < m_numStems; ++i)
        m_stems[static_cast<size_t>(i)]->setBounds(area.removeFromLeft(m_stripWidth));
    // The quarter-strip gap comes only after shown stems, as in getPreferredWidth.
    if (m_numStems > 0)
        area.removeFromLeft(m_stripWidth / 4);
    m_metronome.setBounds(area.removeFromLeft(m_stripWidth));
    m_piano.setBounds(area.removeFromLeft(m_stripWidth));
}
