#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>

// The kernel's ids of this process's threads.
inline std::set<std::string> processThreadIds()
{
    // ThreadSanitizer starts a helper thread of its own along with the process's first thread:
    // one thread started and joined before the first sample puts that helper in every sample.
    [[maybe_unused]] static const bool runtimeThreadsStarted = []
    {
        std::thread([] {}).join();
        return true;
    }();

    std::set<std::string> ids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task", error))
        ids.insert(entry.path().filename().string());
    return ids;
}

// The ids of `ids` but for JUCE's shared timer thread: the first timer anywhere starts it, it
// lives as long as the process, and it names itself only once it runs, so filter when comparing,
// not when sampling.
inline std::set<std::string> withoutTimerThread(std::set<std::string> ids)
{
    for (auto it = ids.begin(); it != ids.end();)
    {
        const auto name = juce::File("/proc/self/task/" + juce::String(*it) + "/comm").loadFileAsString().trim();
        it = name == "JUCE Timer" ? ids.erase(it) : std::next(it);
    }
    return ids;
}
