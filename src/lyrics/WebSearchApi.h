#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <functional>

// Looks a name up in an online encyclopedia on a thread of its own and hands
// the page it found (or nothing) back on the message thread. The look-up
// itself is a Provider the application supplies; without one nothing is found.
class WebSearchApi : private juce::Thread
{
public:
    // Given the queries in order of preference, returns the address of the
    // first page found, or an empty text. Runs on the look-up's thread; it
    // should return early when shouldStop says so.
    using Provider = std::function<juce::String(const juce::StringArray& queries, std::function<bool()> shouldStop)>;

    // onFound runs on the message thread with the page's address (empty when
    // nothing was found), unless the look-up was destroyed first.
    WebSearchApi(Provider provider, juce::StringArray queries, std::function<void(juce::String)> onFound);
    // Stops the look-up; onFound is then never called.
    ~WebSearchApi() override;

    void start() { startThread(); }

private:
    void run() override;

    Provider m_provider;
    juce::StringArray m_queries;
    std::function<void(juce::String)> m_onFound;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);

    JUCE_DECLARE_NON_COPYABLE(WebSearchApi)
};
