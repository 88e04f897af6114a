#pragma once

#include "core/Identifiers.h"
#include "document/AudioDataModel.h"
#include "models/MarkerLabelSet.h"
#include "separation/StemsDataModel.h"
#include "transcription/AAudioToPitch.h"
#include "transcription/InstrumentProfile.h"
#include "transcription/NoteExtractionJob.h"
#include "transcription/PitchModelInterface.h"
#include "transcription/PitchModelPrompts.h"
#include "transcription/RectangleText.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class DspDataModel;
class ProgressMonitoredThreadPool;

// The transcribed notes of the current song, kept per note group (a stem, the
// song itself or an imported MIDI file), with the pitch viewer's settings in
// the model's own "PitchViewer" tree, which a song fills when it is activated
// and which saving copies back into the song. It also keeps the instrument
// profiles that give new groups their note-detection defaults. Message thread
// only.
class PitchDataModel : public PitchModelInterface,
                       public AudioDataModel::Listener,
                       public StemsDataModel::Listener,
                       public MarkerLabelSet::Listener
{
public:
    // What a new or re-announced group looks like.
    struct GroupAnnouncement
    {
        juce::String name;
        juce::String displayName;
        juce::Colour colour;
        bool showSpectrogram = false;
        bool showNotes = false;
        bool showMidi = false;
        juce::String algoName;
        juce::String profile;
        bool playMidi = false;
        float midiVolume = 1.0f;
        float midiPan = 0.0f;
        float audioVolume = 1.0f;
        float audioPan = 0.0f;
    };

    // Everything is called on the message thread.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The groups are about to be rebuilt (stem change, song binding).
        virtual void pitchGroupsCleared() { }
        virtual void pitchGroupsRebuilt() { }
        virtual void editingInstrumentChanged(const juce::String& group) { }
        virtual void pitchGroupAdded(const GroupAnnouncement& group) { }
        virtual void groupDisplayNameChanged(const juce::String& group, const juce::String& displayName) { }
        // New transcription results of the group were stored.
        virtual void pitchResultsReady(const juce::String& group, bool showMidi, bool showNotes) { }
        virtual void notesEditedChanged(const juce::String& group, bool edited) { }
        // A NoteStart change hid or showed notes of the group.
        virtual void notesFiltered(const juce::String& group) { }
        // A group's layer was switched (0 spectrogram, 1 notes, 2 MIDI, 3 onsets).
        virtual void layerVisibilityChanged(const juce::String& group, int layer, bool visible) { }
        virtual void stemsAvailabilityChanged(bool available) { }
        virtual void playMidiChanged(const juce::String& group, bool on) { }
        virtual void midiVolumeChanged(const juce::String& group, float volume) { }
        virtual void midiPanChanged(const juce::String& group, float pan) { }
        virtual void notesChanged(const juce::String& group, int kind, int code, const juce::String& text) { }
        // A view-state value changed; code 4 is EditingInstrument.
        virtual void groupStateChanged(int code, const juce::String& group, double value) { }
        virtual void instrumentProfileChanged(const juce::String& group, const InstrumentProfile& profile) { }
        virtual void groupColoursChanged() { }
    };

    // Layers of a group, as SetLayerVisible and the listeners number them.
    enum Layer
    {
        spectrogramLayer = 0,
        notesLayer = 1,
        midiLayer = 2,
        onsetsLayer = 3
    };

    // Result statuses of a transcription.
    enum ExtractPitchesCallbackStatus
    {
        extractFinished = 0,
        extractCancelled = 1,
        extractFailed = 2
    };
    using ResultCallback
        = std::function<void(int status, const std::shared_ptr<AAudioToPitch::OutputResults>& results)>;

    // What the model needs of the rest of the application. Any may be missing:
    // the model then goes without (no stems, no audio, 120 BPM, no tuning, no
    // caches, no jobs, no questions).
    struct Services
    {
        StemsDataModel* stems = nullptr;
        AudioDataModel* audio = nullptr;
        DspDataModel* dsp = nullptr;
        ProgressMonitoredThreadPool* pool = nullptr;
        PitchModelPrompts* prompts = nullptr;
        std::function<float()> averageTempo;
        // The current song's "pitch" folder, made when asked to; empty when the
        // song has no project folder.
        std::function<juce::File(bool create)> pitchFolder;
        // The song's externalStem flag.
        std::function<bool()> externalStem;
        // The current song document's audio-load state; none without a document.
        std::function<std::optional<int>()> audioLoadState;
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

    void setServices(Services services) { m_services = std::move(services); }
    const Services& getServices() const { return m_services; }
    // Who transcribes a group; by default a new processor of the model's
    // network runs on the group's audio.
    void setNoteExtractor(NoteExtractor extractor) { m_noteExtractor = std::move(extractor); }

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    juce::CachedValue<juce::Rectangle<double>>& visibleArea() { return m_visibleArea; }

    // Song activation: takes over the song's "PitchViewer" tree, drops the
    // previous song's results and rebuilds the groups for the stems there are
    // now. Imported MIDI groups ("Midi…") are always kept.
    void Activate(juce::ValueTree pitchViewerTree);

    // ---- Note groups: the "PitchGroup" children of the model's tree
    int getNumGroups() const;
    // First group whose GroupName equals the name ignoring case; -1 for none.
    int getGroupIndex(const juce::String& name) const;
    juce::ValueTree getGroupTree(int group) const;
    // The property as text; empty for an index outside the groups.
    juce::String getGroupProperty(int group, const juce::Identifier& property) const;
    void setGroupProperty(int group, const juce::Identifier& property, const juce::var& value);
    float getGroupPropertyFloat(int group, const juce::Identifier& property) const;
    bool getGroupPropertyBool(int group, const juce::Identifier& property) const;
    void setGroupPropertyFloat(int group, const juce::Identifier& property, float value);
    void setGroupPropertyBool(int group, const juce::Identifier& property, bool value);
    bool getShowSpectrogram(int group) const { return getGroupPropertyBool(group, IDs::ShowSpectrogram); }
    bool getShowNotes(int group) const { return getGroupPropertyBool(group, IDs::ShowNotes); }
    bool getShowMidi(int group) const { return getGroupPropertyBool(group, IDs::ShowMidi); }
    bool getShowPitchbends(int group) const { return getGroupPropertyBool(group, IDs::ShowPitchbends); }
    bool getPlayMidi(int group) const { return getGroupPropertyBool(group, IDs::PlayMidi); }
    bool getNotesEdited(int group) const { return getGroupPropertyBool(group, IDs::NotesEdited); }
    float getNoteStart(int group) const { return getGroupPropertyFloat(group, IDs::NoteStart); }
    float getNoteEnd(int group) const { return getGroupPropertyFloat(group, IDs::NoteEnd); }
    float getNoteAmp(int group) const { return getGroupPropertyFloat(group, IDs::NoteAmp); }
    float getMidiVolume(int group) const { return getGroupPropertyFloat(group, IDs::MidiVol); }
    float getMidiPan(int group) const { return getGroupPropertyFloat(group, IDs::MidiPan); }
    bool hasStemGroups() const { return m_hasStemGroups; }

    // (group name, layer) of every shown layer 0, 1 or 2, in group and layer order.
    std::vector<std::pair<juce::String, int>> getVisibleLayers() const;
    juce::Colour getGroupColour(int group) const;
    // Creates the group unless one of that name exists, then announces it.
    void AddPitchGroup(const juce::String& name, const juce::String& displayName);
    void SetLayerVisible(int group, int layer, bool shown);
    void SetEditingInstrument(const juce::String& name);
    juce::String getEditingInstrument() const { return m_tree[IDs::EditingInstrument].toString(); }
    void notifyGroupChanged(int code, const juce::String& name, double value);
    void notifyStemsAvailability(bool available);
    juce::String getProfileKeyForStem(const juce::String& groupName, const juce::String& algoName) const;
    std::optional<InstrumentProfile> findInstrumentProfile(const juce::String& key) const;
    // The song's "pitch" folder; empty without a project folder.
    juce::File getPitchCacheFolder(bool create) const;

    // ---- A group's notes
    // From memory, else from the caches, else a transcription is started and
    // the answer is empty. force drops the results in memory and always
    // transcribes. The callback hears how a started transcription ended.
    std::shared_ptr<AAudioToPitch::OutputResults> GetOrExtractPitches(const juce::String& name, bool force,
                                                                      ResultCallback callback = {});
    void runExtractPitchesJob(const juce::String& name, ReferenceCountedBuffer::Ptr audio, float tempoBpm,
                              int tuningCents, ResultCallback callback);
    // Splits the group's notes at its NoteStart; true when the shown notes changed.
    bool applyNoteStartThreshold(const juce::String& name);
    // Reads the group's caches into the results; empty when they are missing or damaged.
    std::shared_ptr<AAudioToPitch::OutputResults> readPitchCache(const juce::String& name);

    // ---- Note settings
    void SetAlgoName(int group, const juce::String& algoName, bool force);
    void SetNoteStart(int group, float threshold);
    // From memory or the caches; never transcribes.
    std::shared_ptr<AAudioToPitch::OutputResults> GetPitchResults(const juce::String& name);
    void ReExtractNotes(const juce::String& name);
    void SetPlayMidi(int group, bool on);
    void SetMidiVolume(int group, float volume);
    void SetMidiPan(int group, float pan);
    void SetExportMidiTrack(const juce::String& name);
    void SetSaveMidiRegion(int region);
    void notifyNotesChanged(const juce::String& name, int code, const juce::String& text);
    void loadStemsForNotes(bool load);

    // ---- MIDI files
    // The note-ons of every track and channel become a new group "Midi<n>".
    // Files that cannot be read or hold no notes import nothing.
    void ImportMidiFile(const juce::File& file);

    // ---- PitchModelInterface
    const std::vector<NoteEvent>& getNoteClipboard() const override { return m_noteClipboard; }
    void clearNoteClipboard() override { m_noteClipboard.clear(); }
    void setNoteClipboard(const std::vector<const NoteEvent*>& notes) override;

    // ---- AudioDataModel::Listener, StemsDataModel::Listener, MarkerLabelSet::Listener
    void onAudioFileFinishedLoading(int status, const AudioDataModel::SourcePtr& source, double lengthSeconds) override;
    void stemMixerChanged(const StemsDataModel::MixerPtr& mixer, bool mixerInUse) override;
    void stemFilesChanged() override { }
    void stemNameChanged(int track, const juce::String& stemName, const juce::String& displayName) override;
    void labelColoursChanged(const juce::ValueTree& scheme) override;

    // ---- Transcription results
    ResultsMap& resultsByGroup() { return m_resultsByGroup; }
    // The results are stored under this map's name; the algorithms chosen per group name.
    AlgorithmMap& algoByGroup() { return m_rememberedAlgorithms; }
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
    void announceGroup(int group, float audioVolume, float audioPan);
    void extractionFinished(juce::uint32 activation, const juce::String& name, int status,
                            std::shared_ptr<AAudioToPitch::OutputResults> results, const ResultCallback& callback);
    void rebuildStemGroups(const StemsDataModel::MixerPtr& mixer);
    juce::String nextMidiGroupName() const;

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
    Services m_services;
    NoteExtractor m_noteExtractor;
    std::vector<NoteEvent> m_noteClipboard;
    bool m_hasStemGroups = false;
    int m_saveMidiRegion = 0;
    // Counts song activations; a transcription delivers only into the
    // activation it was started in.
    juce::uint32 m_activation = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PitchDataModel)
    JUCE_DECLARE_NON_COPYABLE(PitchDataModel)
};
