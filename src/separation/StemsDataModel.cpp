#include "separation/StemsDataModel.h"

#include "audio/AudioStemFilesLoader.h"
#include "audio/MultiMixer.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitorTask.h"
#include "document/AudioDataModel.h"
#include "document/SongFolders.h"
#include "models/MarkerLabelSet.h"
#include "models/SongFileValues.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <vector>

namespace
{
// A restored track keeps a setting the song did not store as a void value:
// such a value reads as the fallback.
double readNumber(const juce::ValueTree& track, const juce::Identifier& id, double fallback)
{
    const auto& value = track[id];
    return value.isVoid() ? fallback : static_cast<double>(value);
}

bool readFlag(const juce::ValueTree& track, const juce::Identifier& id)
{
    const auto& value = track[id];
    return !value.isVoid() && static_cast<bool>(value);
}
} // namespace

StemsDataModel::StemsDataModel()
    : m_tree(IDs::Stems)
    , m_reenbleOsc([this] { m_reenbleOsc.stopTimer(); })
    , m_deferredStemThumbnailRefresh([this] { m_deferredStemThumbnailRefresh.stopTimer(); })
{
    m_stemsEnabled.referTo(m_tree, IDs::StemsEnabled, nullptr, false);
}

StemsDataModel::~StemsDataModel()
{
    abandonStemLoad();
}

void StemsDataModel::setLoaderServices(ProgressMonitoredThreadPool& pool, juce::AudioFormatManager& formats)
{
    m_pool = &pool;
    m_formats = &formats;
}

void StemsDataModel::GenerateStems(const juce::StringArray& stemNames, int model)
{
    std::cout << "StemsDataModel::GenerateStems: " << stemNames.joinIntoString(", ") << " with the " << model
              << "-stem model requested; no separation engine available" << std::endl;
}

void StemsDataModel::SaveStems()
{
    std::cout << "StemsDataModel::SaveStems: no generated stems to save" << std::endl;
}

juce::File StemsDataModel::getStemFolder() const
{
    return m_host != nullptr ? m_host->getSongStemFolder() : juce::File();
}

void StemsDataModel::setBackend(std::unique_ptr<SourceSeparation_Backend> backend)
{
    m_backend = std::move(backend);
}

void StemsDataModel::RestoreTracksFromSong(const juce::ValueTree& songStems)
{
    abandonStemLoad();
    m_numTracks = songStems.getNumChildren();

    for (int i = m_tree.getNumChildren(); --i >= 0;)
        m_tree.removeChild(i, nullptr);

    using namespace SongFileValues;
    // Orders number the tracks and then the right-hand lanes; anything else is renumbered below.
    const int lastOrder = std::max(0, 2 * m_numTracks - 1);
    int numMuted = 0;
    int lastUnmuted = noSoloTrack;
    for (int i = 0; i < songStems.getNumChildren(); ++i)
    {
        const auto source = songStems.getChild(i);
        juce::ValueTree track(IDs::StemTrack);
        // Copied as stored (a missing one stays a void value), a gain or pan
        // brought into the range of its control.
        track.setProperty(IDs::StemName, source[IDs::StemName], nullptr);
        track.setProperty(IDs::StemVolume,
                          source.hasProperty(IDs::StemVolume)
                              ? juce::var(clampedFloat(source, IDs::StemVolume, 1.0f, 0.0f, 2.0f))
                              : juce::var(),
                          nullptr);
        track.setProperty(IDs::StemPan,
                          source.hasProperty(IDs::StemPan)
                              ? juce::var(clampedFloat(source, IDs::StemPan, 0.0f, -1.0f, 1.0f))
                              : juce::var(),
                          nullptr);
        track.setProperty(IDs::StemMute, source[IDs::StemMute], nullptr);
        track.setProperty(IDs::StemDisplayName, source.getProperty(IDs::StemDisplayName, source[IDs::StemName]),
                          nullptr);
        track.setProperty(IDs::StemIgnore, readBool(source, IDs::StemIgnore, false), nullptr);
        track.setProperty(IDs::StemOrder, clampedInt(source, IDs::StemOrder, 0, 0, lastOrder), nullptr);
        track.setProperty(IDs::StemRightOrder, clampedInt(source, IDs::StemRightOrder, -1, -1, lastOrder), nullptr);
        track.setProperty(IDs::StemHeightScale, doubleInRange(source, IDs::StemHeightScale, 1.0, 0.01, 100.0), nullptr);
        m_tree.addChild(track, i, nullptr);

        if (readBool(source, IDs::StemMute, false))
            ++numMuted;
        else
            lastUnmuted = i;
    }

    // The saved orders must number the tracks (and the right-hand lanes) from
    // 0 without a gap or a repeat; the products tell, in the wrapping 32-bit
    // arithmetic in which the check has always been made.
    juce::uint32 product = 1;
    juce::uint32 expected = 1;
    int factor = 0;
    for (const auto& track : m_tree)
    {
        product *= static_cast<juce::uint32>(static_cast<int>(track[IDs::StemOrder])) + 1u;
        expected *= static_cast<juce::uint32>(++factor);
    }
    for (const auto& track : m_tree)
        if (const int rightOrder = track[IDs::StemRightOrder]; rightOrder != -1)
        {
            product *= static_cast<juce::uint32>(rightOrder) + 1u;
            expected *= static_cast<juce::uint32>(++factor);
        }
    if (product != expected)
        applyTrackOrder();

    m_soloTrack = m_numTracks == numMuted + 1 ? lastUnmuted : noSoloTrack;

    m_stemsEnabled = songStems.hasProperty(IDs::StemsEnabled) ? static_cast<bool>(songStems[IDs::StemsEnabled]) : false;
    m_stemsAvailable = m_stemsEnabled.get();
    const bool available = m_stemsAvailable;
    const bool enabled = m_stemsEnabled.get();
    m_listeners.call([available, enabled](Listener& l) { l.stemsEnabledChanged(available, enabled); });
}

