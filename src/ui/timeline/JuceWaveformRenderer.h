#pragma once

#include "audio/WaveformDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// Draws one waveform summary into a graphics context: per pixel column one
// (minimum, maximum) pair, taken from the summary's stored pairs or, when a
// column covers no more samples than one stored pair and the display has a
// sample source, from the samples themselves. The pairs of every channel are
// worked out together and kept until the span, the width or the data changes,
// so drawing the other channels of the same span costs nothing new.
//
// The renderer attaches itself as the display's listener (it keeps the display
// alive) and so hears of new data and a new sample source at once. Message
// thread only.
class JuceWaveformRenderer : private WaveformDisplay::Listener
{
public:
    using MinMaxSupplier = WaveformDisplay::MinMaxSupplier;

    explicit JuceWaveformRenderer(std::shared_ptr<WaveformDisplay> display);
    ~JuceWaveformRenderer() override;

    const std::shared_ptr<WaveformDisplay>& getDisplay() const { return m_display; }

    // The pairs are worked out again at the next draw.
    void invalidate() { m_dirty = true; }
    void setMinMaxSupplier(MinMaxSupplier* supplier) { m_supplier = supplier; }

    // Fills one channel's outline for [startTime, endTime] across the area's
    // width with the context's current fill; draws nothing else.
    void drawChannel(juce::Graphics& g, juce::Rectangle<int> area, int channel, double startTime, double endTime,
                     float verticalZoom);
    // Two channels merged: per column the larger maximum and the smaller minimum.
    void drawChannelPair(juce::Graphics& g, juce::Rectangle<int> area, int firstChannel, int secondChannel,
                         double startTime, double endTime, float verticalZoom);
    // Every channel in its own band: channel i from top + i·h/n to top + (i+1)·h/n.
    void drawAllChannels(juce::Graphics& g, juce::Rectangle<int> area, double startTime, double endTime,
                         float verticalZoom);

    // Makes the cache hold one pair per column and channel for the span; false
    // (and the cache marked dirty) when there is nothing to draw.
    bool preparePixelPeaks(int columns, double startTime, double endTime);

    // What the last successful preparation did, for the view's tests and bench.
    enum class Mode
    {
        none,
        reused,
        exact,
        summary,
    };
    Mode getLastMode() const { return m_lastMode; }
    // The pair of one column as last prepared; (0, 0) outside the cache.
    WaveformDisplayData::PeakPair getColumnPair(int channel, int column) const;

private:
    void waveformDataAdded() override { invalidate(); }
    void minMaxSupplierChanged(MinMaxSupplier* supplier) override { setMinMaxSupplier(supplier); }

    void prepareExact(int64_t total, double sampleRate);
    void prepareFromSummary(const WaveformDisplayData& data, double sampleRate);
    void fillOutline(juce::Graphics& g, juce::Rectangle<int> area, int firstChannel, int secondChannel,
                     float verticalZoom) const;

    std::shared_ptr<WaveformDisplay> m_display;
    MinMaxSupplier* m_supplier = nullptr;

    std::vector<WaveformDisplayData::PeakPair> m_pairs;
    double m_startTime = 0.0;
    double m_secondsPerPixel = 0.0;
    int m_numChannels = 0;
    int m_columns = 0;
    bool m_dirty = true;
    Mode m_lastMode = Mode::none;

    JUCE_DECLARE_NON_COPYABLE(JuceWaveformRenderer)
};
