/*
 * Keeps one marker's times, text and colour in step with its ValueTree node, turns them into pixel
 * bounds through its owning track, and paints and hit-tests those bounds. Writes go into the node
 * and come back through the node listener, which rereads all fields and asks the track to relayout
 * and repaint. Painting relies on bounds from the last updateLayout.
 */
#include "ui/markers/GenericMarker.h"

#include "core/Identifiers.h"
#include "models/MarkerLabelSet.h"
#include "ui/markers/MarkerTrack.h"

#include <cmath>

// Fields are read before the listener is added, so the marker starts in step with the node without
// a callback.
GenericMarker::GenericMarker(const juce::ValueTree& markerNode, MarkerTrack* ownerTrack)
    : state(markerNode)
    , owner(ownerTrack)
{
    readNode();
    state.addListener(this);
}

GenericMarker::~GenericMarker()
{
    state.removeListener(this);
}

// Accepts numbers, strings and bools, converting through var; NaN, infinities, zero and negatives
// give 0, and e.g. 2e6 is capped to 1e6.
float GenericMarker::sanitiseTime(const juce::var& value)
{
    if (!(value.isDouble() || value.isInt() || value.isInt64() || value.isString() || value.isBool()))
        return 0.0f;
    const double t = static_cast<double>(value);
    if (!std::isfinite(t) || t <= 0.0)
        return 0.0f;
    return static_cast<float>(std::min(t, static_cast<double>(maxTime)));
}

juce::Colour GenericMarker::readColour(const juce::var& value, juce::Colour fallback)
{
    if (value.isVoid() || value.isUndefined())
        return fallback;
    if (value.isString())
        return MarkerLabelSet::colourFromText(value.toString());
    if (value.isInt() || value.isInt64() || value.isDouble())
        return juce::Colour(static_cast<juce::uint32>(static_cast<juce::int64>(value)));
    return fallback;
}

void GenericMarker::readNode()
{
    startTime = sanitiseTime(state.getProperty(IDs::startTime));
    endTime = sanitiseTime(state.getProperty(IDs::endTime));
    markerText = state.getProperty(IDs::markerText).toString();
    markerColor = readColour(state.getProperty(IDs::markerColor), juce::Colour(0xffffffff));
}

void GenericMarker::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Listeners also hear changes in child trees; only the marker node itself counts.
    if (tree != state)
        return;
    if (property == IDs::startTime || property == IDs::endTime || property == IDs::markerText
        || property == IDs::markerColor)
    {
        readNode();
        markerChanged();
    }
}

// Each setProperty fires the listener, which rereads both times and relayouts, so after the start
// write the end is still the old one, and sanitising may replace the cached value, e.g. -1 becomes
// 0.
void GenericMarker::writeTimes(float start, float end, juce::UndoManager* undoManager)
{
    if (start != startTime || !state.hasProperty(IDs::startTime))
    {
        startTime = start;
        state.setProperty(IDs::startTime, start, undoManager);
    }
    if (end != endTime || !state.hasProperty(IDs::endTime))
    {
        endTime = end;
        state.setProperty(IDs::endTime, end, undoManager);
    }
}

void GenericMarker::writeColour(juce::Colour colour, juce::UndoManager* undoManager)
{
    state.setProperty(IDs::markerColor, MarkerLabelSet::colourToText(colour), undoManager);
}

void GenericMarker::setMarkerText(const juce::String& text, juce::UndoManager* undoManager)
{
    // A changed text already triggers a reread through the listener; the cache, change call and
    // layout request are repeated regardless.
    state.setProperty(IDs::markerText, text, undoManager);
    markerText = text;
    markerChanged();
    if (owner != nullptr)
        owner->setNeedsLayout(false, true);
}

void GenericMarker::markerChanged()
{
    if (owner != nullptr)
    {
        owner->setNeedsLayout(true, true);
        owner->repaint();
    }
}

float GenericMarker::getFontHeight() const
{
    // E.g. a 40-pixel body gives 36, an 8-pixel one 7.2, raised to 10.
    return juce::jlimit(10.0f, 100.0f, fontScale * bounds.getHeight());
}

