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
        setSize(260, 300);
    }
    ~PopupHolder() override { removeChildComponent(&picker); }
    void resized() override { picker.setBounds(getLocalBounds()); }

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
    juce::MessageManager::callAsync(
        [self]
        {
            if (self == nullptr || self->popup != nullptr || !self->isShowing())
                return;
            if (self->compact)
                self->picker->ShowComponents(224);
            self->picker->setCurrentColour(self->getColour());
            self->picker->onSwatchChosen = [self](ColorPicker*)
            {
                if (self != nullptr && self->popup != nullptr)
                    self->popup->dismiss();
            };
            auto& box = juce::CallOutBox::launchAsynchronously(std::make_unique<PopupHolder>(*self->picker),
                                                               self->getScreenBounds(), nullptr);
            self->popup = &box;
        });
}

void ColorEditorComponent::paint(juce::Graphics& g)
{
    g.fillAll(getColour());
    g.setColour(juce::Colours::grey);
    g.drawRect(getLocalBounds());
}

void ColorEditorComponent::mouseDown(const juce::MouseEvent&)
{
    showPopupIfNotActive();
}

void ColorEditorComponent::changeListenerCallback(juce::ChangeBroadcaster*)
{
    const auto colour = picker->getCurrentColour();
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
