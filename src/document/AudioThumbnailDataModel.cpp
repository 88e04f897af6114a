/*
 * Keeps three summary properties of one tree bound to cached values, and turns each change to one
 * of them into the matching listener call.
 */
#include "document/AudioThumbnailDataModel.h"

#include "core/RefreshAndNotify.h"

AudioThumbnailDataModel::AudioThumbnailDataModel(juce::ValueTree tree)
    : m_tree(tree.isValid() ? std::move(tree) : juce::ValueTree(IDs::AudioThumbnails))
{
    // No undo manager is given, so publishing a summary is never an undoable edit.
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
    // Changes on any other tree, such as a child of this one, are ignored.
    if (tree != m_tree)
        return;

    if (property == IDs::largeThumnail)
        refreshAndNotify(m_largeThumbnail, m_listeners, &Listener::largeThumbnailChanged);
    else if (property == IDs::smallThumbnail)
        refreshAndNotify(m_smallThumbnail, m_listeners, &Listener::smallThumbnailChanged);
    else if (property == IDs::stemsThumbnail)
        refreshAndNotify(m_stemsThumbnail, m_listeners, &Listener::stemsThumbnailChanged);
}