void GenericMarker::updateLayout(juce::Rectangle<int> trackArea, bool, bool measureText)
{
    if (owner == nullptr)
        return;
    float x = static_cast<float>(owner->timeToWidth(startTime));
    bounds.setY(static_cast<float>(trackArea.getY()));
    bounds.setHeight(static_cast<float>(trackArea.getHeight()));
    if (measureText)
    {
        const auto font = owner->getLabelFont(static_cast<int>(getFontHeight()));
        textWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(getDisplayText())));
    }
    // Text-sized markers are 12 pixels wider than the measured label, e.g. 50 gives 62, whatever
    // the end time.
    if (widthFromText)
    {
        bounds.setX(x);
        bounds.setWidth(static_cast<float>(std::max(textWidth, -10) + 12));
        return;
    }
    const float endX = static_cast<float>(owner->timeToWidth(endTime));
    // A marker ending before it starts sits at its end x with width 0, e.g. start 100 and end 80
    // give x 80, width 0.
    x = std::min(x, endX);
    bounds.setX(x);
    bounds.setWidth(endX - x);
}

MarkerHit GenericMarker::hitTestMarker(juce::Point<int> point)
{
    if (!hitTestable)
        return {};
    const float width = bounds.getWidth();
    // Edge zones are 5 pixels on markers over 10 wide, else about half the width and at least 1,
    // e.g. width 6 gives 3; the right edge and bottom row are outside.
    const float edge = width > 10.0f ? 5.0f : static_cast<float>(std::max(1, (static_cast<int>(width + 1) - 1) / 2));
    const float x = static_cast<float>(point.x);
    const float y = static_cast<float>(point.y);
    const float right = bounds.getX() + width;
    if (x < bounds.getX() || y < bounds.getY() || x > right || x == right || y >= bounds.getBottom())
        return {};
    // The start edge is tested first, so it wins where narrow zones overlap; Boundary is never
    // returned here.
    if (x <= bounds.getX() + edge)
        return { this, MarkerHitPart::StartEdge, nullptr };
    if (x >= right - edge)
        return { this, MarkerHitPart::EndEdge, nullptr };
    return { this, MarkerHitPart::Body, nullptr };
}

juce::Colour GenericMarker::getFillColour() const
{
    switch (drawState)
    {
    case MarkerDrawState::Normal:
    {
        // Alpha is clamped to 0–255, e.g. 0.25 gives 64.
        const int a = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt(alpha * 255.0f));
        return markerColor.withAlpha(static_cast<juce::uint8>(a));
    }
    case MarkerDrawState::Dragged:
        return markerColor.withAlpha(static_cast<juce::uint8>(0x4c));
    case MarkerDrawState::Ghost:
    {
        // Ghosts darken each channel by 0.71428573 and use the drag alpha, e.g. 255 becomes 182.
        const auto scale = [](juce::uint8 c) { return static_cast<juce::uint8>(static_cast<float>(c) * 0.71428573f); };
        return juce::Colour(scale(markerColor.getRed()), scale(markerColor.getGreen()), scale(markerColor.getBlue()),
                            static_cast<juce::uint8>(0x4c));
    }
    case MarkerDrawState::Blocked:
    default:
        return juce::Colours::transparentBlack;
    }
}

