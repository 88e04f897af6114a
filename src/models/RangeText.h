#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <algorithm>
#include <cmath>

// The text form in which every time range of a data-model tree is stored:
// "start|end", each bound in plain fixed-point notation with six decimals.
// Reading is forgiving because the text comes from song files: a missing or
// unreadable bound reads as 0 and the end is never before the start.
struct RangeText
{
    static juce::String toText(juce::Range<double> range);
    static juce::Range<double> fromText(const juce::String& text);
};

// Lets juce::CachedValue hold ranges in their stored text form.
template <> struct juce::VariantConverter<juce::Range<double>>
{
    static juce::Range<double> fromVar(const juce::var& v) { return RangeText::fromText(v.toString()); }
    static juce::var toVar(const juce::Range<double>& r) { return RangeText::toText(r); }
};

template <> struct juce::VariantConverter<juce::Range<float>>
{
    // A bound no float can hold reads as 0, like any other unreadable bound.
    static juce::Range<float> fromVar(const juce::var& v)
    {
        const auto r = RangeText::fromText(v.toString());
        const auto narrow = [](double bound)
        {
            const auto narrowed = static_cast<float>(bound);
            return std::isfinite(narrowed) ? narrowed : 0.0f;
        };
        const auto start = narrow(r.getStart());
        return { start, std::max(start, narrow(r.getEnd())) };
    }
    static juce::var toVar(const juce::Range<float>& r)
    {
        return RangeText::toText({ static_cast<double>(r.getStart()), static_cast<double>(r.getEnd()) });
    }
};
