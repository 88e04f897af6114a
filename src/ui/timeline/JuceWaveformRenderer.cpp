/*
 * Turns a waveform display's data into one minimum/maximum pair per pixel column and fills those
 * pairs as a closed outline. Each draw first calls preparePixelPeaks, which rejects an unusable
 * span, reuses the cache when nothing has changed, and otherwise refills it from the sample
 * supplier or from the stored block pairs, at index channel·columns + column. The display's
 * callbacks mark the cache dirty or swap the supplier, so the next draw rebuilds it.
 */
#include "ui/timeline/JuceWaveformRenderer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Nearest integer, halves to even (the default rounding mode).
int64_t roundEven(double value)
{
    return static_cast<int64_t>(std::nearbyint(value));
}
} // namespace

JuceWaveformRenderer::JuceWaveformRenderer(std::shared_ptr<WaveformDisplay> display)
    : m_display(std::move(display))
{
    // Without a display there is no supplier or listener, and every later draw returns early.
    if (m_display != nullptr)
    {
        m_supplier = m_display->getMinMaxSupplier();
        m_display->setListener(this);
    }
}

JuceWaveformRenderer::~JuceWaveformRenderer()
{
    if (m_display != nullptr && m_display->getListener() == this)
        m_display->setListener(nullptr);
}

WaveformDisplayData::PeakPair JuceWaveformRenderer::getColumnPair(int channel, int column) const
{
    if (channel < 0 || channel >= m_numChannels || column < 0 || column >= m_columns)
        return {};
    return m_pairs[static_cast<size_t>(channel * m_columns + column)];
}

bool JuceWaveformRenderer::preparePixelPeaks(int columns, double startTime, double endTime)
{
    if (m_display == nullptr)
        return false;
    const auto& data = *m_display->getData();
    const double sampleRate = data.getSampleRate();
    const double secondsPerPixel = columns > 0 ? (endTime - startTime) / columns : 0.0;
    // The negated comparisons also reject NaN, and an empty or reversed span gives a step that is
    // not positive. The cache is marked dirty so that a later valid call does not reuse it.
    if (!(sampleRate > 0.0) || columns <= 0 || !(secondsPerPixel > 0.0) || !std::isfinite(startTime)
        || !std::isfinite(secondsPerPixel))
    {
        m_dirty = true;
        return false;
    }
    const int numChannels = data.getNumChannels();
    if (!m_dirty && columns == m_columns && numChannels == m_numChannels && startTime == m_startTime
        && secondsPerPixel == m_secondsPerPixel)
    {
        m_lastMode = Mode::reused;
        return true;
    }
    m_columns = columns;
    m_numChannels = numChannels;
    m_startTime = startTime;
    m_secondsPerPixel = secondsPerPixel;
    m_dirty = false;
    const auto needed = static_cast<size_t>(numChannels) * static_cast<size_t>(columns);
    // The buffer only grows; entries beyond channels·columns left after a narrowing are never
    // read.
    if (m_pairs.size() < needed)
        m_pairs.resize(needed);

    // Exact mode is used when one column holds no more samples than a block. At 44100 Hz, 0.005 s
    // per column is 220.5 samples, which is under a block of 256. At 0.01 s a column is 441
    // samples, so the summary is used.
    if (m_supplier != nullptr && secondsPerPixel * sampleRate <= data.getBlockSize())
        prepareExact(m_supplier->getNumSamples(), sampleRate);
    else
        prepareFromSummary(data, sampleRate);
    return true;
}

void JuceWaveformRenderer::prepareExact(int64_t total, double sampleRate)
{
    m_lastMode = Mode::exact;
    // Each column ends where the next one starts, so the columns share no samples and leave none
    // out.
    int64_t s = roundEven(m_startTime * sampleRate);
    double t = m_startTime;
    for (int x = 0; x < m_columns; ++x)
    {
        t += m_secondsPerPixel;
        const int64_t e = std::min(total, roundEven(t * sampleRate));
        for (int ch = 0; ch < m_numChannels; ++ch)
        {
            WaveformDisplayData::PeakPair pair;
            // Columns before the first sample or past the last one keep a default pair.
            if (s >= 0 && s < total)
            {
                // At least one sample is read even when rounding gives the column none, as when
                // zoomed in past one sample per column.
                const auto [lowest, highest] = m_supplier->getMinMax(ch, s, std::max<int64_t>(1, e - s));
                pair = { WaveformDisplayData::quantise(lowest), WaveformDisplayData::quantise(highest) };
            }
            m_pairs[static_cast<size_t>(ch * m_columns + x)] = pair;
        }
        s = e;
    }
}

