/*
 * A colour cell bound to a Value that holds colour text: it paints the colour over a checkerboard
 * with its text, opens its owned picker in a call-out box on click, and writes the picker's colour
 * back into the Value. An empty text stands for the default colour. PopupHolder shows the picker
 * without owning it, and MarkerColorSwatchPicker draws its swatches from a MarkerLabelSet's
 * labels.
 */
#include "ui/look/ColorEditorComponent.h"

#include "models/MarkerLabelSet.h"

// The popup's content: shows the cell's picker without owning it, so that the
// picker outlives every popup of its cell.
class ColorEditorComponent::PopupHolder : public juce::Component
{
public:
    explicit PopupHolder(ColorPicker& shownPicker)
        : picker(shownPicker)
    {
        addAndMakeVisible(picker);
        picker.setName("Colour");
        const auto size = popupSizeFor(picker.getFlags(), 4, picker.getNumSwatches());
        setSize(size.getWidth(), size.getHeight());
    }
    // Detaches the borrowed picker so that closing the box does not take it along.
    ~PopupHolder() override { removeChildComponent(&picker); }
    void resized() override { picker.setBounds(getLocalBounds()); }
    void childBoundsChanged(juce::Component* child) override
    {
        // When the picker resizes itself, the holder follows its size.
        if (child == &picker && picker.getBounds() != getLocalBounds())
            setSize(picker.getWidth(), picker.getHeight());
    }

private:
    ColorPicker& picker;
};

ColorEditorComponent::ColorEditorComponent(const juce::Value& boundValue, juce::Colour defaultColour_,
                                           bool canResetToDefault_, ColorPicker* ownedPicker, bool compact_)
    : value(boundValue)
    , defaultColour(defaultColour_)
    , canResetToDefault(canResetToDefault_)
    , compact(compact_)
    , picker(ownedPicker)
{
    value.addListener(this);
    picker->addChangeListener(this);
}

ColorEditorComponent::~ColorEditorComponent()
{
    // Closes a popup still open, since it shows this cell's picker.
    if (popup != nullptr)
        delete popup.getComponent();
    picker->removeChangeListener(this);
    value.removeListener(this);
}

juce::Colour ColorEditorComponent::getColour() const
{
    const auto text = value.toString();
    return text.isEmpty() ? defaultColour : MarkerLabelSet::colourFromText(text);
}

void ColorEditorComponent::showPopupIfNotActive()
{
    if (popup != nullptr)
        return;
    juce::Component::SafePointer<ColorEditorComponent> self(this);
    // Runs later, so it re-checks that the cell still exists, still shows and has no popup before
    // opening one.
    juce::MessageManager::callAsync(
        [self]
        {
            if (self == nullptr || self->popup != nullptr || !self->isShowing())
                return;
            if (self->compact)
                self->picker->ShowComponents(224);
            self->picker->setCurrentColour(self->getColour());
            // Choosing a swatch closes the popup.
            self->picker->onSwatchChosen = [self](ColorPicker*)
            {
                if (self != nullptr && self->popup != nullptr)
                    self->popup->dismiss();
            };
            auto& box = juce::CallOutBox::launchAsynchronously(std::make_unique<PopupHolder>(*self->picker),
                                                               self->getScreenBounds(), nullptr);
            // Kept so that a further click opens no second popup.
            self->popup = &box;
        });
}

juce::Rectangle<int> ColorEditorComponent::popupSizeFor(int flags, int edgeGap, int numSwatches)
{
    if ((flags & (ColorPicker::showColourAtTop | ColorPicker::showSliders | ColorPicker::showColourspace)) != 0)
        return { 300, 400 };
    // Worked case: swatches only, 20 of them, a custom button and gap 4 give 8 + 4 + 22 × 3 + 4 +
    // 24 = 106, so 300 by 106.
    if ((flags & ColorPicker::showSwatches) == 0)
        return { 300, 2 * edgeGap + 300 };
    int height = 2 * edgeGap;
    if (numSwatches > 0)
        height += edgeGap + 22 * ((numSwatches + 7) / 8);
    if ((flags & ColorPicker::showCustomButton) != 0)
        height += edgeGap + 24;
    return { 300, height };
}

void ColorEditorComponent::paint(juce::Graphics& g)
{
    bool enabled = true;
    // The cell counts as enabled only if it and every ancestor are enabled.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        enabled = enabled && c->isEnabled();
    if (!enabled)
    {
        g.fillAll(juce::Colour(0xff555555));
        return;
    }
    const auto colour = getColour();
    // The checkerboard shows through a translucent colour.
    g.fillCheckerBoard(getLocalBounds().toFloat(), 10.0f, 10.0f, juce::Colour(0xffdddddd).overlaidWith(colour),
                       juce::Colours::white.overlaidWith(colour));
    g.setColour(juce::Colours::white.overlaidWith(colour).contrasting(1.0f));
    g.setFont(juce::Font(0.6f * static_cast<float>(getHeight()), juce::Font::bold));
    g.drawFittedText(colour.toDisplayString(true),
                     juce::Rectangle<int>(2, 1, std::max(0, getWidth() - 4), std::max(0, getHeight() - 2)),
                     juce::Justification::centred, 1);
}

void ColorEditorComponent::mouseDown(const juce::MouseEvent& e)
{
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return;
    // A popup-menu click opens nothing.
    if (e.mods.isPopupMenu())
        return;
    // Starts a new undo transaction when there is an undo manager, so the edits from this popup
    // form their own step.
    if (undoManager != nullptr)
        undoManager->beginNewTransaction();
    showPopupIfNotActive();
}

void ColorEditorComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    const auto colour = picker->getCurrentColour();
    // Picking the default colour on a resettable cell stores empty text, which getColour turns
    // back into the default.
    if (canResetToDefault && colour == defaultColour)
        value = juce::String();
    else
        value = colour.toDisplayString(true);
}

MarkerColorSwatchPicker::MarkerColorSwatchPicker(int flags, std::shared_ptr<MarkerLabelSet> labelScheme)
    : ColorPicker(flags, 4, 4)
    , scheme(std::move(labelScheme))
{
}

int MarkerColorSwatchPicker::getNumSwatches() const
{
    // Without a scheme there are no swatches.
    return scheme != nullptr ? scheme->tree().getNumChildren() : 0;
}

juce::Colour MarkerColorSwatchPicker::getSwatchColour(int index) const
{
    return scheme->getLabelColour(index);
}

void MarkerColorSwatchPicker::setSwatchColour(int index, juce::Colour colour)
{
    scheme->setLabelColour(index, colour);
}

juce::String MarkerColorSwatchPicker::getSwatchName(int index) const
{
    juce::String name, colourText;
    scheme->getLabelAt(index, name, colourText);
    return name;
}
