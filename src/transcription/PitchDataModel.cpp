/*
 * Holds the pitch viewer's state: a ValueTree whose PitchGroup children are the instrument groups
 * (one per stem, a single "All" group, or imported groups named "Midi…"), plus a map from group
 * name to transcription results. Activate rebuilds the groups from a song, and rebuildStemGroups
 * rebuilds them when the stem mixer changes. GetOrExtractPitches serves results from memory, then
 * from the cache files through PitchCacheFiles, and otherwise queues a NoteExtractionJob on the
 * thread pool. That job reports back through extractionFinished, which discards results made
 * before the last Activate by comparing activation counters. Every change is announced to
 * listeners, and most setters return early when the value is unchanged.
 */
#include "transcription/PitchDataModel.h"

#include "transcription/OVF_Job.h"

#include "core/Identifiers.h"
#include "transcription/OVF_PitchProcessor.h"
#include "transcription/PitchCacheFiles.h"
#include "transcription/PitchDetectionProcessor.h"

#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "models/DspDataModel.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
// invalidGroupColour is returned for a negative group index. defaultGroupColour is the fallback
// when no label set is bound or it has no colour for the group's name.
constexpr juce::uint32 invalidGroupColour = 0xFFFF0000;
constexpr juce::uint32 defaultGroupColour = 0xFF7FFFD4;

// The prefix test is case-sensitive. Groups matching it are kept across stem rebuilds and get
// audio volume 1 and pan 0 when announced.
bool isMidiGroupName(const juce::String& name)
{
    return name.startsWith("Midi");
}

// Any value other than the spectrogram, notes and onsets layers, midiLayer included, maps to
// ShowMidi.
const juce::Identifier& layerProperty(int layer)
{
    switch (layer)
    {
    case PitchDataModel::spectrogramLayer:
        return IDs::ShowSpectrogram;
    case PitchDataModel::notesLayer:
        return IDs::ShowNotes;
    case PitchDataModel::onsetsLayer:
        return IDs::ShowOnsets;
    default:
        return IDs::ShowMidi;
    }
}

// Layer numbers outside spectrogramLayer..onsetsLayer are all treated as midiLayer.
int normalisedLayer(int layer)
{
    return layer >= PitchDataModel::spectrogramLayer && layer <= PitchDataModel::onsetsLayer
        ? layer
        : PitchDataModel::midiLayer;
}
} // namespace

// The same "_BP" test picks both the processor and the extractor, so the two always come from the
// same network family.
PitchDataModel::PitchDataModel(const juce::String& networkName)
    : m_tree(IDs::PitchViewer)
    , m_processor(createProcessor(networkName))
{
    m_visibleArea.referTo(m_tree, IDs::VisibleArea, nullptr, juce::Rectangle<double>());
    addBuiltInInstrumentProfiles();
    const auto makeProcessor = [networkName] { return createProcessor(networkName); };
    // The note networks run through the transcription job's own steps (tuning
    // correction, gate, normalisation); the pitch detection network on its own.
    m_noteExtractor = networkName.contains("_BP") ? NoteExtractionJob::processorExtractor(makeProcessor)
                                                  : OVF_Job::makeExtractor(makeProcessor);
}

PitchDataModel::~PitchDataModel()
{
    // The scheme is shared and may outlive the model.
    if (m_waveformLabelSet != nullptr)
        m_waveformLabelSet->removeListener(this);
}

// Profiles are stored under lower-case keys, and a later one with the same name replaces an
// earlier one. "external" serves as the fallback in findInstrumentProfile and
// getProfileKeyForStem, and "other" serves the "the rest" and "all" groups.
void PitchDataModel::addBuiltInInstrumentProfiles()
{
    struct Entry
    {
        const char* name;
        int lowest, highest;
        bool isVocal;
        float noteStart, noteEnd, noteAmp;
    };
    static constexpr Entry entries[] = {
        { "piano", 21, 127, false, 0.6f, 0.3f, -2.0f },      { "guitar", 36, 88, false, 0.6f, 0.3f, -2.0f },
        { "guitar dist", 36, 88, false, 0.3f, 0.3f, -2.0f }, { "bass", 23, 55, false, 0.6f, 0.5f, -2.0f },
        { "vocals", 48, 84, true, 0.6f, 0.2f, -2.0f },       { "other", 21, 127, false, 0.6f, 0.3f, -2.0f },
        { "external", 21, 127, false, 0.6f, 0.25f, -1.0f },  { "midi", 21, 127, false, 0.6f, 0.25f, -1.0f },
    };
    for (const auto& e : entries)
    {
        InstrumentProfile profile;
        profile.name = e.name;
        profile.lowestNote = e.lowest;
        profile.highestNote = e.highest;
        profile.isVocal = e.isVocal;
        profile.showPitchbends = false;
        profile.noteStart = e.noteStart;
        profile.noteEnd = e.noteEnd;
        profile.noteAmp = e.noteAmp;
        profile.minNoteFrames = 5;
        profile.reserved = 0;
        SetInstrumentProfile(profile.name, profile);
    }
}

// Returns null both when the group has no entry and when its entry is empty, which is the case
// while it is being transcribed.
std::shared_ptr<NoteEventList> PitchDataModel::getGroupNotes(const juce::String& group) const
{
    const auto found = m_resultsByGroup.find(group);
    return found != m_resultsByGroup.end() && found->second != nullptr ? found->second->notes : nullptr;
}

// The "_BP" text may appear anywhere in the network name.
std::shared_ptr<AAudioToPitch> PitchDataModel::createProcessor(const juce::String& networkName)
{
    if (networkName.contains("_BP"))
        return std::make_shared<PitchDetectionProcessor>();
    return std::make_shared<OVF_PitchProcessor>();
}

// A null processor only triggers the debug assertion. The current processor is kept.
void PitchDataModel::setProcessor(std::shared_ptr<AAudioToPitch> processor)
{
    jassert(processor != nullptr);
    if (processor != nullptr)
        m_processor = std::move(processor);
}

// saveGroup's Result is not inspected here. Only an exception, for example from the processor's
// queries, marks the whole save as failed, and the remaining groups are still attempted after one
// throws. Groups without results are skipped.
juce::Result PitchDataModel::savePitchCaches(const juce::File& pitchFolder)
{
    bool brokeOff = false;
    for (int group = 0; group < getNumGroups(); ++group)
    {
        const auto name = getGroupProperty(group, IDs::GroupName);
        const auto found = m_resultsByGroup.find(name);
        if (found == m_resultsByGroup.end() || found->second == nullptr)
            continue;

        try
        {
            PitchCacheFiles::saveGroup(pitchFolder, name, *found->second, *m_processor);
        }
        catch (const std::exception& e)
        {
            juce::Logger::writeToLog("ERROR: writing the pitch caches of \"" + name + "\" failed: " + e.what());
            brokeOff = true;
        }
    }
    return brokeOff ? juce::Result::fail("Failed attempting to write pitch cache data") : juce::Result::ok();
}

