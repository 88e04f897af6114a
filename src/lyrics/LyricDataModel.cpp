#include "lyrics/LyricDataModel.h"

#include "core/Identifiers.h"

LyricDataModel::LyricDataModel()
    : m_tree(IDs::Lyric)
{
    bindCachedValues();
    m_tree.addListener(this);
}

LyricDataModel::~LyricDataModel()
{
    m_tree.removeListener(this);
}

void LyricDataModel::bindCachedValues()
{
    // Each cached value reads an empty string when the tree lacks the property. The values are
    // bound to one tree object, so this must run again whenever m_tree is reassigned.
    m_title.referTo(m_tree, IDs::Title, nullptr, juce::String());
    m_artist.referTo(m_tree, IDs::Artist, nullptr, juce::String());
    m_album.referTo(m_tree, IDs::Album, nullptr, juce::String());
    m_lyricAuthor.referTo(m_tree, IDs::LyricAuthor, nullptr, juce::String());
    m_length.referTo(m_tree, IDs::Length, nullptr, juce::String());
    m_offset.referTo(m_tree, IDs::Offset, nullptr, juce::String());
}

void LyricDataModel::setCurrentLine(int line)
{
    if (line == m_currentLine)
        return;
    m_currentLine = line;
    m_listeners.call([this, line](Listener& l) { l.currentLineChanged(*this, line); });
}

void LyricDataModel::BindToSong(juce::ValueTree lyricTree, juce::UndoManager* undoManager)
{
    // The listener moves with the tree, so later edits in the previous song's tree no longer reach
    // this model's listeners.
    m_tree.removeListener(this);
    m_tree = lyricTree.isValid() ? std::move(lyricTree) : juce::ValueTree(IDs::Lyric);
    bindCachedValues();
    m_tree.addListener(this);

    // From an impossible line, so that line 0 is announced for every song.
    m_currentLine = -1;
    setCurrentLine(0);
    m_listeners.call([this, undoManager](Listener& l) { l.lyricsReplaced(*this, m_tree, undoManager); });
}

bool LyricDataModel::importLrc(const juce::String& lrcText, double songLengthSeconds)
{
    juce::ignoreUnused(lrcText, songLengthSeconds);
    return false;
}

void LyricDataModel::FetchAndImportLyrics(const juce::String& title, const juce::String& artist,
                                          const juce::String& album, double lengthSeconds, bool alwaysAsk,
                                          bool interactive)
{
    juce::ignoreUnused(title, artist, album, lengthSeconds, alwaysAsk, interactive);
}

void LyricDataModel::notifyLyricsChanged()
{
    m_listeners.call([this](Listener& l) { l.lyricsChanged(*this, m_tree); });
}

// Any property or child change in the tree or below it becomes one lyricsChanged carrying the
// whole tree.
void LyricDataModel::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    notifyLyricsChanged();
}

void LyricDataModel::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    notifyLyricsChanged();
}

void LyricDataModel::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    notifyLyricsChanged();
}

void LyricDataModel::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    notifyLyricsChanged();
}
