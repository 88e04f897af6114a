#include "ui/markers/ControllerMarker.h"

void ControllerMarker::paint(juce::Graphics& g)
{
    g.setColour(getColour().withAlpha(1.0f));
    g.fillRect(getLocalBounds().removeFromLeft(2));
    g.drawText(getText(), getLocalBounds().withTrimmedLeft(4), juce::Justification::centredLeft, true);
}

std::unique_ptr<GenericMarker> createControllerMarker(const juce::ValueTree& markerNode, MarkerTrack* owner)
{
    return std::unique_ptr<GenericMarker>(new ControllerMarker(markerNode, owner));
}