// Keys are lower-cased, so lookups match only when they lower-case as well, as
// findInstrumentProfile and getProfileKeyForStem do.
void PitchDataModel::SetInstrumentProfile(const juce::String& name, const InstrumentProfile& profile)
{
    m_instrumentProfiles.insert_or_assign(name.toLowerCase(), profile);
}

// Reads "name=algo|name=algo". An entry that does not split into exactly two pieces, such as
// "a=b=c" or "x", is dropped, and a later entry for the same name wins.
PitchDataModel::AlgorithmMap PitchDataModel::parseRememberedAlgorithms(const juce::String& text)
{
    AlgorithmMap algorithms;
    for (const auto& entry : juce::StringArray::fromTokens(text, "|", {}))
    {
        const auto pieces = juce::StringArray::fromTokens(entry, "=", {});
        if (pieces.size() == 2)
            algorithms.insert_or_assign(pieces[0], pieces[1]);
    }
    return algorithms;
}

// The inverse of parseRememberedAlgorithms. A name or algorithm containing '|' or '=' would not
// parse back to the same pair.
juce::String PitchDataModel::formatRememberedAlgorithms(const AlgorithmMap& algorithms)
{
    juce::StringArray entries;
    for (const auto& [name, algorithm] : algorithms)
        entries.add(name + "=" + algorithm);
    return entries.joinIntoString("|");
}

// Binding the same pointer again returns early, so the model is never registered twice with one
// label set.
void PitchDataModel::setWaveformLabelSet(std::shared_ptr<MarkerLabelSet> labelSet)
{
    if (labelSet == m_waveformLabelSet)
        return;
    if (m_waveformLabelSet != nullptr)
        m_waveformLabelSet->removeListener(this);
    m_waveformLabelSet = std::move(labelSet);
    if (m_waveformLabelSet != nullptr)
        m_waveformLabelSet->addListener(this);
}

// ---- Note groups

int PitchDataModel::getNumGroups() const
{
    // Only PitchGroup children are counted. Group indices throughout the model are positions among
    // those children, not among all children.
    int count = 0;
    for (const auto& child : m_tree)
        if (child.hasType(IDs::PitchGroup))
            ++count;
    return count;
}

// Returns the group'th PitchGroup child, or an invalid tree for a negative or too-large index.
// Callers rely on that invalid tree to turn reads into defaults and writes into no-ops.
juce::ValueTree PitchDataModel::getGroupTree(int group) const
{
    if (group < 0)
        return {};
    int index = 0;
    for (const auto& child : m_tree)
        if (child.hasType(IDs::PitchGroup) && index++ == group)
            return child;
    return {};
}

// The name is compared case-insensitively. The index counts only PitchGroup children, so it agrees
// with getGroupTree; -1 means there is no such group.
int PitchDataModel::getGroupIndex(const juce::String& name) const
{
    int index = 0;
    for (const auto& child : m_tree)
    {
        if (!child.hasType(IDs::PitchGroup))
            continue;
        if (child[IDs::GroupName].toString().equalsIgnoreCase(name))
            return index;
        ++index;
    }
    return -1;
}

// An invalid group gives an empty string.
juce::String PitchDataModel::getGroupProperty(int group, const juce::Identifier& property) const
{
    return getGroupTree(group)[property].toString();
}

void PitchDataModel::setGroupProperty(int group, const juce::Identifier& property, const juce::var& value)
{
    if (auto tree = getGroupTree(group); tree.isValid())
        tree.setProperty(property, value, nullptr);
}

// A missing property or an invalid group reads as 0. getGroupPropertyBool reads it as false.
float PitchDataModel::getGroupPropertyFloat(int group, const juce::Identifier& property) const
{
    return static_cast<float>(static_cast<double>(getGroupTree(group).getProperty(property, 0.0)));
}

bool PitchDataModel::getGroupPropertyBool(int group, const juce::Identifier& property) const
{
    return static_cast<bool>(getGroupTree(group).getProperty(property, false));
}

void PitchDataModel::setGroupPropertyFloat(int group, const juce::Identifier& property, float value)
{
    setGroupProperty(group, property, static_cast<double>(value));
}

void PitchDataModel::setGroupPropertyBool(int group, const juce::Identifier& property, bool value)
{
    setGroupProperty(group, property, value);
}

// Collects a (group name, layer) pair for every layer flag that is set, so visibility can be
// restored by name after the groups are rebuilt.
std::vector<std::pair<juce::String, int>> PitchDataModel::getVisibleLayers() const
{
    std::vector<std::pair<juce::String, int>> shown;
    for (int g = 0; g < getNumGroups(); ++g)
        for (int layer = spectrogramLayer; layer <= midiLayer; ++layer)
            if (getGroupPropertyBool(g, layerProperty(layer)))
                shown.emplace_back(getGroupProperty(g, IDs::GroupName), layer);
    return shown;
}

juce::Colour PitchDataModel::getGroupColour(int group) const
{
    if (group < 0)
        return juce::Colour(invalidGroupColour);
    const juce::Colour fallback(defaultGroupColour);
    return m_waveformLabelSet != nullptr
        ? m_waveformLabelSet->findColourForText(getGroupProperty(group, IDs::GroupName), fallback)
        : fallback;
}

// The checks run in order. An algorithm starting with "guitar dist" wins over the group name:
// group "guitar" with that algorithm gives "guitar dist". "Bass" gives "bass", and an unknown
// group such as "Drums" gives "external".
juce::String PitchDataModel::getProfileKeyForStem(const juce::String& groupName, const juce::String& algoName) const
{
    if (algoName.startsWith("guitar dist"))
        return "guitar dist";
    if (groupName.equalsIgnoreCase("the rest") || groupName.equalsIgnoreCase("all"))
        return "other";
    if (m_instrumentProfiles.count(groupName.toLowerCase()) > 0)
        return groupName.toLowerCase();
    return "external";
}

// Falls back to the "external" profile, and to nullopt only when even that is missing.
std::optional<InstrumentProfile> PitchDataModel::findInstrumentProfile(const juce::String& key) const
{
    if (const auto found = m_instrumentProfiles.find(key.toLowerCase()); found != m_instrumentProfiles.end())
        return found->second;
    if (const auto found = m_instrumentProfiles.find("external"); found != m_instrumentProfiles.end())
        return found->second;
    return std::nullopt;
}

