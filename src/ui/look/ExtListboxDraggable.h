#pragma once

#include "ui/look/ExtListbox.h"

// Holds one ExtListbox and is the drag container its rows are dragged in.
// The row source must outlive it.
class ExtListboxDraggable : public juce::Component, public juce::DragAndDropContainer
{
public:
    explicit ExtListboxDraggable(ExtListboxContentData& content);

    ExtListbox& getList() { return list; }
    void resized() override;

private:
    ExtListbox list;

    JUCE_DECLARE_NON_COPYABLE(ExtListboxDraggable)
};
