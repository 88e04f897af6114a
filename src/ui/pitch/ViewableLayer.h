#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <vector>

// A layer of the pitch viewer: a name, an ARGB colour and, for image layers,
// one MIDI note per image row. Message thread, once handed to the viewer.
class ViewableLayer
{
public:
    ViewableLayer(juce::String name, int32_t colour);
    virtual ~ViewableLayer();

    virtual void setColour(int32_t colour);
    virtual const std::vector<int>& getRowNotes() const;
    virtual bool hasImage() const;
    virtual std::shared_ptr<juce::Image> getImage() const;

    const juce::String& getName() const { return m_name; }
    int32_t getColour() const { return m_colour; }

protected:
    juce::String m_name;
    int32_t m_colour = 0;
    std::vector<int> m_rowNotes;
};