// Without a pitchFolder service this is an empty File, which PitchCacheFiles treats as "no
// caches".
juce::File PitchDataModel::getPitchCacheFolder(bool create) const
{
    return m_services.pitchFolder ? m_services.pitchFolder(create) : juce::File();
}

// A group is created only when no group of that name exists, but it is announced in both cases.
// Volume and pan come from the DSP song settings while there is at most one group. Otherwise they
// come from the stem track at the same index as the group, or 0 when there is no such track, and a
// "Midi" group always gets 1 and 0.
void PitchDataModel::AddPitchGroup(const juce::String& name, const juce::String& displayName)
{
    int index = getGroupIndex(name);
    if (index < 0)
    {
        const auto remembered = m_rememberedAlgorithms.find(name);
        // An algorithm remembered by SetAlgoName survives the group's removal and is reused when a
        // group of that name comes back. Otherwise the algorithm is "general".
        const juce::String algo = remembered != m_rememberedAlgorithms.end() ? remembered->second : "general";
        const auto key = getProfileKeyForStem(name, algo);
        // Without any profile the group takes a profile's own defaults.
        const auto profile = findInstrumentProfile(key).value_or(InstrumentProfile {});

        juce::ValueTree group(IDs::PitchGroup);
        group.setProperty(IDs::GroupName, name, nullptr);
        group.setProperty(IDs::StemDisplayName, displayName, nullptr);
        group.setProperty(IDs::ShowSpectrogram, false, nullptr);
        group.setProperty(IDs::ShowNotes, false, nullptr);
        group.setProperty(IDs::ShowMidi, false, nullptr);
        group.setProperty(IDs::PitchAlgoName, algo, nullptr);
        group.setProperty(IDs::Profile, key, nullptr);
        group.setProperty(IDs::NoteStart, static_cast<double>(profile.noteStart), nullptr);
        group.setProperty(IDs::NoteEnd, static_cast<double>(profile.noteEnd), nullptr);
        group.setProperty(IDs::NoteAmp, static_cast<double>(profile.noteAmp), nullptr);
        group.setProperty(IDs::ShowPitchbends, profile.showPitchbends, nullptr);
        group.setProperty(IDs::PlayMidi, false, nullptr);
        group.setProperty(IDs::MidiVol, 1.0, nullptr);
        group.setProperty(IDs::MidiPan, 0.0, nullptr);
        group.setProperty(IDs::NotesEdited, false, nullptr);
        m_tree.appendChild(group, nullptr);
        // The index is looked up again because the new group was appended after all existing ones.
        index = getGroupIndex(name);
    }

    float audioVolume = 1.0f;
    float audioPan = 0.0f;
    if (getNumGroups() <= 1)
    {
        if (m_services.dsp != nullptr)
        {
            audioVolume = m_services.dsp->songVolume().get();
            audioPan = m_services.dsp->isoPan().get();
        }
    }
    else
    {
        const auto track = m_services.stems != nullptr && index < m_services.stems->getNumTracks()
            ? m_services.stems->GetTree().getChild(index)
            : juce::ValueTree();
        audioVolume = static_cast<float>(static_cast<double>(track.getProperty(IDs::StemVolume, 0.0)));
        audioPan = static_cast<float>(static_cast<double>(track.getProperty(IDs::StemPan, 0.0)));
    }
    if (isMidiGroupName(name))
    {
        audioVolume = 1.0f;
        audioPan = 0.0f;
    }
    announceGroup(index, audioVolume, audioPan);
}

// Listeners receive a reference to a local snapshot, which is valid only during their call.
void PitchDataModel::announceGroup(int group, float audioVolume, float audioPan)
{
    GroupAnnouncement a;
    a.name = getGroupProperty(group, IDs::GroupName);
    a.displayName = getGroupProperty(group, IDs::StemDisplayName);
    a.colour = getGroupColour(group);
    a.showSpectrogram = getShowSpectrogram(group);
    a.showNotes = getShowNotes(group);
    a.showMidi = getShowMidi(group);
    a.algoName = getGroupProperty(group, IDs::PitchAlgoName);
    a.profile = getGroupProperty(group, IDs::Profile);
    a.playMidi = getPlayMidi(group);
    a.midiVolume = getMidiVolume(group);
    a.midiPan = getMidiPan(group);
    a.audioVolume = audioVolume;
    a.audioPan = audioPan;
    m_listeners.call([&a](Listener& l) { l.pitchGroupAdded(a); });
}

// Showing any layer makes the group the editing instrument. Hiding the MIDI layer hands editing to
// the first group still showing MIDI, or to none. Hiding other layers leaves the editing
// instrument as it is.
void PitchDataModel::SetLayerVisible(int group, int layer, bool shown)
{
    auto tree = getGroupTree(group);
    if (!tree.isValid())
        return;
    layer = normalisedLayer(layer);
    tree.setProperty(layerProperty(layer), shown, nullptr);
    const auto name = tree[IDs::GroupName].toString();
    m_listeners.call([&name, layer, shown](Listener& l) { l.layerVisibilityChanged(name, layer, shown); });

    if (shown)
    {
        SetEditingInstrument(name);
    }
    else if (layer == midiLayer)
    {
        juce::String editing;
        for (int g = 0; g < getNumGroups() && editing.isEmpty(); ++g)
            if (getShowMidi(g))
                editing = getGroupProperty(g, IDs::GroupName);
        SetEditingInstrument(editing);
    }
}

// Returns early on an unchanged name. Callers that must force a notification first set an empty
// name, as rebuildStemGroups does.
void PitchDataModel::SetEditingInstrument(const juce::String& name)
{
    if (name == getEditingInstrument())
        return;
    m_tree.setProperty(IDs::EditingInstrument, name, nullptr);
    notifyGroupChanged(4, name, 0.0);
    m_listeners.call([&name](Listener& l) { l.editingInstrumentChanged(name); });
}

void PitchDataModel::notifyGroupChanged(int code, const juce::String& name, double value)
{
    m_listeners.call([code, &name, value](Listener& l) { l.groupStateChanged(code, name, value); });
}

void PitchDataModel::notifyStemsAvailability(bool available)
{
    m_listeners.call([available](Listener& l) { l.stemsAvailabilityChanged(available); });
}

// Notes are copied by value, so the clipboard does not change when the source lists are edited
// later. Null pointers are skipped.
void PitchDataModel::setNoteClipboard(const std::vector<const NoteEvent*>& notes)
{
    m_noteClipboard.clear();
    for (const auto* note : notes)
        if (note != nullptr)
            m_noteClipboard.push_back(*note);
}

