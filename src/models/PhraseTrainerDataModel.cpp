#include "models/PhraseTrainerDataModel.h"

#include "core/Identifiers.h"
#include "core/RefreshAndNotify.h"
#include "models/DspDataModel.h"
#include "models/TransportModel.h"

#include <algorithm>
#include <cmath>

namespace
{

// NaN goes to the lower bound, so a broken ratio slows playback down rather
// than reaching the stretcher.
float limitSpeed(float speed)
{
    if (std::isnan(speed) || speed < PhraseTrainerDataModel::minSpeed)
        return PhraseTrainerDataModel::minSpeed;
    return std::min(speed, PhraseTrainerDataModel::maxSpeed);
}

} // namespace

PhraseTrainerDataModel::PhraseTrainerDataModel()
    : m_tree(IDs::Trainers)
{
    m_enabled.referTo(m_tree, IDs::PhraseTrainerEnabled, nullptr, false);
    m_startBpm.referTo(m_tree, IDs::PhraseStartBpm, nullptr, 0.0f);
    m_endBpm.referTo(m_tree, IDs::PhraseEndBpm, nullptr, 0.0f);
    m_incBpm.referTo(m_tree, IDs::PhraseIncBpm, nullptr, 0.0f);
    m_numRepeats.referTo(m_tree, IDs::PhraseNumRepeats, nullptr, 0.0f);
    m_preTempo.referTo(m_tree, IDs::PhrasePreTempo, nullptr, 1.0f);
    m_tree.addListener(this);
}

PhraseTrainerDataModel::~PhraseTrainerDataModel()
{
    if (m_beats != nullptr)
        m_beats->removeListener(this);
    m_listeners.clear();
    m_tree.removeListener(this);
}

void PhraseTrainerDataModel::SetModels(TransportModel* transport, DspDataModel* dsp, BeatsDataModel* beats)
{
    m_transport = transport;
    m_dsp = dsp;
    if (m_beats != beats)
    {
        if (m_beats != nullptr)
            m_beats->removeListener(this);
        m_beats = beats;
        if (m_beats != nullptr)
            m_beats->addListener(this);
    }
    if (m_beats != nullptr)
        m_songAvgBpm = m_beats->GetAverageBpm();
}

// ---------------------------------------------------------------------------------------------------------------
// Settings

float PhraseTrainerDataModel::GetIncBpm() const
{
    const float step = m_incBpm.get();
    return std::isnan(step) ? minIncBpm : std::max(step, minIncBpm);
}

float PhraseTrainerDataModel::limitBpm(float bpm) const
{
    if (std::isnan(bpm) || bpm < minBpm)
        return minBpm;
    // Without a known song tempo (no grid yet) a cap of 2 x 0 would pull every
    // setting down to 0, so the cap waits until the tempo is known.
    if (m_songAvgBpm > 0.0)
        return std::min(bpm, static_cast<float>(2.0 * m_songAvgBpm));
    return bpm;
}

void PhraseTrainerDataModel::SetBpmRange(float start, float end)
{
    start = limitBpm(start);
    end = limitBpm(end);
    m_startBpm = std::min(start, end);
    m_endBpm = std::max(end, m_startBpm.get());
}

void PhraseTrainerDataModel::SetStartBpm(float bpm)
{
    m_startBpm = std::min(m_endBpm.get(), limitBpm(bpm));
}

void PhraseTrainerDataModel::SetEndBpm(float bpm)
{
    m_endBpm = std::max(limitBpm(bpm), m_startBpm.get());
}

void PhraseTrainerDataModel::SetIncBpm(float bpm)
{
    // A step of 0 or less would never reach the end tempo, and the ramp would
    // repeat its first tempo for ever.
    m_incBpm = std::isnan(bpm) ? minIncBpm : std::max(bpm, minIncBpm);
}

void PhraseTrainerDataModel::SetNumRepeats(int count)
{
    m_numRepeats = static_cast<float>(count);
    m_repeatCount = count == 0 ? 0 : std::min(m_repeatCount, count);
}

void PhraseTrainerDataModel::SetEnabled(bool enabled)
{
    if (enabled == m_enabled.get())
        return;

    if (enabled)
    {
        if (m_dsp != nullptr)
            m_preTempo = m_dsp->speed().get();
        // The trainer is still off here, so Restart sets up the run without
        // touching the speed; the listeners of enabledChanged start it.
        Restart();
        m_enabled = true;
    }
    else
    {
        if (m_dsp != nullptr)
            m_dsp->speed() = limitSpeed(m_preTempo.get());
        m_enabled = false;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Run

void PhraseTrainerDataModel::Restart()
{
    m_finished = false;
    m_currentBpm = m_startBpm.get();
    m_repeatCount = 1;
    if (m_transport != nullptr)
        m_transport->looperCurrentLoop() = 0;
    ApplyCurrentTempo();
}

void PhraseTrainerDataModel::ApplyCurrentTempo()
{
    if (!m_enabled.get() || m_dsp == nullptr || m_beats == nullptr)
        return;

    // An average of 0 gives an infinite ratio, which the limit turns into 2.
    const double average = m_beats->GetAverageBpm();
    float ratio = static_cast<float>(m_currentBpm / average);
    if (std::abs(ratio - 1.0f) < 1e-5f)
        ratio = 1.0f;
    m_dsp->speed() = limitSpeed(ratio);
}

void PhraseTrainerDataModel::ResetRunState()
{
    m_currentBpm = 0.0;
    m_repeatCount = 0;
}

void PhraseTrainerDataModel::NotifySettingsReloaded()
{
    m_listeners.call([this](Listener& l) { l.settingsReloaded(*this); });
}

void PhraseTrainerDataModel::NotifyRunStateChanged()
{
    m_listeners.call([](Listener& l) { l.runStateChanged(); });
}

// ---------------------------------------------------------------------------------------------------------------
// Callbacks

void PhraseTrainerDataModel::avgBpmChanged(float averageBpm)
{
    m_songAvgBpm = averageBpm;
}

void PhraseTrainerDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (m_loading || tree != m_tree)
        return;

    m_listeners.call([&tree, &property](Listener& l) { l.settingsChanged(tree, property); });
    if (property == IDs::PhraseTrainerEnabled)
        refreshAndNotify(m_enabled, m_listeners, &Listener::enabledChanged);
}
