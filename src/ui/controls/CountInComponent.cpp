/*
 * Runs the count-in overlay. StartCountIn stores the models and settings, marks the metronome's
 * count-in as running and starts a timer that fires once per click. Each tick counts one click
 * down and repaints. The last tick, or cancel, goes through finish: it starts playback only when
 * the count-in ran out, clears the count-in flag, hides the overlay and calls onFinished
 * asynchronously.
 */
#include "ui/controls/CountInComponent.h"

#include "models/MetronomeDataModel.h"
#include "models/TransportModel.h"
#include "ui/look/ThemeColours.h"

CountInComponent::CountInComponent()
{
    setName("CountInComponent");
    setWantsKeyboardFocus(true);
}

CountInComponent::~CountInComponent()
{
    // m_metronome stays set after finish, so the flag is cleared here whether or not the count-in
    // already ended.
    stopTimer();
    if (m_metronome != nullptr)
        m_metronome->SetCountInRunning(false);
}

void CountInComponent::StartCountIn(TransportModel& transport, MetronomeDataModel& metronome, const Settings& settings)
{
    m_transport = &transport;
    m_metronome = &metronome;
    m_settings = settings;
    m_clicksLeft = settings.totalClicks;
    m_elapsed = 0.0;
    m_metronome->SetCountInRunning(true);
    // The interval is in whole milliseconds and at least 1; 0.5 seconds per click gives 500 ms.
    startTimer(juce::jmax(1, juce::roundToInt(settings.secondsPerClick * 1000.0)));
}

void CountInComponent::timerCallback()
{
    m_elapsed += m_settings.secondsPerClick;
    // Example: with totalClicks 4, the first three ticks repaint (3, 2, 1 left) and the fourth
    // finishes.
    if (--m_clicksLeft <= 0)
        finish(true);
    else
        repaint();
}

void CountInComponent::cancel()
{
    finish(false);
}

void CountInComponent::finish(bool play)
{
    stopTimer();
    // m_transport also serves as the running flag. A second finish, or a cancel with no count-in
    // started, returns here, so playback and onFinished happen at most once per StartCountIn.
    if (m_transport == nullptr)
        return;
    auto* transport = std::exchange(m_transport, nullptr);
    if (play)
    {
        if (m_settings.metronomeOnAfter)
            m_metronome->SetEnabled(true);
        transport->SetPlayState(TransportModel::PlayState::Playing);
    }
    m_metronome->SetCountInRunning(false);
    setVisible(false);
    if (onFinished)
        juce::MessageManager::callAsync(
            [safe = juce::Component::SafePointer(this)]
            {
                if (safe != nullptr && safe->onFinished)
                    safe->onFinished();
            });
}

bool CountInComponent::keyPressed(const juce::KeyPress& key)
{
    if (key == juce::KeyPress::spaceKey || key == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }
    return false;
}

void CountInComponent::paint(juce::Graphics& g)
{
    const auto box = juce::Rectangle<int>(200, 120).withCentre(m_settings.centre);
    g.setColour(findColour(ThemeColours::surface1).withAlpha(0.9f));
    g.fillRoundedRectangle(box.toFloat(), 8.0f);
    g.setColour(findColour(ThemeColours::onSurface));
    g.setFont(40.0f);
    const int clicksPerBeat = juce::jmax(1, m_settings.clicksPerBeat);
    // Rounds the clicks up to whole beats: with 2 clicks per beat, 3 clicks left shows 2.
    g.drawText(juce::String((m_clicksLeft + clicksPerBeat - 1) / clicksPerBeat), box, juce::Justification::centred);
}