// ---- What the other models report

void PitchDataModel::stemMixerChanged(const StemsDataModel::MixerPtr& mixer, bool)
{
    rebuildStemGroups(mixer);
}

// The visible layers and the editing instrument are captured first because the removals below drop
// groups. With no mixer, all tree properties and every non-"Midi" group are removed and nothing is
// restored. With a mixer, only groups whose names no mixer track has (ignoring case) are removed.
void PitchDataModel::rebuildStemGroups(const StemsDataModel::MixerPtr& mixer)
{
    auto remembered = getVisibleLayers();
    auto editing = getEditingInstrument();

    // Imported MIDI groups are not stems: they stay whatever the stems do.
    if (mixer == nullptr)
    {
        remembered.clear();
        editing.clear();
        m_tree.removeAllProperties(nullptr);
        for (int i = m_tree.getNumChildren(); --i >= 0;)
            if (!isMidiGroupName(m_tree.getChild(i)[IDs::GroupName].toString()))
                m_tree.removeChild(i, nullptr);
    }
    else
    {
        const auto& sourceNames = mixer->getTrackNames();
        for (int i = m_tree.getNumChildren(); --i >= 0;)
        {
            const auto name = m_tree.getChild(i)[IDs::GroupName].toString();
            const bool isSource = std::any_of(sourceNames.begin(), sourceNames.end(),
                                              [&name](const juce::String& s) { return s.equalsIgnoreCase(name); });
            if (!isSource && !isMidiGroupName(name))
                m_tree.removeChild(i, nullptr);
        }
    }
    m_listeners.call([](Listener& l) { l.pitchGroupsCleared(); });

    const auto names = m_services.stems != nullptr ? m_services.stems->getStemNames() : juce::StringArray();
    const auto displayNames
        = m_services.stems != nullptr ? m_services.stems->getStemDisplayNames() : juce::StringArray();
    if (mixer != nullptr && !names.isEmpty())
    {
        m_hasStemGroups = true;
        // AddPitchGroup keeps groups that survived and re-announces them. Stem names pair with
        // display names by position, and a missing display name is empty.
        for (int i = 0; i < names.size(); ++i)
            AddPitchGroup(names[i], displayNames[i]);
        // Spectrogram layers are shown in a first pass and all other layers in a second, so
        // listeners see spectrograms come back before notes and MIDI.
        for (const bool spectrogramFirst : { true, false })
            for (const auto& [name, layer] : remembered)
                if ((layer == spectrogramLayer) == spectrogramFirst)
                    if (const int index = getGroupIndex(name); index >= 0)
                        SetLayerVisible(index, layer, true);
    }
    else
    {
        m_hasStemGroups = false;
        AddPitchGroup("All", "All");
    }

    m_listeners.call([](Listener& l) { l.pitchGroupsRebuilt(); });
    notifyStemsAvailability(!names.isEmpty());

    // Restoring layers moved the editing instrument to the last group shown. Clearing it first
    // makes the next call notify even when the remembered name equals the current one, and the
    // remembered group is used only if it still exists.
    SetEditingInstrument({});
    if (getGroupIndex(editing) >= 0)
        SetEditingInstrument(editing);
}

void PitchDataModel::onAudioFileFinishedLoading(int status, const AudioDataModel::SourcePtr&, double lengthSeconds)
{
    // Does nothing for any other status or for zero-length audio. When a mixer or stem files
    // exist, only stem availability is reported, and the group layout is left to
    // rebuildStemGroups.
    if (status != 2 || lengthSeconds == 0.0)
        return;
    auto* stems = m_services.stems;
    if (stems != nullptr && (stems->getMixer() != nullptr || stems->hasStemFiles()))
    {
        notifyStemsAvailability(true);
        return;
    }
    // Each visible layer is set shown again, which also re-runs the editing-instrument handover.
    // An editing instrument whose group is gone is cleared afterwards.
    for (const auto& [name, layer] : getVisibleLayers())
        if (const int index = getGroupIndex(name); index >= 0)
            SetLayerVisible(index, layer, true);
    if (getGroupIndex(getEditingInstrument()) < 0)
        SetEditingInstrument({});
    notifyStemsAvailability(false);
}

// Only the display name changes. GroupName, which keys the results and the cache files, stays the
// same.
void PitchDataModel::stemNameChanged(int, const juce::String& stemName, const juce::String& displayName)
{
    const int index = getGroupIndex(stemName);
    if (index < 0)
        return;
    setGroupProperty(index, IDs::StemDisplayName, displayName);
    const auto name = getGroupProperty(index, IDs::GroupName);
    m_listeners.call([&name, &displayName](Listener& l) { l.groupDisplayNameChanged(name, displayName); });
}

void PitchDataModel::labelColoursChanged(const juce::ValueTree&)
{
    m_listeners.call([](Listener& l) { l.groupColoursChanged(); });
}

// ---- A group's notes

std::shared_ptr<AAudioToPitch::OutputResults> PitchDataModel::GetOrExtractPitches(const juce::String& name, bool force,
                                                                                  ResultCallback callback)
{
    // Unless forced, an in-memory entry that is not empty is returned at once. A forced call
    // empties the entry but keeps its key, and it skips the cache files as well.
    const auto found = m_resultsByGroup.find(name);
    if (found != m_resultsByGroup.end())
    {
        if (!force && found->second != nullptr)
            return found->second;
        if (force)
            found->second.reset();
    }
    if (!force)
        if (auto cached = readPitchCache(name))
            return cached;

    // Tempo defaults to 120 without a service. Tuning offsets under 9 cents either way count as 0:
    // 8 gives 0, and -12 stays -12.
    const float tempo = m_services.averageTempo ? m_services.averageTempo() : 120.0f;
    int cents = m_services.dsp != nullptr ? m_services.dsp->tuningCents().get() : 0;
    if (std::abs(cents) < 9)
        cents = 0;

    auto* audio = m_services.audio;
    if (audio == nullptr)
        return {};
    // Extraction runs in the background and the result arrives through the callback, so every path
    // from here returns null. Without a loaded mixer, stem loading is requested and the caller has
    // to ask again later.
    if (m_hasStemGroups)
    {
        const auto mixer = audio->getStemMixer();
        if (mixer == nullptr)
        {
            if (m_services.stems != nullptr)
                m_services.stems->LoadGeneratedStems(false);
            return {};
        }
        const auto& names = mixer->getTrackNames();
        // The stem track is found by case-insensitive name, and only a
        // ProgressableMemoryAudioSource track can supply its buffer. A name matching no such track
        // starts nothing.
        for (size_t i = 0; i < names.size() && i < mixer->getTracks().size(); ++i)
        {
            if (!names[i].equalsIgnoreCase(name))
                continue;
            if (auto* source = dynamic_cast<ProgressableMemoryAudioSource*>(mixer->getTracks()[i].get()))
            {
                runExtractPitchesJob(names[i], source->getBuffer(), tempo, cents, std::move(callback));
                return {};
            }
        }
        return {};
    }
    // Without stem groups the primary source is transcribed under the name "All", whatever name
    // was asked for.
    if (const auto& primary = audio->getPrimarySource(); primary != nullptr)
        runExtractPitchesJob("All", primary->getBuffer(), tempo, cents, std::move(callback));
    return {};
}

