#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>
#include <vector>

class MultiMixer;
class ProgressMonitoredThreadPool;
class ProgressMonitorTask;

/** Loads a song's stem files in the background (one loading job per file) and builds one
    MultiMixer over them, each file a track, as soon as every file's buffer exists, so that the
    stems play while they are still being decoded.

    The caller gets at most one MixerCreated, then exactly one final report (Finished, Cancelled
    or NoReader) with the same mixer, or with none when no mixer was made. All steps and reports
    run on the message thread.
*/
class AudioStemFilesLoader
{
public:
    // The numbers of AudioFileLoader::CallbackStatus.
    enum CallbackStatus
    {
        MixerCreated = 0,
        Finished = 2,
        Cancelled = 3,
        NoReader = 4, // no requested file could be opened
        FileNotFound = 5,
    };

    // (mixer or null, status, 0, 0).
    using StemLoadCallback = std::function<void(std::shared_ptr<MultiMixer>, CallbackStatus, int, int)>;

    // One stem track of the current song as the stems model holds it.
    struct StemTrackInfo
    {
        juce::String name;
        bool ignore = false;
    };

    struct Services
    {
        ProgressMonitoredThreadPool& pool;
        juce::AudioFormatManager& formats;
        // The stems model's tracks, read for the ignore flags; without it no flags are derived.
        std::function<std::vector<StemTrackInfo>()> stemTracks;
        // Shows a warning (title, text) to the user; without it the warning is only logged.
        std::function<void(const juce::String&, const juce::String&)> showWarning;
    };

    static constexpr const char* taskTitle = "Loading Stems";
    static constexpr const char* warningTitle = "Audio Stem Loader";
    static constexpr const char* warningText = "Unable to read all audio files";

    AudioStemFilesLoader() = delete;

    /** Returns the "Loading Stems" task at once (cancel it to stop every file load); the work
        starts later on the message thread. loadFlags: false skips the file (its track stays
        null); files beyond the flags are loaded. With applyIgnoreFlags, no flags, two or more
        files and as many stem tracks as files, a file is skipped when the stem track named like
        it (without extension, ignoring case) is ignored. A target rate of 0 means 44100. The
        pool and formats must outlive the load. */
    static std::shared_ptr<ProgressMonitorTask>
    OpenStemAudioFiles(const Services& services, const std::vector<juce::File>& files, StemLoadCallback callback,
                       double targetSampleRate, const std::vector<bool>& loadFlags, bool applyIgnoreFlags);

private:
    class stemAudioFileLoader;
};
