#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FloatingToolWindow;

// The keyboard help: a map of the default key shortcuts drawn on a keyboard,
// a title and a link to the full list of shortcuts.
class KeyboardHelpWindow : public juce::Component
{
public:
    static constexpr int windowWidth = 830;
    static constexpr int windowHeight = 470;
    static constexpr int mapWidth = 819;
    static constexpr int mapHeight = 347;
    static constexpr const char* docsPath = "/docs/more-topics/mouse-key-cmd";

    KeyboardHelpWindow();

    // Opens the keyboard help in its tool window, or brings the open one to
    // the front and gives it the focus.
    static void show(FloatingToolWindow*& slot, juce::ValueTree windowPositions, juce::Component* mainWindow);

    // The keyboard with call-outs for the default shortcuts.
    static juce::Image drawKeyboardMap();

    juce::Label& getTitle() { return m_title; }
    juce::HyperlinkButton& getLink() { return m_link; }
    juce::ImageComponent& getMap() { return m_image; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::ImageComponent m_image;
    juce::Label m_title { "title", "Keyboard Map" };
    juce::HyperlinkButton m_link { "show all shortcuts", {} };
};
