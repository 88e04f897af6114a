/*
 * Stores each layer's name and colour; by default a layer reports no image, an empty image pointer
 * and whatever row notes a subclass put in m_rowNotes.
 */
#include "ui/pitch/ViewableLayer.h"

#include <utility>

ViewableLayer::ViewableLayer(juce::String name, int32_t colour)
    : m_name(std::move(name))
    , m_colour(colour)
{
}

ViewableLayer::~ViewableLayer() = default;

void ViewableLayer::setColour(int32_t colour)
{
    m_colour = colour;
}

const std::vector<int>& ViewableLayer::getRowNotes() const
{
    return m_rowNotes;
}

bool ViewableLayer::hasImage() const
{
    return false;
}

std::shared_ptr<juce::Image> ViewableLayer::getImage() const
{
    return {};
}
