#include "ui/document/HyperlinkSearchButton.h"

#include "platform/SystemOpener.h"

HyperlinkSearchButton::HyperlinkSearchButton(WebSearchApi::Provider provider)
    : m_provider(std::move(provider))
    , m_opener([](const juce::String& page) { openWithSystem(page); })
{
}

HyperlinkSearchButton::~HyperlinkSearchButton() = default;

void HyperlinkSearchButton::setSearchLink(juce::Colour colour, const std::string& displayText,
                                          const juce::String& searchText, const juce::String& qualifier, int fontHeight,
                                          int fontStyle)
{
    setVisible(!displayText.empty());
    if (displayText.empty())
        return;

    setEnabled(true);
    setColour(juce::HyperlinkButton::textColourId, colour);
    setButtonText(juce::String::fromUTF8(displayText.c_str()));
    setFont(juce::Font(static_cast<float>(fontHeight), fontStyle), false, juce::Justification::centredLeft);
    m_searchText = searchText;
    m_searchQualifier = qualifier;
    setEnabled(true);
    setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void HyperlinkSearchButton::clicked()
{
    if (m_search != nullptr)
        return;

    // The look-up talks to a web service, so it runs on its own thread and
    // the message thread stays free meanwhile.
    juce::StringArray queries { m_searchText, m_searchText + " " + m_searchQualifier };
    m_search = std::make_unique<WebSearchApi>(m_provider, std::move(queries),
                                              [this](juce::String page) { searchFinished(page); });
    m_search->start();
}

void HyperlinkSearchButton::searchFinished(const juce::String& page)
{
    m_search.reset();
    // The address comes from a web reply: only a secure web page is opened.
    if (isSecureWebAddress(page))
    {
        if (m_opener)
            m_opener(page);
        return;
    }
    setEnabled(false);
    setMouseCursor(juce::MouseCursor::NormalCursor);
}
