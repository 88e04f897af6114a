/*
 * Turns model notifications into settings for the metronome's audio source. Scalar values such as
 * tempo, volume, pan, sounds and subdivisions are stored straight into the source's atomics. The
 * bar list and the time-signature list travel as processor commands through the injected sender.
 * The constructor registers with all four models and then pushes the settings it can read now, and
 * the destructor unregisters from them. The free-running tempo is always the model's BPM
 * multiplied by its playback speed, whether it is set at run start or on a BPM change.
 */
#include "audio/MetronomeController.h"

#include "audio/DspCommand.h"
#include "audio/MetronomeAudioSource.h"
#include "core/Identifiers.h"

#include <cmath>

MetronomeController::MetronomeController(MetronomeAudioSource& source, MetronomeDataModel& metronome, DspDataModel& dsp,
                                         TimeSignatureDataModel& timeSignatures, BeatsDataModel& beats,
                                         CommandSender sendCommand)
    : m_source(source)
    , m_metronome(metronome)
    , m_dsp(dsp)
    , m_timeSignatures(timeSignatures)
    , m_beats(beats)
    , m_sendCommand(std::move(sendCommand))
{
    m_beats.addListener(this);
    m_dsp.addListener(this);
    m_timeSignatures.addListener(this);
    m_metronome.addListener(this);
    // Only volume, subdivisions and the three beat sounds are pushed at construction; pan, run
    // state and beats per bar keep the source's defaults until their first notification.
    volumeChanged(m_metronome.GetVolume());
    subdivisionsChanged(m_metronome.GetSubdivisions());
    // Positions 1, 2 and 3 map to the accent, beat and subdivision sounds, so element 0 of the
    // beat-sound list is never read.
    for (int position = 1; position <= 3; ++position)
        beatSoundChanged(position, m_metronome.GetBeatSounds()[static_cast<size_t>(position)]);
}

MetronomeController::~MetronomeController()
{
    m_metronome.removeListener(this);
    m_timeSignatures.removeListener(this);
    m_dsp.removeListener(this);
    m_beats.removeListener(this);
}

void MetronomeController::beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr& beats, bool, bool)
{
    // With an empty sender the change is dropped; the first and refreshOnly flags are ignored, so
    // every notification resends the whole list.
    if (m_sendCommand)
        m_sendCommand(DspCommand::makeBarList(beats));
}

void MetronomeController::dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property != IDs::speed)
        return;
    // The property is read as a double (default 1.0) and narrowed to float; it is stored before
    // the notify call, so code run by that call reads the new speed through GetPlaybackSpeed.
    m_metronome.SetPlaybackSpeed(static_cast<float>(static_cast<double>(tree.getProperty(property, 1.0))));
    m_metronome.NotifyBpmChanged();
}

void MetronomeController::timeSignaturesChanged(juce::ValueTree&, juce::UndoManager*)
{
    // A fresh heap copy of the model's list goes into the command, so the audio thread can swap
    // ownership without touching the model.
    if (m_sendCommand)
        m_sendCommand(DspCommand::makeTimeSignatures(
            std::make_unique<std::vector<TimeSignature>>(m_timeSignatures.GetTimeSignatures())));
}

void MetronomeController::runStateChanged(bool on, bool standalone)
{
    // Stopping only clears enabled; the mode and free-running tempo keep their last values.
    if (!on)
    {
        m_source.enabled.store(false);
        return;
    }
    m_lastFreeRunning = standalone;
    if (standalone)
    {
        // The click rate follows the sped-up song: 120 BPM at speed 0.5 gives 60 clicks a minute.
        // The phase reset makes the bar start at the next block's first sample.
        m_source.freeRunningBpm.store(m_metronome.GetBpm() * m_metronome.GetPlaybackSpeed());
        m_source.freeRunning.store(true);
        m_source.requestPhaseReset();
    }
    else
    {
        m_source.freeRunning.store(false);
    }
    // Enabled is stored last, so the new mode and tempo are already in place when it turns true.
    m_source.enabled.store(true);
}

void MetronomeController::bpmChanged(float bpm, float)
{
    // The speed parameter is ignored; the model's current playback speed is used instead.
    m_source.freeRunningBpm.store(bpm * m_metronome.GetPlaybackSpeed());
}

void MetronomeController::beatsPerBarChanged(int beatsPerBar, int beatUnit)
{
    m_source.beatsPerBar.store(beatsPerBar);
    m_source.beatUnit.store(beatUnit);
}

void MetronomeController::volumeChanged(float volume)
{
    // Negative and NaN volumes become 0, and the result is clamped to 0..2, so -0.3 gives 0 and
    // 2.5 gives 2.
    m_source.volume.store(juce::jlimit(0.0f, 2.0f, volume >= 0.0f ? volume : 0.0f));
}

void MetronomeController::panChanged(double pan)
{
    // Equal-power pan: -1 gives theta 0 (left 1, right 0), 0 gives pi/4 (0.7071 each), and 1 gives
    // pi/2. Values above 1 are clamped; values below -1 and NaN fall to theta 0, which is full
    // left.
    const double theta = pan >= -1.0 ? (std::min(pan, 1.0) + 1.0) * juce::MathConstants<double>::pi / 4.0 : 0.0;
    // Snaps tiny residues such as cos(pi/2), about 6e-17, to an exact 0.
    const auto gain = [](double value) { return value < 0.0001 ? 0.0f : static_cast<float>(value); };
    m_source.leftGain.store(gain(std::cos(theta)));
    m_source.rightGain.store(gain(std::sin(theta)));
}

void MetronomeController::beatSoundChanged(int position, int sound)
{
    // Positions other than 1, 2 and 3 are ignored.
    if (position == 1)
        m_source.accentSound.store(sound);
    else if (position == 2)
        m_source.beatSound.store(sound);
    else if (position == 3)
        m_source.subdivisionSound.store(sound);
}

void MetronomeController::subdivisionsChanged(int subdivisions)
{
    // Zero or negative counts become 1, which means one click per beat.
    m_source.subdivisions.store(std::max(1, subdivisions));
}
