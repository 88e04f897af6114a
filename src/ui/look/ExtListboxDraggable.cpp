/*
 * Wraps one ExtListbox with 40-pixel rows and multiple selection, filling this component, inside a
 * drag-and-drop container.
 */
#include "ui/look/ExtListboxDraggable.h"

ExtListboxDraggable::ExtListboxDraggable(ExtListboxContentData& content)
    : list(content)
{
    addAndMakeVisible(list);
    list.setRowHeight(40);
    list.getViewport()->setSingleStepSizes(20, 40);
    list.updateContent();
    list.setMultipleSelectionEnabled(true);
}

void ExtListboxDraggable::resized()
{
    list.setBounds(getLocalBounds());
}