void StemsDataModel::applyTrackOrder()
{
    std::vector<std::pair<int, int>> entries; // (label position, track)
    for (int i = 0; i < m_numTracks; ++i)
    {
        const auto displayName = m_tree.getChild(i)[IDs::StemDisplayName].toString();
        entries.emplace_back(m_labelSet != nullptr ? m_labelSet->findLabelIndex(displayName) : -1, i);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b)
                     {
                         if ((a.first == -1) != (b.first == -1))
                             return b.first == -1;
                         return a.first != -1 && a.first < b.first;
                     });

    for (size_t place = 0; place < entries.size(); ++place)
        if (auto track = m_tree.getChild(entries[place].second); track.isValid())
            track.setProperty(IDs::StemOrder, static_cast<int>(place), nullptr);

    m_listeners.call([](Listener& l) { l.trackOrderChanged(); });
}

juce::Array<juce::File> StemsDataModel::findStemFiles(const juce::File& folder, const AudioFileCheck& isAudioFile) const
{
    juce::Array<juce::File> stems;
    if (!folder.isDirectory())
        return stems;

    juce::Array<juce::File> candidates;
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        if (isAudioFile != nullptr && isAudioFile(file))
            candidates.add(file);

    for (int i = 0; i < m_numTracks; ++i)
    {
        const auto name = m_tree.getChild(i)[IDs::StemName].toString();
        for (const auto& candidate : candidates)
            if (candidate.getFileNameWithoutExtension() == name)
            {
                stems.add(candidate);
                break;
            }
    }
    return stems;
}

juce::File StemsDataModel::getStemCacheFolder(const juce::File& songFile, const juce::File& stemCacheRoot,
                                              const juce::File& songDir)
{
    if (songFile == juce::File())
        return stemCacheRoot;

    auto songPath = songFile;
    if (const auto folder = songFile.getParentDirectory(); folder.hasFileExtension(SongFolders::projectExtension))
        songPath = folder.getParentDirectory().getChildFile(songFile.getFileName());

    const auto songFolder = songPath.getParentDirectory();
    auto base = stemCacheRoot;
    if (songPath.isAChildOf(songDir))
        base = stemCacheRoot.getChildFile(songFolder.getRelativePathFrom(songDir));
    else if (const auto name = songFolder.getFileName(); !(name.length() == 2 && name[1] == ':'))
        base = stemCacheRoot.getChildFile(juce::File::createLegalPathName(name));

    return base.getChildFile(songPath.getFileNameWithoutExtension() + ".stems");
}

