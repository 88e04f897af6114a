#pragma once

#include "audio/ITimeStretcher.h"

#include <memory>

namespace RubberBand
{
class RubberBandStretcher;
}

/** The time-stretcher of playback, on the Rubber Band Library's finer engine in real-time mode:
    formant-preserving, high-quality pitch shifting, both channels handled together.

    All allocation happens in prepare (the engine is sized for four times the block size); after
    that, feeding, retrieving and changing speed and pitch neither allocate nor lock.
*/
class TimeStretcher_RubberBand : public ITimeStretcher
{
public:
    static constexpr int maxChannels = 8;
    static constexpr int pitchScaleParameter = 5;
    static constexpr int parameter4 = 4;

    TimeStretcher_RubberBand();
    ~TimeStretcher_RubberBand() override;

    void setPitchScale(float ratio) override;
    void setSpeed(float speed) override;
    void setParameter(int type, float value) override;
    float getParameter(int type) const override;
    double getSpeed() const override;
    int available() const override;
    void prepare(const juce::dsp::ProcessSpec& spec) override;
    int retrieve(float* const* output, int count) override;
    void reset() override;
    void process(const float* const* input, int count) override;
    void processAndRetrieve(const juce::dsp::ProcessContextNonReplacing<float>& context) override;
    int getPreferredStartPad() const override;
    int getStartDelay() const override;

    /** Window of the next prepare: 0 standard (playback), 1 short, anything else long. */
    void setQuality(int quality) { m_quality = quality; }
    int getQuality() const { return m_quality; }

    /** processAndRetrieve does nothing while inactive. */
    void setActive(bool active) { m_active = active; }
    bool isActive() const { return m_active; }

    bool isPrepared() const { return m_stretcher != nullptr; }
    int getNumChannels() const { return m_numChannels; }

    /** The engine options for a quality, as prepare uses them. */
    static int optionsForQuality(int quality);

private:
    void growToWorstCasePitch();

    std::unique_ptr<RubberBand::RubberBandStretcher> m_stretcher;
    bool m_active = true;
    float m_pitchScale = 1.0f;
    int m_quality = 0;
    float m_parameter4 = 1.0f;
    int m_numChannels = 0;
    int m_maxProcessSize = 0;

    JUCE_DECLARE_NON_COPYABLE(TimeStretcher_RubberBand)
};
