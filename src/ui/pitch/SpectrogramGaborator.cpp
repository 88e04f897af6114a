/*
 * Turns a layer's analysis coefficients into an image whose alpha carries the level, plus a MIDI
 * note per row. render runs once after the job fills the fields. It rounds the hop to a power of
 * two and has the analyzer fill a magnitude grid. It then compresses, normalises and paints the
 * levels, computes the row notes, and releases the grid, coefficients and analyzer.
 */
#include "ui/pitch/SpectrogramGaborator.h"

#include <algorithm>
#include <cmath>
#include <utility>

SpectrogramGaborator::SpectrogramGaborator(juce::String name, int32_t colour, double sampleRate)
    : SpectrogramBase(std::move(name), colour)
    , m_sampleRate(sampleRate)
{
    // Runs after m_sampleRate is set, so the default parameters are scaled by the given rate.
    resetToDefaults();
}

SpectrogramGaborator::~SpectrogramGaborator() = default;

void SpectrogramGaborator::setColour(int32_t colour)
{
    SpectrogramBase::setColour(colour);
    // hasImage is always true here; once the analysis data is released render returns at once, so
    // the painted image keeps its colour.
    if (hasImage())
        render();
}

int SpectrogramGaborator::timeToColumn(double seconds) const
{
    // Nearest column, never below zero: at 44100 Hz with hop 512, 1 s gives 86.13, so 86.
    const auto column = static_cast<int32_t>(std::nearbyint(m_sampleRate * seconds / m_hop));
    return std::max(column, 0);
}

void SpectrogramGaborator::resetToDefaults()
{
    m_bandsPerOctave = 12;
    m_hop = 1024;
    m_noteCount = 96;
    m_referenceFrequency = 440.0;
    m_tuningShift = 0.0;
    m_secondsPerHop = 0.0;
    m_parameters = { 12.0, 20.0 / m_sampleRate, 440.0 / m_sampleRate, 0.7, 1e-5 };
    m_coefficients.clear();
    m_analyzer.reset();
}

void SpectrogramGaborator::render()
{
    if (m_coefficients.empty() || m_analyzer == nullptr)
        return;

    // Picks the smallest power of two strictly above m_hop: 1000 gives stepLog2 10 and hop 1024,
    // while 1024 gives 11 and 2048.
    int stepLog2 = 0;
    while ((int64_t { 1 } << stepLog2) <= m_hop)
        ++stepLog2;
    m_hop = 1 << stepLog2;
    const int32_t columns = m_sampleCount >> stepLog2;
    const int32_t rows = m_analyzer->bandpassBands();

    if (m_magnitudes == nullptr)
        m_magnitudes = std::make_unique<MagnitudeGrid>();
    m_magnitudes->rows = rows;
    m_magnitudes->columns = columns;
    m_magnitudes->values.assign(static_cast<size_t>(rows) * static_cast<size_t>(columns), 0.0f);

    // The tuning shift in bands moves the bands against the rows.
    const double d = m_bandsPerOctave * (1.0 / 12.0) * m_tuningShift;
    int firstRow = 0, rowCount = rows, firstBand = 0;
    // A positive shift starts the analysis round(d) bands later; a negative one leaves the first
    // round(-d) rows at zero. At 108 bands per octave, a shift of 0.5 semitone gives d = 4.5, so
    // 5.
    if (m_tuningShift >= 0.0)
        firstBand = m_tuningShift > 0.0 ? static_cast<int>(std::round(d)) : 0;
    else
    {
        firstRow = std::min(static_cast<int>(std::round(-d)), rows);
        rowCount = rows - firstRow;
    }
    auto& values = m_magnitudes->values;
    if (columns > 0)
        m_analyzer->renderMagnitudes(*m_coefficients.front(), stepLog2, firstBand, rowCount, columns,
                                     values.data() + static_cast<size_t>(firstRow) * static_cast<size_t>(columns),
                                     columns);

    // Log compression: 0 stays 0 and 0.036 becomes log10(10) = 1.
    for (auto& v : values)
        v = static_cast<float>(std::log10(1.0 + 250.0 * static_cast<double>(v)));
    float lowest = 0.0f, highest = 0.0f;
    if (!values.empty())
    {
        lowest = *std::min_element(values.begin(), values.end());
        highest = *std::max_element(values.begin(), values.end());
    }
    const float scale = 1.0f / (highest - lowest);

    if (columns > 0 && rows > 0)
    {
        if (m_image == nullptr || m_image->getWidth() != columns || m_image->getHeight() != rows)
            m_image = std::make_shared<juce::Image>(juce::Image::ARGB, columns, rows, false);
        const auto rgb = static_cast<uint32_t>(m_colour) & 0xFFFFFFu;
        juce::Image::BitmapData pixels(*m_image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
            {
                float n
                    = (values[static_cast<size_t>(y) * static_cast<size_t>(columns) + static_cast<size_t>(x)] - lowest)
                    * scale;
                // Written this way so NaN, as well as levels below 1/65536, becomes fully
                // transparent.
                if (!(n >= 1.0f / 65536.0f))
                    n = 0.0f;
                n = std::min(n, 1.0f);
                // The square root lifts faint levels: n = 0.25 gives alpha 127. The layer colour's
                // own alpha byte is dropped.
                const auto alpha = static_cast<uint32_t>(std::floor(255.0f * std::sqrt(n)));
                *reinterpret_cast<uint32_t*>(pixels.getPixelPointer(x, y)) = (alpha << 24) | rgb;
            }
    }

    // Row notes against 440 Hz; rows past the band-pass bands continue the grid.
    m_rowNotes.resize(static_cast<size_t>(rows));
    for (int j = 0; j < rows; ++j)
    {
        const int band = firstBand + j;
        // Rows past the band-pass bands take the grid frequency, so a positive shift still gives
        // every row a note.
        const double fraction = band < rows ? m_analyzer->bandFrequency(band) : m_analyzer->gridFrequency(band);
        const auto hz = static_cast<float>(fraction * m_sampleRate);
        m_rowNotes[static_cast<size_t>(j)] = static_cast<int>(
            std::round(12.0f * (std::log2(hz) - std::log2(static_cast<float>(m_referenceFrequency))) + 69.0f));
    }

    m_magnitudes.reset();
    m_coefficients.clear();
    m_analyzer.reset();
}
