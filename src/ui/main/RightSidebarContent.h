#pragma once

#include "ui/document/SongInfoComponent.h"
#include "ui/main/PlaceholderView.h"

#include <juce_gui_basics/juce_gui_basics.h>

class LyricDataModel;
class SongInfoDataModel;

// The workspace's tabbed sidebar: the file browser, the playlist and the song
// information, docked beside the main panels or inside the sliding panel. Its
// current tab is kept across runs in "SB.ActiveTab" of the "UiState" tree.
class RightSidebarContent : public juce::TabbedComponent
{
public:
    enum Tab
    {
        browserTab = 0,
        playlistsTab = 1,
        songInfoTab = 2
    };

    static inline const juce::Identifier activeTabKey { "SB.ActiveTab" };

    RightSidebarContent(SongInfoDataModel& songInfo, LyricDataModel& lyrics, juce::ValueTree uiState);
    ~RightSidebarContent() override;

    SongInfoComponent& getSongInfo() { return m_songInfo; }

private:
    juce::ValueTree m_uiState;
    PlaceholderView m_fileBrowser { "FileBrowser" };
    SongInfoComponent m_songInfo;
    PlaceholderView m_playlist { "PlaylistComponent" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(RightSidebarContent)
};
