#pragma once

#include "analysis/GaborAnalyzer.h"
#include "ui/pitch/SpectrogramBase.h"

#include <cstdint>
#include <memory>
#include <vector>

// A constant-Q spectrogram layer: one image row per band (nine per semitone
// at 108 bands per octave), one column per power-of-two step, the layer's
// colour with the level in the transparency. Made and painted on a pool
// thread by SpectrogramJob; once painted it keeps only the image and its
// tables, and belongs to the message thread.
class SpectrogramGaborator : public SpectrogramBase
{
public:
    struct MagnitudeGrid
    {
        int32_t rows = 0;
        int32_t columns = 0;
        std::vector<float> values; // rows x columns, row after row
    };

    SpectrogramGaborator(juce::String name, int32_t colour, double sampleRate = 44100.0);
    ~SpectrogramGaborator() override;

    // Stores the colour; the analysis data is gone after painting, so the
    // image keeps the colour it was painted in.
    void setColour(int32_t colour) override;

    int getNoteCount() const override { return m_noteCount; }
    int getRowsPerSemitone() const override { return m_bandsPerOctave / 12; }
    int timeToColumn(double seconds) const override;
    double getSecondsPerColumn() const override { return m_hop / m_sampleRate; }

    // Back to 12 bands per octave, hop 1024, reference 440 Hz, no shift and
    // no analysis data.
    void resetToDefaults();

    // Paints the image and the row notes from the first coefficient set,
    // then releases the analysis data.
    void render();

    int32_t m_sampleCount = 0;
    double m_sampleRate = 44100.0;
    std::unique_ptr<MagnitudeGrid> m_magnitudes;
    std::vector<std::shared_ptr<GaborAnalyzer::Coefficients>> m_coefficients;
    std::shared_ptr<GaborAnalyzer> m_analyzer;
    GaborAnalyzer::Parameters m_parameters;
    int32_t m_hop = 1024;
    int32_t m_bandsPerOctave = 12;
    int32_t m_noteCount = 96;
    double m_referenceFrequency = 440.0;
    double m_tuningShift = 0.0; // semitones, minus the song's deviation
    double m_secondsPerHop = 0.0;
    int32_t m_lowestNote = 0;
    int32_t m_lowestNoteBands = 0;
};
