#pragma once

#include "ui/look/ThemeColourTarget.h"
#include "ui/look/ThemeColours.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>

// The application's look. Views look theme colours and the colours derived
// from them up through findColour with the ids below (ThemeColours), so a
// theme only has to set them here.
class AppLookAndFeel : public juce::LookAndFeel_V4, public ThemeColourTarget
{
public:
    using ThemeColourId = ThemeColours::ThemeColourId;
    using DerivedColourId = ThemeColours::DerivedColourId;
    using enum ThemeColours::ThemeColourId;
    using enum ThemeColours::DerivedColourId;

    AppLookAndFeel();
    ~AppLookAndFeel() override;

    // Writes the colour table: the 26 theme colours (themeColours[i] for id
    // firstThemeColourId + i, or the built-in defaults when null), then the
    // application colours and the framework's widget colours derived from
    // them. Neither repaints nor notifies: the caller redraws what it wants.
    void applyColourScheme(const uint32_t* themeColours);

    // ThemeColourTarget
    Colours getThemeColours() const override;
    void applyThemeColours(const Colours& colours) override;

    // Called after new theme colours are applied: the application tells its
    // main window; a dialog that changes the theme refreshes itself.
    std::function<void()> onThemeColoursApplied;

private:
    void applyDerivedColours(bool withDefaults);
    void applyWidgetColours();

    JUCE_DECLARE_NON_COPYABLE(AppLookAndFeel)
};
