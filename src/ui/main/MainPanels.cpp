/*
 * Stacks the overview strip, the visible main view and, when enabled, the bottom panel from top to
 * bottom in a PaneResizingGroup, then cuts the on-screen piano out of the bottom of the main view.
 * rebuildPaneLayout decides which components are in the stack and with what limits. It must run
 * again whenever the main view or the bottom panel's presence changes. resized and showWorkArea
 * then lay the stack out and call placePianoBar, which needs that fresh layout because it shrinks
 * the view it finds. The piano bar follows the piano model's shown flag: it is created on first
 * show and kept while hidden.
 */
#include "ui/main/MainPanels.h"

#include "core/Identifiers.h"
#include "core/MarkerTracksScale.h"
#include "ui/controls/PianoBarHorizontal.h"

MainPanels::MainPanels(juce::ValueTree layoutState, PianoBarDataModel& piano,
                       juce::ApplicationCommandManager* commandManager, juce::ValueTree uiState)
    : m_piano(piano)
    , m_bottomPanel(commandManager, std::move(uiState))
    , m_layoutState(std::move(layoutState))
{
    setName("MainPanels");
    addAndMakeVisible(m_workArea);
    addChildComponent(m_songSheet);
    addAndMakeVisible(m_overview);
    m_piano.addListener(this);
    // Creates the piano bar at once when the model already reports it shown, since the listener
    // only hears about later changes.
    if (m_piano.shown().get())
        shownChanged(true);
    addAndMakeVisible(m_bottomPanel);
    m_bottomPanel.onTabChanged = [this](int, const juce::String&)
    { m_layoutState.setProperty(IDs::BottomPanelActiveTab, m_bottomPanel.getCurrentTabIndex(), nullptr); };
    rebuildPaneLayout();
    resized();
    m_bottomPanel.setCurrentTabIndex(m_layoutState.getProperty(IDs::BottomPanelActiveTab, 0));
}

MainPanels::~MainPanels()
{
    m_piano.removeListener(this);
    m_bottomPanel.onTabChanged = nullptr;
}

int MainPanels::overviewHeightFor(float markerScale)
{
    // Scale 1 gives a factor of 1, and the factor moves a third as fast as the scale: m = 2 gives
    // 4/3, so 40 x 4/3 = 53.33, rounded to 53, while m = 0.5 gives 33.
    const float s = markerScale / 3.0f + 2.0f / 3.0f;
    return juce::roundToInt(s * static_cast<float>(overviewBaseHeight));
}

int MainPanels::workAreaRequiredHeight(float markerScale)
{
    // Bar, time signature, section, sub-section, chord and controller tracks,
    // one line of Note markers, lyrics, the waveform and the scroll bar.
    const int notesHeight = static_cast<int>(16.0f * markerScale) + 8;
    // The fixed tracks add up to 386 px; at scale 1 the note line is 16 + 8 = 24, giving 410, and
    // at scale 2 it is 40, giving 426.
    return 2 + 35 + 25 + 30 + 25 + 40 + 25 + notesHeight + 40 + 150 + 14;
}

void MainPanels::rebuildPaneLayout()
{
    m_paneGroup.clear();
    if (m_bottomPanelShown && m_bottomPanel.getParentComponent() != this)
        addAndMakeVisible(m_bottomPanel);
    else if (!m_bottomPanelShown && m_bottomPanel.getParentComponent() == this)
        removeChildComponent(&m_bottomPanel);

    const float markerScale = markerTracksScaleFactor;
    const float s = markerScale / 3.0f + 2.0f / 3.0f;
    const int overview = overviewHeightFor(markerScale);
    m_paneGroup.addItem({ &m_overview, overview, overview, overview, 0.0f, 0, s });
    if (workArea().isVisible())
    {
        const int h = workAreaRequiredHeight(markerScale);
        // The negative preferred size makes the main view the proportional item that gets the
        // length left over. At scale 1, h = 410 gives limits of 270 to 10410 and a proportion of
        // 4.1, which layOut normalizes to 1 because this is the only proportional item.
        m_paneGroup.addItem(
            { &workArea(), h - 140, h + 10000, -h, h != 0 ? static_cast<float>(h) / 100.0f : 0.0f, 0, 1.0f });
    }
    else if (m_songSheet.isVisible())
        m_paneGroup.addItem({ &m_songSheet, 100, 10000, -1280, 12.8f, 0, 1.0f });
    if (m_bottomPanelShown)
    {
        const int b = juce::roundToInt(m_bottomScale * static_cast<float>(bottomPanelBaseHeight));
        m_paneGroup.addItem({ &m_bottomPanel, b, b, b, 0.0f, 0, m_bottomScale });
    }
}

void MainPanels::resized()
{
    if (getHeight() == 0)
        return;
    m_paneGroup.layOut({ 0, 0, getWidth(), getHeight() });
    // Must follow layOut, because placePianoBar shrinks the view it is given; calling it again
    // without a new layout would shrink the view a second time.
    placePianoBar();
}

void MainPanels::placePianoBar()
{
    juce::Component* view = workArea().isVisible() ? &workArea() : m_songSheet.isVisible() ? &m_songSheet : nullptr;
    if (view == nullptr || !m_piano.shown().get() || m_pianoBar == nullptr)
        return;
    const auto bounds = view->getBounds();
    // A 300 px view gives the piano 64 px at its bottom and keeps 236; a 40 px view gives all 40
    // px to the piano and keeps none.
    const int p = juce::jmin(bounds.getHeight(), maxPianoHeight);
    m_pianoBar->setBounds(bounds.getX(), bounds.getBottom() - p, bounds.getWidth(), p);
    view->setBounds(bounds.withHeight(bounds.getHeight() - p));
}

void MainPanels::shownChanged(bool shown)
{
    if (shown)
    {
        if (m_pianoBar == nullptr)
            m_pianoBar = std::make_unique<PianoBarHorizontal>(m_piano);
        if (m_pianoBar->getParentComponent() == nullptr)
            addAndMakeVisible(*m_pianoBar);
    }
    else if (m_pianoBar != nullptr)
        removeChildComponent(m_pianoBar.get());
    resized();
    repaint();
}

void MainPanels::showWorkArea()
{
    if (workArea().isVisible())
        return;
    m_songSheet.setVisible(false);
    workArea().setVisible(true);
    rebuildPaneLayout();
    m_paneGroup.layOut(m_paneGroup.getBounds());
    placePianoBar();
}

void MainPanels::setWorkArea(std::unique_ptr<juce::Component> view)
{
    // The new view takes over the visibility and enabled state of whatever filled the work area
    // before, the placeholder or an earlier view, and the pane items are rebuilt because they
    // still point to the old component.
    const bool visible = workArea().isVisible();
    const bool enabled = workArea().isEnabled();
    removeChildComponent(&workArea());
    m_workAreaView = std::move(view);
    addChildComponent(*m_workAreaView);
    m_workAreaView->setVisible(visible);
    m_workAreaView->setEnabled(enabled);
    rebuildPaneLayout();
    resized();
}

void MainPanels::setViewsEnabled(bool enabled)
{
    for (juce::Component* view :
         { static_cast<juce::Component*>(&m_overview), &workArea(), static_cast<juce::Component*>(&m_songSheet) })
        view->setEnabled(enabled);
    for (auto* panel : m_bottomPanel.getTabPanels())
        panel->setEnabled(enabled);
}