juce::Colour GenericMarker::getTextColour(juce::Colour fill)
{
    // The fill is composited over white first, so a transparent fill reads as white and gets black
    // text; opaque pure blue weighs about 0.26 and gets white.
    const auto c = juce::Colours::white.overlaidWith(fill);
    const float r = c.getFloatRed(), g = c.getFloatGreen(), b = c.getFloatBlue();
    const float brightness = std::sqrt(0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
    return brightness >= 0.5f ? juce::Colours::black : juce::Colours::white;
}

void GenericMarker::paintBody(juce::Graphics& g, int trackColourId)
{
    const juce::Rectangle<float> body(bounds.getX(), bounds.getY(), std::max(bounds.getWidth() + 1.0f, 0.0f),
                                      bounds.getHeight());
    // Only rounded markers use paths, rebuilt when the body area or outline thickness changes.
    if (rounded && (body != cachedBodyArea || outlineThickness != cachedThickness))
    {
        // Bounds stay put while the view scrolls, so the paths are made once per layout.
        cachedBodyArea = body;
        cachedThickness = outlineThickness;
        cachedBody.clear();
        cachedBody.addRoundedRectangle(body, 8.0f);
        cachedOutline.clear();
        juce::PathStrokeType(outlineThickness).createStrokedPath(cachedOutline, cachedBody);
    }
    g.setColour(getFillColour());
    if (rounded)
        g.fillPath(cachedBody);
    else
        g.fillRect(body);

    // The outline colour is looked up two IDs past the track colour, or three when selected;
    // without a track it is grey.
    const auto outline
        = owner != nullptr ? owner->findColour(trackColourId + (selected ? 3 : 2), true) : juce::Colours::grey;
    g.setColour(outline);
    if (rounded)
        g.fillPath(cachedOutline);
    else
    {
        // Square bodies get a thicker outline when selected, otherwise a hairline plus a 1-pixel
        // black line on the left.
        g.drawRect(body, selected ? 2.0f * outlineThickness : 0.5f);
        if (!selected)
        {
            g.setColour(juce::Colours::black);
            g.fillRect(std::floor(bounds.getX()), bounds.getY(), 1.0f, bounds.getHeight());
        }
    }
}

void GenericMarker::paintLabel(juce::Graphics& g, juce::Rectangle<int> trackSize, double viewStartX)
{
    const float width = bounds.getWidth();
    // Markers 4 pixels wide or less show no label.
    if (width <= 4.0f)
        return;
    const auto text = getDisplayText();
    const float left = bounds.getX() + 1.0f;
    const float w = std::max(width - 2.0f, 0.0f) - 2.0f;
    const float top = bounds.getY() + 1.0f;
    const float height = std::max(bounds.getHeight() - 2.0f, 0.0f);

    // Justification 0 starts 3 pixels in, 1 centres the measured text, any other value
    // right-aligns it; no value lands left of the body.
    float tx = left;
    if (justification == 0)
        tx = bounds.getX() + 3.0f;
    else if (justification == 1)
        tx = left + (w - static_cast<float>(textWidth)) * 0.5f;
    else
        tx = left + w - static_cast<float>(textWidth);
    tx = std::max(tx, left);

    // A sticky label is pushed right of the view's left edge, skipped once fewer than 4 pixels
    // remain, and pulled back to end inside the view, but not before x + 2.
    if (stickyLabel)
    {
        tx = std::max(tx, static_cast<float>(viewStartX) + 1.0f);
        if (tx > left + w - 4.0f)
            return;
        const float visibleRight = static_cast<float>(viewStartX) - 1.0f + static_cast<float>(trackSize.getWidth());
        if (tx + static_cast<float>(textWidth) >= visibleRight)
            tx = std::max(bounds.getX() + 2.0f, visibleRight - static_cast<float>(textWidth));
    }
    g.setColour(getTextColour(getFillColour()));
    drawMarkerText(g, text, { tx, top, std::max(left + w - tx, 0.0f), height }, juce::Justification::centredLeft);
}

void GenericMarker::drawMarkerText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                   juce::Justification justificationFlags)
{
    // Falls back to fitting into at most 3 lines at down to 0.2 scale when the label was never
    // measured or doesn't fit.
    const auto box = area.getSmallestIntegerContainer();
    // A label that fits on one line needs no fitting, which is the slow part of painting.
    if (textWidth > 0 && textWidth <= box.getWidth() && g.getCurrentFont().getHeight() <= box.getHeight())
        g.drawText(text, box, justificationFlags, false);
    else
        g.drawFittedText(text, box, justificationFlags, 3, 0.2f);
}

void GenericMarker::paintMarker(juce::Graphics& g, juce::Rectangle<int> trackSize, int trackColourId, double viewStartX)
{
    if (!hitTestable)
        return;
    paintBody(g, trackColourId);
    paintLabel(g, trackSize, viewStartX);
}

void GenericMarker::copyPresentationFrom(const GenericMarker& other)
{
    // fontScale is not copied either.
    bounds = other.bounds;
    justification = other.justification;
    drawState = other.drawState;
    alpha = other.alpha;
    outlineThickness = other.outlineThickness;
    rounded = other.rounded;
    hitTestable = other.hitTestable;
    draggable = other.draggable;
    widthFromText = other.widthFromText;
    stickyLabel = other.stickyLabel;
}
