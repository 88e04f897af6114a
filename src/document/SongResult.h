#pragma once

#include <juce_core/juce_core.h>

// The outcome of a song operation that the user can also call off (saving,
// which may ask where to put a new song). A cancelled save wrote nothing and
// leaves the song unsaved, so callers must not treat it as a success.
class SongResult
{
public:
    enum class Status
    {
        ok,
        cancelled,
        failed
    };

    static SongResult ok() { return SongResult(Status::ok, {}); }
    static SongResult cancelled() { return SongResult(Status::cancelled, {}); }
    static SongResult failure(const juce::String& message) { return SongResult(Status::failed, message); }

    Status getStatus() const { return m_status; }
    bool wasOk() const { return m_status == Status::ok; }
    bool wasCancelled() const { return m_status == Status::cancelled; }
    bool hasFailed() const { return m_status == Status::failed; }
    // Empty unless the operation failed.
    const juce::String& getMessage() const { return m_message; }

private:
    SongResult(Status status, const juce::String& message)
        : m_status(status)
        , m_message(message)
    {
    }

    Status m_status;
    juce::String m_message;
};
