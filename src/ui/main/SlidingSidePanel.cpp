/*
 * Implements a panel that slides over one edge of its parent, and the header that gives it a Pin
 * and a Dismiss button. The panel tracks its parent as a ComponentListener and recomputes its
 * bounds from panelWidth and m_isShowing whenever the parent resizes or showOrHide runs. A
 * desktop-wide mouse listener gives it every mouse event in the application. It uses them to set
 * the resize cursor near its grip strip, to start and follow width drags, and to hide itself on a
 * press to its left. Content and title bar are held in raw pointers with ownership flags, handled
 * only through replace().
 */
#include "ui/main/SlidingSidePanel.h"

#include "ui/look/ThemeColours.h"

namespace
{
// Duration of the show and hide animation in showOrHide.
constexpr int slideMilliseconds = 250;

// A pin and a cross on a 48 x 48 grid, drawn in the given colour.
std::unique_ptr<juce::Drawable> makeIcon(bool pin, juce::Colour colour)
{
    // The pin is a rounded head, a crossbar and a thin shaft, all in 48-unit coordinates. The
    // cross is two 4-unit strokes corner to corner.
    juce::Path path;
    if (pin)
    {
        path.addRoundedRectangle(18.0f, 6.0f, 12.0f, 18.0f, 2.0f);
        path.addRectangle(12.0f, 24.0f, 24.0f, 4.0f);
        path.addRectangle(22.5f, 28.0f, 3.0f, 14.0f);
    }
    else
    {
        path.addLineSegment({ 12.0f, 12.0f, 36.0f, 36.0f }, 4.0f);
        path.addLineSegment({ 36.0f, 12.0f, 12.0f, 36.0f }, 4.0f);
    }
    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath(path);
    drawable->setFill(colour);
    auto icon = std::make_unique<juce::DrawableComposite>();
    icon->addAndMakeVisible(drawable.release());
    // A fixed 48 x 48 bounding box lets the button scale the icon while keeping the same margins
    // around the shape.
    icon->setBoundingBox(juce::Rectangle<float>(0.0f, 0.0f, 48.0f, 48.0f));
    return icon;
}
} // namespace

SidePanelHeader::SidePanelHeader(SlidingSidePanel& owner)
    : m_owner(owner)
{
    setName("SidePanelHeader");
    setOpaque(true);
    // Called here so the icons exist from the start; later theme changes rebuild them through the
    // same override.
    lookAndFeelChanged();
    m_title.setText(owner.getTitleText(), juce::dontSendNotification);
    addAndMakeVisible(m_title);
    addAndMakeVisible(m_pin);
    addAndMakeVisible(m_dismiss);
}

void SidePanelHeader::lookAndFeelChanged()
{
    const auto colour = findColour(ThemeColours::controlPrimary);
    // setImages takes its own copy of the drawable, so the temporary returned by makeIcon can be
    // destroyed at the end of the statement.
    m_pin.setImages(makeIcon(true, colour).get());
    m_dismiss.setImages(makeIcon(false, colour).get());
}

void SidePanelHeader::paint(juce::Graphics& g)
{
    g.fillAll(m_owner.findColour(juce::SidePanel::backgroundColour));
}

void SidePanelHeader::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int t = m_owner.getTitleBarHeight();
    // Lays the header out from the right: a 10-pixel right margin, then dismiss and pin squares of
    // the owner's title-bar height, then a 10-pixel gap, with the title taking the rest after a
    // 10-pixel left margin. Each step takes at most what is left, so narrow widths collapse to
    // zero rather than going negative. Example with w 300, title-bar height 30: a is 290, dismiss
    // gets x 264 and width 22, pin gets x 232 and width 26, and the title gets x 10 and width 210.
    int a = w - juce::jmin(w, 10);
    int s = juce::jmin(a, t);
    a -= s;
    m_dismiss.setBounds(a + 4, 4, juce::jmax(s - 8, 0), juce::jmax(h - 8, 0));
    s = juce::jmin(a, t);
    a -= s;
    m_pin.setBounds(a + 2, 2, juce::jmax(s - 4, 0), juce::jmax(h - 4, 0));
    a -= juce::jmin(a, 10);
    const int m = juce::jmin(a, 10);
    m_title.setBounds(m, 0, a - m, h);
}

