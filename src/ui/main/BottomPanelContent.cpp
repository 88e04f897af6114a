/*
 * Builds the bottom tab panel from four placeholder panels and fits two extras into the free strip
 * of the tab bar, right of the last tab button. Construction makes the piano toggle, adds the note
 * toolbar and then restores the saved tab. resized and currentTabChanged both rerun
 * layoutTabBarExtras, which measures the free width and decides what shows and where. The
 * destructor writes the current tab back into the ui-state tree.
 */
#include "ui/main/BottomPanelContent.h"

#include "ui/main/CommandIDs.h"

namespace
{
// The toolbar's width for the free width of the tab bar: it shows the button
// groups that fit.
int toolbarWidthFor(int free)
{
    // A step function of the free width. For example, 41 gives 0 (no toolbar), 100 gives 24, 200
    // gives 122, 360 gives 328, and anything from 372 up gives 354.
    if (free < 42)
        return 0;
    if (free < 110)
        return 24;
    if (free < 136)
        return 92;
    if (free < 140)
        return 118;
    if (free < 346)
        return 122;
    if (free < 372)
        return 328;
    return 354;
}

// A keyboard octave on a 49 x 26 grid; the second picture has the keys lit.
std::unique_ptr<juce::Drawable> pianoIcon(juce::Colour white, juce::Colour black)
{
    auto group = std::make_unique<juce::DrawableComposite>();
    juce::Path whiteKeys;
    // Seven white keys, 7 units apart and 6.5 wide, fill the 49-unit width.
    for (int key = 0; key < 7; ++key)
        whiteKeys.addRectangle(0.5f + static_cast<float>(key) * 7.0f, 0.5f, 6.5f, 25.0f);
    juce::Path blackKeys;
    // A black key follows each of the first, second, fourth, fifth and sixth white keys. Each is 4
    // wide and centred on the boundary at 7 * (key + 1).
    for (int key : { 0, 1, 3, 4, 5 })
        blackKeys.addRectangle(5.0f + static_cast<float>(key) * 7.0f, 0.5f, 4.0f, 15.0f);
    // White keys are added first so that the black keys draw over them.
    for (auto [path, colour] : { std::pair { whiteKeys, white }, std::pair { blackKeys, black } })
    {
        auto drawable = std::make_unique<juce::DrawablePath>();
        drawable->setPath(path);
        drawable->setFill(colour);
        group->addAndMakeVisible(drawable.release());
    }
    group->setBoundingBox(juce::Rectangle<float>(0.0f, 0.0f, 49.0f, 26.0f));
    return group;
}
} // namespace

BottomPanelContent::BottomPanelContent(juce::ApplicationCommandManager* commandManager, juce::ValueTree uiState)
    : m_uiState(std::move(uiState))
{
    auto toggle = std::make_unique<juce::DrawableButton>("Text", juce::DrawableButton::ImageFitted);
    const auto off = pianoIcon(juce::Colours::lightgrey, juce::Colours::darkgrey);
    const auto on = pianoIcon(juce::Colours::white, juce::Colour(0xff3d8bfd));
    // The fifth image is shown while the button is toggled on. The button keeps its own copies of
    // the images, so off and on can be freed when the constructor ends.
    toggle->setImages(off.get(), nullptr, nullptr, nullptr, on.get());
    toggle->setTooltip("Toggle display of the onscreen piano");
    if (commandManager != nullptr)
        toggle->setCommandToTrigger(commandManager, CommandIDs::togglePiano, false);
    toggle->setEdgeIndent(2);
    m_pianoToggle = toggle.get();
    extraComponent = std::move(toggle);
    // The toggle is a child of the tab bar but is owned by extraComponent.
    getTabbedButtonBar().addAndMakeVisible(*extraComponent);

    setName("BottomPanelContent");
    setOutline(0);
    getTabbedButtonBar().setName("BottomPanelContentTabs");
    getTabbedButtonBar().setMinimumTabScaleFactor(0.5);
    setIndent(5);
    // The panels are members of this class, so the tabs must not delete them.
    addTab("Tools", juce::Colours::transparentBlack, &m_toolsPanel, false);
    addTab("Mixer/Stems", juce::Colours::transparentBlack, &m_mixPanel, false);
    addTab("Pitches", juce::Colours::transparentBlack, &m_pitchesPanel, false);
    addTab("Analyzers", juce::Colours::transparentBlack, &m_analyzersPanel, false);
    getTabbedButtonBar().addAndMakeVisible(m_noteToolbar);
    // A missing property gives tab 0. m_pianoToggle is already set, which the layout triggered by
    // the tab change needs, and onTabChanged is still empty, so restoring the tab reaches no
    // listener.
    setCurrentTabIndex(m_uiState.getProperty(activeTabKey, 0));
    layoutTabBarExtras();
}

