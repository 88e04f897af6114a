// Making stems: choosing the model, queueing the separation job and turning
// its stem buffers into the stem mixer.
#include "separation/StemsDataModel.h"

#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "audio/ReferenceCountedBuffer.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"

#include <algorithm>

namespace
{
// Stem buffers are taken to be at 44100 Hz, the same rate the separation job feeds the back end.
constexpr int stemRate = 44100;

std::vector<std::string> toStd(const juce::StringArray& names)
{
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back(n.toStdString());
    return out;
}

// A playable track over one planar stereo stem, sharing its samples.
MultiMixer::Track makeStemTrack(const std::shared_ptr<std::vector<float>>& stem)
{
    // The layout is planar: an 88200-float stem gives 44100 frames, with the right channel
    // starting at index 44100. An odd trailing float is never part of a frame. The channel
    // pointers point into the stem's vector, which is handed to the buffer alongside them.
    const int frames = static_cast<int>(stem->size() / 2);
    float* channels[2] = { stem->data(), stem->data() + frames };
    ReferenceCountedBuffer::Ptr buffer = new ReferenceCountedBuffer("stem", stemRate, channels, 2, frames, stem);
    return std::make_shared<ProgressableMemoryAudioSource>(buffer, stemRate);
}
} // namespace

juce::File StemsDataModel::getStemModelFile(int stemCount) const
{
    // Any count other than 4 selects the six-stem model file.
    return m_stemModelFolder.getChildFile(stemCount == 4 ? fourStemModelFile : sixStemModelFile);
}

void StemsDataModel::alert(const juce::String& title, const juce::String& message)
{
    juce::Logger::writeToLog(title + ": " + message);
    if (m_generationAlert)
        m_generationAlert(title, message);
}

void StemsDataModel::GenerateStems(const juce::StringArray& stemNames, int stemCount)
{
    // Uses the same mapping as the model file, so a request for 5 stems runs the 6-stem model.
    const int modelCount = stemCount == 4 ? 4 : 6;
    const auto source = m_audioModel != nullptr ? m_audioModel->getPrimarySource() : nullptr;
    // A request made while a run is busy is dropped without an alert.
    if (source != nullptr && isGeneratingStems())
        return;
    if (source == nullptr)
    {
        alert("Cannot generate stems", "There is no song audio to split into stems. Open a song first.");
        return;
    }
    if (m_separation.backend == nullptr || m_pool == nullptr)
    {
        alert("Cannot generate stems", "Stem separation is not available in this session.");
        return;
    }
    const auto modelFile = getStemModelFile(stemCount);
    if (!modelFile.existsAsFile())
    {
        alert("Stem model missing",
              "The " + juce::String(modelCount) + "-stem separation model \"" + modelFile.getFileName()
                  + "\" was not found.\n\nPlace the model file in " + m_stemModelFolder.getFullPathName()
                  + " and try again.");
        return;
    }

    // Set before the job is queued. Per the back-end contract, a changed path unloads the old
    // model, so the next Process loads this file.
    m_separation.backend->SetModelPath(modelFile.getFullPathName().toWideCharPointer());
    const auto stemFolder = getStemFolder(false);
    setBusyState(1);
    // A missing StemQuality setting reads as 0. Any value above 0 selects the highest quality.
    const int quality = static_cast<int>(m_settings.getProperty(IDs::StemQuality, 0));
    GenerateStemsFromAudioSource(source, stemNames, modelCount, quality, stemFolder.getFullPathName(),
                                 getStemFileExtension(), true,
                                 [model = juce::WeakReference<StemsDataModel>(this)](int error, const MixerPtr& mixer)
                                 {
                                     if (auto* m = model.get())
                                         m->generationFinished(error, mixer);
                                 });
}

void StemsDataModel::GenerateStemsFromAudioSource(const std::shared_ptr<ProgressableMemoryAudioSource>& source,
                                                  const juce::StringArray& stemNames, int stemCount, int quality,
                                                  const juce::String& stemFolder, const juce::String&, bool buildMixer,
                                                  GenerationCompletion completion)
{
    auto& backend = *m_separation.backend;
    // The names come from the back end. A count it does not support gives no names, so the job is
    // given a stem count of 0.
    const auto modelNames = backend.GetStemNames(stemCount);
    backend.SetHighestQuality(quality > 0 ? 1 : 0);
    setBusyState(1);

    // Runs on the message thread. It unloads the model after every outcome, so each run loads the
    // model again. The mixer stays empty unless the run succeeded and a mixer was asked for.
    auto separated = [model = juce::WeakReference<StemsDataModel>(this), buildMixer, requested = stemNames, modelNames,
                      completion = std::move(completion)](SourceSeparationProcessor* processor, StemBufferMap& results,
                                                          int32_t error)
    {
        juce::Logger::writeToLog("In separate stem callback completed...");
        MixerPtr mixer = std::make_shared<MultiMixer>(stemRate);
        if (error == separationSucceeded && buildMixer)
        {
            juce::Logger::writeToLog("Converting stems for playback...");
            mixer = makeStemMixer(results, requested, modelNames);
        }
        if (processor != nullptr && processor->backend != nullptr)
            processor->backend->UnloadModel();
        if (completion)
            completion(error, mixer);
        if (auto* m = model.get())
            m->setBusyState(0);
    };

    // The processor is passed as a raw pointer to this model's member, so this model has to
    // outlive the queued job.
    auto* job = new SourceSeparationJob(
        SourceSeparationJob::title, source, &m_separation, static_cast<int32_t>(modelNames.size()),
        m_stemModelFolder.getFullPathName().toStdString(), stemFolder.toStdString(), std::move(separated));
    m_pool->addJob(job);
}

