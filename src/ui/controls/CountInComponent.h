#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MetronomeDataModel;
class TransportModel;

// The count-in overlay: it counts the clicks down on a timer, then starts
// playback. Space or Escape stops it. While it exists the metronome model's
// count-in-running state is set; it is cleared when the count-in ends or the
// overlay goes away.
class CountInComponent : public juce::Component, private juce::Timer
{
public:
    struct Settings
    {
        juce::Point<int> centre;
        int bars = 1;
        int beatsPerBar = 4;
        float tempo = 120.0f;
        double secondsPerBeat = 0.5;
        int totalClicks = 4;
        double secondsPerClick = 0.5;
        int clicksPerBeat = 1;
        bool metronomeOnAfter = false;
    };

    CountInComponent();
    ~CountInComponent() override;

    void StartCountIn(TransportModel& transport, MetronomeDataModel& metronome, const Settings& settings);
    const Settings& getSettings() const { return m_settings; }
    int getClicksLeft() const { return m_clicksLeft; }
    bool isRunning() const { return m_transport != nullptr; }

    // Stops the count-in without playing.
    void cancel();

    bool keyPressed(const juce::KeyPress& key) override;
    void paint(juce::Graphics& g) override;

    // Called once the count-in has ended (played or cancelled).
    std::function<void()> onFinished;

private:
    void timerCallback() override;
    void finish(bool play);

    TransportModel* m_transport = nullptr;
    MetronomeDataModel* m_metronome = nullptr;
    Settings m_settings;
    int m_clicksLeft = 0;
    double m_elapsed = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CountInComponent)
};
