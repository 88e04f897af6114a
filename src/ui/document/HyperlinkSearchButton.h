#pragma once

#include "lyrics/WebSearchApi.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

// A name shown as a link; a click looks it up in the online encyclopedia and
// opens the page found in the web browser. When nothing is found the link
// goes dead until it is given a new name.
class HyperlinkSearchButton : public juce::HyperlinkButton
{
public:
    // Opens a page found; replaceable so that tests need no browser.
    using PageOpener = std::function<void(const juce::String&)>;

    explicit HyperlinkSearchButton(WebSearchApi::Provider provider = {});
    ~HyperlinkSearchButton() override;

    // Shows the text in the colour (hidden when the text is empty) and stores
    // what a click looks up: the search text, then the search text with the qualifier.
    // Style flags: 0 plain, 2 italic.
    void setSearchLink(juce::Colour colour, const std::string& displayText, const juce::String& searchText,
                       const juce::String& qualifier, int fontHeight, int fontStyle);

    void setPageOpener(PageOpener opener) { m_opener = std::move(opener); }
    bool isSearching() const { return m_search != nullptr; }
    const juce::String& getSearchText() const { return m_searchText; }
    const juce::String& getSearchQualifier() const { return m_searchQualifier; }

    void clicked() override;

private:
    void searchFinished(const juce::String& page);

    juce::String m_searchText;
    juce::String m_searchQualifier;
    WebSearchApi::Provider m_provider;
    PageOpener m_opener;
    std::unique_ptr<WebSearchApi> m_search;

    JUCE_DECLARE_NON_COPYABLE(HyperlinkSearchButton)
};
