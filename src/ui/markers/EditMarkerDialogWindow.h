#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class MarkerEditControl;
class MarkerTrackHost;

// The floating tool window in which a marker track shows its edit control
// for the selected markers. Fixed size; its position is kept under
// "MarkerEditorPosition", so the next dialog of any track opens where the
// last one was.
class EditMarkerDialogWindow : public juce::DocumentWindow
{
public:
    static constexpr const char* positionKey = "MarkerEditorPosition";

    EditMarkerDialogWindow(const juce::String& title, std::unique_ptr<MarkerEditControl> control,
                           MarkerTrackHost* host);
    ~EditMarkerDialogWindow() override;

    MarkerEditControl* getEditControl() const;

    // Cancels the pending edit and closes.
    void closeButtonPressed() override;

private:
    MarkerTrackHost* host;

    JUCE_DECLARE_NON_COPYABLE(EditMarkerDialogWindow)
};
