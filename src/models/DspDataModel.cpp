#include "models/DspDataModel.h"

#include "core/Identifiers.h"
#include "models/theory/TuningCorrection.h"

#include <cmath>

namespace
{

bool isUsablePitchScale(float scale)
{
    return std::isfinite(scale) && scale > 0.0f;
}

// Rounds hundredths of the total to the nearest whole semitone, exact halves
// toward zero, so the cents left over lie in -50..50.
int semitonesOfCents(int totalCents)
{
    int semitones = totalCents / 100;
    const int rest = totalCents % 100;
    if (rest > 50)
        ++semitones;
    else if (rest < -50)
        --semitones;
    return semitones;
}

} // namespace

DspDataModel::DspDataModel()
    : m_tree(IDs::DspData)
{
    m_speed.referTo(m_tree, IDs::speed, nullptr, 1.0f);
    m_pitchScale.referTo(m_tree, IDs::pitch_scale, nullptr, 1.0f);
    m_tuningSemitones.referTo(m_tree, IDs::tuning_semitones, nullptr, 0);
    m_tuningCents.referTo(m_tree, IDs::tuning_cents, nullptr, 0);
    m_tuningOctaves.referTo(m_tree, IDs::tuning_octaves, nullptr, 0);
    m_songVolume.referTo(m_tree, IDs::songVolume, nullptr, 1.0f);
    m_songMuted.referTo(m_tree, IDs::songMuted, nullptr, false);
    m_masterVolume.referTo(m_tree, IDs::masterVolume, nullptr, 1.0f);
    m_isoPan.referTo(m_tree, IDs::isoPan, nullptr, 0.0f);
    m_isoEQ.referTo(m_tree, IDs::isoEQ, nullptr, 0.0f);
    m_isoEnabled.referTo(m_tree, IDs::isoEnabled, nullptr, false);
    m_centreFrequencyHz.referTo(m_tree, IDs::centreFrequencyHz, nullptr, 0.0);
    m_tree.addListener(this);
}

DspDataModel::~DspDataModel()
{
    m_tree.removeListener(this);
}

float DspDataModel::setTuning(int octaves, int semitones, int cents)
{
    // Restores rather than clears, so a listener that calls this while another
    // update runs does not end that update early.
    const juce::ScopedValueSetter<bool> updating(m_tuningUpdateInProgress, true);

    const auto shift = wrapTuningShift(octaves, semitones, cents);
    const float scale = pitchScaleForTuning(shift);
    m_tuningCents = shift.cents;
    m_tuningSemitones = shift.semitones;
    m_tuningOctaves = shift.octaves;
    // Last, so a listener of the ratio reads parts that are already new.
    m_pitchScale = scale;
    return scale;
}

bool DspDataModel::splitPitchScale(const juce::ValueTree& tree)
{
    // A removed property stands for the default ratio, as the cached value reads it.
    const auto scale = tree.hasProperty(IDs::pitch_scale) ? static_cast<float>(tree.getProperty(IDs::pitch_scale))
                                                          : m_pitchScale.getDefault();
    if (!isUsablePitchScale(scale))
    {
        // A ratio of 0, below 0 or NaN (a damaged song file, a remote command)
        // would go through log2 and an int conversion and on to the pitch
        // shifter. Refuse it: put back the ratio of the current parts.
        juce::Logger::writeToLog("ERROR: pitch scale " + tree.getProperty(IDs::pitch_scale).toString()
                                 + " refused; the pitch shift is left as it was.");
        const juce::ScopedValueSetter<bool> updating(m_tuningUpdateInProgress, true);
        m_pitchScale.forceUpdateOfCachedValue();
        m_pitchScale
            = pitchScaleForTuning(wrapTuningShift(m_tuningOctaves.get(), m_tuningSemitones.get(), m_tuningCents.get()));
        return false;
    }

    if (m_tuningUpdateInProgress)
        return true;

    const juce::ScopedValueSetter<bool> updating(m_tuningUpdateInProgress, true);

    // Single precision and truncation toward zero, as the parts were always
    // derived, so songs keep the split they were saved with.
    int total = static_cast<int>(1200.0f * std::log2(scale));
    int octaves = 0;
    // Downward shifts keep 0 octaves; their semitones go below -12 instead.
    if (total >= 1200)
    {
        octaves = total / 1200;
        total -= 1200 * octaves;
    }
    const int semitones = semitonesOfCents(total);
    const int cents = total - 100 * semitones;

    m_pitchScale.forceUpdateOfCachedValue();
    m_tuningOctaves.forceUpdateOfCachedValue();
    m_tuningSemitones.forceUpdateOfCachedValue();
    m_tuningCents.forceUpdateOfCachedValue();
    m_pitchScale = scale;
    m_tuningOctaves = octaves;
    m_tuningSemitones = semitones;
    m_tuningCents = cents;
    return true;
}

void DspDataModel::dataModelPropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != m_tree)
        return;

    if (property == IDs::pitch_scale)
    {
        // A refused ratio has been replaced, and the replacement was announced.
        if (!splitPitchScale(tree))
            return;
    }
    else if (!m_tuningUpdateInProgress)
    {
        if (property == IDs::tuning_octaves)
            setTuning(static_cast<int>(tree.getProperty(property)), m_tuningSemitones.get(), m_tuningCents.get());
        else if (property == IDs::tuning_semitones)
            setTuning(m_tuningOctaves.get(), static_cast<int>(tree.getProperty(property)), m_tuningCents.get());
        else if (property == IDs::tuning_cents)
            setTuning(m_tuningOctaves.get(), m_tuningSemitones.get(), static_cast<int>(tree.getProperty(property)));
    }

    m_listeners.call([&tree, &property](Listener& l) { l.dspParameterChanged(tree, property); });
}
