/*
 * Keeps a song's stem tracks in a ValueTree, one StemTrack child per mixer track in the same index
 * order, and keeps that tree, the MultiMixer and the listeners in step. Tracks come either from a
 * saved song (RestoreTracksFromSong) or from a mixer (setupStemTracks). Stem files load
 * asynchronously through AudioStemFilesLoader, and each load carries a request id so that
 * callbacks for an abandoned or superseded load are dropped. Mix edits, solo, commands and
 * dropping or restoring a single track write the tree first and then notify listeners. Saving
 * writes every memory-backed track to hidden files on the job pool and renames them over the old
 * stems only once all are written.
 */
#include "separation/StemsDataModel.h"

#include "audio/AudioStemFilesLoader.h"
#include "audio/MultiMixer.h"
#include "audio/ProgressableMemoryAudioSource.h"
#include "core/Identifiers.h"
#include "core/LegalFileName.h"
#include "core/ProgressMonitorTask.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "document/AudioDataModel.h"
#include "document/SongFolders.h"
#include "export/SaveAudioFilesJob.h"
#include "models/MarkerLabelSet.h"
#include "models/SongFileValues.h"
#include "platform/Trash.h"
#include "separation/StemFolders.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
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

// A missing setting reads as false, so a track restored without a mute or ignore flag is heard and
// loaded.
bool readFlag(const juce::ValueTree& track, const juce::Identifier& id)
{
    const auto& value = track[id];
    return !value.isVoid() && static_cast<bool>(value);
}
} // namespace

// The m_reenbleOsc timer fires once: its callback stops the timer and lifts the remote-feedback
// pause that setSoloTrack sets. The thumbnail timer simply re-runs the refresh check.
StemsDataModel::StemsDataModel()
    : m_tree(IDs::Stems)
    , m_reenbleOsc(
          [this]
          {
              m_reenbleOsc.stopTimer();
              if (m_host != nullptr)
                  m_host->setRemoteFeedbackPaused(false);
          })
    , m_deferredStemThumbnailRefresh([this] { stemThumbnailRefreshCheck(); })
{
    // Ties the StemsEnabled property of the tree to m_stemsEnabled, so that assigning the value
    // writes the tree; it defaults to false.
    m_stemsEnabled.referTo(m_tree, IDs::StemsEnabled, nullptr, false);
}

StemsDataModel::~StemsDataModel()
{
    // Bumps the request id and cancels any pending load, so that no loader callback reaches a
    // half-destroyed model.
    abandonStemLoad();
}

void StemsDataModel::setLoaderServices(ProgressMonitoredThreadPool& pool, juce::AudioFormatManager& formats)
{
    // Both pointers must be set before LoadGeneratedStems or the add-back of a dropped track can
    // start a load; until then those calls log and give up.
    m_pool = &pool;
    m_formats = &formats;
}

AudioStemFilesLoader::Services StemsDataModel::makeLoaderServices(ProgressMonitoredThreadPool& pool,
                                                                  juce::AudioFormatManager& formats) const
{
    // The loader asks for the track list when it needs it, not when the services are made. The
    // weak reference yields an empty list once the model is gone. The const_cast is only there
    // because WeakReference takes a non-const pointer.
    auto tracks = [model = juce::WeakReference<StemsDataModel>(const_cast<StemsDataModel*>(this))]
    {
        std::vector<AudioStemFilesLoader::StemTrackInfo> infos;
        if (const auto* m = model.get())
            for (const auto& track : m->m_tree)
                infos.push_back({ track[IDs::StemName].toString(), readFlag(track, IDs::StemIgnore) });
        return infos;
    };
    return { pool, formats, std::move(tracks), m_loaderWarning };
}

void StemsDataModel::setBackend(std::unique_ptr<SourceSeparation_Backend> backend)
{
    m_separation.backend = std::move(backend);
}