StemsDataModel::MixerPtr StemsDataModel::makeStemMixer(StemBufferMap& results, const juce::StringArray& requested,
                                                       const std::vector<std::string>& modelNames)
{
    // Stems that were not asked for go into "the rest" when it was asked for.
    const auto rest = results.find("the rest");
    // Unrequested stems are folded into "the rest". For example, when a 6-stem model runs with
    // Bass, Drums, Vocals and the rest requested, Guitar and Piano are added into the rest sample
    // by sample. Only the prefix that both vectors share is summed.
    if (requested.contains("the rest") && rest != results.end() && rest->second != nullptr
        && (modelNames.size() != static_cast<size_t>(requested.size())
            || results.size() > static_cast<size_t>(requested.size())))
    {
        auto& sum = *rest->second;
        for (const auto& [name, stem] : results)
        {
            if (requested.contains(juce::String(name)) || stem == nullptr)
                continue;
            const auto n = std::min(sum.size(), stem->size());
            for (size_t i = 0; i < n; ++i)
                sum[i] += (*stem)[i];
        }
    }

    MultiMixer::TrackList tracks;
    std::vector<int> channels;
    juce::StringArray names;
    // Tracks follow the model's order, not the order of the request. Requested names that the
    // model did not produce are skipped.
    for (const auto& name : modelNames)
    {
        const auto found = results.find(name);
        if (!requested.contains(juce::String(name)) || found == results.end() || found->second == nullptr)
            continue;
        tracks.push_back(makeStemTrack(found->second));
        channels.push_back(2);
        names.add(juce::String(name));
    }
    auto mixer = std::make_shared<MultiMixer>(stemRate);
    mixer->setTracks(tracks, channels);
    // Index k names track k, because tracks and names were appended together.
    for (int k = 0; k < names.size(); ++k)
        mixer->setTrackName(k, names[k]);
    return mixer;
}

void StemsDataModel::generationFinished(int error, const MixerPtr& mixer)
{
    // On success the mixer goes to the audio model when there is one, and is set up locally
    // otherwise. The new stems start out as unsaved.
    if (error == separationSucceeded)
    {
        if (m_audioModel != nullptr)
            m_audioModel->setStemsMixer(mixer);
        else
            setupStemTracks(mixer, true);
        applyTrackOrder();
        setStemsSaved(false);
        enableStems(true, true, true);
    }
    else if (error != separationCancelled)
    {
        juce::Logger::writeToLog("Stem Generation failed: err=" + juce::String(error));
        const auto cause
            = m_separation.backend != nullptr ? juce::String(m_separation.backend->GetLastError()) : juce::String();
        // A cancelled run shows no alert. Otherwise the message chosen is, in order: no audio,
        // then the back end's own error text, then a guess about memory.
        if (error == separationNoAudio)
            alert("Problem generating stems", "The song's audio was not available to split into stems.");
        else if (cause.isNotEmpty())
            alert("Problem generating stems", "The stems could not be generated:\n\n" + cause);
        else
        {
            // Uses the injected memory query when there is one, else system RAM. For example, 4096
            // MB becomes 4294967296 bytes, then 4096 MB again, which is under 5000, so the memory
            // alert shows "4.1GBs".
            const int64_t bytes = m_physicalMemory
                ? m_physicalMemory()
                : static_cast<int64_t>(juce::SystemStats::getMemorySizeInMegabytes()) * 1048576;
            const int64_t megabytes = bytes / 1048576;
            if (megabytes > 4999)
                alert("Problem generating stems",
                      "This may be caused by low memory and/or limited disk space. You might try rebooting your "
                      "computer and trying again to see if that makes the issue go away.");
            else
                alert("Insufficient Memory",
                      "You have less than the required amount of memory Cadenzo\nneeds to generate STEM audio "
                      "tracks. [Error="
                          + juce::String(error) + "]\n\nYou have " + juce::String(megabytes * 0.001, 1)
                          + "GBs---the required amount is 8GBs");
        }
    }
    // The busy state is cleared on every outcome, cancellation included.
    setBusyState(0);
}
