/*
 * Builds the header strip beside a marker track: a name label, a chevron button for a context
 * menu, and optionally a coloured toggle for sending messages. Menu contents, menu results and the
 * toggle's effect all go through std::function hooks that the owner sets. enabledWithParents gates
 * them on the track component and its ancestors being enabled. The header also paints its gradient
 * background and hands the track's label set to recolouring and to the label-set editor.
 */
#include "ui/timeline/TrackHeader.h"

#include "models/MarkerLabelSet.h"
#include "ui/look/MarkerLabelSetEditor.h"
#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"
#include "ui/timeline/VerticalGradient.h"

namespace
{
// Each RGB channel times the factor, alpha kept.
juce::Colour scaled(juce::Colour c, float factor)
{
    // Truncates: a red of 200 with a factor of 5/9 gives 111.
    return juce::Colour::fromRGBA(static_cast<juce::uint8>(c.getRed() * factor),
                                  static_cast<juce::uint8>(c.getGreen() * factor),
                                  static_cast<juce::uint8>(c.getBlue() * factor), c.getAlpha());
}

// Each RGB channel moved towards white: 255 − (255 − c) × factor, alpha kept.
juce::Colour towardsWhite(juce::Colour c, float factor)
{
    // E.g. a value of 60 with a factor of 5/6 gives 255 − 162.5 = 92.5, truncated to 92.
    const auto lift = [factor](juce::uint8 v) { return static_cast<juce::uint8>(255 - (255 - v) * factor); };
    return juce::Colour::fromRGBA(lift(c.getRed()), lift(c.getGreen()), lift(c.getBlue()), c.getAlpha());
}

std::unique_ptr<juce::Drawable> makeCircle(juce::Colour colour)
{
    auto circle = std::make_unique<juce::DrawablePath>();
    juce::Path path;
    path.addEllipse(0.0f, 0.0f, 16.0f, 16.0f);
    circle->setPath(path);
    circle->setFill(colour);
    circle->setStrokeFill(scaled(colour, 5.0f / 9.0f));
    circle->setStrokeType(juce::PathStrokeType(1.0f));
    return circle;
}

bool enabledWithParents(const juce::Component* component)
{
    // The component counts as disabled if it or any of its ancestors is disabled.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return false;
    return true;
}
} // namespace

ContextMenuButton::ContextMenuButton()
    : juce::DrawableButton("ContextMenuButton", juce::DrawableButton::ImageOnButtonBackground)
{
    setTooltip("Display the context menu");
    setWantsKeyboardFocus(false);
    setSize(16, 12);
    lookAndFeelChanged();
}

void ContextMenuButton::lookAndFeelChanged()
{
    juce::Path chevron;
    chevron.startNewSubPath(0.1f, 0.3f);
    chevron.lineTo(0.5f, 0.8f);
    chevron.lineTo(0.9f, 0.3f);
    juce::Path stroked;
    juce::PathStrokeType(0.1f).createStrokedPath(stroked, chevron);
    // The unit square stays in the image so that the chevron keeps its place when scaled.
    stroked.addRectangle(0.0f, 0.0f, 0.0f, 0.0f);
    stroked.addRectangle(1.0f, 1.0f, 0.0f, 0.0f);
    juce::DrawablePath image;
    image.setPath(stroked);
    // Rebuilt here so the chevron follows theme colour changes.
    image.setFill(findColour(ThemeColours::onControl));
    setImages(&image);
}

EnableSendingMessagesButton::EnableSendingMessagesButton()
    : juce::DrawableButton("EnableSendingMessages", juce::DrawableButton::ImageOnButtonBackground)
{
    setTooltip("Enable/Disable sending of Midi and Osc messages");
    setClickingTogglesState(true);
    setWantsKeyboardFocus(false);
    const auto normal = makeCircle(juce::Colour(0xff32cd32));
    const auto on = makeCircle(juce::Colour(0xffff4500));
    // The fifth image is the toggled-on one, so the circle changes colour with the toggle.
    // setImages copies the drawables, so the local ones may go out of scope.
    setImages(normal.get(), nullptr, nullptr, nullptr, on.get());
    setSize(16, 16);
}

