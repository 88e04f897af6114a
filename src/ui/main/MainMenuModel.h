#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The menu bar over the application's commands. Every entry but the recent
// songs is a command item: its text, key, greyed state and tick come from the
// command's info when the menu opens. Menus are rebuilt at every opening.
class MainMenuModel : public juce::MenuBarModel
{
public:
    // Recent-song entries carry this id plus their index in the recent list.
    static constexpr int recentSongBaseId = 256;

    struct Services
    {
        // The paths of the recent-song list, in list order.
        std::function<juce::StringArray()> recentSongs;
        // Opens a song file chosen from the recent list.
        std::function<void(const juce::File&)> openRecentSong;
        // The main viewer shown (0 waveform, 1 stems, 2 pitches, 3 song sheet);
        // -1 while the main panels do not exist.
        std::function<int()> mainViewer;
    };

    MainMenuModel(juce::ApplicationCommandManager& commandManager, Services services);

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;

private:
    juce::PopupMenu makeRecentSongsMenu();

    juce::ApplicationCommandManager& m_commandManager;
    Services m_services;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainMenuModel)
};
