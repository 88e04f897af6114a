#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The menus, questions, messages and file choosers that the marker tracks and
// their editors put to the user. ModalMarkerPrompts shows the real ones; tests
// answer them directly.
class MarkerPrompts
{
public:
    virtual ~MarkerPrompts() = default;

    // Shows the menu for the component and calls done with the chosen id (0
    // when dismissed), later, on the message thread.
    virtual void showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> done) = 0;

    // A warning question; the index of the chosen button, or -1 when dismissed.
    virtual int ask(const juce::String& title, const juce::String& text, const juce::StringArray& buttons) = 0;

    // A message with a single button.
    virtual void tell(const juce::String& title, const juce::String& text) = 0;

    // A save chooser with the system's own overwrite warning; a default File when cancelled.
    virtual juce::File chooseFileToSave(const juce::String& title, const juce::File& start, const juce::String& pattern)
        = 0;
};

class ModalMarkerPrompts : public MarkerPrompts
{
public:
    void showMenu(juce::PopupMenu menu, juce::Component& target, std::function<void(int)> done) override;
    int ask(const juce::String& title, const juce::String& text, const juce::StringArray& buttons) override;
    void tell(const juce::String& title, const juce::String& text) override;
    juce::File chooseFileToSave(const juce::String& title, const juce::File& start,
                                const juce::String& pattern) override;

    // The one instance the tracks use unless they are given another.
    static ModalMarkerPrompts& shared();
};
