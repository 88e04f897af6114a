#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Opens content (owned from here on) in a fixed-size modal dialog window with
// the default window background, centred over centreAround (may be null);
// Escape closes it. onClosed, when given, runs with the result once the
// dialog has closed, before the window and its content are deleted.
// Returns the window, null when it could not be made.
juce::DialogWindow* launchModalDialog(juce::Component* content, const juce::String& title,
                                      juce::Component* centreAround, std::function<void(int)> onClosed = {});
