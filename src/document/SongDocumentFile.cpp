#include "document/SongDocument.h"

#include "core/Identifiers.h"
#include "document/SongFile.h"

// The song file: reading it into the document, the changed state and the
// recent-song list.

namespace
{
const juce::String notASongFile = "Not a valid song file";
const juce::String songTreeErrors = "The document contains errors and couldn't be parsed!";
} // namespace

// ---- The song file

void SongDocument::setFile(const juce::File& file)
{
    if (m_file == file)
        return;
    m_file = file;
    changed();
}

void SongDocument::changed()
{
    m_changedSinceSave = true;
    sendChangeMessage();
}

void SongDocument::setChangedFlag(bool hasChanged)
{
    if (m_changedSinceSave == hasChanged)
        return;
    m_changedSinceSave = hasChanged;
    sendChangeMessage();
}

juce::Result SongDocument::loadFrom(const juce::File& file)
{
    const auto previous = m_file;
    setFile(file);
    auto result = loadDocument(file);
    if (result.wasOk())
    {
        setChangedFlag(false);
        setLastDocumentOpened(file);
    }
    else
    {
        setFile(previous);
    }
    return result;
}

SongDocument::SaveResult SongDocument::save()
{
    if (m_file == juce::File())
        return failedToWriteToFile;
    if (saveDocument(m_file).failed())
        return failedToWriteToFile;
    setChangedFlag(false);
    sendChangeMessage();
    return savedOk;
}

juce::String SongDocument::getDocumentTitle()
{
    return getFile().getFileNameWithoutExtension();
}

juce::Result SongDocument::loadDocument(const juce::File& file)
{
    const auto xml = readSongXml(file);
    if (xml == nullptr)
        return juce::Result::fail(notASongFile);

    auto tree = juce::ValueTree::fromXml(*xml);
    if (!tree.isValid() || !tree.hasType(IDs::SongData))
        return juce::Result::fail(songTreeErrors);

    // Older songs carry a "TempoAdvance" child; it goes, and the loop repeats start again from 0.
    if (auto tempoAdvance = tree.getChildWithName(IDs::TempoAdvance);
        tempoAdvance.isValid() && tempoAdvance.getNumProperties() > 0)
    {
        tree.removeChild(tempoAdvance, nullptr);
        if (auto transport = tree.getChildWithName(IDs::Transport); transport.isValid())
            transport.setProperty(IDs::LooperNumRepeats, 0, nullptr);
    }

    m_songTree.removeListener(this);
    m_songTree = tree;
    completeSongTree();
    // What completing wrote is no edit of the user's, and the history of a
    // previous song would act on a tree that is gone.
    m_undoManager.clearUndoHistory();

    setChangedFlag(false);
    return juce::Result::ok();
}

juce::Result SongDocument::saveDocument(const juce::File& file)
{
    if (getFile() != file)
        setFile(file);

    const auto result = writeSongProject();
    if (result.wasOk())
        return juce::Result::ok();
    // Reported as a failure, so that the framework keeps the song marked changed.
    return juce::Result::fail(result.wasCancelled() ? juce::String("Saving the song was cancelled")
                                                    : result.getMessage());
}

juce::File SongDocument::getLastDocumentOpened()
{
    return m_context.settings != nullptr ? m_context.settings->getLastSongFile() : juce::File();
}

void SongDocument::setLastDocumentOpened(const juce::File& file)
{
    if (m_context.settings != nullptr)
        m_context.settings->addRecentSongFile(file);
}
