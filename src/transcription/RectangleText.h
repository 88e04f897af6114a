#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

// The text form in which a rectangle is stored in a data tree: x, y, width
// and height, each in plain fixed-point notation with six decimals, joined by
// "|". Reading is forgiving because the text comes from song files: a missing
// or unreadable number reads as 0.
struct RectangleText
{
    static juce::String toText(const juce::Rectangle<double>& rectangle);
    static juce::Rectangle<double> fromText(const juce::String& text);
};

// Lets juce::CachedValue hold rectangles in their stored text form.
template <> struct juce::VariantConverter<juce::Rectangle<double>>
{
    static juce::Rectangle<double> fromVar(const juce::var& v) { return RectangleText::fromText(v.toString()); }
    static juce::var toVar(const juce::Rectangle<double>& r) { return RectangleText::toText(r); }
};