void StemsDataModel::RestoreTracksFromSong(const juce::ValueTree& songStems)
{
    // A load still running belongs to the previous song; abandoning it keeps its mixer from
    // arriving after the new tracks are in place.
    abandonStemLoad();
    m_numTracks = songStems.getNumChildren();

    // Removing from the end leaves the indices of the children still to be removed unchanged.
    for (int i = m_tree.getNumChildren(); --i >= 0;)
        m_tree.removeChild(i, nullptr);

    using namespace SongFileValues;
    // Orders number the tracks and then the right-hand lanes; anything else is renumbered below.
    const int lastOrder = std::max(0, 2 * m_numTracks - 1);
    // Counts the muted tracks and remembers the last unmuted one, to recognise a saved solo:
    // exactly one unmuted track means it was soloed.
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
    // A set of orders that numbers 0..n-1 exactly once gives a product of (order + 1) equal to n!.
    // For example, orders 0, 2, 1 give 1*3*2 = 6 = 1*2*3. Orders 0, 0, 2 give 3, which is not 6,
    // so the tracks are renumbered from the label set.
    juce::uint32 expected = 1;
    int factor = 0;
    for (const auto& track : m_tree)
    {
        product *= static_cast<juce::uint32>(static_cast<int>(track[IDs::StemOrder])) + 1u;
        expected *= static_cast<juce::uint32>(++factor);
    }
    // Right-hand lanes continue the same factorial, so with 3 tracks and one lane at order 3 the
    // expected product becomes 24.
    for (const auto& track : m_tree)
        if (const int rightOrder = track[IDs::StemRightOrder]; rightOrder != -1)
        {
            product *= static_cast<juce::uint32>(rightOrder) + 1u;
            expected *= static_cast<juce::uint32>(++factor);
        }
    if (product != expected)
        applyTrackOrder();

    // For example, with 4 tracks and 3 muted, the one unmuted track becomes the solo. With no
    // tracks, 0 never equals 1, so there is no solo.
    m_soloTrack = m_numTracks == numMuted + 1 ? lastUnmuted : noSoloTrack;

    // A song without the property restores with stems off. Availability mirrors the stored switch
    // until enableStems recomputes it from the audio model.
    m_stemsEnabled = songStems.hasProperty(IDs::StemsEnabled) ? static_cast<bool>(songStems[IDs::StemsEnabled]) : false;
    m_stemsAvailable = m_stemsEnabled.get();
    const bool available = m_stemsAvailable;
    const bool enabled = m_stemsEnabled.get();
    m_listeners.call([available, enabled](Listener& l) { l.stemsEnabledChanged(available, enabled); });
}

void StemsDataModel::applyTrackOrder()
{
    // Each entry pairs a track's position in the label set, or -1 when its display name is not a
    // label, with the track index.
    std::vector<std::pair<int, int>> entries; // (label position, track)
    for (int i = 0; i < m_numTracks; ++i)
    {
        const auto displayName = m_tree.getChild(i)[IDs::StemDisplayName].toString();
        entries.emplace_back(m_labelSet != nullptr ? m_labelSet->findLabelIndex(displayName) : -1, i);
    }
    // Labelled tracks come first in label order and unlabelled ones follow. stable_sort keeps ties
    // in track order. For example, labels -1, 2, 0 for tracks 0, 1, 2 give the new orders 2, 1, 0.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const std::pair<int, int>& a, const std::pair<int, int>& b)
                     {
                         if ((a.first == -1) != (b.first == -1))
                             return b.first == -1;
                         return a.first != -1 && a.first < b.first;
                     });

    // Only StemOrder is rewritten. The children keep their positions in the tree, so tree index
    // still equals mixer index.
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
    // Without an audio-file check no file counts as a candidate, so the result is empty.
    for (const auto& file : folder.findChildFiles(juce::File::findFiles, false, "*"))
        if (isAudioFile != nullptr && isAudioFile(file))
            candidates.add(file);

    // Each track takes the first file whose base name matches exactly. Tracks without a match are
    // skipped, so the result can be shorter than the track list and is not indexed by track.
    for (int i = 0; i < m_numTracks; ++i)
    {
        const auto name = stemFileBaseName(m_tree.getChild(i)[IDs::StemName].toString(), i);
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
    // An unsaved song has no name to build from, so its stems go straight into the cache root.
    if (songFile == juce::File())
        return stemCacheRoot;

    auto songPath = songFile;
    // A song stored inside a project folder is treated as if it lay beside that folder, so moving
    // it into a project keeps the same cache path.
    if (const auto folder = songFile.getParentDirectory(); folder.hasFileExtension(SongFolders::projectExtension))
        songPath = folder.getParentDirectory().getChildFile(songFile.getFileName());

    const auto songFolder = songPath.getParentDirectory();
    auto base = stemCacheRoot;
    // Songs under the song folder mirror their relative path in the cache; for example,
    // songDir/Rock/a.song maps to stemCacheRoot/Rock/a.stems. Other songs use only their folder's
    // legal name. A drive root such as "C:" adds no folder.
    if (songPath.isAChildOf(songDir))
        base = stemCacheRoot.getChildFile(songFolder.getRelativePathFrom(songDir));
    else if (const auto name = songFolder.getFileName(); !(name.length() == 2 && name[1] == ':'))
        base = stemCacheRoot.getChildFile(juce::File::createLegalPathName(name));

    return base.getChildFile(songPath.getFileNameWithoutExtension() + ".stems");
}

int StemsDataModel::countStemFiles() const
{
    // Without a full mix there are no generated stems to count, whatever files exist.
    if (!m_songHasMixAudio)
        return 0;
    return findSongStemFiles().size();
}

juce::Array<juce::File> StemsDataModel::findSongStemFiles() const
{
    return m_host != nullptr ? m_host->findSongStemFiles() : juce::Array<juce::File>();
}

juce::String StemsDataModel::stemFileBaseName(const juce::String& stemName, int track)
{
    // Names come from song files: nothing in them may lead out of the folder or hide the file.
    auto name = createLegalFileName(stemName).trim();
    // Leading dots are stripped so that no stem becomes a hidden file. For example, "..vocals"
    // becomes "vocals", and an empty result for track 0 becomes "Stem 1".
    while (name.startsWithChar('.'))
        name = name.substring(1).trimStart();
    return name.isNotEmpty() ? name : "Stem " + juce::String(track + 1);
}

