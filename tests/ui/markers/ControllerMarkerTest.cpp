/*
 * Checks that createControllerMarker, used as a MarkerFactory, builds a new ControllerMarker on
 * each call, bound to the given node and owning track. It also checks that the markers read their
 * start time and text live from that node.
 */
#include "ui/markers/ControllerMarker.h"

#include "core/Identifiers.h"
#include "ui/markers/MarkerTrackFixture.h"

#include <gtest/gtest.h>

namespace
{
TEST(ControllerMarkerTest, EachCallMakesAnotherMarkerFollowingTheNode)
{
    juce::ValueTree node(IDs::Marker);
    node.setProperty(IDs::startTime, 1.5, nullptr).setProperty(IDs::markerText, "CC 7", nullptr);
    ViewAreaDataModel viewArea;
    GridSnapping snapping;
    MarkerTrack owningTrack(juce::ValueTree(IDs::ControllerData), "Controllers", viewArea, snapping,
                            createControllerMarker, 0x231001D, "Controller Message", false);
    auto* track = &owningTrack;

    const MarkerFactory factory = createControllerMarker;
    // Two calls with the same node and track must still return two distinct objects.
    auto first = factory(node, track);
    auto second = factory(node, track);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.get(), second.get());
    EXPECT_NE(dynamic_cast<ControllerMarker*>(first.get()), nullptr);

    for (const auto* marker : { first.get(), second.get() })
    {
        EXPECT_EQ(marker->getMarkerNode(), node);
        EXPECT_EQ(marker->getOwnerTrack(), track);
        EXPECT_EQ(marker->getText(), "CC 7");
    }

    // Changing the node after the markers exist changes what both markers report, so neither keeps
    // its own copy of the values.
    node.setProperty(IDs::startTime, 4.0, nullptr).setProperty(IDs::markerText, "Program 3", nullptr);
    for (const auto* marker : { first.get(), second.get() })
    {
        EXPECT_DOUBLE_EQ(marker->getStartTime(), 4.0);
        EXPECT_EQ(marker->getText(), "Program 3");
    }

    // A marker holds its own reference to the node.
    first.reset();
    node = juce::ValueTree();
    EXPECT_TRUE(second->getMarkerNode().isValid());
    EXPECT_EQ(second->getMarkerNode()[IDs::markerText].toString(), "Program 3");
}
} // namespace
