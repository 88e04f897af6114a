#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AppSettings;
class StemsDataModel;

// The generate-stems dialog as the application opens it: its inputs come from
// the settings and the stem names of the separation models, and a confirmed
// choice goes to generateChosenStems.
void showGenerateStemsDialog(AppSettings& settings, StemsDataModel& stems, juce::Component* centreAround);

// With at least one stem chosen: remembers the choice in the settings
// ("LastGeneratedStems", "StemQuality" 0 or 1, "StemModelId") and starts
// generating those stems with that model.
void generateChosenStems(AppSettings& settings, StemsDataModel& stems, const juce::StringArray& names, int quality,
                         int model);
