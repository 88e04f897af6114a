#include "audio/TimeStretcher_RubberBand.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <array>
#include <vector>

using RubberBand::RubberBandStretcher;

TimeStretcher_RubberBand::TimeStretcher_RubberBand() = default;

TimeStretcher_RubberBand::~TimeStretcher_RubberBand() = default;

int TimeStretcher_RubberBand::optionsForQuality(int quality)
{
    int options = RubberBandStretcher::OptionProcessRealTime | RubberBandStretcher::OptionFormantPreserved
        | RubberBandStretcher::OptionPitchHighQuality | RubberBandStretcher::OptionChannelsTogether
        | RubberBandStretcher::OptionEngineFiner;
    if (quality == 0)
        options |= RubberBandStretcher::OptionWindowStandard;
    else if (quality == 1)
        options |= RubberBandStretcher::OptionWindowShort;
    else
        options |= RubberBandStretcher::OptionWindowLong;
    return options;
}

void TimeStretcher_RubberBand::setPitchScale(float ratio)
{
    jassert(m_stretcher != nullptr);
    m_stretcher->setPitchScale(ratio);
}

void TimeStretcher_RubberBand::setSpeed(float speed)
{
    jassert(m_stretcher != nullptr);
    // The division stays in single precision, as the processor computes its ratio the same way.
    const float ratio = 1.0f / speed;
    m_stretcher->setTimeRatio(ratio);
}

void TimeStretcher_RubberBand::setParameter(int type, float value)
{
    if (type == pitchScaleParameter)
    {
        m_pitchScale = value;
        if (m_stretcher != nullptr)
            m_stretcher->setPitchScale(value);
    }
    else if (type == parameter4)
    {
        m_parameter4 = value;
    }
}

float TimeStretcher_RubberBand::getParameter(int type) const
{
    if (type == parameter4)
        return m_parameter4;
    if (type == pitchScaleParameter)
        return m_pitchScale;
    return 1.0f;
}

double TimeStretcher_RubberBand::getSpeed() const
{
    jassert(m_stretcher != nullptr);
    return 1.0 / m_stretcher->getTimeRatio();
}

int TimeStretcher_RubberBand::available() const
{
    jassert(m_stretcher != nullptr);
    return m_stretcher->available();
}

void TimeStretcher_RubberBand::prepare(const juce::dsp::ProcessSpec& spec)
{
    m_numChannels = std::clamp(static_cast<int>(spec.numChannels), 1, maxChannels);
    m_stretcher.reset();
    m_stretcher = std::make_unique<RubberBandStretcher>(static_cast<size_t>(spec.sampleRate),
                                                        static_cast<size_t>(m_numChannels),
                                                        optionsForQuality(m_quality), 1.0, 1.0);
    m_stretcher->setTimeRatio(1.0);
    m_stretcher->setPitchScale(m_pitchScale);
    m_maxProcessSize = 4 * static_cast<int>(std::max<juce::uint32>(spec.maximumBlockSize, 1));
    m_stretcher->setMaxProcessSize(static_cast<size_t>(m_maxProcessSize));
    growToWorstCasePitch();
    m_stretcher->reset();
    m_stretcher->setTimeRatio(1.0);
    m_stretcher->setPitchScale(m_pitchScale);
}

void TimeStretcher_RubberBand::growToWorstCasePitch()
{
    // The engine's pitch-shifting resampler builds its filter tables lazily, the first time it
    // meets a pitch ratio that needs bigger ones, and would then allocate on the audio thread
    // when the user transposes during playback. Ratios just off a simple fraction need the
    // largest phase tables (the engine keeps two, to cross-fade a change), the extreme ratios of
    // two octaves up and down the longest filters and buffers. Running each once leaves every
    // buffer at its largest before playback; the real-time test checks this over random pitches.
    static constexpr double worstCaseRatios[] = { 0.9999999, 0.750000001, 4.0, 0.25 };
    const std::vector<float> silence(static_cast<size_t>(m_maxProcessSize), 0.0f);
    std::vector<float> discard(static_cast<size_t>(m_maxProcessSize));
    std::array<const float*, maxChannels> in {};
    std::array<float*, maxChannels> out {};
    for (size_t channel = 0; channel < static_cast<size_t>(m_numChannels); ++channel)
    {
        in[channel] = silence.data();
        out[channel] = discard.data();
    }

    // Enough input for the engine to analyse and resample a few hops, whatever the block size.
    constexpr int samplesPerRatio = 8192;
    for (double ratio : worstCaseRatios)
    {
        m_stretcher->setPitchScale(ratio);
        for (int fed = 0; fed < samplesPerRatio; fed += m_maxProcessSize)
        {
            m_stretcher->process(in.data(), silence.size(), false);
            while (m_stretcher->available() > 0)
                m_stretcher->retrieve(out.data(),
                                      std::min(discard.size(), static_cast<size_t>(m_stretcher->available())));
        }
    }
}

int TimeStretcher_RubberBand::retrieve(float* const* output, int count)
{
    jassert(m_stretcher != nullptr);
    if (count <= 0)
        return 0;
    return static_cast<int>(m_stretcher->retrieve(output, static_cast<size_t>(count)));
}

void TimeStretcher_RubberBand::reset()
{
    if (m_stretcher != nullptr)
        m_stretcher->reset();
}

void TimeStretcher_RubberBand::process(const float* const* input, int count)
{
    jassert(m_stretcher != nullptr);
    // A call longer than the size the engine was prepared for would make it reallocate, so a
    // long input goes in as several calls.
    std::array<const float*, maxChannels> piece {};
    for (int done = 0; done < count;)
    {
        const int length = std::min(count - done, m_maxProcessSize);
        for (int channel = 0; channel < m_numChannels; ++channel)
            piece[static_cast<size_t>(channel)] = input[channel] + done;
        m_stretcher->process(piece.data(), static_cast<size_t>(length), false);
        done += length;
    }
}

void TimeStretcher_RubberBand::processAndRetrieve(const juce::dsp::ProcessContextNonReplacing<float>& context)
{
    const auto& input = context.getInputBlock();
    auto& output = context.getOutputBlock();
    if (input.getNumSamples() == 0 || !m_active || context.isBypassed || m_stretcher == nullptr)
        return;

    // The engine reads and writes exactly its own channel count; a block with fewer cannot be
    // handled without allocating, so it is skipped.
    const auto channels = static_cast<size_t>(m_numChannels);
    if (input.getNumChannels() < channels || output.getNumChannels() < channels)
    {
        jassertfalse;
        return;
    }

    const int count = static_cast<int>(std::min(output.getNumSamples(), input.getNumSamples()));
    std::array<const float*, maxChannels> in {};
    std::array<float*, maxChannels> out {};
    for (size_t channel = 0; channel < channels; ++channel)
    {
        in[channel] = input.getChannelPointer(channel);
        out[channel] = output.getChannelPointer(channel);
    }
    process(in.data(), count);
    const int ready = std::min(available(), static_cast<int>(output.getNumSamples()));
    if (ready > 0)
        retrieve(out.data(), ready);
}

int TimeStretcher_RubberBand::getPreferredStartPad() const
{
    jassert(m_stretcher != nullptr);
    return static_cast<int>(m_stretcher->getPreferredStartPad());
}

int TimeStretcher_RubberBand::getStartDelay() const
{
    jassert(m_stretcher != nullptr);
    return static_cast<int>(m_stretcher->getStartDelay());
}