void PitchDataModel::runExtractPitchesJob(const juce::String& name, ReferenceCountedBuffer::Ptr audio, float tempoBpm,
                                          int tuningCents, ResultCallback callback)
{
    // Nothing runs without a pool, and the callback is then never called. A missing group gives
    // index -1, so the group settings below read as defaults.
    if (m_services.pool == nullptr)
        return;
    const int index = getGroupIndex(name);
    NoteExtractionRequest request;
    request.groupName = name;
    // The group's own note thresholds and pitchbend setting override those of its profile.
    request.profile = findInstrumentProfile(getGroupProperty(index, IDs::Profile)).value_or(InstrumentProfile {});
    request.profile.noteStart = getNoteStart(index);
    request.profile.noteEnd = getNoteEnd(index);
    request.profile.noteAmp = getNoteAmp(index);
    request.profile.showPitchbends = getShowPitchbends(index);
    request.algoName = getGroupProperty(index, IDs::PitchAlgoName);
    request.tempoBpm = tempoBpm;
    request.tuningCents = tuningCents;
    request.audio = std::move(audio);

    // The handler holds a weak reference, so results arriving after the model is gone are dropped
    // without calling the callback. It also captures the activation counter current when the job
    // was queued.
    auto handler = [model = juce::WeakReference<PitchDataModel>(this), activation = m_activation, name,
                    callback = std::move(callback)](int status, std::shared_ptr<AAudioToPitch::OutputResults> results)
    {
        if (auto* m = model.get())
            m->extractionFinished(activation, name, status, std::move(results), callback);
    };
    m_services.pool->addJob(new NoteExtractionJob(std::move(request), m_noteExtractor, std::move(handler)));
}

void PitchDataModel::extractionFinished(juce::uint32 activation, const juce::String& name, int status,
                                        std::shared_ptr<AAudioToPitch::OutputResults> results,
                                        const ResultCallback& callback)
{
    // Results made for a song that is no longer bound belong to no group here.
    if (activation != m_activation && status == extractFinished)
        status = extractCancelled;

    if (status == extractFinished && results != nullptr)
    {
        // The entry is erased first because emplace does not overwrite an existing key, and the
        // group may hold an empty entry while it is transcribed.
        m_resultsByGroup.erase(name);
        m_resultsByGroup.emplace(name, results);
        applyNoteStartThreshold(name);
        // Fresh results are marked as not cached, so the next savePitchCaches writes both files
        // for them.
        results->notesCached = false;
        results->activationsCached = false;
        const int index = getGroupIndex(name);
        const bool showMidi = getShowMidi(index);
        const bool showNotes = getShowNotes(index);
        m_listeners.call([&name, showMidi, showNotes](Listener& l) { l.pitchResultsReady(name, showMidi, showNotes); });
    }
    if (callback)
        callback(status, status == extractFinished ? results : nullptr);
}

// Moves notes between the shown and held-back lists to match the group's note-start threshold.
// Raising it holds back shown notes with confidence below it; lowering it brings back held-back
// notes at or above it. Example: applied 0.6 and new 0.3 restores a held-back 0.45 note, while new
// 0.7 holds back a shown 0.65 note. Returns whether the shown count changed.
bool PitchDataModel::applyNoteStartThreshold(const juce::String& name)
{
    // Without a forced call this may read the cache files or queue a job. A queued job returns
    // null, so nothing is applied now, and extractionFinished applies the threshold once results
    // arrive.
    const auto results = GetOrExtractPitches(name, false);
    const int index = getGroupIndex(name);
    if (results == nullptr || index < 0 || results->notes == nullptr)
        return false;
    const float threshold = getNoteStart(index);
    // The comparison is exact, so only a threshold equal to the one already applied skips the
    // work.
    if (threshold == results->noteStartApplied)
        return false;
    if (results->heldBackNotes == nullptr)
        results->heldBackNotes = std::make_shared<NoteEventList>();

    auto& notes = *results->notes;
    auto& heldBack = *results->heldBackNotes;
    // Both lists are locked for the whole move, shown then held-back, and unlocked in reverse
    // order.
    notes.lock();
    heldBack.lock();
    const int before = notes.size();
    if (threshold > results->noteStartApplied)
    {
        // The index only advances when nothing was taken, because takeAtLocked moves the following
        // notes down one place.
        for (int i = 0; i < notes.size();)
        {
            if (notes.byStart()[static_cast<size_t>(i)]->confidence < threshold)
                heldBack.appendLocked(notes.takeAtLocked(i));
            else
                ++i;
        }
        // Removing notes keeps the remaining start order, so only the end index needs rebuilding.
        // The other branch appends and must sort.
        notes.rebuildEndIndexLocked();
    }
    else
    {
        for (int i = 0; i < heldBack.size();)
        {
            if (heldBack.byStart()[static_cast<size_t>(i)]->confidence >= threshold)
                notes.appendLocked(heldBack.takeAtLocked(i));
            else
                ++i;
        }
        notes.sortAllLocked();
    }
    // The held-back notes keep no order, but their end index must not point at notes they gave away.
    heldBack.rebuildEndIndexLocked();
    results->noteStartApplied = threshold;
    const bool changed = notes.size() != before;
    heldBack.unlock();
    notes.unlock();
    return changed;
}

// A warning is shown only when reading broke off with an error. Missing or damaged caches return
// null silently.
std::shared_ptr<AAudioToPitch::OutputResults> PitchDataModel::readPitchCache(const juce::String& name)
{
    auto outcome = PitchCacheFiles::readGroup(getPitchCacheFolder(false), name);
    if (outcome.error.isNotEmpty() && m_services.prompts != nullptr)
        m_services.prompts->showWarning("File Read Error", outcome.error);
    if (outcome.results == nullptr)
        return {};
    // An entry already there (also an empty one, while the group is transcribed) stays.
    return m_resultsByGroup.try_emplace(name, outcome.results).first->second;
}

