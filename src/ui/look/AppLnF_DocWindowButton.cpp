/*
 * Paints a title-bar button whose glyph and background colours swap depending on whether its
 * parent is the MainWindow. That check is redone on every paint and recorded in the public
 * isInMainWindow flag. Disabled state, judged over the whole parent chain, greys the glyph;
 * otherwise hovering and pressing tint the background. The glyph path is chosen by toggle state
 * and scaled into a centred square.
 */
#include "ui/look/AppLnF_DocWindowButton.h"

#include "ui/look/ThemeColours.h"
#include "ui/main/MainWindow.h"

AppLnF_DocWindowButton::AppLnF_DocWindowButton(const juce::String& name, juce::Colour colour,
                                               const juce::Path& normalShape, const juce::Path& toggledShape)
    : juce::Button(name)
    , m_colour(colour)
    , m_normalShape(normalShape)
    , m_toggledShape(toggledShape)
{
}

AppLnF_DocWindowButton::~AppLnF_DocWindowButton()
{
    m_toggledShape.clear();
    m_normalShape.clear();
}

static bool disabledHere(const juce::Component& component)
{
    // Walks from the button up through every parent; any disabled one makes the button count as
    // disabled.
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        if (!c->isEnabled())
            return true;
    return false;
}

void AppLnF_DocWindowButton::paintButton(juce::Graphics& g, bool highlighted, bool down)
{
    // Colours are looked up without inheriting from parent components, so they come from the
    // button itself or from its look.
    auto background = findColour(ThemeColours::surface1, false);
    auto glyph = findColour(ThemeColours::onSurface, false);
    // Refreshed on each paint, so the flag is only current after the button has been painted at
    // least once in its present parent.
    isInMainWindow = dynamic_cast<MainWindow*>(getParentComponent()) != nullptr;
    if (!isInMainWindow)
        std::swap(background, glyph);

    if (disabledHere(*this))
        glyph = glyph.overlaidWith(juce::Colour(0xff808080).withAlpha((juce::uint8)0x99));
    else
    {
        // Pressing overlays the glyph colour at 0.14 alpha (36 of 255) and hovering at 0.08 (20).
        // The background is filled only while hovered or pressed, so at rest the title bar shows
        // through.
        const auto alpha = down ? 0.14f : (highlighted ? 0.08f : 0.0f);
        background = background.overlaidWith(glyph.withAlpha((juce::uint8)juce::roundToInt(alpha * 255.0f)));
    }

    g.setColour(background);
    if (highlighted || down)
        g.fillRoundedRectangle(getLocalBounds().toFloat(), 0.0f);

    const auto& shape = getToggleState() ? m_toggledShape : m_normalShape;
    const auto h = (float)getHeight();
    // The glyph fits a square 0.4 of the height across, horizontally centred. For a 36×30 button
    // it spans x 12 to 24 and y 9 to 21.
    const juce::Rectangle<float> square((float)(getWidth() - getHeight()) / 2.0f + 0.3f * h, 0.3f * h, 0.4f * h,
                                        0.4f * h);
    g.setColour(glyph);
    g.fillPath(shape, shape.getTransformToScaleToFit(square, true));
}
