#include "audio/MusicTrackInfoReader.h"

#include "audio/CoverImageDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <iostream>
#include <utility>

MusicTrackInfoReader::MusicTrackInfoReader(juce::TimeSliceThread* thread, FolderLister folderLister)
    : m_thread(thread)
    , m_folderLister(folderLister ? std::move(folderLister)
                                  : FolderLister(&MusicTrackInfoReader::listAudioFilesInFolder))
{
}

MusicTrackInfoReader::~MusicTrackInfoReader()
{
    if (m_thread != nullptr)
        m_thread->removeTimeSliceClient(this);
    {
        const juce::ScopedLock lock(m_requestLock);
        m_requests.clear();
    }
    const juce::ScopedLock lock(m_resultLock);
    m_results.clear();
}

void MusicTrackInfoReader::addRequest(Request request)
{
    const juce::ScopedLock lock(m_requestLock);
    const bool wasEmpty = m_requests.empty();
    m_requests.push_back(std::move(request));
    // Registers the reader, or brings its next slice forward when it is
    // still registered and waiting out its pause.
    if (wasEmpty && m_thread != nullptr)
        m_thread->addTimeSliceClient(this, 0);
}

std::vector<MusicTrackInfoReader::Result> MusicTrackInfoReader::takeResults()
{
    const juce::ScopedLock lock(m_resultLock);
    return std::exchange(m_results, {});
}

int MusicTrackInfoReader::useTimeSlice()
{
    Request request;
    {
        const juce::ScopedLock lock(m_requestLock);
        if (m_requests.empty())
        {
            // Drop out here, under the lock, rather than by returning -1: the
            // thread would remove us only after the lock is released, and a
            // request added in between would re-register a reader that is
            // about to be removed. Removing ourselves from inside our own
            // slice is allowed (the thread's callback lock is re-entrant).
            if (m_thread != nullptr)
                m_thread->removeTimeSliceClient(this);
            return 0;
        }
        request = std::move(m_requests.front());
        m_requests.erase(m_requests.begin());
    }

    auto info = readTrackInfo(request.path, request.kind);
    {
        const juce::ScopedLock lock(m_resultLock);
        m_results.push_back({ std::move(info), std::move(request.callback) });
    }
    sendChangeMessage();

    // Requests that came in while this one was read are served at once.
    const juce::ScopedLock lock(m_requestLock);
    return m_requests.empty() ? 500 : 0;
}

MusicTrackInfo::Ptr MusicTrackInfoReader::readTrackInfo(const juce::String& path, int32_t kind) const
{
    auto info = std::make_shared<MusicTrackInfo>();
    info->path = path;

    juce::File file(path);
    if (file.isDirectory())
    {
        const auto files = m_folderLister(file);
        if (!files.isEmpty())
            file = files.getFirst();
    }

    if (file.existsAsFile())
    {
        TrackTags tags;
        try
        {
            if (!readAudioFileTags(file.getFullPathName().toStdString(), tags))
                info->status = MusicTrackInfo::statusCannotOpen;
        }
        catch (...)
        {
            std::cout << "Failed to get audio file tags." << std::endl;
            info->status = MusicTrackInfo::statusFailed;
        }
        info->coverProcessed = false;
        info->tags = std::move(tags);
        if (info->tags.title.isEmpty())
            info->tags.title = file.getFileNameWithoutExtension();
    }

    if (kind >= kindTagsAndCover)
    {
        info->coverProcessed = true;
        processCover(*info);
    }
    return info;
}

void MusicTrackInfoReader::processCover(MusicTrackInfo& info)
{
    const auto& tags = info.tags;
    const auto artist = tags.artist.isNotEmpty() ? tags.artist : tags.fallbackArtist;
    // Keyed by album, so the tracks of one album decode and scale their cover once.
    const auto key = artist.isNotEmpty() && tags.album.isNotEmpty() ? artist + tags.album : info.path;

    const auto coverHash = key.hashCode64();
    info.coverImage = juce::ImageCache::getFromHashCode(coverHash);
    if (!info.coverImage.isValid() && !tags.coverData.empty())
    {
        info.coverImage = CoverImageDecoder::decode(tags.coverData);
        if (info.coverImage.isValid())
            juce::ImageCache::addImageToCache(info.coverImage, coverHash);
    }

    if (!info.coverImage.isValid())
    {
        info.coverImage = {};
        info.thumbnail = {};
        info.thumbnailInner = {};
        info.palette = { 0xff808080u, 0xcc000000u, 0x66000000u, 0x33000000u, 0x33000000u };
        return;
    }

    const auto thumbnailHash = (key + "_Thumbnail100").hashCode64();
    auto thumbnail = juce::ImageCache::getFromHashCode(thumbnailHash);
    if (!thumbnail.isValid())
    {
        if (const int width = coverThumbnailWidth(info.coverImage, thumbnailHeight); width > 0)
        {
            thumbnail = info.coverImage.rescaled(width, thumbnailHeight, juce::Graphics::highResamplingQuality);
            juce::ImageCache::addImageToCache(thumbnail, thumbnailHash);
        }
    }
    setCoverThumbnail(info, thumbnail);
}

juce::Array<juce::File> MusicTrackInfoReader::listAudioFilesInFolder(const juce::File& folder)
{
    if (!folder.isDirectory())
        return {};

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto patterns = formats.getWildcardForAllFormats();
    if (!patterns.containsIgnoreCase("*.mp3"))
        patterns << ";*.mp3";

    auto files = folder.findChildFiles(juce::File::findFiles, false, patterns);
    if (files.size() > 20)
        return {};
    return files;
}