// ---- Note settings

void PitchDataModel::SetAlgoName(int group, const juce::String& algoName, bool force)
{
    // The algorithm is remembered under the group's name, and the note start is reset to 0.3 for
    // "guitar dist" or 0.6 for any other. The same values appear in the built-in profiles.
    // Unedited notes are redone only if results exist and the grand-piano tip was not shown;
    // edited notes only after the user answers yes.
    if (!getGroupTree(group).isValid())
        return;
    if (!force && getGroupProperty(group, IDs::PitchAlgoName) == algoName)
        return;
    const auto name = getGroupProperty(group, IDs::GroupName);
    m_rememberedAlgorithms.insert_or_assign(name, algoName);
    setGroupProperty(group, IDs::PitchAlgoName, algoName);
    SetNoteStart(group, algoName.equalsIgnoreCase("guitar dist") ? 0.3f : 0.6f);

    // GetPitchResults may load the cache files into memory to answer this.
    const bool hasResults = GetPitchResults(name) != nullptr;
    if (!getNotesEdited(group))
    {
        if (algoName.equalsIgnoreCase("grand piano") && m_services.prompts != nullptr
            && m_services.prompts->isTipToBeShown("gpiano_algo"))
        {
            AppTipSpec tip;
            tip.kind = 1;
            tip.name = "gpiano_algo";
            tip.windowTitle = "Tip";
            tip.headline = "Grand Piano Algorithm";
            tip.body = "The 'grand piano' algorithm is for high end piano recordings that is typical in solo "
                       "classical and jazz performances.";
            tip.detailsHeader = "Tip:";
            tip.details.add("If piano is in a mix, then the 'general' algorithm will usually be better.");
            m_services.prompts->showTip(tip);
            return;
        }
        if (!hasResults)
            return;
    }
    else
    {
        const bool yes = m_services.prompts != nullptr
            && m_services.prompts->askYesNo(
                "Are you sure you want to generate new Notes for '" + name + "'?",
                "Clicking YES will lose any edits you have made and replace all notes with re-analyzed values.", "Yes",
                "No");
        if (!hasResults || !yes)
            return;
    }
    ReExtractNotes(name);
}

// The threshold is applied only when results are in memory or in the cache. Listeners hear
// notesFiltered only when the shown count changed, but notesChanged on every accepted change.
void PitchDataModel::SetNoteStart(int group, float threshold)
{
    if (!getGroupTree(group).isValid() || threshold == getNoteStart(group))
        return;
    setGroupPropertyFloat(group, IDs::NoteStart, threshold);
    const auto name = getGroupProperty(group, IDs::GroupName);
    if (GetPitchResults(name) != nullptr && applyNoteStartThreshold(name))
        m_listeners.call([&name](Listener& l) { l.notesFiltered(name); });
    notifyNotesChanged(name, 1, {});
}

// Unlike GetOrExtractPitches, this never queues an extraction. It only falls back to the cache
// files.
std::shared_ptr<AAudioToPitch::OutputResults> PitchDataModel::GetPitchResults(const juce::String& name)
{
    if (const auto found = m_resultsByGroup.find(name); found != m_resultsByGroup.end() && found->second != nullptr)
        return found->second;
    return readPitchCache(name);
}

// Only a group with an entry is redone. The entry is emptied before the forced call, which queues
// the job without a callback.
void PitchDataModel::ReExtractNotes(const juce::String& name)
{
    const auto found = m_resultsByGroup.find(name);
    if (found == m_resultsByGroup.end())
        return;
    found->second.reset();
    GetOrExtractPitches(name, true);
}

void PitchDataModel::notifyNotesChanged(const juce::String& name, int code, const juce::String& text)
{
    m_listeners.call([&name, code, &text](Listener& l) { l.notesChanged(name, 2, code, text); });
}

// Turning MIDI playback on also shows the MIDI layer, which makes the group the editing
// instrument. Turning it off leaves the layer shown.
void PitchDataModel::SetPlayMidi(int group, bool on)
{
    if (!getGroupTree(group).isValid() || getPlayMidi(group) == on)
        return;
    setGroupPropertyBool(group, IDs::PlayMidi, on);
    if (on)
        SetLayerVisible(group, midiLayer, true);
    const auto name = getGroupProperty(group, IDs::GroupName);
    m_listeners.call([&name, on](Listener& l) { l.playMidiChanged(name, on); });
}

void PitchDataModel::SetMidiVolume(int group, float volume)
{
    // The value is clamped before the comparison: 3.0 becomes 2.0, and if 2.0 is already set
    // nothing is announced.
    volume = juce::jlimit(0.0f, 2.0f, volume);
    if (!getGroupTree(group).isValid() || volume == getMidiVolume(group))
        return;
    setGroupPropertyFloat(group, IDs::MidiVol, volume);
    const auto name = getGroupProperty(group, IDs::GroupName);
    m_listeners.call([&name, volume](Listener& l) { l.midiVolumeChanged(name, volume); });
}

void PitchDataModel::SetMidiPan(int group, float pan)
{
    // Clamped to -1..1 before the comparison, just as the volume is clamped to 0..2.
    pan = juce::jlimit(-1.0f, 1.0f, pan);
    if (!getGroupTree(group).isValid() || pan == getMidiPan(group))
        return;
    setGroupPropertyFloat(group, IDs::MidiPan, pan);
    const auto name = getGroupProperty(group, IDs::GroupName);
    m_listeners.call([&name, pan](Listener& l) { l.midiPanChanged(name, pan); });
}

void PitchDataModel::SetExportMidiTrack(const juce::String& name)
{
    if (name == m_tree[IDs::ExportMidiTrack].toString())
        return;
    m_tree.setProperty(IDs::ExportMidiTrack, name, nullptr);
    notifyGroupChanged(8, name, 0.0);
}

void PitchDataModel::SetSaveMidiRegion(int region)
{
    if (region == m_saveMidiRegion)
        return;
    // m_saveMidiRegion mirrors the tree property, so both are kept in step here and in Activate.
    m_saveMidiRegion = region;
    m_tree.setProperty(IDs::SaveMidiRegion, region, nullptr);
    notifyGroupChanged(5, {}, static_cast<double>(region));
}

void PitchDataModel::loadStemsForNotes(bool load)
{
    auto* stems = m_services.stems;
    // Stems are loaded only on request, when no mixer exists yet and the load-state service is
    // bound and reports 2.
    if (!load || stems == nullptr || stems->getMixer() != nullptr || !m_services.audioLoadState)
        return;
    if (const auto state = m_services.audioLoadState(); state.has_value() && *state == 2)
        stems->LoadGeneratedStems(false);
}

