#include "lyrics/WebSearchApi.h"

WebSearchApi::WebSearchApi(Provider provider, juce::StringArray queries, std::function<void(juce::String)> onFound)
    : juce::Thread("web-search")
    , m_provider(std::move(provider))
    , m_queries(std::move(queries))
    , m_onFound(std::move(onFound))
{
}

WebSearchApi::~WebSearchApi()
{
    m_alive->store(false);
    stopThread(10000);
}

void WebSearchApi::run()
{
    juce::String page;
    if (m_provider)
        page = m_provider(m_queries, [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return;

    // The message thread owns this object; the flag tells whether it still
    // exists when the result arrives there.
    juce::MessageManager::callAsync(
        [alive = m_alive, this, page]
        {
            if (!alive->load() || !m_onFound)
                return;
            // The callback may destroy this look-up, so it runs from a copy.
            auto onFound = m_onFound;
            onFound(page);
        });
}
