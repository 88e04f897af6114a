#pragma once

#include "audio/MusicTrackInfo.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <vector>

// Reads the tags and covers of queued audio files on a time-slice thread, one
// file per slice, and hands the finished records back through a change
// message: the listener takes them with takeResults() on the message thread
// and runs their callbacks.
//
// The reader is registered with the thread only while requests wait. It
// drops out and a new request registers it again under the request lock, so
// a request is never left queued while the reader is unregistered.
class MusicTrackInfoReader : public juce::ChangeBroadcaster, public juce::TimeSliceClient
{
public:
    using Callback = std::function<void(MusicTrackInfo::Ptr)>;
    using FolderLister = std::function<juce::Array<juce::File>(const juce::File&)>;

    static constexpr int32_t kindTagsOnly = 1;
    static constexpr int32_t kindTagsAndCover = 2;

    struct Request
    {
        juce::String path;
        int32_t kind = kindTagsAndCover;
        Callback callback;
    };

    struct Result
    {
        MusicTrackInfo::Ptr info;
        Callback callback;
    };

    // folderLister gives the audio files that stand for a folder; by default
    // the readable audio files directly inside it (none when more than 20).
    explicit MusicTrackInfoReader(juce::TimeSliceThread* thread, FolderLister folderLister = {});
    // Waits for a slice in progress; queued requests and results are dropped
    // without their callbacks.
    ~MusicTrackInfoReader() override;

    // Queues a request; registers the reader with the thread when it was idle.
    void addRequest(Request request);

    // Every finished record since the last call, oldest first.
    std::vector<Result> takeResults();

    // Serves the oldest request. Returns 0 to be called again at once, 500
    // after the last queued request, and drops out when the queue is empty.
    int useTimeSlice() override;

    // The tags and cover step for one path, as a slice does it.
    MusicTrackInfo::Ptr readTrackInfo(const juce::String& path, int32_t kind) const;

    // The cover step: thumbnail and palette from the record's tags, through
    // the shared image cache.
    static void processCover(MusicTrackInfo& info);

    // The audio files directly inside a folder whose extensions the basic
    // formats or MP3 handle, in listing order; empty for more than 20.
    static juce::Array<juce::File> listAudioFilesInFolder(const juce::File& folder);

    static constexpr int thumbnailHeight = 100;

private:
    juce::TimeSliceThread* const m_thread;
    const FolderLister m_folderLister;
    juce::CriticalSection m_requestLock;
    std::vector<Request> m_requests;
    juce::CriticalSection m_resultLock;
    std::vector<Result> m_results;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MusicTrackInfoReader)
};