juce::String StemsDataModel::getStemAudioFormat(const juce::ValueTree& settings)
{
    return settings.getProperty(IDs::StemAudioFormat, "flac").toString();
}

juce::String StemsDataModel::getStemFileExtension() const
{
    // For example, "ogg" becomes ".ogg", ".wav" stays as it is, and a blank setting falls back to
    // ".flac".
    auto extension = getStemAudioFormat(m_settings).trim();
    if (extension.isEmpty())
        return ".flac";
    return extension.startsWithChar('.') ? extension : "." + extension;
}

juce::File StemsDataModel::getStemFolder(bool preferExisting) const
{
    const bool toSongFolder = static_cast<bool>(m_settings.getProperty(IDs::SaveStemsToSongFolder, false));
    // With preferExisting false the choice follows only the SaveStemsToSongFolder setting, and a
    // song-folder target is returned even if it does not exist yet.
    if (!preferExisting && !toSongFolder)
        return getStemCacheFolder(true);

    const auto songFile = m_host != nullptr ? m_host->getSongFile() : juce::File();
    if (songFile == juce::File())
        return getStemCacheFolder(true);

    const auto parent = songFile.getParentDirectory();
    // The project folder is the song's parent when the song already lives in one; otherwise it is
    // the sibling named after the song with the project extension.
    const auto project = parent.hasFileExtension(SongFolders::projectExtension)
        ? parent
        : parent.getChildFile(songFile.getFileNameWithoutExtension() + SongFolders::projectExtension);
    const auto folder = project.getChildFile(SongFolders::stemsFolderName);
    // When looking for stems to read, an empty song-side folder falls back to the cache.
    if (preferExisting && findAudioFilesInFolder(folder, m_isAudioFile).isEmpty())
        return getStemCacheFolder(true);
    return folder;
}

juce::File StemsDataModel::getStemCacheFolder(bool tryOlderLayout, const juce::File& songFile) const
{
    const auto folders = SongFolders::fromSettings(m_settings);
    // The older layout keyed the cache by the audio file's folder and base name. It is used only
    // when that folder exists and holds audio, so existing caches are still found.
    if (tryOlderLayout && m_host != nullptr)
        if (const auto audio = m_host->getAudioFile(); audio != juce::File())
        {
            const auto older
                = folders.stemCacheDir.getChildFile(createLegalFileName(audio.getParentDirectory().getFileName()))
                      .getChildFile(audio.getFileNameWithoutExtension());
            if (older.isDirectory() && !findAudioFilesInFolder(older, m_isAudioFile).isEmpty())
                return older;
        }
    const auto song = songFile != juce::File() ? songFile : m_host != nullptr ? m_host->getSongFile() : juce::File();
    return getStemCacheFolder(song, folders.stemCacheDir, folders.songDir);
}

bool StemsDataModel::hasStemFiles() const
{
    // The host's list is checked first, and the stem folder is searched only when it is empty.
    if (m_host != nullptr && !m_host->findSongStemFiles().isEmpty())
        return true;
    return !findStemFiles(getStemFolder(true), m_isAudioFile).isEmpty();
}

// ---- The stem mixer