TrackHeader::TrackHeader(const juce::String& name, MarkerTrack* track, bool withSendingToggle,
                         const juce::String& labelSetName)
    : m_track(track)
    , m_trackComponent(track)
    , m_labelSetName(labelSetName)
{
    setName(name);
    m_label.setName(name);
    m_label.setText(name, juce::dontSendNotification);
    addAndMakeVisible(m_label);
    m_label.setFont(juce::Font(16.0f));
    m_label.setJustificationType(juce::Justification::centredLeft);
    m_label.setEditable(false, false, false);
    m_label.setWantsKeyboardFocus(false);
    m_label.setInterceptsMouseClicks(false, false);

    if (withSendingToggle)
    {
        m_sendingToggle = std::make_unique<EnableSendingMessagesButton>();
        addAndMakeVisible(*m_sendingToggle);
        m_sendingToggle->onClick = [this]
        {
            // The owner's hook runs only when the track component is set and is enabled together
            // with all its parents.
            if (m_trackComponent == nullptr || !enabledWithParents(m_trackComponent))
                return;
            if (onSendingToggled)
                onSendingToggled();
        };
    }
    addAndMakeVisible(m_menuButton);
    m_menuButton.onClick = [this]
    {
        // A null track component still opens the menu, while a disabled one blocks it. The button
        // is set back to normal either way.
        if (m_trackComponent == nullptr || enabledWithParents(m_trackComponent))
            showContextMenu();
        m_menuButton.setState(juce::Button::buttonNormal);
    };
    // Called once here so the label has its theme colours before the first paint.
    lookAndFeelChanged();
}

TrackHeader::~TrackHeader() = default;

bool TrackHeader::isTrackEnabled() const
{
    return m_trackComponent != nullptr && enabledWithParents(m_trackComponent);
}

void TrackHeader::lookAndFeelChanged()
{
    m_label.setColour(juce::Label::textColourId, findColour(ThemeColours::onSurface));
    m_label.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
}

void TrackHeader::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int x = std::min(w, 5);
    // The label starts 5 px in and keeps 10 px clear at the right. A width of 120 gives x 5 and a
    // width of 105; a width of 3 gives x 3 and a width of 0.
    m_label.setBounds(x, 0, std::max(w - x, 10) - 10, h);
    if (m_menuButton.isVisible())
        m_menuButton.setTopLeftPosition(w - m_menuButton.getWidth() - 2, 1);
    if (m_sendingToggle != nullptr && m_sendingToggle->isVisible())
        m_sendingToggle->setTopLeftPosition(w - m_sendingToggle->getWidth() - 2,
                                            m_menuButton.getY() + m_menuButton.getHeight() - 4);
}

void TrackHeader::paint(juce::Graphics& g)
{
    const auto surface = findColour(ThemeColours::surface2);
    // The surface colour at the top shades to 10/13 of it at the bottom, with a border lifted
    // towards white.
    fillVerticalGradient(g, getLocalBounds(), surface, scaled(surface, 10.0f / 13.0f));
    g.setColour(towardsWhite(surface, 5.0f / 6.0f));
    g.drawRect(getLocalBounds().toFloat(), 0.5f);
}

void TrackHeader::mouseDown(const juce::MouseEvent& event)
{
    // Only popup-menu presses on an enabled header count. The menu then needs an enabled track,
    // unless opensMenuWithoutTrack allows it.
    if (!enabledWithParents(this) || !event.mods.isPopupMenu())
        return;
    if (isTrackEnabled() || opensMenuWithoutTrack())
        showContextMenu();
}

void TrackHeader::showContextMenu()
{
    // Without a fill hook no menu is shown at all.
    if (!fillContextMenu)
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    fillContextMenu(menu);
    if (onMenuAboutToShow)
        onMenuAboutToShow();
    // The result may arrive after the header is deleted; the safe pointer drops it in that case.
    juce::Component::SafePointer<TrackHeader> safeThis(this);
    menu.showMenuAsync({},
                       [safeThis](int result)
                       {
                           if (safeThis != nullptr && safeThis->onContextMenuResult)
                               safeThis->onContextMenuResult(result);
                       });
}

void TrackHeader::refreshTrackColours()
{
    if (m_track == nullptr)
        return;
    // A track without a label set is left as it is.
    if (auto labelSet = m_track->getLabelSet())
        labelSet->applyLabelColoursToTrack(m_track);
}

void TrackHeader::editLabelSet()
{
    if (m_track == nullptr || m_track->getLabelSet() == nullptr)
        return;
    MarkerLabelSetEditor::ShowModalState(m_track->getTrackName() + " Label-Color Scheme Editor", m_track->getLabelSet(),
                                         m_track, this, {}, nullptr, m_labelSetName,
                                         makeEditorContext ? makeEditorContext() : MarkerLabelSetEditorContext {});
}