BottomPanelContent::~BottomPanelContent()
{
    if (m_uiState.isValid())
        m_uiState.setProperty(activeTabKey, getCurrentTabIndex(), nullptr);
    // Cleared before the tabs are removed, so tearing them down calls no outside code.
    onTabChanged = nullptr;
    clearTabs();
    getTabbedButtonBar().removeChildComponent(&m_noteToolbar);
}

juce::Array<juce::Component*> BottomPanelContent::getTabPanels()
{
    return { &m_toolsPanel, &m_mixPanel, &m_pitchesPanel, &m_analyzersPanel };
}

void BottomPanelContent::resized()
{
    juce::TabbedComponent::resized();
    layoutTabBarExtras();
}

void BottomPanelContent::currentTabChanged(int index, const juce::String& name)
{
    getTabbedButtonBar().resized();
    layoutTabBarExtras();
    if (onTabChanged)
        onTabChanged(index, name);
}

void BottomPanelContent::layoutTabBarExtras()
{
    auto& bar = getTabbedButtonBar();
    const int width = bar.getWidth();
    const int height = bar.getHeight();
    int tabsRight = 0;
    for (int i = 0; i < bar.getNumTabs(); ++i)
        if (auto* button = bar.getTabButton(i))
            tabsRight = juce::jmax(tabsRight, button->getRight());
    const int free = width - tabsRight;

    const bool pitches = getCurrentTabIndex() == pitchesTab;
    const int toolbarWidth = pitches ? toolbarWidthFor(free) : 0;
    const bool showToolbar = toolbarWidth > 0;
    // On Pitches, the toggle needs 42 pixels beyond the toolbar after a 4-pixel margin. With free
    // 200 the toolbar gets 122 and 196 >= 164, so both show. With free 150, 146 < 164, so only the
    // toolbar shows. On other tabs the toggle needs 44 pixels.
    const bool showToggle = pitches ? juce::jmax(free, 4) - 4 >= toolbarWidth + 42 : free >= 44;

    m_noteToolbar.setVisible(showToolbar);
    m_pianoToggle->setVisible(showToggle);
    if (showToggle)
    {
        const int right = juce::jmax(width - 4, 0);
        const int w = juce::jmin(right, 40);
        // The toggle is kept 4 pixels in from the right edge, is at most 40 wide, and is then
        // nudged 2 pixels right. For example, a 600-wide bar puts it at x 558 with width 40.
        m_pianoToggle->setBounds(right - w + 2, 2, w, 24);
    }
    if (showToolbar)
        m_noteToolbar.setBounds(tabsRight + 14, 2, toolbarWidth, juce::jmax(height - 4, 0));
}

void BottomPanelContent::setScaleFactor(float f)
{
    // Scale factors above 1 get a smaller indent. The tab bar is laid out first, then each panel
    // is scaled by f and laid out again.
    setIndent(f > 1.0f ? 2 : 5);
    resized();
    repaint();
    for (auto* panel : getTabPanels())
    {
        panel->setTransform(juce::AffineTransform::scale(f));
        panel->resized();
    }
}