void StemsDataModel::setupStemTracks(const MixerPtr& mixer, bool hasMixAudio)
{
    // Recorded first, because countStemFiles and enableStems below read it.
    m_songHasMixAudio = hasMixAudio;

    const int numMixerTracks = mixer != nullptr ? mixer->getNumTracks() : 0;
    const auto mixerTrackName = [&mixer](int track)
    {
        const auto& names = mixer->getTrackNames();
        return track < static_cast<int>(names.size()) ? names[static_cast<size_t>(track)] : juce::String();
    };

    // keep renames the existing tracks in place, leave touches no track, and rebuild replaces the
    // tree from the mixer's names while carrying settings over by stem name.
    enum class Case
    {
        keep,
        leave,
        rebuild
    };
    Case what = Case::rebuild;
    // m_loadingStems is still true while stemFilesLoaded hands its mixer on, so the tracks
    // restored from the song survive when the track counts match.
    if (m_loadingStems && mixer != nullptr && m_numTracks > 0)
        // The song's own stem files arrive: the restored tracks are theirs.
        what = numMixerTracks == m_numTracks ? Case::keep : Case::leave;
    else if (mixer != nullptr && mixer == m_mixer && numMixerTracks == m_numTracks)
        what = Case::keep;

    if (what == Case::keep)
    {
        // Maps the old stem names to their display names before the names are overwritten, so a
        // custom display name follows its stem. An empty display name falls back to the mixer
        // name.
        std::map<juce::String, juce::String> displayNames;
        for (const auto& track : m_tree)
            displayNames[track[IDs::StemName].toString()] = track[IDs::StemDisplayName].toString();

        for (int j = 0; j < numMixerTracks; ++j)
        {
            const auto name = mixerTrackName(j);
            if (j < m_numTracks)
            {
                auto child = m_tree.getChild(j);
                child.setProperty(IDs::StemName, name, nullptr);
                const auto display = child[IDs::StemDisplayName].toString();
                m_listeners.call([j, &name, &display](Listener& l) { l.stemNameChanged(j, name, display); });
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
            // Tracks without a name cannot be matched to a mixer track, so their settings are
            // dropped.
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
            // Saved { name } sets only the display name; an unknown stem gets unity gain, centre
            // pan, not muted and not ignored.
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
            // Right-hand lanes are not carried over; every rebuilt track starts without one.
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
    // Also runs for a rebuild without a mixer, which leaves the tree as it was but renumbers its
    // orders from the label set.
    if (what == Case::rebuild)
        applyTrackOrder();

    // Any tracks set up here count as saved, so saveCurrentStems does nothing until an edit clears
    // the flag.
    setStemsSaved(true);

    // Only a new mixer is adopted, pushed the tree's settings and reported; a repeat call with the
    // same mixer stops here.
    if (mixer == m_mixer)
        return;
    m_mixer = mixer;
    if (m_mixer != nullptr)
        applyMixSettingsToMixer();
    // force = true re-reports availability even when it did not change, because listeners must
    // learn about the new mixer.
    enableStems(m_mixer != nullptr, hasMixAudio, true);
    m_listeners.call([this, hasMixAudio](Listener& l) { l.stemMixerChanged(m_mixer, hasMixAudio); });
}

void StemsDataModel::applyMixSettingsToMixer()
{
    if (m_mixer == nullptr)
        return;
    // Settings go by index: mixer track i takes tree child i, and the tree is expected to follow
    // the mixer's order.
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
    // Both states come from the audio model, not from m_mixer, so a load still in flight does not
    // yet count as a stem mixer.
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
        // A plain song can only turn stems on when generated stem files exist; otherwise both
        // flags end up false.
        available = countStemFiles() > 0;
        wanted = enable && available;
    }

    // Unless forced, a call that changes nothing sends no notification.
    if (!force && available == m_stemsAvailable && wanted == m_stemsEnabled.get())
        return;

    m_stemsAvailable = available;
    m_stemsEnabled = wanted;

    if (m_songHasMixAudio)
    {
        // No notification goes out on this path; LoadGeneratedStems(true) makes stemFilesLoaded
        // send it once the mixer is in place.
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

void StemsDataModel::setBusyState(int state)
{
    // Listeners hear only real changes of the busy state.
    if (std::exchange(m_busyState, state) != state)
        m_listeners.call([state](Listener& l) { l.generationStateChanged(state); });
}

bool StemsDataModel::LoadGeneratedStems(bool notifyEnabled)
{
    // Bit 0 of the busy state blocks loading. A load already running counts as success, so a
    // second request does not start a second load.
    if ((m_busyState & 1) != 0)
        return false;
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
    // Files are matched to tracks by case-insensitive stem name. A file without a matching track
    // is loaded.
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

    // The new id makes any callback of an earlier load stale. The weak reference drops callbacks
    // that arrive after the model is gone.
    const int requestId = ++m_loadRequestId;
    AudioStemFilesLoader::StemLoadCallback callback
        = [model = juce::WeakReference<StemsDataModel>(this), notifyEnabled,
           requestId](std::shared_ptr<MultiMixer> mixer, AudioStemFilesLoader::CallbackStatus status, int, int)
    {
        if (auto* m = model.get())
            m->stemFilesLoaded(mixer, status, notifyEnabled, requestId);
    };
    const double rate = m_audioModel != nullptr ? m_audioModel->getSampleRate() : 0.0;
    const auto services = makeLoaderServices(*m_pool, *m_formats);
    m_loadTask = AudioStemFilesLoader::OpenStemAudioFiles(services, std::vector<juce::File>(files.begin(), files.end()),
                                                          std::move(callback), rate, loadFlags, false);
    // When the loader cannot start, the loading flag is cleared and the caller sees failure.
    if (m_loadTask == nullptr)
    {
        m_loadingStems = false;
        return false;
    }
    return true;
}

void StemsDataModel::stemFilesLoaded(const MixerPtr& mixer, int status, bool notifyEnabled, int requestId)
{
    // MixerCreated is an interim status. Callbacks from a superseded request or after
    // abandonStemLoad are ignored.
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
        // Cleared only after every notification, so the setupStemTracks call above still sees a
        // load in progress.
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
    // The task is moved out first, so m_loadTask is empty before cancel runs.
    if (auto task = std::move(m_loadTask); task != nullptr)
        task->cancel();
}

void StemsDataModel::setStemsSaved(bool saved)
{
    m_stemsSaved = saved;
    m_listeners.call([saved](Listener& l) { l.stemsSavedChanged(saved); });
    // stemFilesChanged is sent only on the saved side, when the files on disk match the tracks
    // again.
    if (saved)
        m_listeners.call([](Listener& l) { l.stemFilesChanged(); });
}

void StemsDataModel::setStemDisplayName(int track, const juce::String& name)
{
    // Out-of-range tracks, including every index when there are no tracks, are ignored without a
    // notification.
    if (track < 0 || track >= m_numTracks)
        return;
    auto child = m_tree.getChild(track);
    child.setProperty(IDs::StemDisplayName, name, nullptr);
    const auto stemName = child[IDs::StemName].toString();
    m_listeners.call([track, &stemName, &name](Listener& l) { l.stemNameChanged(track, stemName, name); });
}

void StemsDataModel::sendStemsEnabledChanged()
{
    const bool available = m_stemsAvailable;
    const bool enabled = m_stemsEnabled.get();
    m_listeners.call([available, enabled](Listener& l) { l.stemsEnabledChanged(available, enabled); });
}

// ---- Tracks and their mix

juce::StringArray StemsDataModel::getStemNames() const
{
    juce::StringArray names;
    // Both lists are indexed like the tree and the mixer.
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

StemsDataModel::TrackState StemsDataModel::getTrackState(int track) const
{
    // An out-of-range track returns a default TrackState.
    if (track < 0 || track >= m_numTracks)
        return {};
    const auto child = m_tree.getChild(track);
    return { child[IDs::StemDisplayName].toString(), static_cast<float>(readNumber(child, IDs::StemVolume, 1.0)),
             static_cast<float>(readNumber(child, IDs::StemPan, 0.0)), readFlag(child, IDs::StemMute),
             track == m_soloTrack };
}

void StemsDataModel::setTrackVolume(int track, float volume)
{
    if (track < 0 || track >= m_numTracks)
        return;
    // NaN and negative volumes become 0 and anything above 2 is capped at 2, the same range
    // RestoreTracksFromSong enforces.
    const float v = (std::isnan(volume) || volume < 0.0f) ? 0.0f : std::min(volume, 2.0f);
    m_tree.getChild(track).setProperty(IDs::StemVolume, static_cast<double>(v), nullptr);
    m_listeners.call([track, v](Listener& l) { l.trackVolumeChanged(track, v); });
}

void StemsDataModel::setTrackPan(int track, float pan)
{
    // A NaN or infinite pan is ignored rather than clamped, so the stored pan keeps its old value.
    if (track < 0 || track >= m_numTracks || !std::isfinite(pan))
        return;
    const float p = std::clamp(pan, -1.0f, 1.0f);
    m_tree.getChild(track).setProperty(IDs::StemPan, static_cast<double>(p), nullptr);
    m_listeners.call([track, p](Listener& l) { l.trackPanChanged(track, p); });
}

void StemsDataModel::setTrackMute(int track, bool mute, bool notify)
{
    if (track < 0 || track >= m_numTracks)
        return;
    // Any mute change ends a solo, because the mix no longer has exactly one track heard.
    if (m_soloTrack != noSoloTrack)
    {
        const int solo = std::exchange(m_soloTrack, noSoloTrack);
        m_listeners.call([solo](Listener& l) { l.trackSoloChanged(solo, false); });
    }
    m_tree.getChild(track).setProperty(IDs::StemMute, mute, nullptr);
    if (notify)
        m_listeners.call([track, mute](Listener& l) { l.trackMuteChanged(track, mute); });
}

void StemsDataModel::setSoloTrack(int track)
{
    // noSoloTrack itself is accepted and clears the solo; asking for the current solo does
    // nothing.
    if (track < noSoloTrack || track >= m_numTracks || track == m_soloTrack)
        return;
    // Remote feedback is paused while the mutes change one by one; the 400 ms timer below resumes
    // it.
    if (m_host != nullptr)
        m_host->setRemoteFeedbackPaused(true);

    // m_soloTrack is cleared before the loop so that setTrackMute does not report the old solo
    // ending. notify = false holds back the per-track mute messages until all mutes are set.
    const int previous = std::exchange(m_soloTrack, noSoloTrack);
    for (int i = 0; i < m_numTracks; ++i)
        setTrackMute(i, track != noSoloTrack && i != track, false);
    m_soloTrack = track;

    if (previous != noSoloTrack)
        m_listeners.call([previous](Listener& l) { l.trackSoloChanged(previous, false); });
    if (track != noSoloTrack)
        m_listeners.call([track](Listener& l) { l.trackSoloChanged(track, true); });
    // One mute message per track, sent after the solo messages, so listeners see the final state.
    for (int i = 0; i < m_numTracks; ++i)
    {
        const bool muted = readFlag(m_tree.getChild(i), IDs::StemMute);
        m_listeners.call([i, muted](Listener& l) { l.trackMuteChanged(i, muted); });
    }
    m_reenbleOsc.startTimer(400);
}

// ---- Commands

juce::Array<int> StemsDataModel::getCommandIDs()
{
    // Lists the three switch commands, then one solo and one mute command for each of the first
    // numCommandTracks tracks.
    juce::Array<int> ids { toggleStemMixer, enableStemMixer, disableStemMixer };
    for (int n = 0; n < numCommandTracks; ++n)
        ids.add(firstTrackSolo + n);
    for (int n = 0; n < numCommandTracks; ++n)
        ids.add(firstTrackMute + n);
    return ids;
}

bool StemsDataModel::getCommandInfo(int commandID, CommandInfo& info) const
{
    juce::String name;
    if (commandID == enableStemMixer)
        name = "Enable the Stem Mixer";
    else if (commandID == disableStemMixer)
        name = "Disable the Stem Mixer";
    else if (commandID == toggleStemMixer)
        name = "Toggle the Stem Mixer On/Off";
    else if (commandID >= firstTrackSolo && commandID < firstTrackSolo + numCommandTracks)
        name = juce::translate("Change Track " + juce::String(commandID - firstTrackSolo + 1) + " Solo");
    else if (commandID >= firstTrackMute && commandID < firstTrackMute + numCommandTracks)
        name = juce::translate("Change Track " + juce::String(commandID - firstTrackMute + 1) + " Mute");
    else
        return false;

    info.shortName = name;
    info.description = {};
    info.category = "StemMixer";
    // Every stem command shows as disabled while a count-in runs.
    info.disabled = m_host != nullptr && m_host->isCountInRunning();
    return true;
}

bool StemsDataModel::perform(const CommandInvocation& invocation)
{
    const int id = invocation.commandID;
    // A remote invocation carries the wanted state in isKeyDown; a local one is a toggle or a
    // plain switch.
    const bool remote = invocation.invocationMethod == remoteInvocationMethod;
    const bool state = invocation.isKeyDown;

    if (id == enableStemMixer || id == disableStemMixer)
    {
        // A remote switch follows the state it carries; Disable's state is the inverse.
        const bool on = id == enableStemMixer ? (remote ? state : true) : (remote ? !state : false);
        enableStems(on, false, true);
        return true;
    }
    if (id == toggleStemMixer)
    {
        enableStems(!m_stemsEnabled.get(), false, true);
        return true;
    }
    if (id >= firstTrackSolo && id < firstTrackSolo + numCommandTracks)
    {
        const int k = id - firstTrackSolo;
        // A remote state of true solos track k and false clears any solo. Locally, pressing the
        // current solo's command clears it.
        if (remote)
            setSoloTrack(state ? k : noSoloTrack);
        else
            setSoloTrack(k == m_soloTrack ? noSoloTrack : k);
        return true;
    }
    if (id >= firstTrackMute && id < firstTrackMute + numCommandTracks)
    {
        const int k = id - firstTrackMute;
        // Locally the mute toggles. For a track beyond the list the value is true, but
        // setTrackMute ignores such a track anyway.
        const bool mute = remote ? state : (k < m_numTracks ? !readFlag(m_tree.getChild(k), IDs::StemMute) : true);
        setTrackMute(k, mute, true);
        return true;
    }
    return false;
}

// ---- Dropping a track and bringing it back

void StemsDataModel::loadIgnoredTrackAudioSource(int track, bool ignore)
{
    if (track < 0 || track >= m_numTracks)
        return;
    auto child = m_tree.getChild(track);
    // A request for the state the track already has does nothing.
    if (readFlag(child, IDs::StemIgnore) == ignore)
        return;

    if (ignore)
    {
        int inMix = 0;
        for (const auto& t : m_tree)
            inMix += readFlag(t, IDs::StemIgnore) ? 0 : 1;
        // For example, with 2 of 3 tracks in the mix, ignoring one is allowed, but the last one
        // left is refused.
        if (inMix < 2)
            return; // the last track in the mix stays
        if (track == m_soloTrack)
            setSoloTrack(noSoloTrack);
        if (m_mixer != nullptr)
        {
            // The source leaves the mixer at once. Playback is reset and thumbnails rebuilt
            // (deferred while playing), then the flag is set below.
            m_mixer->removeTrackSource(track);
            if (m_host != nullptr)
                m_host->resetPlayback();
            requestStemThumbnailRefresh();
        }
    }
    else if (m_mixer != nullptr && m_mixer->getTrack(track) == nullptr)
    {
        if (m_ignoredTrackTask != nullptr)
            return; // one add-back at a time
        const auto name = child[IDs::StemName].toString();
        juce::Array<juce::File> files;
        // An external stem song reads its stems from the folder of its audio file; a generated one
        // reads from the host's stem list.
        if (m_host != nullptr && m_host->isExternalStemSong())
        {
            const auto audio = m_host->getAudioFile();
            files = findAudioFilesInFolder(audio.isDirectory() ? audio : audio.getParentDirectory(), m_isAudioFile);
        }
        else
        {
            files = findSongStemFiles();
        }
        juce::File path;
        const auto base = stemFileBaseName(name, track);
        // The file is found by the same sanitised base name the saver writes, compared without
        // case. A track with an empty name never matches.
        for (const auto& file : files)
            if (name.isNotEmpty() && file.getFileNameWithoutExtension().equalsIgnoreCase(base))
            {
                path = file;
                break;
            }
        if (path == juce::File() || !path.existsAsFile() || m_pool == nullptr || m_formats == nullptr)
        {
            juce::Logger::writeToLog("Unable to find stem file for track '" + name + "'");
            return;
        }

        // The id and index mark this add-back as current. The captured mixer lets the callback
        // notice that the mixer was replaced meanwhile.
        const int requestId = ++m_ignoredTrackRequestId;
        m_ignoredTrackIndex = track;
        AudioStemFilesLoader::StemLoadCallback callback
            = [model = juce::WeakReference<StemsDataModel>(this), track, requestId, mixer = m_mixer](
                  std::shared_ptr<MultiMixer> loaded, AudioStemFilesLoader::CallbackStatus status, int, int)
        {
            if (auto* m = model.get())
                m->trackFileLoaded(loaded, status, track, requestId, mixer);
        };
        const double rate = m_audioModel != nullptr ? m_audioModel->getSampleRate() : 0.0;
        const auto services = makeLoaderServices(*m_pool, *m_formats);
        m_ignoredTrackTask
            = AudioStemFilesLoader::OpenStemAudioFiles(services, { path }, std::move(callback), rate, {}, false);
        // When the loader cannot start, the request is closed at once so that later add-backs are
        // not blocked.
        if (m_ignoredTrackTask == nullptr)
            endTrackLoad(requestId, track);
        return; // the load's end marks the track as back
    }

    child.setProperty(IDs::StemIgnore, ignore, nullptr);
    m_listeners.call([track, ignore](Listener& l) { l.trackIgnoredChanged(track, ignore); });
}

void StemsDataModel::endTrackLoad(int requestId, int track)
{
    if (requestId != m_ignoredTrackRequestId || track != m_ignoredTrackIndex)
        return;
    m_ignoredTrackTask.reset();
    m_ignoredTrackIndex = -1;
}

void StemsDataModel::trackFileLoaded(const MixerPtr& loaded, int status, int track, int requestId,
                                     const MixerPtr& mixerAtRequest)
{
    // Only the current add-back may act. A callback for a mixer that has since been replaced
    // closes the request and changes nothing.
    if (requestId != m_ignoredTrackRequestId || track != m_ignoredTrackIndex)
        return;
    if (m_mixer != mixerAtRequest)
    {
        endTrackLoad(requestId, track);
        return;
    }
    // MixerCreated is interim; the request stays open for the final status.
    if (status == AudioStemFilesLoader::MixerCreated)
        return;
    if (status != AudioStemFilesLoader::Finished)
    {
        juce::Logger::writeToLog(
            "Error loading stem file for track '"
            + (track < m_numTracks ? m_tree.getChild(track)[IDs::StemName].toString() : juce::String()) + "'");
        endTrackLoad(requestId, track);
        return;
    }
    if (track >= m_numTracks || loaded == nullptr || m_mixer == nullptr || loaded->getNumTracks() < 1)
    {
        endTrackLoad(requestId, track);
        return;
    }
    // The single file loads as track 0 of a mixer of its own; its source and channel count move
    // into the main mixer.
    auto source = loaded->getTrack(0);
    const int channels = loaded->getChannelsPerTrack().empty() ? 0 : loaded->getChannelsPerTrack()[0];
    if (source == nullptr || channels <= 0)
    {
        endTrackLoad(requestId, track);
        return;
    }
    // Taking the source out of the temporary mixer first leaves it owned only by the main mixer.
    loaded->removeTrackSource(0);
    // The source was released by the removal; the swap prepares it again like the mixer.
    if (!m_mixer->replaceTrackSource(track, source, channels))
    {
        endTrackLoad(requestId, track);
        return;
    }
    // The reloaded track gets its name and the tree's gain, pan and mute before it counts as part
    // of the mix again.
    auto child = m_tree.getChild(track);
    m_mixer->setTrackName(track, child[IDs::StemName].toString());
    m_mixer->setTrackGain(track, static_cast<float>(readNumber(child, IDs::StemVolume, 1.0)));
    m_mixer->setTrackPan(track, static_cast<float>(readNumber(child, IDs::StemPan, 0.0)));
    m_mixer->setTrackMuted(track, readFlag(child, IDs::StemMute));
    child.setProperty(IDs::StemIgnore, false, nullptr);
    requestStemThumbnailRefresh();
    endTrackLoad(requestId, track);
    m_listeners.call([track](Listener& l) { l.trackIgnoredChanged(track, false); });
}

void StemsDataModel::requestStemThumbnailRefresh()
{
    // The flag lets the deferred timer re-check later without the request being repeated.
    m_stemThumbnailRefreshPending = true;
    stemThumbnailRefreshCheck();
}

void StemsDataModel::stemThumbnailRefreshCheck()
{
    if (m_stemThumbnailRefreshPending && m_mixer != nullptr)
    {
        // While playing, the rebuild waits; the 250 ms timer calls this check again until playback
        // stops.
        if (m_host != nullptr && m_host->isPlaying())
        {
            if (!m_deferredStemThumbnailRefresh.isTimerRunning())
                m_deferredStemThumbnailRefresh.startTimer(250);
            return;
        }
        m_stemThumbnailRefreshPending = false;
        m_deferredStemThumbnailRefresh.stopTimer();
        if (m_host != nullptr)
            m_host->rebuildStemWaveforms();
        return;
    }
    // Without a mixer there is nothing to draw, so a pending request is dropped.
    m_stemThumbnailRefreshPending = false;
    m_deferredStemThumbnailRefresh.stopTimer();
}

// ---- Saving

namespace
{
// The writer quality index of a stem file extension.
int defaultQualityIndexForExtension(const juce::String& extension)
{
    // Extensions are compared without case; any other format gets index 0.
    if (extension.equalsIgnoreCase(".flac"))
        return 5;
    if (extension.equalsIgnoreCase(".ogg"))
        return 9;
    return 0;
}

// Where a stem is written before it replaces the old one: a hidden file in the same folder, so
// the final step is a rename within one file system and readers never see it.
juce::File savingFileFor(const juce::File& target)
{
    return target.getSiblingFile(".saving-" + target.getFileName());
}
} // namespace

void StemsDataModel::saveCurrentStems()
{
    // Saved stems or a save already in flight make this a no-op; no error is recorded.
    if (m_stemsSaved || m_savingStems)
        return;
    const auto fail = [this](const juce::String& why)
    {
        m_lastSaveError = why;
        juce::Logger::writeToLog("ERROR: Saving stems: " + why);
    };
    if (m_mixer == nullptr)
        return fail("no stems to save");
    if (m_pool == nullptr)
        return fail("no job pool to write them on");

    const auto folder = getStemFolder(false);
    const auto extension = getStemFileExtension();
    juce::Logger::writeToLog("Saving Stems to dir: " + folder.getFullPathName());

    // Each track with audio is written from its own decoded buffer, through a source of its own
    // so that the player's position is never touched.
    std::vector<SaveAudioFilesJob::Source> sources;
    juce::StringArray paths;
    juce::StringArray targets;
    double rate = 0.0;
    // Only tracks backed by a decoded memory buffer are written; others are skipped without error.
    // The rate is taken from the last such track.
    for (int i = 0; i < m_mixer->getNumTracks(); ++i)
    {
        const auto* memory = dynamic_cast<const ProgressableMemoryAudioSource*>(m_mixer->getTrack(i).get());
        if (memory == nullptr || memory->getBuffer() == nullptr)
            continue;
        const auto& names = m_mixer->getTrackNames();
        const auto name = i < static_cast<int>(names.size()) ? names[static_cast<size_t>(i)] : juce::String();
        const auto target = folder.getChildFile(stemFileBaseName(name, i) + extension);
        rate = memory->getBuffer()->sampleRate;
        // A fresh source over the same buffer reads from its own position.
        sources.push_back(std::make_shared<ProgressableMemoryAudioSource>(memory->getBuffer(), rate));
        targets.add(target.getFullPathName());
        paths.add(savingFileFor(target).getFullPathName());
    }
    if (sources.empty())
        return fail("no track has audio");
    if (const auto made = folder.createDirectory(); made.failed())
        return fail("cannot create " + folder.getFullPathName() + ": " + made.getErrorMessage());

    juce::StringPairArray metadata(false);
    // Without a host the three metadata entries are empty strings.
    const auto names = m_host != nullptr ? m_host->getSongTitleArtistAlbum() : juce::StringArray { {}, {}, {} };
    metadata.set("id3title", names[0]);
    metadata.set("id3artist", names[1]);
    metadata.set("id3album", names[2]);

    m_lastSaveError.clear();
    m_savingStems = true;
    auto completion = [model = juce::WeakReference<StemsDataModel>(this), paths, targets](
                          const juce::String&, SaveAudioFilesJob::CallbackStatus status, const juce::String& error)
    {
        // Written is reported per file; the work waits for the final status.
        if (status == SaveAudioFilesJob::Written)
            return;
        juce::String why = error;
        if (status == SaveAudioFilesJob::Finished)
        {
            // Every stem is written: each replaces its old file (of any stem format) now.
            for (int i = 0; i < targets.size() && why.isEmpty(); ++i)
            {
                const juce::File target(targets[i]);
                for (const auto* other : { ".flac", ".ogg", ".wav" })
                    if (const auto old = target.withFileExtension(other); old != target && old.existsAsFile())
                        moveToTrash(old);
                if (!juce::File(paths[i]).moveFileTo(target))
                    why = "cannot replace " + target.getFullPathName();
            }
        }
        // Deletes the hidden files left behind: every one on failure, and none that was moved on
        // success.
        for (const auto& path : paths)
            juce::File(path).deleteFile();
        if (auto* m = model.get())
            m->stemsSaveFinished(why.isEmpty() && status == SaveAudioFilesJob::Finished ? 0 : 3, why);
    };
    m_pool->addJob(new SaveAudioFilesJob("Saving Stems", std::move(sources), paths, rate, 44100.0,
                                         std::move(completion), m_formats, metadata,
                                         defaultQualityIndexForExtension(extension)));
}

void StemsDataModel::stemsSaveFinished(int status, const juce::String& error)
{
    m_savingStems = false;
    if (status != 0)
    {
        // A failure without a message still leaves a readable reason in m_lastSaveError.
        m_lastSaveError = error.isNotEmpty() ? error : "the stems were not written";
        juce::Logger::writeToLog("ERROR: Saving stems: " + m_lastSaveError);
    }
    // On failure the stems stay unsaved, so the next saveCurrentStems call tries again.
    setStemsSaved(status == 0);
}
