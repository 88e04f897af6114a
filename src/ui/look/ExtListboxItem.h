/*
 * Declares the row component of an ExtListbox, which draws the row, forwards mouse events to the
 * list and serves as a drop target for reordering rows.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ExtListbox;
class ExtListboxContentData;

// A row of an extended list: draws hover, selection and drop indicators, can
// carry a "..." menu button, and reorders the rows dropped on it.
class ExtListboxItem : public juce::Component, public juce::DragAndDropTarget
{
public:
    // Bits combined into options: fill selected rows with the highlight, add the "..." menu
    // button, and paint the background only as a left stripe.
    enum OptionFlags
    {
        fillSelectedRow = 1,
        showMenuButton = 2,
        colourStripOnly = 4,
    };

    ExtListboxItem(ExtListbox& owner, ExtListboxContentData& content, int row, int options);
    ~ExtListboxItem() override;

    bool isInterestedInDragSource(const SourceDetails&) override { return true; }
    void itemDragEnter(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseMagnify(const juce::MouseEvent& e, float scale) override;

    int options;
    // Index into the row source's tree, set again each time the ListBox reuses this component.
    int row;
    bool mouseOver = false;
    bool selected = false;
    bool dropIndicatorBelow = false;
    bool dropIndicatorAbove = false;
    // Below this width the menu button is hidden. Zero shows it at every width when the option is
    // on.
    int minWidthForMenuButton = 0;
    ExtListbox& owner;
    ExtListboxContentData& content;
    // Left at zero (transparent black), the row uses the theme background with hover shading. Any
    // other value is painted instead and turns hover shading off.
    juce::Colour backgroundColour;
    // The row's bounds minus the menu-button strip, set in resized.
    juce::Rectangle<int> contentArea;
    // Gets its "..." text only when showMenuButton is set.
    juce::TextButton menuButton { "Text" };

private:
    void passOn(const juce::MouseEvent& e, void (juce::Component::*handler)(const juce::MouseEvent&));
    void updateDropIndicator(const SourceDetails& details);

    JUCE_DECLARE_NON_COPYABLE(ExtListboxItem)
};
