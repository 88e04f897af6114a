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

void AudioThumbnailDataModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != m_tree)
        return;

    // Re-read explicitly: the cached value's own tree listener may not have run yet.
    if (property == IDs::largeThumnail)
    {
        m_largeThumbnail.forceUpdateOfCachedValue();
        const auto display = m_largeThumbnail.get();
        m_listeners.call([&](Listener& l) { l.largeThumbnailChanged(display); });
    }
    else if (property == IDs::smallThumbnail)
    {
        m_smallThumbnail.forceUpdateOfCachedValue();
        const auto display = m_smallThumbnail.get();
        m_listeners.call([&](Listener& l) { l.smallThumbnailChanged(display); });
    }
    else if (property == IDs::stemsThumbnail)
    {
        m_stemsThumbnail.forceUpdateOfCachedValue();
        const auto display = m_stemsThumbnail.get();
        m_listeners.call([&](Listener& l) { l.stemsThumbnailChanged(display); });
    }
}
