#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The texts, category and default keys of every command that the main
// component and the main window answer. The state of a command (greyed,
// ticked) is not here: it is read afresh from the models on every query.
struct MainCommandRow
{
    juce::CommandID id;
    const char* shortName;
    const char* description;
    const char* category;
    // Default keys, comma separated, e.g. "Space, Media Play" or "Cmd+Shift+Z".
    // Cmd is the platform's command key (Ctrl here).
    const char* keys;
};

namespace MainCommandTable
{
// The row of the id, or null when the table has none.
const MainCommandRow* find(juce::CommandID id);

// The ids the main component lists, in their order (without the pitch viewer's).
const juce::Array<juce::CommandID>& mainComponentIds();

// The key presses of a key text as the rows write them. An unknown key name
// gives no key press.
juce::Array<juce::KeyPress> parseKeys(const juce::String& text);

// Fills short name, description, category and default keys from the row.
void fillInfo(const MainCommandRow& row, juce::ApplicationCommandInfo& info);

// The song-sheet zoom id whose percentage lies nearest the zoom factor
// (1.0 = 100 %); on a tie the larger percentage.
juce::CommandID songSheetZoomIdFor(float zoomFactor);
// The percentage of a song-sheet zoom id.
int songSheetZoomPercent(juce::CommandID id);
} // namespace MainCommandTable
