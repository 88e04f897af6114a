#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The About box: icon, product name, version and build date, a link to the
// maker's site, the credits and a one-line notice.
class AboutWindow : public juce::Component
{
public:
    static constexpr int contentWidth = 300;
    static constexpr int contentHeight = 200;

    AboutWindow();

    // Shows the About dialog (escape closes it).
    static void show();

    // A compiler date ("Aug 12 2026", "Aug  2 2026") as "12 Aug 2026"; the text unchanged when it is not one.
    static juce::String formatBuildDate(const juce::String& compilerDate);
    // "Version <v>    Build date: <d>".
    static juce::String versionText();

    juce::Label& getTitle() { return m_title; }
    juce::Label& getVersion() { return m_version; }
    juce::HyperlinkButton& getLink() { return m_link; }
    juce::Label& getCredits() { return m_credits; }
    juce::Label& getNotice() { return m_notice; }
    juce::ImageComponent& getIcon() { return m_icon; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::ImageComponent m_icon;
    juce::Label m_title { "title" };
    juce::Label m_version { "version" };
    juce::Label m_notice;
    juce::HyperlinkButton m_link;
    juce::Label m_credits;
};
