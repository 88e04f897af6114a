/*
 * Builds pitched sample sounds from an audio reader and plays them as synth voices. A
 * VtraSamplerSound reads the recording once into a shared buffer with cleared padding and keeps
 * its key range, root note and envelope. startNote on a VtraSamplerVoice derives the playback
 * ratio and the envelope step sizes from that sound. renderNextBlock then interpolates through the
 * buffer and adds into the output until the source runs out or the envelope ends, and
 * pitchWheelMoved recomputes the ratio while a note plays.
 */
#include "audio/VtraSampler.h"

#include <cmath>

VtraSamplerSound::VtraSamplerSound(const juce::String& name, juce::AudioFormatReader& reader, int lowNote, int highNote,
                                   int rootNote, float attackSeconds, float releaseSeconds, double maxSeconds)
    : m_name(name)
    , m_sourceSampleRate(reader.sampleRate)
    , m_rootNote(rootNote)
{
    // Notes outside 0..127 are dropped, so a range such as -5..200 marks all 128 keys and a low
    // note above the high note marks none.
    for (int note = std::max(lowNote, 0); note <= std::min(highNote, 127); ++note)
        m_notes.set(static_cast<size_t>(note));
    m_envelope = { attackSeconds, 0.0f, 1.0f, releaseSeconds };
    // Without a sample rate or samples the sound keeps a null buffer and length 0, and startNote
    // refuses such a sound.
    if (m_sourceSampleRate > 0.0 && reader.lengthInSamples > 0)
    {
        // The read is cut to maxSeconds: at 44100 Hz and 10 s, at most 441000 samples are kept.
        m_length = static_cast<int>(
            std::min<juce::int64>(reader.lengthInSamples, static_cast<juce::int64>(maxSeconds * m_sourceSampleRate)));
        const int channels = static_cast<int>(std::min<unsigned int>(reader.numChannels, 2));
        // Four extra cleared samples let the interpolation read index + 1 past the last kept
        // sample without leaving the buffer.
        m_data = std::make_shared<juce::AudioBuffer<float>>(channels, m_length + 4);
        m_data->clear();
        reader.read(m_data.get(), 0, m_length, 0, true, channels > 1);
    }
}

bool VtraSamplerSound::appliesToNote(int midiNoteNumber)
{
    return juce::isPositiveAndBelow(midiNoteNumber, 128) && m_notes.test(static_cast<size_t>(midiNoteNumber));
}

bool VtraSamplerVoice::canPlaySound(juce::SynthesiserSound* sound)
{
    return dynamic_cast<const VtraSamplerSound*>(sound) != nullptr;
}

void VtraSamplerVoice::updateRatio()
{
    if (m_sound == nullptr || getSampleRate() <= 0.0)
        return;
    const int semitones = getCurrentlyPlayingNote() - m_sound->getRootNote();
    // Example: source 44100 Hz, device 48000 Hz, note 72 on root 60 and the wheel at centre give
    // 44100 x 2 / 48000 = 1.8375; a wheel of 16383 adds 8191 / 4096, about two semitones.
    m_ratio = static_cast<float>(m_sound->getSourceSampleRate())
        * std::pow(2.0f,
                   ((static_cast<float>(m_wheel - wheelCentre) / 4096.0f) + static_cast<float>(semitones)) / 12.0f)
        / static_cast<float>(getSampleRate());
}

void VtraSamplerVoice::startNote(int midiNoteNumber, float velocity, juce::SynthesiserSound* sound, int pitchWheel)
{
    auto* sampler = dynamic_cast<VtraSamplerSound*>(sound);
    if (sampler == nullptr || sampler->getData() == nullptr || getSampleRate() <= 0.0)
    {
        clearCurrentNote();
        return;
    }
    m_sound = sampler;
    const double rate = sampler->getSourceSampleRate();
    // The unbent ratio, kept apart from m_ratio, which updateRatio sets with the wheel included.
    m_pitchRatio = std::pow(2.0, (midiNoteNumber - sampler->getRootNote()) / 12.0) * rate / getSampleRate();
    m_wheel = pitchWheel;
    updateRatio();
    m_sourcePosition = 0.0;
    m_leftGain = velocity;
    m_rightGain = velocity;

    m_parameters = sampler->getEnvelope();
    // Step sizes per rendered sample, measured against the source rate; a zero or negative time
    // yields -1, which marks that stage as skipped. Example: an attack of 0.01 s at 44100 Hz gives
    // 1 / 441, so full level comes after 441 samples.
    const auto rateOf = [rate](float numerator, float seconds)
    { return seconds > 0.0f ? numerator / (seconds * static_cast<float>(rate)) : -1.0f; };
    m_attackRate = rateOf(1.0f, m_parameters.attack);
    m_decayRate = rateOf(1.0f - m_parameters.sustain, m_parameters.decay);
    m_releaseRate = rateOf(m_parameters.sustain, m_parameters.release);
    // The first stage with a positive step is entered, so a note with neither attack nor decay
    // starts straight at the sustain level.
    if (m_attackRate > 0.0f)
    {
        m_level = 0.0f;
        m_stage = Stage::attack;
    }
    else if (m_decayRate > 0.0f)
    {
        m_level = 1.0f;
        m_stage = Stage::decay;
    }
    else
    {
        m_level = m_parameters.sustain;
        m_stage = Stage::sustain;
    }
}

