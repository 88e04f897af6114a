/*
 * Owns the background track information reader and the cache of read records, both used on the
 * message thread; the reader's change messages hand finished records to their callbacks.
 */
#include "library/PlaylistsDataModel.h"

PlaylistsDataModel::PlaylistsDataModel()
{
    m_trackInfoCache.max_load_factor(1.0f);
}

PlaylistsDataModel::~PlaylistsDataModel()
{
    // Stops listening before the reader is deleted.
    setTrackInfoReader(nullptr);
}

void PlaylistsDataModel::setTrackInfoReader(std::unique_ptr<MusicTrackInfoReader> reader)
{
    if (m_trackInfoReader != nullptr)
        m_trackInfoReader->removeChangeListener(this);
    m_trackInfoReader = std::move(reader);
    if (m_trackInfoReader != nullptr)
        m_trackInfoReader->addChangeListener(this);
}

MusicTrackInfo::Ptr PlaylistsDataModel::findCachedTrackInfo(const juce::String& path) const
{
    // The lookup uses the exact path text, so a path that differs only in letter case is not
    // found.
    const auto found = m_trackInfoCache.find(path);
    return found != m_trackInfoCache.end() ? found->second : nullptr;
}

void PlaylistsDataModel::storeCachedTrackInfo(const juce::String& path, MusicTrackInfo::Ptr info)
{
    m_trackInfoCache[path] = std::move(info);
}

bool PlaylistsDataModel::openPlaylist(const juce::File& file)
{
    juce::ignoreUnused(file);
    return false;
}

void PlaylistsDataModel::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // Messages from any other broadcaster, or from a reader already replaced, are ignored.
    if (m_trackInfoReader == nullptr || source != m_trackInfoReader.get())
        return;
    // Results without a callback are dropped.
    for (auto& result : m_trackInfoReader->takeResults())
        if (result.callback)
            result.callback(result.info);
}