int StemsDataModel::countStemFiles() const
{
    if (!m_songHasMixAudio || m_host == nullptr)
        return 0;
    return m_host->findSongStemFiles().size();
}

bool StemsDataModel::hasStemFiles() const
{
    return m_host != nullptr && !m_host->findSongStemFiles().isEmpty();
}

juce::StringArray StemsDataModel::getStemNames() const
{
    juce::StringArray names;
    for (int i = 0; i < m_numTracks; ++i)
        names.add(m_tree.getChild(i)[IDs::StemName].toString());
    return names;
}

juce::StringArray StemsDataModel::getStemDisplayNames() const
{
    juce::StringArray names;
    for (int i = 0; i < m_numTracks; ++i)
        names.add(m_tree.getChild(i)[IDs::StemDisplayName].toString());
    return names;
}

// ---- The stem mixer

void StemsDataModel::setupStemTracks(const MixerPtr& mixer, bool hasMixAudio)
{
    m_songHasMixAudio = hasMixAudio;

    const int numMixerTracks = mixer != nullptr ? mixer->getNumTracks() : 0;
    const auto mixerTrackName = [&mixer](int track)
    {
        const auto& names = mixer->getTrackNames();
        return track < static_cast<int>(names.size()) ? names[static_cast<size_t>(track)] : juce::String();
    };

    enum class Case
    {
        keep,
        leave,
        rebuild
    };
    Case what = Case::rebuild;
    if (m_loadingStems && mixer != nullptr && m_numTracks > 0)
        // The song's own stem files arrive: the restored tracks are theirs.
        what = numMixerTracks == m_numTracks ? Case::keep : Case::leave;
    else if (mixer != nullptr && mixer == m_mixer && numMixerTracks == m_numTracks)
        what = Case::keep;

    if (what == Case::keep)
    {
        std::map<juce::String, juce::String> displayNames;
        for (const auto& track : m_tree)
            displayNames[track[IDs::StemName].toString()] = track[IDs::StemDisplayName].toString();

        for (int j = 0; j < numMixerTracks; ++j)
        {
            const auto name = mixerTrackName(j);
            if (j < m_numTracks)
            {
                m_tree.getChild(j).setProperty(IDs::StemName, name, nullptr);
                m_listeners.call([j, &name](Listener& l) { l.trackListChanged(j, name); });
            }
            const auto found = displayNames.find(name);
            setStemDisplayName(j, found != displayNames.end() && found->second.isNotEmpty() ? found->second : name);
        }
    }
    else if (what == Case::rebuild && mixer != nullptr)
    {
        // Settings carry over by stem name, the solo track too.
        struct Saved
        {
            juce::String displayName;
            float volume = 1.0f;
            float pan = 0.0f;
            bool mute = false;
            bool ignore = false;
            double heightScale = 1.0;
        };
        std::map<juce::String, Saved> saved;
        juce::String soloName;
        bool hadSolo = false;
        for (int i = 0; i < m_tree.getNumChildren(); ++i)
        {
            const auto track = m_tree.getChild(i);
            const auto name = track[IDs::StemName].toString();
            if (name.isEmpty())
                continue;
            saved[name] = { track.getProperty(IDs::StemDisplayName, name).toString(),
                            static_cast<float>(readNumber(track, IDs::StemVolume, 1.0)),
                            static_cast<float>(readNumber(track, IDs::StemPan, 0.0)),
                            readFlag(track, IDs::StemMute),
                            readFlag(track, IDs::StemIgnore),
                            readNumber(track, IDs::StemHeightScale, 1.0) };
            if (i == m_soloTrack)
            {
                soloName = name;
                hadSolo = true;
            }
        }

        for (int i = m_tree.getNumChildren(); --i >= 0;)
            m_tree.removeChild(i, nullptr);
        m_numTracks = numMixerTracks;
        m_soloTrack = noSoloTrack;

        for (int k = 0; k < numMixerTracks; ++k)
        {
            const auto name = mixerTrackName(k);
            const auto found = saved.find(name);
            const Saved settings = found != saved.end() ? found->second : Saved { name };
            juce::ValueTree track(IDs::StemTrack);
            track.setProperty(IDs::StemName, name, nullptr);
            track.setProperty(IDs::StemVolume, static_cast<double>(settings.volume), nullptr);
            track.setProperty(IDs::StemPan, static_cast<double>(settings.pan), nullptr);
            track.setProperty(IDs::StemMute, settings.mute, nullptr);
            track.setProperty(IDs::StemIgnore, settings.ignore, nullptr);
            track.setProperty(IDs::StemOrder, k, nullptr);
            track.setProperty(IDs::StemHeightScale, settings.heightScale, nullptr);
            track.setProperty(IDs::StemDisplayName, settings.displayName, nullptr);
            track.setProperty(IDs::StemRightOrder, -1, nullptr);
            m_tree.addChild(track, k, nullptr);
            if (hadSolo && name == soloName)
                m_soloTrack = k;
        }
        // The solo track stays the only one heard.
        if (m_soloTrack != noSoloTrack)
            for (int l = 0; l < m_numTracks; ++l)
                m_tree.getChild(l).setProperty(IDs::StemMute, l != m_soloTrack, nullptr);
    }
    if (what == Case::rebuild)
        applyTrackOrder();

    setStemsSaved(true);

    if (mixer == m_mixer)
        return;
    m_mixer = mixer;
    if (m_mixer != nullptr)
        applyMixSettingsToMixer();
    enableStems(m_mixer != nullptr, hasMixAudio, true);
    m_listeners.call([this, hasMixAudio](Listener& l) { l.stemMixerChanged(m_mixer, hasMixAudio); });
}

