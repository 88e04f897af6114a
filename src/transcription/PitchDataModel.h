#pragma once

#include "document/AudioDataModel.h"
#include "models/MarkerLabelSet.h"
#include "separation/StemsDataModel.h"
#include "transcription/AAudioToPitch.h"
#include "transcription/InstrumentProfile.h"
#include "transcription/RectangleText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>

// The transcribed notes of the current song, kept per note group (a stem, the
// song itself or an imported MIDI file), with the pitch viewer's settings in
// the model's own "PitchViewer" tree, which a song fills when it is activated
// and which saving copies back into the song. It also keeps the instrument
// profiles that give new groups their note-detection defaults. Message thread
// only.
class PitchDataModel : public AudioDataModel::Listener, public StemsDataModel::Listener, public MarkerLabelSet::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The note data were dropped: the model is being bound to another song.
        virtual void pitchModelReset() { }
        // A group's display layer was switched (0 spectrogram, 1 notes, 2 MIDI, 3 onsets).
        virtual void layerVisibilityChanged(const juce::String& group, int layer, bool visible) { }
        virtual void groupChanged(int group, const juce::String& name, double value) { }
    };

    // Text to text: the note algorithm remembered per stem group name, ordered by name.
    using AlgorithmMap = std::map<juce::String, juce::String>;
    using ResultsPtr = std::shared_ptr<AAudioToPitch::OutputResults>;
    // By exact group name. An entry may hold no results while its group is
    // being transcribed again.
    using ResultsMap = std::map<juce::String, ResultsPtr>;

    static constexpr int defaultMidiExportOptions = 7;

    // Where a reader of a group's notes last stood: the time it looked at and the index (in
    // start order) of the first note sounding then, so that the next look near that time
    // starts there.
    struct ScanPosition
    {
        double time = 0.0;
        int index = 0;
    };

    // networkName chooses the processor that describes the results' grid:
    // the pitch detection network when it contains "_BP", else the note
    // transcription network.
    explicit PitchDataModel(const juce::String& networkName = {});
    ~PitchDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    juce::CachedValue<juce::Rectangle<double>>& visibleArea() { return m_visibleArea; }

    // Song activation: takes the song's "PitchViewer" tree, drops the previous
    // song's results and tells the listeners so. Rebuilding the note groups from the song comes
    // with the note-transcription work.
    void Activate(juce::ValueTree pitchViewerTree);

    // ---- Note groups: the "PitchGroup" children of the model's tree
    int getNumGroups() const;
    // The property as text; empty for an index outside the groups.
    juce::String getGroupProperty(int group, const juce::Identifier& property) const;

    // ---- Transcription results
    ResultsMap& resultsByGroup() { return m_resultsByGroup; }
    // The shown notes of a group, sorted by start time; null when it has none.
    std::shared_ptr<NoteEventList> getGroupNotes(const juce::String& group) const;
    // The group's scan position, created (time 0, index 0) on first use.
    ScanPosition& scanPositionFor(const juce::String& group) { return m_scanPositions[group]; }
    // Describes the analysis grid of the results.
    const std::shared_ptr<AAudioToPitch>& getProcessor() const { return m_processor; }
    void setProcessor(std::shared_ptr<AAudioToPitch> processor);
    static std::shared_ptr<AAudioToPitch> createProcessor(const juce::String& networkName);

    // Writes the caches of every group whose results are not yet on disk into
    // the song's "pitch" folder (created when needed); an empty folder means
    // the song has no project and nothing is written. Write failures are
    // logged and tried again at the next save. Fails with a message for the
    // user when writing a group broke off with an error; the groups after it
    // are still written.
    juce::Result savePitchCaches(const juce::File& pitchFolder);

    // Stores the profile under its lower-cased name, replacing one of that name.
    void SetInstrumentProfile(const juce::String& name, const InstrumentProfile& profile);
    // Keyed by lower-cased name.
    const std::map<juce::String, InstrumentProfile>& getInstrumentProfiles() const { return m_instrumentProfiles; }

    void setMidiExportOptions(int options) { m_midiExportOptions = options; }
    int getMidiExportOptions() const { return m_midiExportOptions; }

    void setRememberedAlgorithms(AlgorithmMap algorithms) { m_rememberedAlgorithms = std::move(algorithms); }
    const AlgorithmMap& getRememberedAlgorithms() const { return m_rememberedAlgorithms; }
    // The settings' text form: "name=algorithm" entries joined by "|". Reading
    // skips entries that do not split into exactly two pieces at "="; a later
    // entry replaces an earlier one of the same name.
    static AlgorithmMap parseRememberedAlgorithms(const juce::String& text);
    static juce::String formatRememberedAlgorithms(const AlgorithmMap& algorithms);

    // The shared colour scheme of the stem waveforms, which colours the note
    // groups. The model listens to the scheme it holds and leaves the one it
    // held before.
    void setWaveformLabelSet(std::shared_ptr<MarkerLabelSet> labelSet);
    const std::shared_ptr<MarkerLabelSet>& getWaveformLabelSet() const { return m_waveformLabelSet; }

private:
    void addBuiltInInstrumentProfiles();

    juce::ValueTree m_tree;
    juce::CachedValue<juce::Rectangle<double>> m_visibleArea;
    std::map<juce::String, InstrumentProfile> m_instrumentProfiles;
    int m_midiExportOptions = defaultMidiExportOptions;
    AlgorithmMap m_rememberedAlgorithms;
    std::shared_ptr<MarkerLabelSet> m_waveformLabelSet;
    ResultsMap m_resultsByGroup;
    std::map<juce::String, ScanPosition> m_scanPositions;
    std::shared_ptr<AAudioToPitch> m_processor;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(PitchDataModel)
};
