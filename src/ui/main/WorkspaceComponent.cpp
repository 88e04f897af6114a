#include "ui/main/WorkspaceComponent.h"

#include "core/Identifiers.h"

WorkspaceComponent::WorkspaceComponent(juce::ValueTree layout, double bottomPanelScale)
    : m_layout(std::move(layout))
    , m_state(m_layout)
    , m_bottomPanelScale(bottomPanelScale)
{
    m_bottomPanelVisible.referTo(m_layout, IDs::IsBottomPanelVisible, nullptr, true);
    m_sidePanelDocked.referTo(m_layout, IDs::IsSidePanelDocked, nullptr, true);
    m_sidePanelWidth.referTo(m_layout, IDs::SidePanelWidth, nullptr, defaultSidePanelWidth);
    const int width = juce::jlimit(minSidePanelWidth, maxSidePanelWidth, m_sidePanelWidth.get());
    if (width != static_cast<int>(m_layout[IDs::SidePanelWidth]) || !m_layout.hasProperty(IDs::SidePanelWidth))
        m_sidePanelWidth = width;

    for (auto* child : { &m_overview, &m_workArea, &m_bottomPanel, &m_bottomBar, &m_resizeBar, &m_sidebar })
        addAndMakeVisible(child);
    addChildComponent(m_songSheet);
    m_resizeBar.setColour(ThemeColours::surface0, findColour(ThemeColours::outline));
    setBottomPanelVisible(m_bottomPanelVisible.get());
    setSidePanelUndocked(!m_sidePanelDocked.get());
}

void WorkspaceComponent::setBottomPanelVisible(bool show)
{
    m_bottomPanel.setVisible(show);
    m_bottomBar.setVisible(show);
    m_bottomPanelVisible = show;
    resized();
}

void WorkspaceComponent::setSidePanelUndocked(bool undocked)
{
    m_sidePanelDocked = !undocked;
    if (!undocked)
        m_sidePanelShown = false;
    m_resizeBar.setVisible(!undocked);
    m_sidebar.setVisible(!undocked || m_sidePanelShown);
    resized();
}

void WorkspaceComponent::setSidePanelShown(bool shown)
{
    m_sidePanelShown = shown;
    m_sidebar.setVisible(m_sidePanelDocked.get() || shown);
    resized();
}

int WorkspaceComponent::getMainViewerDisplaying() const
{
    return m_state.getProperty(IDs::MainViewerDisplaying, 0);
}

void WorkspaceComponent::setMainViewerDisplaying(int viewer)
{
    m_state.setProperty(IDs::MainViewerDisplaying, viewer, nullptr);
    m_songSheet.setVisible(viewer == 3);
    getWorkArea().setVisible(viewer != 3);
    if (viewer != 3)
        setBottomPanelTab(viewer == 2 ? 2 : viewer == 1 ? 1 : 0);
}

int WorkspaceComponent::getBottomPanelTab() const
{
    return m_state.getProperty(IDs::BottomPanelActiveTab, 0);
}

void WorkspaceComponent::setBottomPanelTab(int tab)
{
    m_state.setProperty(IDs::BottomPanelActiveTab, tab, nullptr);
}

void WorkspaceComponent::resized()
{
    auto area = getLocalBounds();
    if (m_sidePanelDocked.get())
    {
        m_sidebar.setBounds(
            area.removeFromRight(juce::jmin(m_sidePanelWidth.get(), juce::jmax(0, area.getWidth() - 200))));
        m_resizeBar.setBounds(area.removeFromRight(resizeBarWidth));
    }
    else if (m_sidePanelShown)
        m_sidebar.setBounds(area.withLeft(area.getRight() - (m_sidePanelWidth.get() + 20)));
    m_overview.setBounds(area.removeFromTop(overviewHeight));
    if (m_bottomPanelVisible.get())
    {
        m_bottomPanel.setBounds(area.removeFromBottom(juce::roundToInt(bottomPanelHeight * m_bottomPanelScale)));
        m_bottomBar.setBounds(area.removeFromBottom(resizeBarWidth));
    }
    getWorkArea().setBounds(area);
    m_songSheet.setBounds(area);
}

void WorkspaceComponent::setWorkArea(std::unique_ptr<juce::Component> workArea)
{
    removeChildComponent(&m_workArea);
    m_workAreaView = std::move(workArea);
    addChildComponent(*m_workAreaView);
    m_workAreaView->setVisible(getMainViewerDisplaying() != 3);
    resized();
}
