#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class GenericMarker;
class MarkerTrack;

// Makes the marker object of one "Marker" node for the track that will hold it.
using MarkerFactory = std::function<std::unique_ptr<GenericMarker>(const juce::ValueTree&, MarkerTrack*)>;

// One marker of a marker track, bound to its "Marker" node: it keeps its own
// reference to the node and follows the node's start and end time, text and
// colour. It records its track without owning it.
class GenericMarker : public juce::Component, private juce::ValueTree::Listener
{
public:
    GenericMarker(const juce::ValueTree& markerNode, MarkerTrack* owner);
    ~GenericMarker() override;

    const juce::ValueTree& getMarkerNode() const { return m_node; }
    MarkerTrack* getOwnerTrack() const { return m_owner; }

    double getStartTime() const { return m_startTime; }
    double getEndTime() const { return m_endTime; }
    const juce::String& getText() const { return m_text; }
    juce::Colour getColour() const { return m_colour; }

protected:
    // The node changed one of the followed properties.
    virtual void markerChanged() { repaint(); }

private:
    void readNode();
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::ValueTree m_node;
    MarkerTrack* m_owner = nullptr;
    double m_startTime = 0.0;
    double m_endTime = 0.0;
    juce::String m_text;
    juce::Colour m_colour;

    JUCE_DECLARE_NON_COPYABLE(GenericMarker)
};
