#include "core/dbg_stream_for_cout.h"

#include <juce_core/juce_core.h>

namespace
{
// Standard output may carry bytes that are not UTF-8; keep them (as Latin-1) rather than
// handing the logger a broken string.
juce::String toLogText(const std::string& text)
{
    if (juce::CharPointer_UTF8::isValidString(text.data(), (int)text.size()))
        return juce::String::fromUTF8(text.data(), (int)text.size());

    juce::String result;
    result.preallocateBytes(text.size() * 2);
    for (const char c : text)
        result += juce::String::charToString((juce::juce_wchar)(unsigned char)c);
    return result;
}
} // namespace

void dbg_stream_for_cout::append(const char_type* text, std::streamsize count)
{
    const std::lock_guard<std::mutex> lock(m_lock);
    m_pending[std::this_thread::get_id()].append(text, (size_t)count);
}

dbg_stream_for_cout::int_type dbg_stream_for_cout::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);

    const char_type c = traits_type::to_char_type(ch);
    append(&c, 1);
    return ch;
}

std::streamsize dbg_stream_for_cout::xsputn(const char_type* text, std::streamsize count)
{
    if (count > 0)
        append(text, count);
    return count;
}

int dbg_stream_for_cout::sync()
{
    std::string text;
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (const auto it = m_pending.find(std::this_thread::get_id()); it != m_pending.end())
        {
            text = std::move(it->second);
            m_pending.erase(it);
        }
    }

    // Written outside the lock: the logger serialises its own writes, and other threads keep
    // gathering text meanwhile.
    juce::Logger::writeToLog(toLogText(text));
    return 0;
}
