#pragma once

#include <map>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

/** The buffer standard output is routed into: every flush of the stream writes the text
    gathered since the previous flush as one message of the current juce::Logger.

    std::cout is written from the message thread and from jobs at the same time, so there is
    no shared put area: each thread gathers its own pending text under a lock, and a flush
    writes only the calling thread's text. Messages of different threads never mix.
*/
class dbg_stream_for_cout : public std::streambuf
{
public:
    dbg_stream_for_cout() = default;

    /** Writes nothing: text that was never flushed is dropped. */
    ~dbg_stream_for_cout() override = default;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char_type* text, std::streamsize count) override;

    /** Writes the calling thread's pending text (possibly empty) as one message; always succeeds. */
    int sync() override;

private:
    void append(const char_type* text, std::streamsize count);

    std::mutex m_lock;
    std::map<std::thread::id, std::string> m_pending;
};