void StemsDataModel::applyMixSettingsToMixer()
{
    if (m_mixer == nullptr)
        return;
    for (int i = 0; i < m_mixer->getNumTracks(); ++i)
    {
        // A mixer track without a stem track stays silent.
        const auto track = i < m_numTracks ? m_tree.getChild(i) : juce::ValueTree();
        const bool known = track.isValid();
        m_mixer->setTrackGain(i, known ? static_cast<float>(readNumber(track, IDs::StemVolume, 1.0)) : 0.0f);
        m_mixer->setTrackPan(i, known ? static_cast<float>(readNumber(track, IDs::StemPan, 0.0)) : 0.0f);
        m_mixer->setTrackMuted(i, known && readFlag(track, IDs::StemMute));
    }
}

void StemsDataModel::enableStems(bool enable, bool force, bool switchPlayer)
{
    const bool hasStemMixer = m_audioModel != nullptr && m_audioModel->getStemMixer() != nullptr;
    const bool hasMixAudio = m_audioModel != nullptr && m_audioModel->getPrimarySource() != nullptr;

    bool available = false;
    bool wanted = false;
    if (hasStemMixer)
    {
        // A song whose audio is a set of stems always plays them.
        available = hasMixAudio;
        wanted = hasMixAudio ? enable : true;
    }
    else if (hasMixAudio)
    {
        available = countStemFiles() > 0;
        wanted = enable && available;
    }

    if (!force && available == m_stemsAvailable && wanted == m_stemsEnabled.get())
        return;

    m_stemsAvailable = available;
    m_stemsEnabled = wanted;

    if (m_songHasMixAudio)
    {
        if (wanted && m_mixer == nullptr)
        {
            // The load's end switches the player and reports.
            LoadGeneratedStems(true);
            return;
        }
        if (switchPlayer && m_host != nullptr)
            m_host->selectPlaybackSource(wanted);
    }
    sendStemsEnabledChanged();
}

