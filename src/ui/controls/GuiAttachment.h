#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Common type of the overlays a view lays over itself (progress gauges and
// the like), so they can be held as std::shared_ptr<GuiAttachment> and cast
// back to their real type where needed.
class GuiAttachment : public juce::Component
{
public:
    GuiAttachment() = default;
    ~GuiAttachment() override = default;

private:
    JUCE_DECLARE_NON_COPYABLE(GuiAttachment)
};
