/*
 * A message-thread bridge that listens to the beats, DSP, time-signature and metronome models and
 * forwards their state to a metronome audio source it only references.
 */
#pragma once

#include "models/BeatsDataModel.h"
#include "models/DspDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <functional>

class MetronomeAudioSource;
class DspCommand;

// Passes the metronome, tempo, bar-grid and time-signature state to the
// metronome's audio source: the lists through the processor's commands, the
// scalar settings as the source's atomics. Message thread.
class MetronomeController : public BeatsDataModel::Listener,
                            public DspDataModel::Listener,
                            public TimeSignatureDataModel::Listener,
                            public MetronomeDataModel::Listener
{
public:
    using CommandSender = std::function<void(juce::ReferenceCountedObjectPtr<DspCommand>)>;

    // All five referenced objects must outlive the controller, because the destructor unregisters
    // from the four models. An empty sendCommand makes bar-list and time-signature changes drop.
    MetronomeController(MetronomeAudioSource& source, MetronomeDataModel& metronome, DspDataModel& dsp,
                        TimeSignatureDataModel& timeSignatures, BeatsDataModel& beats, CommandSender sendCommand);
    ~MetronomeController() override;

    // Both flags are ignored, so the full list is resent on every call.
    void beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr& beats, bool first, bool refreshOnly) override;
    void dspParameterChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void timeSignaturesChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override;

    // The standalone flag selects free-running mode; the flag is read only when on is true.
    void runStateChanged(bool on, bool standalone) override;
    void bpmChanged(float bpm, float playbackSpeed) override;
    void beatsPerBarChanged(int beatsPerBar, int beatUnit) override;
    void volumeChanged(float volume) override;
    void panChanged(double pan) override;
    void beatSoundChanged(int position, int sound) override;
    void subdivisionsChanged(int subdivisions) override;

private:
    // Not owned; its atomics are written directly from the message thread.
    MetronomeAudioSource& m_source;
    MetronomeDataModel& m_metronome;
    DspDataModel& m_dsp;
    TimeSignatureDataModel& m_timeSignatures;
    BeatsDataModel& m_beats;
    CommandSender m_sendCommand;
    // The mode chosen at the most recent start; a stop leaves it unchanged.
    bool m_lastFreeRunning = false;

    JUCE_DECLARE_NON_COPYABLE(MetronomeController)
};
