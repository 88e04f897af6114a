#include "separation/StemsDataModel.h"

#include "app/Identifiers.h"
#include "document/SongFolders.h"
#include "ui/look/MarkerLabelSet.h"

#include <algorithm>
#include <vector>

StemsDataModel::StemsDataModel()
    : m_tree(IDs::Stems)
    , m_reenbleOsc([this] { m_reenbleOsc.stopTimer(); })
    , m_deferredStemThumbnailRefresh([this] { m_deferredStemThumbnailRefresh.stopTimer(); })
{
    m_stemsEnabled.referTo(m_tree, IDs::StemsEnabled, nullptr, false);
}

StemsDataModel::~StemsDataModel() = default;

void StemsDataModel::setBackend(std::unique_ptr<SourceSeparation_Backend> backend)
{
    m_backend = std::move(backend);
}

void StemsDataModel::RestoreTracksFromSong(const juce::ValueTree& songStems)
{
    m_numTracks = songStems.getNumChildren();

    for (int i = m_tree.getNumChildren(); --i >= 0;)
        m_tree.removeChild(i, nullptr);

    int numMuted = 0;
    int lastUnmuted = noSoloTrack;
    for (int i = 0; i < songStems.getNumChildren(); ++i)
    {
        const auto source = songStems.getChild(i);
        juce::ValueTree track(IDs::StemTrack);
        // Copied as stored: a missing one stays a void value.
        for (const auto* id : { &IDs::StemName, &IDs::StemVolume, &IDs::StemPan, &IDs::StemMute })
            track.setProperty(*id, source[*id], nullptr);
        track.setProperty(IDs::StemDisplayName, source.getProperty(IDs::StemDisplayName, source[IDs::StemName]),
                          nullptr);
        track.setProperty(IDs::StemIgnore, source.getProperty(IDs::StemIgnore, false), nullptr);
        track.setProperty(IDs::StemOrder, source.getProperty(IDs::StemOrder, 0), nullptr);
        track.setProperty(IDs::StemRightOrder, source.getProperty(IDs::StemRightOrder, -1), nullptr);
        track.setProperty(IDs::StemHeightScale, source.getProperty(IDs::StemHeightScale, 1.0), nullptr);
        m_tree.addChild(track, i, nullptr);

        if (static_cast<bool>(source[IDs::StemMute]))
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
