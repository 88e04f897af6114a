#include "transcription/PitchDataModel.h"

#include "core/Identifiers.h"
#include "transcription/OVF_PitchProcessor.h"
#include "transcription/PitchCacheFiles.h"
#include "transcription/PitchDetectionProcessor.h"

PitchDataModel::PitchDataModel(const juce::String& networkName)
    : m_tree(IDs::PitchViewer)
    , m_processor(createProcessor(networkName))
{
    m_visibleArea.referTo(m_tree, IDs::VisibleArea, nullptr, juce::Rectangle<double>());
    addBuiltInInstrumentProfiles();
}

PitchDataModel::~PitchDataModel()
{
    // The scheme is shared and may outlive the model.
    if (m_waveformLabelSet != nullptr)
        m_waveformLabelSet->removeListener(this);
}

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
        { "vocals", 48, 84, true, 0.6f, 0.2f, -2.0f },       { "other", 21, 127, true, 0.6f, 0.3f, -2.0f },
        { "external", 21, 127, true, 0.6f, 0.25f, -1.0f },   { "midi", 21, 127, true, 0.6f, 0.25f, -1.0f },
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

void PitchDataModel::Activate(juce::ValueTree pitchViewerTree)
{
    // The model keeps a tree of its own; the song's save copies it back.
    m_tree.copyPropertiesAndChildrenFrom(pitchViewerTree, nullptr);
    // Results belong to the song they were made for; kept, they would be
    // saved as the next song's caches.
    m_resultsByGroup.clear();
    m_scanPositions.clear();
    m_listeners.call([](Listener& l) { l.pitchModelReset(); });
}

std::shared_ptr<NoteEventList> PitchDataModel::getGroupNotes(const juce::String& group) const
{
    const auto found = m_resultsByGroup.find(group);
    return found != m_resultsByGroup.end() && found->second != nullptr ? found->second->notes : nullptr;
}

int PitchDataModel::getNumGroups() const
{
    int count = 0;
    for (const auto& child : m_tree)
        if (child.hasType(IDs::PitchGroup))
            ++count;
    return count;
}

juce::String PitchDataModel::getGroupProperty(int group, const juce::Identifier& property) const
{
    int index = 0;
    for (const auto& child : m_tree)
        if (child.hasType(IDs::PitchGroup) && index++ == group)
            return child[property].toString();
    return {};
}

std::shared_ptr<AAudioToPitch> PitchDataModel::createProcessor(const juce::String& networkName)
{
    if (networkName.contains("_BP"))
        return std::make_shared<PitchDetectionProcessor>();
    return std::make_shared<OVF_PitchProcessor>();
}

void PitchDataModel::setProcessor(std::shared_ptr<AAudioToPitch> processor)
{
    jassert(processor != nullptr);
    if (processor != nullptr)
        m_processor = std::move(processor);
}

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

void PitchDataModel::SetInstrumentProfile(const juce::String& name, const InstrumentProfile& profile)
{
    m_instrumentProfiles.insert_or_assign(name.toLowerCase(), profile);
}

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

juce::String PitchDataModel::formatRememberedAlgorithms(const AlgorithmMap& algorithms)
{
    juce::StringArray entries;
    for (const auto& [name, algorithm] : algorithms)
        entries.add(name + "=" + algorithm);
    return entries.joinIntoString("|");
}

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