SlidingSidePanel::SlidingSidePanel(juce::StringRef title, int width, bool onLeft, juce::Component* content,
                                   bool ownsContent)
    : panelWidth(width)
    , m_dismissButton("dismissButton", juce::Colours::lightgrey, juce::Colours::lightgrey, juce::Colours::white)
    , m_isOnLeft(onLeft)
{
    setName("SidePanel");
    m_titleLabel.setName("titleLabel");
    m_titleLabel.setText(title, juce::dontSendNotification);
    juce::Path cross;
    // The cross is drawn in a 1 x 1 unit square; the shape button scales it to its bounds and
    // keeps its proportions.
    cross.addLineSegment({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.2f);
    cross.addLineSegment({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.2f);
    m_dismissButton.setShape(cross, false, true, false);
    addAndMakeVisible(m_titleLabel);
    // This default dismiss button is used only when no title-bar component is set, or when one is
    // set with keepDismissButton true.
    m_dismissButton.onClick = [this] { showOrHide(false); };
    addAndMakeVisible(m_dismissButton);
    // Must be paired with the removal in the destructor, because the desktop keeps a raw pointer
    // to m_globalMouse.
    juce::Desktop::getInstance().addGlobalMouseListener(&m_globalMouse);
    setOpaque(false);
    // 30 replaces the member default of 40. The header also reads this value to size its square
    // buttons.
    m_titleBarHeight = 30;

    auto header = std::make_unique<SidePanelHeader>(*this);
    header->getPinButton().onClick = [this]
    {
        if (onPin)
            onPin();
    };
    header->getDismissButton().onClick = [this]
    {
        // A caller can take over dismissal through onDismiss; without it the header's dismiss
        // button just slides the panel out.
        if (onDismiss)
            onDismiss();
        else
            showOrHide(false);
    };
    // keepDismissButton is false, so the panel's own cross is not laid out beside the header,
    // which brings its own dismiss button.
    setTitleBarComponent(header.release(), false, true);
    if (content != nullptr)
        setContent(content, ownsContent);
}

SlidingSidePanel::~SlidingSidePanel()
{
    // Also detaches from the parent's listener list so the parent never calls back into a
    // destroyed panel. Owned title bar and content are then deleted through replace.
    juce::Desktop::getInstance().removeGlobalMouseListener(&m_globalMouse);
    if (m_parent != nullptr)
        m_parent->removeComponentListener(this);
    replace(m_titleBar, m_ownsTitleBar, nullptr, false);
    replace(m_content, m_ownsContent, nullptr, false);
}

void SlidingSidePanel::replace(juce::Component*& slot, bool& slotOwned, juce::Component* with, bool owned)
{
    // The old child is removed before deletion so the panel never holds a dangling child. A
    // component passed in without ownership is only detached.
    if (slot != nullptr)
    {
        removeChildComponent(slot);
        if (slotOwned)
            delete slot;
    }
    slot = with;
    slotOwned = owned;
    if (slot != nullptr)
        addAndMakeVisible(slot);
}

void SlidingSidePanel::setContent(juce::Component* content, bool owned)
{
    // Setting the same component again is a no-op, so its ownership flag is not changed either.
    if (content == m_content)
        return;
    replace(m_content, m_ownsContent, content, owned);
    resized();
}

void SlidingSidePanel::setTitleBarComponent(juce::Component* titleBar, bool keepDismissButton, bool owned)
{
    if (titleBar != m_titleBar)
    {
        replace(m_titleBar, m_ownsTitleBar, titleBar, owned);
        resized();
    }
    // The flag is stored after the resize above, so it takes effect at the next resized().
    m_showDismissButton = keepDismissButton;
}

juce::Rectangle<int> SlidingSidePanel::boundsInParent() const
{
    if (m_parent == nullptr)
        return getBounds();
    const int w = m_parent->getWidth();
    const int h = m_parent->getHeight();
    // Shown, the panel is panelWidth wide but never wider than the parent. Hidden, it keeps its
    // width but sits just beyond the parent's edge. Example with parent width 800, panelWidth 300,
    // on the right: shown gives x 500, width 300; hidden gives x 800, so it is just off-screen.
    const int shownWidth = juce::jmin(w, panelWidth);
    const int hiddenWidth = juce::jmax(panelWidth, 0);
    if (m_isOnLeft)
        return m_isShowing ? juce::Rectangle<int>(0, 0, shownWidth, h)
                           : juce::Rectangle<int>(-panelWidth, 0, hiddenWidth, h);
    return m_isShowing ? juce::Rectangle<int>(w - shownWidth, 0, shownWidth, h)
                       : juce::Rectangle<int>(w, 0, hiddenWidth, h);
}

void SlidingSidePanel::showOrHide(bool show)
{
    if (m_parent == nullptr)
        return;
    // The flag is set before boundsInParent is computed because that method reads it. The callback
    // fires even when the state did not change.
    m_isShowing = show;
    // Animates through a proxy image to the target bounds at full opacity, starting at speed 1 and
    // easing to 0 at the end.
    juce::Desktop::getInstance().getAnimator().animateComponent(this, boundsInParent(), 1.0f, slideMilliseconds, true,
                                                                1.0, 0.0);
    if (onPanelShowHide)
        onPanelShowHide(m_isShowing);
}

void SlidingSidePanel::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    if (parent == m_parent)
        return;
    if (m_parent != nullptr)
        m_parent->removeComponentListener(this);
    m_parent = parent;
    if (m_parent != nullptr)
    {
        m_parent->addComponentListener(this);
        // Snaps straight to the bounds for the current state, without animating, when the panel
        // gets a new parent.
        setBounds(boundsInParent());
    }
}

void SlidingSidePanel::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // Only size changes of the parent matter. The panel is repositioned so it stays glued to its
    // edge, using the current panelWidth, which a right-side drag updates.
    if (&component == m_parent && wasResized)
        setBounds(boundsInParent());
}

