#include "document/AudioThumbnailDataModel.h"

AudioThumbnailDataModel::AudioThumbnailDataModel(juce::ValueTree tree)
    : m_tree(tree.isValid() ? std::move(tree) : juce::ValueTree(IDs::AudioThumbnails))
{
    m_largeThumbnail.referTo(m_tree, IDs::largeThumnail, nullptr, DisplayPtr());
    m_smallThumbnail.referTo(m_tree, IDs::smallThumbnail, nullptr, DisplayPtr());
    m_stemsThumbnail.referTo(m_tree, IDs::stemsThumbnail, nullptr, DisplayPtr());
    m_tree.addListener(this);
}

AudioThumbnailDataModel::~AudioThumbnailDataModel()
{
    m_tree.removeListener(this);
}