// ---- The song

void PitchDataModel::Activate(juce::ValueTree song)
{
    // Bumping the counter makes extractionFinished treat jobs started for the previous song as
    // cancelled.
    ++m_activation;
    // Results belong to the song they were made for; kept, they would be
    // saved as the next song's caches.
    m_resultsByGroup.clear();
    m_scanPositions.clear();
    m_tree.removeAllProperties(nullptr);
    for (int i = m_tree.getNumChildren(); --i >= 0;)
        m_tree.removeChild(i, nullptr);
    m_listeners.call([](Listener& l) { l.pitchGroupsCleared(); });

    // Song-level settings are copied with defaults for absent properties, and every listener is
    // told of them below.
    m_tree.setProperty(IDs::ShowBgKeys, song.getProperty(IDs::ShowBgKeys, true), nullptr);
    m_tree.setProperty(IDs::EditingInstrument, song.getProperty(IDs::EditingInstrument, juce::String()), nullptr);
    m_tree.setProperty(IDs::SaveMidiRegion, static_cast<int>(song.getProperty(IDs::SaveMidiRegion, 0)), nullptr);
    m_tree.setProperty(IDs::MidiEditMode, song.getProperty(IDs::MidiEditMode, false), nullptr);
    m_tree.setProperty(IDs::ExportMidiTrack, song.getProperty(IDs::ExportMidiTrack, juce::String()), nullptr);
    m_tree.setProperty(IDs::ExportMidiMeta, song.getProperty(IDs::ExportMidiMeta, true), nullptr);
    m_visibleArea = RectangleText::fromText(song.getProperty(IDs::VisibleArea, "0|214|0|578").toString());
    m_saveMidiRegion = m_tree[IDs::SaveMidiRegion];

    notifyGroupChanged(2, {}, static_cast<bool>(m_tree[IDs::ShowBgKeys]) ? 1.0 : 0.0);
    notifyGroupChanged(5, {}, static_cast<double>(m_saveMidiRegion));
    notifyGroupChanged(7, {}, static_cast<bool>(m_tree[IDs::MidiEditMode]) ? 1.0 : 0.0);
    notifyGroupChanged(8, m_tree[IDs::ExportMidiTrack].toString(), 0.0);
    notifyGroupChanged(9, {}, static_cast<bool>(m_tree[IDs::ExportMidiMeta]) ? 1.0 : 0.0);

    auto* stems = m_services.stems;
    const int numStemTracks = stems != nullptr ? stems->getNumTracks() : 0;
    // Stems count as available when stem files exist, or when the externalStem service says yes
    // and there is at least one stem track.
    const bool stemsAvailable = stems != nullptr
        && (stems->hasStemFiles() || (m_services.externalStem && m_services.externalStem() && numStemTracks > 0));
    auto pitchFolder = getPitchCacheFolder(false);
    // A folder that is not a directory becomes an empty File, which turns off the cache check in
    // restoreGroup.
    if (!pitchFolder.isDirectory())
        pitchFolder = juce::File();

    // Imported MIDI groups are no stems: they are neither counted against the
    // stem tracks nor ever dropped.
    std::vector<juce::ValueTree> songGroups, midiGroups;
    for (const auto& child : song)
        if (child.hasType(IDs::PitchGroup))
            (isMidiGroupName(child[IDs::GroupName].toString()) ? midiGroups : songGroups).push_back(child);
    const int n = static_cast<int>(songGroups.size());
    // Example: one stored non-"Midi" group is always taken over under its own name. Four groups
    // with four stem tracks and stems available are taken over and matched to the stems. Three
    // groups against four tracks are dropped, and fresh groups are built below.
    const bool takeOver = n == 1 || (stemsAvailable && n > 0 && n == numStemTracks);
    const bool matchStems = n > 1 && stemsAvailable && n == numStemTracks;
    if (!takeOver)
        songGroups.clear();

    std::vector<std::pair<juce::String, juce::String>> renames;
    // Rebuilds one stored group. A stored profile of "all" becomes "other", and when matching, the
    // group takes its name and display name from the stem track.
    const auto restoreGroup = [&](const juce::ValueTree& stored, int stemTrack, bool matchToStem)
    {
        auto profile = stored.getProperty(IDs::Profile, "other").toString();
        if (profile.equalsIgnoreCase("all"))
            profile = "other";
        const auto storedName = stored[IDs::GroupName].toString();
        const auto storedDisplay = stored.getProperty(IDs::StemDisplayName, storedName).toString();
        auto name = storedName;
        auto display = storedDisplay;
        if (matchToStem)
        {
            // The stem whose name equals the stored name (ignoring case) is preferred. Otherwise
            // the stem at the group's own position is used.
            int track = stemTrack;
            for (int t = 0; t < numStemTracks; ++t)
                if (stems->GetTree().getChild(t)[IDs::StemName].toString().equalsIgnoreCase(storedName))
                {
                    track = t;
                    break;
                }
            const auto stemTree = stems->GetTree().getChild(track);
            name = stemTree[IDs::StemName].toString();
            display = stemTree[IDs::StemDisplayName].toString();
        }
        if (display.isEmpty())
            display = name;
        // Both the old name and the old display name map to the new name, so settings stored under
        // either can be followed to the renamed group.
        renames.emplace_back(storedName, name);
        renames.emplace_back(storedDisplay, name);

        juce::ValueTree group(IDs::PitchGroup);
        group.setProperty(IDs::GroupName, name, nullptr);
        group.setProperty(IDs::StemDisplayName, display, nullptr);
        for (const auto& id : { IDs::ShowSpectrogram, IDs::ShowNotes, IDs::ShowMidi })
            if (stored.hasProperty(id))
                group.setProperty(id, stored[id], nullptr);
        group.setProperty(IDs::PitchAlgoName, stored.getProperty(IDs::PitchAlgoName, "general"), nullptr);
        group.setProperty(IDs::Profile, profile, nullptr);
        for (const auto& id : { IDs::NoteStart, IDs::NoteEnd, IDs::NoteAmp, IDs::ShowPitchbends })
            if (stored.hasProperty(id))
                group.setProperty(id, stored[id], nullptr);
        group.setProperty(IDs::PlayMidi, stored.getProperty(IDs::PlayMidi, false), nullptr);
        group.setProperty(IDs::MidiVol, stored.getProperty(IDs::MidiVol, 1.0), nullptr);
        group.setProperty(IDs::MidiPan, stored.getProperty(IDs::MidiPan, 0.0), nullptr);
        group.setProperty(IDs::NotesEdited, stored.getProperty(IDs::NotesEdited, false), nullptr);

        // Shown notes need their cache; without it the group starts empty.
        const bool showsNotes = static_cast<bool>(group[IDs::ShowNotes]) || static_cast<bool>(group[IDs::ShowMidi])
            || static_cast<bool>(group[IDs::PlayMidi]);
        // Only the ".pitches" file is checked. Without it, a group that showed, played or edited
        // notes has all four flags cleared.
        if (pitchFolder != juce::File() && showsNotes
            && !PitchCacheFiles::pitchesFile(pitchFolder, name).existsAsFile())
            for (const auto& id : { IDs::ShowNotes, IDs::ShowMidi, IDs::PlayMidi, IDs::NotesEdited })
                group.setProperty(id, false, nullptr);

        m_tree.appendChild(group, nullptr);
        const int index = getNumGroups() - 1;
        // A "Midi" group gets volume 1. A lone first group gets the DSP song settings, and a
        // stem-backed group its track's settings; anything else gets 0 and 0.
        float audioVolume = 0.0f, audioPan = 0.0f;
        if (isMidiGroupName(name))
        {
            audioVolume = 1.0f;
        }
        else if (getNumGroups() < 2)
        {
            if (m_services.dsp != nullptr)
            {
                audioVolume = m_services.dsp->songVolume().get();
                audioPan = m_services.dsp->isoPan().get();
            }
        }
        else if (stemTrack < numStemTracks)
        {
            const auto stemTree = stems->GetTree().getChild(stemTrack);
            audioVolume = static_cast<float>(static_cast<double>(stemTree.getProperty(IDs::StemVolume, 0.0)));
            audioPan = static_cast<float>(static_cast<double>(stemTree.getProperty(IDs::StemPan, 0.0)));
        }
        announceGroup(index, audioVolume, audioPan);
    };

    for (int i = 0; i < static_cast<int>(songGroups.size()); ++i)
        restoreGroup(songGroups[static_cast<size_t>(i)], i, matchStems);

    // A stored editing or export name that no group has any more is followed through the renames.
    // A name found there neither keeps its stored value.
    for (const auto& id : { IDs::EditingInstrument, IDs::ExportMidiTrack })
    {
        const auto current = m_tree[id].toString();
        if (getGroupIndex(current) >= 0)
            continue;
        for (const auto& [oldName, newName] : renames)
            if (oldName.equalsIgnoreCase(current))
            {
                m_tree.setProperty(id, newName, nullptr);
                break;
            }
    }

    // With nothing taken over, groups are built from the stem tracks with a non-empty name, or
    // else a single "All" group. Otherwise the model has stem groups only when more than one group
    // was restored.
    if (getNumGroups() == 0)
    {
        m_hasStemGroups = false;
        if (stemsAvailable)
        {
            for (int t = 0; t < numStemTracks; ++t)
            {
                const auto stemTree = stems->GetTree().getChild(t);
                if (const auto stemName = stemTree[IDs::StemName].toString(); stemName.isNotEmpty())
                {
                    m_hasStemGroups = true;
                    AddPitchGroup(stemName, stemTree[IDs::StemDisplayName].toString());
                }
            }
        }
        if (!m_hasStemGroups)
            AddPitchGroup("All", "All");
    }
    else
    {
        m_hasStemGroups = getNumGroups() > 1;
    }

    // The imported groups come back after the song's own.
    for (const auto& stored : midiGroups)
        restoreGroup(stored, numStemTracks, false);

    // The editing instrument is announced as stored or renamed, even when it names no group.
    const auto editing = getEditingInstrument();
    notifyGroupChanged(4, editing, 0.0);
    m_listeners.call([](Listener& l) { l.pitchGroupsRebuilt(); });
    m_listeners.call([&editing](Listener& l) { l.editingInstrumentChanged(editing); });
    notifyStemsAvailability(stemsAvailable);
}