void JuceWaveformRenderer::prepareFromSummary(const WaveformDisplayData& data, double sampleRate)
{
    m_lastMode = Mode::summary;
    // E.g. 48000 Hz with blocks of 512 gives 93.75 blocks per second.
    const double blocksPerSecond = sampleRate / data.getBlockSize();
    const int64_t last = data.getNumBlocks() - 1;
    for (int ch = 0; ch < m_numChannels; ++ch)
    {
        const auto* stored = data.getChannelPairs(ch);
        int64_t b = roundEven(m_startTime * blocksPerSecond);
        double t = m_startTime;
        for (int x = 0; x < m_columns; ++x)
        {
            t += m_secondsPerPixel;
            const int64_t e = std::min(last, roundEven(t * blocksPerSecond));
            WaveformDisplayData::PeakPair pair;
            // This test means e ≥ b. A start past the last block fails it, because e is capped at
            // that block. The range is inclusive and b takes the previous e, so a boundary block
            // is merged into both neighbouring columns.
            if (stored != nullptr && b >= 0 && e - b + 1 >= 1)
            {
                pair = stored[b];
                for (int64_t k = b + 1; k <= e; ++k)
                {
                    pair.min = std::min(pair.min, stored[k].min);
                    pair.max = std::max(pair.max, stored[k].max);
                }
            }
            m_pairs[static_cast<size_t>(ch * m_columns + x)] = pair;
            b = e;
        }
    }
}

void JuceWaveformRenderer::drawChannel(juce::Graphics& g, juce::Rectangle<int> area, int channel, double startTime,
                                       double endTime, float verticalZoom)
{
    drawChannelPair(g, area, channel, channel, startTime, endTime, verticalZoom);
}

void JuceWaveformRenderer::drawChannelPair(juce::Graphics& g, juce::Rectangle<int> area, int firstChannel,
                                           int secondChannel, double startTime, double endTime, float verticalZoom)
{
    if (!preparePixelPeaks(area.getWidth(), startTime, endTime))
        return;
    if (firstChannel < 0 || secondChannel < 0 || firstChannel >= m_numChannels || secondChannel >= m_numChannels)
        return;
    fillOutline(g, area, firstChannel, secondChannel, verticalZoom);
}

void JuceWaveformRenderer::drawAllChannels(juce::Graphics& g, juce::Rectangle<int> area, double startTime,
                                           double endTime, float verticalZoom)
{
    if (m_display == nullptr)
        return;
    const int n = m_display->getData()->getNumChannels();
    for (int i = 0; i < n; ++i)
    {
        // Integer division spreads the remainder: a height of 100 over 3 channels gives bands of
        // 33, 33 and 34 pixels.
        const int top = area.getY() + (i * area.getHeight()) / n;
        const int bottom = area.getY() + ((i + 1) * area.getHeight()) / n;
        drawChannel(g, { area.getX(), top, area.getWidth(), bottom - top }, i, startTime, endTime, verticalZoom);
    }
}

void JuceWaveformRenderer::fillOutline(juce::Graphics& g, juce::Rectangle<int> area, int firstChannel,
                                       int secondChannel, float verticalZoom) const
{
    const auto clip = g.getClipBounds();
    if (clip.isEmpty())
        return;
    const int xStart = std::max(area.getX(), clip.getX());
    // Only columns inside both the clip and the prepared cache are drawn; the + 1 on
    // clip.getRight() keeps the column at the clip's right edge.
    const int xEnd = std::min(area.getX() + std::min(area.getWidth(), m_columns), clip.getRight() + 1);
    if (xEnd <= xStart || area.getBottom() <= clip.getY() || clip.getBottom() <= area.getY())
        return;

    const float top = static_cast<float>(area.getY());
    const float bottom = static_cast<float>(area.getBottom());
    const float centre = (top + bottom) * 0.5f;
    // At zoom 1, 256 quantised units span the area's height; e.g. a height of 100 at zoom 2 gives
    // 0.78125 pixels per unit.
    const float scale = verticalZoom * (bottom - top) / 256.0f;
    const auto yOf = [&](int value, float offset)
    { return juce::jlimit(top, bottom, centre - static_cast<float>(value) * scale + offset); };
    const auto* first = m_pairs.data() + firstChannel * m_columns;
    const auto* second = m_pairs.data() + secondChannel * m_columns;
    const int offset = xStart - area.getX();
    // The edges move 0.3 px outwards, so a flat column still fills a thin sliver.
    const auto upper = [&](int i) { return yOf(std::max(first[offset + i].max, second[offset + i].max), -0.3f); };
    const auto lower = [&](int i) { return yOf(std::min(first[offset + i].min, second[offset + i].min), 0.3f); };

    const int n = xEnd - xStart;
    juce::Path outline;
    outline.preallocateSpace(3 * (2 * n + 4));
    outline.startNewSubPath(static_cast<float>(xStart), upper(0));
    for (int i = 1; i < n; ++i)
        outline.lineTo(static_cast<float>(xStart + i), upper(i));
    // The last value is held out to xStart + n, so the final column gets its full pixel width.
    outline.lineTo(static_cast<float>(xStart + n), upper(n - 1));
    outline.lineTo(static_cast<float>(xStart + n), lower(n - 1));
    for (int i = n - 1; i >= 0; --i)
        outline.lineTo(static_cast<float>(xStart + i), lower(i));
    outline.closeSubPath();
    g.fillPath(outline);
}
