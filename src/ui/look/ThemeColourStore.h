#pragma once

#include "ui/look/ThemeColourTarget.h"

// A target that only keeps the colours, starting with the built-in defaults:
// what a theme applies to when there is no application look and feel.
class ThemeColourStore : public ThemeColourTarget
{
public:
    ThemeColourStore()
    {
        for (const auto& entry : ThemeColours::nameTable())
            m_colours[(size_t)ThemeColours::indexOf(entry.id)] = entry.defaultArgb;
    }

    Colours getThemeColours() const override { return m_colours; }
    void applyThemeColours(const Colours& colours) override { m_colours = colours; }

private:
    Colours m_colours {};
};
