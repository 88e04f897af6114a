/*
 * Paints controller markers as the generic marker plus a 2-pixel opaque strip at the left edge,
 * and lets the factory function create them through the private constructor.
 */
#include "ui/markers/ControllerMarker.h"

void ControllerMarker::paintMarker(juce::Graphics& g, juce::Rectangle<int> trackSize, int trackColourId,
                                   double viewStartX)
{
    if (!hitTestable)
        return;
    GenericMarker::paintMarker(g, trackSize, trackColourId, viewStartX);
    g.setColour(getColour().withAlpha(1.0f));
    g.fillRect(bounds.withWidth(2.0f));
}

std::unique_ptr<GenericMarker> createControllerMarker(const juce::ValueTree& markerNode, MarkerTrack* owner)
{
    return std::unique_ptr<GenericMarker>(new ControllerMarker(markerNode, owner));
}