// ---- MIDI files

juce::String PitchDataModel::nextMidiGroupName() const
{
    // Counting starts at the group count plus one and skips names taken by a group or a results
    // entry: with two groups and "Midi3" in use, the name is "Midi4".
    for (int number = getNumGroups() + 1;; ++number)
    {
        const auto name = "Midi" + juce::String(number);
        if (getGroupIndex(name) < 0 && m_resultsByGroup.count(name) == 0)
            return name;
    }
}

void PitchDataModel::ImportMidiFile(const juce::File& file)
{
    juce::FileInputStream in(file);
    juce::MidiFile midi;
    if (!in.openedOk() || !midi.readFrom(in, true))
    {
        juce::Logger::writeToLog("ERROR: couldn't read the MIDI file " + file.getFullPathName());
        return;
    }
    // From here on every timestamp, note-off times and track end times included, is in seconds.
    midi.convertTimestampTicksToSeconds();

    auto notes = std::make_shared<NoteEventList>();
    // Notes from all tracks are merged into one list.
    for (int t = 0; t < midi.getNumTracks(); ++t)
    {
        const auto* track = midi.getTrack(t);
        const double trackEnd = track->getEndTime();
        for (const auto* event : *track)
        {
            const auto& message = event->message;
            // Passing false excludes note-ons with velocity zero.
            if (!message.isNoteOn(false))
                continue;
            // A note-on that is never switched off sounds to the end of its track.
            const double end
                = event->noteOffObject != nullptr ? event->noteOffObject->message.getTimeStamp() : trackEnd;
            const double start = message.getTimeStamp();
            if (!std::isfinite(start) || !std::isfinite(end))
                continue;
            auto note = std::make_unique<NoteEvent>();
            note->pitch = message.getNoteNumber();
            // Velocity 127 gives volume 1.0, and 64 gives about 0.504. Confidence 1 keeps each
            // note above any note-start threshold up to 1.
            note->volume = static_cast<float>(message.getVelocity()) / 127.0f;
            note->startTime = static_cast<float>(start);
            note->endTime = static_cast<float>(end);
            note->confidence = 1.0f;
            notes->append(std::move(note));
        }
    }
    notes->sortAll();
    // A file without usable notes adds no group.
    if (notes->size() == 0)
        return;

    const auto name = nextMidiGroupName();
    auto results = std::make_shared<AAudioToPitch::OutputResults>();
    results->notes = notes;
    // The results entry is made before the group, so AddPitchGroup and later lookups find the
    // notes already there.
    m_resultsByGroup.try_emplace(name, results);
    AddPitchGroup(name, name);
}
