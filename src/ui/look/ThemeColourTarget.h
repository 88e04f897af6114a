#pragma once

#include "ui/look/ThemeColours.h"

#include <array>
#include <cstdint>

// Where a colour theme goes: the look and feel's colour table and whatever
// shows it. Kept apart from the look and feel so that the theme itself needs
// no GUI code.
class ThemeColourTarget
{
public:
    using Colours = std::array<uint32_t, ThemeColours::numThemeColours>;

    virtual ~ThemeColourTarget() = default;

    // The current theme colours as ARGB, element i for id firstThemeColourId + i.
    virtual Colours getThemeColours() const = 0;

    // Stores the theme colours with everything derived from them, then redraws
    // what shows them.
    virtual void applyThemeColours(const Colours& colours) = 0;
};

// The default look and feel as a target when it is the application's own (the
// application makes it the default before it loads its settings), else null
// (tests, tools). Defined beside the look and feel, so that callers here
// need no GUI headers.
ThemeColourTarget* applicationThemeColourTarget();