bool StemsDataModel::LoadGeneratedStems(bool notifyEnabled)
{
    if (m_loadingStems)
        return true;

    const auto files = m_host != nullptr ? m_host->findSongStemFiles() : juce::Array<juce::File>();
    if (files.isEmpty())
        return false;
    if (m_pool == nullptr || m_formats == nullptr)
    {
        juce::Logger::writeToLog("ERROR: no loader services for the stem files");
        return false;
    }

    m_loadingStems = true;
    m_listeners.call([](Listener& l) { l.stemsLoadingChanged(loadStarted); });

    // An ignored track's file is not loaded; its track stays without audio.
    std::vector<bool> loadFlags(static_cast<size_t>(files.size()), true);
    if (m_numTracks > 0)
        for (int j = 0; j < files.size(); ++j)
        {
            const auto base = files[j].getFileNameWithoutExtension();
            for (int i = 0; i < m_numTracks; ++i)
                if (const auto track = m_tree.getChild(i); track[IDs::StemName].toString().equalsIgnoreCase(base))
                {
                    loadFlags[static_cast<size_t>(j)] = !readFlag(track, IDs::StemIgnore);
                    break;
                }
        }

    const int requestId = ++m_loadRequestId;
    AudioStemFilesLoader::StemLoadCallback callback
        = [model = juce::WeakReference<StemsDataModel>(this), notifyEnabled,
           requestId](std::shared_ptr<MultiMixer> mixer, AudioStemFilesLoader::CallbackStatus status, int, int)
    {
        if (auto* m = model.get())
            m->stemFilesLoaded(mixer, status, notifyEnabled, requestId);
    };
    const double rate = m_audioModel != nullptr ? m_audioModel->getSampleRate() : 0.0;
    const AudioStemFilesLoader::Services services { *m_pool, *m_formats, {}, {} };
    m_loadTask = AudioStemFilesLoader::OpenStemAudioFiles(services, std::vector<juce::File>(files.begin(), files.end()),
                                                          std::move(callback), rate, loadFlags, false);
    if (m_loadTask == nullptr)
    {
        m_loadingStems = false;
        return false;
    }
    return true;
}

void StemsDataModel::stemFilesLoaded(const MixerPtr& mixer, int status, bool notifyEnabled, int requestId)
{
    if (status == AudioStemFilesLoader::MixerCreated || requestId != m_loadRequestId || !m_loadingStems)
        return;

    if (status == AudioStemFilesLoader::Finished && mixer != nullptr)
    {
        m_loadTask.reset();
        // The audio model hands the mixer back through setupStemTracks.
        if (m_audioModel != nullptr)
            m_audioModel->setStemsMixer(mixer);
        else
            setupStemTracks(mixer, true);
        setStemsSaved(true);
        if (m_host != nullptr)
            m_host->selectPlaybackSource(true);
        m_listeners.call([](Listener& l) { l.stemsLoadingChanged(loadFinished); });
        m_listeners.call([&mixer](Listener& l) { l.onStemsLoaded(mixer); });
        if (notifyEnabled)
            sendStemsEnabledChanged();
        m_loadingStems = false;
        return;
    }

    m_loadTask.reset();
    juce::Logger::writeToLog("Error loading stem files");
    m_loadingStems = false;
    // The song goes on with its full mix; StemsEnabled stays as the song has it.
    if (m_songHasMixAudio && m_mixer == nullptr && m_host != nullptr)
        m_host->selectPlaybackSource(false);
    m_listeners.call([](Listener& l) { l.stemsLoadingChanged(loadFailed); });
}

void StemsDataModel::abandonStemLoad()
{
    ++m_loadRequestId;
    m_loadingStems = false;
    if (auto task = std::move(m_loadTask); task != nullptr)
        task->cancel();
}

void StemsDataModel::setStemsSaved(bool saved)
{
    m_stemsSaved = saved;
    m_listeners.call([saved](Listener& l) { l.stemsSavedChanged(saved); });
    if (saved)
        m_listeners.call([](Listener& l) { l.stemFilesChanged(); });
}

void StemsDataModel::setStemDisplayName(int track, const juce::String& name)
{
    if (track < 0 || track >= m_numTracks)
        return;
    auto child = m_tree.getChild(track);
    child.setProperty(IDs::StemDisplayName, name, nullptr);
    const auto stemName = child[IDs::StemName].toString();
    m_listeners.call([track, &stemName](Listener& l) { l.trackListChanged(track, stemName); });
    m_listeners.call([track, &stemName, &name](Listener& l) { l.stemDisplayNameChanged(track, stemName, name); });
}

void StemsDataModel::sendStemsEnabledChanged()
{
    const bool available = m_stemsAvailable;
    const bool enabled = m_stemsEnabled.get();
    m_listeners.call([available, enabled](Listener& l) { l.stemsEnabledChanged(available, enabled); });
}
