#pragma once

#include <juce_graphics/juce_graphics.h>

// Fills the area with a vertical gradient from top to bottom colour, one solid
// row per pixel line: the same look as a gradient fill at a fraction of its
// cost, which matters for rows repainted on every scroll.
inline void fillVerticalGradient(juce::Graphics& g, juce::Rectangle<int> area, juce::Colour top, juce::Colour bottom)
{
    const int h = area.getHeight();
    for (int row = 0; row < h; ++row)
    {
        g.setColour(top.interpolatedWith(bottom, h > 1 ? static_cast<float>(row) / static_cast<float>(h - 1) : 0.0f));
        g.fillRect(area.getX(), area.getY() + row, area.getWidth(), 1);
    }
}
