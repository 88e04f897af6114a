#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

// Offers the key presses a tool window does not use to the main window's key
// mappings and then to the window itself, so command shortcuts keep working
// while a tool window has the focus.
class KeyListenerForwarder : public juce::KeyListener
{
public:
    juce::Component* target = nullptr;
    juce::KeyListener* targetListener = nullptr; // the target's key mappings

    bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyStateChanged(bool isKeyDown, juce::Component* originatingComponent) override;
};

// A small window floating beside the main window. It owns its content, keeps
// its position under its key in the settings' "WindowPos" tree, keeps at most
// one instance per owner slot, may stay on top and may pass the keys it does
// not use on to the main window.
class FloatingToolWindow : public juce::DialogWindow
{
public:
    // Flags: the low byte keeps the window on top; this bit forwards keys.
    static constexpr int alwaysOnTop = 0x01;
    static constexpr int forwardKeys = 0x100;

    struct Options
    {
        juce::String title;
        juce::String settingsKey; // empty: the position is not kept
        bool resizable = false;
        int width = 400, height = 300;
        int minWidth = 100, minHeight = 50;
        int maxWidth = 10000, maxHeight = 10000;
        bool useNativeTitleBar = false;
        std::function<void()> onClose;
        int flags = 0;
        std::optional<juce::Point<int>> position;
    };

    // windowPositions: the settings' "WindowPos" tree. mainWindow: the window
    // the tool window centres over and forwards keys to (may be null). The
    // window shows itself and stores itself in ownerSlot, deleting the window
    // that was there.
    FloatingToolWindow(Options options, juce::Component* content, FloatingToolWindow** ownerSlot,
                       juce::ValueTree windowPositions, juce::Component* mainWindow);
    ~FloatingToolWindow() override;

    float getDesktopScaleFactor() const override;
    void paint(juce::Graphics& g) override;
    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

    const KeyListenerForwarder& getForwarder() const { return m_forwarder; }

private:
    juce::String m_settingsKey;
    FloatingToolWindow** m_ownerSlot;
    std::function<void()> m_onClose;
    juce::ValueTree m_windowPositions;
    KeyListenerForwarder m_forwarder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FloatingToolWindow)
};