void VtraSamplerVoice::resetEnvelope()
{
    m_level = 0.0f;
    m_stage = Stage::idle;
}

void VtraSamplerVoice::stopNote(float, bool allowTailOff)
{
    if (allowTailOff)
    {
        if (m_stage == Stage::idle)
            return;
        // The release step is taken from the current level, so a note released mid-attack still
        // fades to zero in the release time; with no release time the envelope goes idle and the
        // next rendered sample ends the note.
        if (m_parameters.release > 0.0f && m_sound != nullptr)
        {
            m_releaseRate = m_level / (m_parameters.release * static_cast<float>(m_sound->getSourceSampleRate()));
            m_stage = Stage::release;
        }
        else
        {
            resetEnvelope();
        }
        return;
    }
    // A hard stop frees the voice at once, with no tail.
    clearCurrentNote();
    resetEnvelope();
}

void VtraSamplerVoice::pitchWheelMoved(int newValue)
{
    m_wheel = newValue;
    updateRatio();
}

float VtraSamplerVoice::nextEnvelope()
{
    switch (m_stage)
    {
    case Stage::attack:
        m_level += m_attackRate;
        if (m_level >= 1.0f)
        {
            m_level = 1.0f;
            m_stage = m_decayRate > 0.0f ? Stage::decay : Stage::sustain;
        }
        break;
    case Stage::decay:
        m_level -= m_decayRate;
        if (m_level <= m_parameters.sustain)
        {
            m_level = m_parameters.sustain;
            m_stage = Stage::sustain;
        }
        break;
    case Stage::sustain:
        m_level = m_parameters.sustain;
        break;
    case Stage::release:
        m_level -= m_releaseRate;
        if (m_level <= 0.0f)
            resetEnvelope();
        break;
    case Stage::idle:
        return 0.0f;
    }
    return m_level;
}

void VtraSamplerVoice::renderNextBlock(juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (m_sound == nullptr || !isVoiceActive())
        return;
    const auto& data = *m_sound->getData();
    const float* inLeft = data.getReadPointer(0);
    const float* inRight = data.getNumChannels() > 1 ? data.getReadPointer(1) : nullptr;
    float* outLeft = buffer.getWritePointer(0, startSample);
    float* outRight = buffer.getNumChannels() > 1 ? buffer.getWritePointer(1, startSample) : nullptr;
    const double length = m_sound->getLength();

    for (int i = 0; i < numSamples; ++i)
    {
        // Linear interpolation between the two neighbouring source samples; a mono source feeds
        // the same value to both sides.
        const int index = static_cast<int>(m_sourcePosition);
        const float alpha = static_cast<float>(m_sourcePosition - index);
        float left = inLeft[index] * (1.0f - alpha) + inLeft[index + 1] * alpha;
        float right = inRight != nullptr ? inRight[index] * (1.0f - alpha) + inRight[index + 1] * alpha : left;
        const float envelope = nextEnvelope();
        left *= envelope * m_leftGain;
        right *= envelope * m_rightGain;
        if (outRight != nullptr)
        {
            outLeft[i] += left;
            outRight[i] += right;
        }
        else
        {
            // A mono output gets the average of both sides.
            outLeft[i] += (left + right) * 0.5f;
        }
        m_sourcePosition += m_ratio;
        // The note ends after the sample whose step passes the kept length or leaves the envelope
        // idle.
        if (m_sourcePosition > length || m_stage == Stage::idle)
        {
            stopNote(0.0f, false);
            break;
        }
    }
}
