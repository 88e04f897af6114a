#include "core/Identifiers.h"
#include "ui/look/ThemeColours.h"
#include "ui/main/MainComponent.h"
#include "ui/main/WorkspaceComponent.h"

#include <gtest/gtest.h>

namespace
{
juce::Component* childNamed(juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}
} // namespace

TEST(WorkspaceLayout, TheSidebarWidthIsClampedAndWrittenBack)
{
    const std::pair<juce::var, int> cases[] = { { 40, 80 }, { 900, 550 }, { juce::var(), 218 }, { 300, 300 } };
    for (const auto& [stored, expected] : cases)
    {
        SCOPED_TRACE(stored.toString().toStdString());
        juce::ValueTree layout(IDs::Layout);
        if (!stored.isVoid())
            layout.setProperty(IDs::SidePanelWidth, stored, nullptr);
        WorkspaceComponent workspace(layout);
        EXPECT_EQ(workspace.getSidePanelWidth(), expected);
        EXPECT_EQ(static_cast<int>(layout[IDs::SidePanelWidth]), expected);
    }
}

TEST(WorkspaceLayout, BandsTakeTheirHeightsAndTheBottomPanelScales)
{
    for (const auto& [scale, bottom] : { std::pair { 1.0, 260 }, std::pair { 1.25, 325 } })
    {
        juce::ValueTree layout(IDs::Layout);
        WorkspaceComponent workspace(layout, scale);
        workspace.setBounds(0, 0, 1200, 640);
        auto* overview = childNamed(workspace, "Overview");
        auto* bar = childNamed(workspace, "BottomResizeBar");
        auto* sidebar = childNamed(workspace, "RightSidebar");
        auto* paneBar = childNamed(workspace, "PaneResizeBar");
        ASSERT_TRUE(overview != nullptr && bar != nullptr && sidebar != nullptr && paneBar != nullptr);
        EXPECT_EQ(overview->getHeight(), 40);
        EXPECT_EQ(workspace.getBottomPanel().getHeight(), bottom);
        EXPECT_EQ(workspace.getBottomPanel().getBottom(), 640);
        EXPECT_EQ(bar->getHeight(), 5);
        EXPECT_EQ(paneBar->getWidth(), 5);
        EXPECT_EQ(sidebar->getWidth(), 218);
        EXPECT_EQ(sidebar->getRight(), 1200);

        workspace.setBottomPanelVisible(false);
        EXPECT_FALSE(workspace.getBottomPanel().isVisible());
        EXPECT_FALSE(static_cast<bool>(layout[IDs::IsBottomPanelVisible]));
        workspace.setSidePanelUndocked(true);
        EXPECT_FALSE(paneBar->isVisible());
        EXPECT_FALSE(static_cast<bool>(layout[IDs::IsSidePanelDocked]));
    }
}

TEST(WorkspaceLayout, TheViewerAndBottomTabFollowTheStateTree)
{
    juce::ValueTree layout(IDs::Layout);
    WorkspaceComponent workspace(layout);
    workspace.setMainViewerDisplaying(2);
    EXPECT_EQ(workspace.getBottomPanelTab(), 2) << "the pitches tab";
    juce::ValueTree song(IDs::Workspace);
    workspace.setStateTree(song);
    workspace.setMainViewerDisplaying(1);
    EXPECT_EQ(static_cast<int>(song[IDs::MainViewerDisplaying]), 1);
    EXPECT_EQ(static_cast<int>(song[IDs::BottomPanelActiveTab]), 1);
    EXPECT_EQ(static_cast<int>(layout[IDs::MainViewerDisplaying]), 2) << "the settings keep their own";
}
