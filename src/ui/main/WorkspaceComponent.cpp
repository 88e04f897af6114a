/*
 * Lays out the workspace: the main panels, a resize bar and the right sidebar share one
 * pane-resizing group, and the sidebar is either a docked pane of that group or the content of the
 * sliding side panel. The bottom-panel, docking and sidebar-width switches are CachedValues bound
 * to the layout tree, while the viewer choice goes to the state tree that setStateTree can swap.
 * Changes rebuild the main panels' panes or refill the group and then lay it out. The audio model
 * listener enables or disables the views.
 */
#include "ui/main/WorkspaceComponent.h"

#include "app/AppModels.h"
#include "core/Identifiers.h"

// Reads the stored viewer, 0 when the tree lacks it or is invalid.
int getMainViewerDisplaying(const juce::ValueTree& state)
{
    return state.getProperty(IDs::MainViewerDisplaying, 0);
}

WorkspaceComponent::WorkspaceComponent(AppModels& models, Services services)
    : m_layout(services.layout)
    , m_state(services.layout)
    , m_audio(models.m_audioDataModel)
    , m_mainPanels(services.layout, models.m_pianoBarDataModel, services.commandManager, services.uiState)
    , m_sidebar(models.m_songInfoDataModel, models.m_lyricDataModel, services.uiState)
{
    setName("WorkspaceComponent");
    m_bottomPanelVisible.referTo(m_layout, IDs::IsBottomPanelVisible, nullptr, true);
    m_sidePanelDocked.referTo(m_layout, IDs::IsSidePanelDocked, nullptr, true);
    m_sidePanelWidth.referTo(m_layout, IDs::SidePanelWidth, nullptr, defaultSidePanelWidth);
    // Clamps the stored width to 80–550 and writes it back only when clamping changed it or the
    // property was missing, e.g. a stored 600 becomes 550 and a missing one is stored as 218.
    const int width = juce::jlimit(minSidePanelWidth, maxSidePanelWidth, m_sidePanelWidth.get());
    if (width != static_cast<int>(m_layout[IDs::SidePanelWidth]) || !m_layout.hasProperty(IDs::SidePanelWidth))
        m_sidePanelWidth = width;
    m_sidePanel.panelWidth = width;

    m_audio.addListener(this);
    addAndMakeVisible(m_mainPanels);
    addAndMakeVisible(m_resizeBar);
    addAndMakeVisible(m_sidebar);
    m_paneGroup.onLayout = [this] { afterPaneLayout(); };
    // Applies the stored bottom-panel switch, storing the default true when the tree had none.
    setBottomPanelVisible(m_bottomPanelVisible.get());
    addAndMakeVisible(m_sidePanel);
    // Runs after the sidebar was added, so an undocked start takes it back out and hands it to the
    // sliding panel.
    setSidePanelUndocked(!m_sidePanelDocked.get());
    m_sidePanel.onPin = [this] { setSidePanelUndocked(false); };
    m_sidePanel.onDismiss = [this] { m_sidePanel.showOrHide(false); };
    // Views start enabled when either a primary source or a stem mixer already exists.
    setViewsEnabled(m_audio.getPrimarySource() != nullptr || m_audio.getStemMixer() != nullptr);
    setBottomPanelScale(services.bottomPanelScale);
}

WorkspaceComponent::~WorkspaceComponent()
{
    // The model and the layout callback both reach this component, so they are unhooked here, and
    // the sliding panel's reference to the sidebar is cleared.
    m_audio.removeListener(this);
    m_paneGroup.onLayout = nullptr;
    m_sidePanel.setContent(nullptr, false);
}

void WorkspaceComponent::setStateTree(juce::ValueTree state)
{
    m_state = state;
    m_mainPanels.setLayoutState(std::move(state));
}

void WorkspaceComponent::setBottomPanelVisible(bool show)
{
    // Panes are rebuilt and laid out first; the flag is written only when it changed or the
    // property is missing.
    m_mainPanels.setBottomPanelShown(show);
    m_mainPanels.rebuildPaneLayout();
    m_mainPanels.resized();
    if (m_bottomPanelVisible.get() != show || !m_layout.hasProperty(IDs::IsBottomPanelVisible))
        m_bottomPanelVisible = show;
}

void WorkspaceComponent::setBottomPanelScale(float scale)
{
    m_mainPanels.setBottomScale(scale);
    m_mainPanels.getBottomPanel().setScaleFactor(scale);
    m_mainPanels.rebuildPaneLayout();
    m_mainPanels.resized();
}

