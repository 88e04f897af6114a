#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// The body of a modal dialog: one content component above "Ok" and, when
// asked for, "Cancel". Ends the enclosing DialogWindow with 1 (Ok) or 0
// (Cancel, Escape), after validateExit agrees when it is set.
class DialogPanelWithOkClose : public juce::Component
{
public:
    DialogPanelWithOkClose(juce::Component* content, int margin, juce::Colour background, bool showCancel);
    ~DialogPanelWithOkClose() override;

    // Asked with true for Ok and false for Cancel; false keeps the dialog open.
    std::function<bool(bool)> validateExit;

    juce::Component* getContentComponent() const { return contentComponent.get(); }
    juce::TextButton& getOkButton() { return okButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

private:
    void finish(bool ok);

    std::unique_ptr<juce::Component> contentComponent;
    juce::TextButton okButton { "Ok" };
    juce::TextButton cancelButton { "Cancel" };
    juce::Colour panelColour;
    int margin;

    JUCE_DECLARE_NON_COPYABLE(DialogPanelWithOkClose)
};