void SlidingSidePanel::moved()
{
    if (onPanelMove)
        onPanelMove();
}

void SlidingSidePanel::resized()
{
    auto area = getLocalBounds();
    // The shadow strip, m_shadowWidth pixels, lies on the edge facing the parent's interior. It is
    // taken out before the title bar and content are laid out, so they never overlap it.
    m_shadowArea = m_isOnLeft ? area.removeFromRight(m_shadowWidth) : area.removeFromLeft(m_shadowWidth);
    auto titleBar = area.removeFromTop(m_titleBarHeight);
    auto takeDismissPiece = [this, &titleBar]
    {
        // The dismiss cross sits at the outer end of the title bar: a 30-pixel slice, trimmed by
        // 10 on the outer side, leaves a 20-pixel area.
        return m_isOnLeft ? titleBar.removeFromRight(30).withTrimmedRight(10)
                          : titleBar.removeFromLeft(30).withTrimmedLeft(10);
    };
    if (m_titleBar != nullptr)
    {
        if (m_showDismissButton)
            m_dismissButton.setBounds(takeDismissPiece());
        m_titleBar->setBounds(titleBar);
    }
    else
    {
        m_dismissButton.setBounds(takeDismissPiece());
        // Without a title-bar component the label is inset 40 pixels on the dismiss side so it
        // clears the cross.
        m_titleLabel.setBounds(m_isOnLeft ? titleBar.withTrimmedRight(40) : titleBar.withTrimmedLeft(40));
    }
    if (m_content != nullptr)
        m_content->setBounds(area);
}

void SlidingSidePanel::paint(juce::Graphics& g)
{
    const auto base = findColour(juce::SidePanel::shadowBaseColour);
    const auto shadow = m_shadowArea.toFloat();
    const float bodyEdge = m_isOnLeft ? shadow.getX() : shadow.getRight();
    const float outerEdge = m_isOnLeft ? shadow.getRight() : shadow.getX();
    // The gradient runs from 70% of the shadow base colour at the edge touching the body to fully
    // transparent at the outer edge.
    g.setGradientFill(
        juce::ColourGradient(base.withAlpha(0.7f), bodyEdge, 0.0f, base.withAlpha(0.0f), outerEdge, 0.0f, false));
    g.fillRect(m_shadowArea);
    // Excluding the strip keeps the background fill below from painting over the gradient, and the
    // rest of the panel gets the solid background.
    g.excludeClipRegion(m_shadowArea);
    g.fillAll(findColour(juce::SidePanel::backgroundColour));
}

void SlidingSidePanel::globalMouseMove(const juce::MouseEvent& event)
{
    if (!m_isShowing)
        return;
    const float x = event.getEventRelativeTo(this).position.x;
    // The resize cursor shows over the first m_shadowWidth + m_gripExtra pixels from the panel's
    // left edge, 20 with the defaults. It reverts as soon as the pointer leaves that band.
    setMouseCursor(x >= 0.0f && x < static_cast<float>(m_shadowWidth + m_gripExtra)
                       ? juce::MouseCursor::LeftRightResizeCursor
                       : juce::MouseCursor::NormalCursor);
}

void SlidingSidePanel::globalMouseDown(const juce::MouseEvent& event)
{
    if (!m_isShowing)
        return;
    const int x = event.getEventRelativeTo(this).getPosition().x;
    // A press left of the panel's edge counts as outside and hides it. A press inside the grip
    // band starts a width drag, remembering the bounds at the press.
    if (x < 0)
        showOrHide(false);
    else if (x < m_shadowWidth + m_gripExtra)
    {
        m_boundsAtPress = getBounds();
        m_resizing = true;
    }
}

void SlidingSidePanel::globalMouseDrag(const juce::MouseEvent& event)
{
    if (!m_resizing)
        return;
    const int dx = event.getDistanceFromDragStartX();
    if (!m_isOnLeft)
    {
        // The right edge stays fixed and the width is the press-time width minus the horizontal
        // drag, clamped to minDragWidth..maxDragWidth. Example: press at x 500 with right edge 800
        // and a drag of -50 gives 350, so x becomes 450. panelWidth is kept in step so later
        // parent resizes keep the new width.
        const int width
            = juce::jmin(juce::jmax((getRight() - m_boundsAtPress.getX()) - dx, minDragWidth), maxDragWidth);
        panelWidth = width;
        setBounds(getRight() - width, getY(), width, getHeight());
    }
    else
    {
        // For a left-side panel the new right edge follows the press-time right edge plus the
        // drag.
        const int right = m_boundsAtPress.getX() + m_boundsAtPress.getWidth() + dx;
        const int x = juce::jmin(right, getX());
        setBounds(x, getY(), juce::jmax(right - getX(), 0), getHeight());
    }
}

void SlidingSidePanel::globalMouseUp(const juce::MouseEvent&)
{
    if (!m_resizing)
        return;
    // Ends the drag started in globalMouseDown; releases when no drag is active are ignored.
    m_resizing = false;
    setMouseCursor(juce::MouseCursor::NormalCursor);
}