void WorkspaceComponent::setSidePanelUndocked(bool undocked)
{
    if (undocked)
    {
        removeChildComponent(&m_sidebar);
        removeChildComponent(&m_resizeBar);
        m_sidePanel.setContent(&m_sidebar, false);
        m_sidebar.setVisible(true);
        m_sidePanel.resized();
        // The floating panel is wider than the docked width, e.g. 218 becomes 238, and the group
        // then holds only the main panels.
        m_sidePanel.panelWidth = m_sidePanelWidth.get() + floatingExtraWidth;
        m_sidePanel.setBounds(m_sidePanel.boundsInParent());
        m_paneGroup.clear();
        m_paneGroup.addItem({ &m_mainPanels, 200, 10000, -100, 1.0f, 0, 1.0f });
        m_paneGroup.layOut(m_paneGroup.getBounds());
    }
    else
    {
        // Only a panel still holding the sidebar is emptied and hidden; on a docked start it is
        // already empty.
        if (m_sidePanel.getContent() != nullptr)
        {
            m_sidePanel.setContent(nullptr, false);
            m_sidePanel.resized();
            m_sidePanel.showOrHide(false);
        }
        addAndMakeVisible(m_sidebar);
        addAndMakeVisible(m_resizeBar);
        // Keeps the sliding panel above the re-added children without taking focus.
        m_sidePanel.toFront(false);
        m_paneGroup.clear();
        const int width = m_sidePanelWidth.get();
        // Back at the width it had when docked, not the floating panel's.
        m_sidebar.setSize(width, m_sidebar.getHeight());
        m_paneGroup.addItem({ &m_mainPanels, 200, 10000, -100, 1.0f, 0, 1.0f });
        m_paneGroup.addItem({ &m_resizeBar, resizeBarWidth, resizeBarWidth, resizeBarWidth, 0.0f, 0, 1.0f });
        // The sidebar pane ranges 80–550 from its stored width; a negative width would pass its
        // magnitude over 100 as the proportion, e.g. -30 gives 0.3.
        m_paneGroup.addItem({ &m_sidebar, minSidePanelWidth, maxSidePanelWidth, width,
                              width < 0 ? static_cast<float>(-width) / 100.0f : 0.0f, 0, 1.0f });
        resized();
    }
    m_sidePanelDocked = !undocked;
}

void WorkspaceComponent::afterPaneLayout()
{
    // The floating sidebar's width is the sliding panel's, which is not dragged with the bar.
    if (m_sidePanelDocked.get() && m_sidebar.getParentComponent() == this && m_sidebar.getWidth() > 0
        && m_sidebar.getWidth() != m_sidePanelWidth.get())
        m_sidePanelWidth = m_sidebar.getWidth();
}

int WorkspaceComponent::getMainViewerDisplaying() const
{
    return ::getMainViewerDisplaying(m_state);
}

void WorkspaceComponent::setMainViewerDisplaying(int viewer)
{
    auto& songSheet = m_mainPanels.getSongSheet();
    // Viewer 3 hides the work area and shows the song sheet; when the sheet is already shown
    // nothing changes, the state included, and the bottom tab is left alone.
    if (viewer == 3)
    {
        if (!songSheet.isVisible())
        {
            m_mainPanels.getWorkArea().setVisible(false);
            songSheet.setVisible(true);
            m_mainPanels.rebuildPaneLayout();
            m_mainPanels.resized();
            m_state.setProperty(IDs::MainViewerDisplaying, 3, nullptr);
        }
        return;
    }
    // Any other viewer shows the work area and picks the bottom tab: 2 pitches, 1 mixer, anything
    // else, such as 0 or an unknown number, tools.
    m_mainPanels.showWorkArea();
    m_state.setProperty(IDs::MainViewerDisplaying, viewer, nullptr);
    setBottomPanelTab(viewer == 2       ? BottomPanelContent::pitchesTab
                          : viewer == 1 ? BottomPanelContent::mixerTab
                                        : BottomPanelContent::toolsTab);
}

int WorkspaceComponent::getBottomPanelTab()
{
    return getBottomPanel().getCurrentTabIndex();
}

void WorkspaceComponent::setBottomPanelTab(int tab)
{
    getBottomPanel().setCurrentTabIndex(tab);
}

void WorkspaceComponent::showSidebarTab(int tab)
{
    m_sidebar.setCurrentTabIndex(tab);
    // Only while undocked does the sliding panel open; docked, just the tab changes.
    if (!m_sidePanelDocked.get())
        m_sidePanel.showOrHide(true);
}

void WorkspaceComponent::onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double, bool, int)
{
    setViewsEnabled(source != nullptr);
}

void WorkspaceComponent::setViewsEnabled(bool enabled)
{
    m_mainPanels.setViewsEnabled(enabled);
    m_sidebar.getSongInfo().setEnabled(enabled);
}

void WorkspaceComponent::resized()
{
    // While undocked the group holds only the main panels, so they fill the whole area.
    m_paneGroup.layOut(getLocalBounds());
}
