/*
 * Builds the sidebar's three tabs around views it holds as members and remembers the selected tab
 * in the UI state tree. The stored index is read in the constructor and written back in the
 * destructor.
 */
#include "ui/main/RightSidebarContent.h"

RightSidebarContent::RightSidebarContent(SongInfoDataModel& songInfo, LyricDataModel& lyrics, juce::ValueTree uiState)
    : juce::TabbedComponent(juce::TabbedButtonBar::TabsAtTop)
    , m_uiState(std::move(uiState))
    , m_songInfo(songInfo, lyrics)
{
    setName("RightSidebarContent");
    setOutline(0);
    getTabbedButtonBar().setMinimumTabScaleFactor(0.25);
    setIndent(0);
    // The stored index is read before the tabs exist and applied only once all three have been
    // added, so index 2 can select Song Info.
    const int stored = m_uiState.getProperty(activeTabKey, 0);
    addTab("Browser", juce::Colours::transparentBlack, &m_fileBrowser, false);
    addTab("Playlists", juce::Colours::transparentBlack, &m_playlist, false);
    addTab("Song Info", juce::Colours::transparentBlack, &m_songInfo, false);
    setCurrentTabIndex(stored);
}

RightSidebarContent::~RightSidebarContent()
{
    // The tree may be invalid, for example when a default ValueTree was passed; then the tab is
    // not persisted.
    if (m_uiState.isValid())
        m_uiState.setProperty(activeTabKey, getCurrentTabIndex(), nullptr);
    // The tabs were added with deleteComponentWhenNotNeeded false, so clearing them only detaches
    // the member views before they are destroyed.
    clearTabs();
}
