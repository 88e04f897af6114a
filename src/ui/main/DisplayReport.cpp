/*
 * Builds a plain-text report of the connected displays: one numbered block per display with its
 * total area, user area, DPI and scale, then the current orientation and a blank line.
 */
#include "ui/main/DisplayReport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
juce::String orientationName(juce::Desktop::DisplayOrientation orientation)
{
    // allOrientations is a combination of orientations rather than a single one, so it breaks out
    // to "Unknown", as does any value outside the listed cases.
    switch (orientation)
    {
    case juce::Desktop::upright:
        return "Upright";
    case juce::Desktop::upsideDown:
        return "Upside down";
    case juce::Desktop::rotatedClockwise:
        return "Rotated clockwise";
    case juce::Desktop::rotatedAntiClockwise:
        return "Rotated anticlockwise";
    case juce::Desktop::allOrientations:
        break;
    }
    return "Unknown";
}
} // namespace

juce::String describeDisplays()
{
    const juce::String nl = juce::newLine;
    juce::String details;
    auto& desktop = juce::Desktop::getInstance();
    int number = 0;
    for (const auto& display : desktop.getDisplays().displays)
    {
        // The pre-increment numbers displays from 1 in the order the desktop lists them, and only
        // the main display gets the " (main)" tag.
        details << "Display " << ++number << (display.isMain ? " (main)" : "") << ":" << nl
                << "  Total area: " << display.totalArea.toString() << nl
                << "  User area:  " << display.userArea.toString() << nl << "  DPI: " << juce::String(display.dpi) << nl
                << "  Scale: " << juce::String(display.scale) << nl;
    }

    details << "Orientation: " << orientationName(desktop.getCurrentOrientation()) << nl << nl;
    return details;
}
