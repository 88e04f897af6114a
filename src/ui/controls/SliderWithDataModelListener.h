#pragma once

#include "models/DataModelListenerForID.h"

#include <juce_data_structures/juce_data_structures.h>

namespace juce
{
class Slider;
}

// A slider bound both ways to one cached property: moving the slider writes
// the property (once per change), and a change of the property moves the
// slider without writing it back. The owning component shows and places the
// slider. The slider type is a parameter only so the binding can be exercised
// without a display; the program always uses juce::Slider, which the owner's
// translation unit must have included.
template <typename ValueType, typename SliderType = juce::Slider>
class SliderWithDataModelListener : public DataModelListenerForID
{
public:
    SliderWithDataModelListener(juce::CachedValue<ValueType>& value, juce::Range<ValueType> range, ValueType interval,
                                ValueType skew, const juce::String& name, const juce::String& suffix)
        : DataModelListenerForID(value.getValueTree(), value.getPropertyID())
        , m_value(value)
        , m_name(name)
    {
        m_slider.setRange(static_cast<double>(range.getStart()), static_cast<double>(range.getEnd()),
                          static_cast<double>(interval));
        m_slider.setSkewFactor(static_cast<double>(skew), false);
        m_slider.setSize(40, 200);
        m_slider.setTextValueSuffix(suffix);
        m_slider.setValue(static_cast<double>(m_value.get()), juce::sendNotificationAsync);
        getBoundTree().addListener(this);
        // CachedValue writes only a changed (or missing) value, so the slider's
        // echo of a value it was just given writes nothing.
        m_slider.onValueChange = [this] { m_value.setValue(static_cast<ValueType>(m_slider.getValue()), nullptr); };
    }

    ~SliderWithDataModelListener() override
    {
        getBoundTree().removeListener(this);
        m_slider.onValueChange = nullptr;
    }

    void dataModelPropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override
    {
        const auto current = tree.getProperty(property);
        m_slider.setValue(current.isVoid() ? 0.0 : static_cast<double>(current), juce::dontSendNotification);
    }

    SliderType& getSlider() { return m_slider; }
    const juce::String& getName() const { return m_name; }

private:
    juce::CachedValue<ValueType>& m_value;
    juce::String m_name;
    SliderType m_slider;

    JUCE_DECLARE_NON_COPYABLE(SliderWithDataModelListener)
};
