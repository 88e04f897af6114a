#pragma once

#include "document/AudioDataModel.h"
#include "models/TransportModel.h"

#include <juce_data_structures/juce_data_structures.h>

// The song's time-stamped lyrics: the "Lyric" tree of the song (its tags as
// properties, its lines as children) and the line the playhead is on. The
// model is pointed at the song's own tree when a song is activated, so edits
// go straight into the song. Message thread only.
class LyricDataModel : public juce::ValueTree::Listener,
                       public TransportModel::Listener,
                       public AudioDataModel::Listener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        // The lyrics were replaced as a whole (a song was activated, lyrics were imported).
        virtual void lyricsReplaced(LyricDataModel& model, const juce::ValueTree& lyrics,
                                    juce::UndoManager* undoManager)
        {
        }
        // Anything in the lyric tree changed.
        virtual void lyricsChanged(LyricDataModel& model, const juce::ValueTree& lyrics) { }
        virtual void currentLineChanged(LyricDataModel& model, int line) { }
    };

    LyricDataModel();
    ~LyricDataModel() override;

    void addListener(Listener* listener) { m_listeners.add(listener); }
    void removeListener(Listener* listener) { m_listeners.remove(listener); }

    juce::ValueTree& GetTree() { return m_tree; }
    juce::CachedValue<juce::String>& title() { return m_title; }
    juce::CachedValue<juce::String>& artist() { return m_artist; }
    juce::CachedValue<juce::String>& album() { return m_album; }
    juce::CachedValue<juce::String>& lyricAuthor() { return m_lyricAuthor; }
    juce::CachedValue<juce::String>& length() { return m_length; }
    juce::CachedValue<juce::String>& offset() { return m_offset; }

    int getCurrentLine() const { return m_currentLine; }
    // Stores the line and tells the listeners; the line already current changes nothing.
    void setCurrentLine(int line);
    // The playhead time the current line was last looked up for; -1 before the first.
    double getLastPlayheadTime() const { return m_lastPlayheadTime; }

    // Song activation: moves to the song's "Lyric" tree (a fresh one when it is
    // invalid), announces line 0 as the current line even when it already was,
    // and tells every listener that the lyrics were replaced.
    void BindToSong(juce::ValueTree lyricTree, juce::UndoManager* undoManager);

    // Imports the lines of an LRC text into the song's lyrics; true when it
    // did. The lyric importer is not part of this build yet, so nothing is
    // imported.
    bool importLrc(const juce::String& lrcText, double songLengthSeconds);
    // Looks the song's lyrics up online and imports them. With interactive
    // set it first asks the user for title, artist and album. No lyric
    // service is part of this build yet, so nothing is fetched.
    void FetchAndImportLyrics(const juce::String& title, const juce::String& artist, const juce::String& album,
                              double lengthSeconds, bool alwaysAsk, bool interactive);

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeChildAdded(juce::ValueTree& parent, juce::ValueTree& child) override;
    void valueTreeChildRemoved(juce::ValueTree& parent, juce::ValueTree& child, int index) override;
    void valueTreeChildOrderChanged(juce::ValueTree& parent, int oldIndex, int newIndex) override;

private:
    void bindCachedValues();
    void notifyLyricsChanged();

    juce::ValueTree m_tree;
    juce::CachedValue<juce::String> m_title;
    juce::CachedValue<juce::String> m_artist;
    juce::CachedValue<juce::String> m_album;
    juce::CachedValue<juce::String> m_lyricAuthor;
    juce::CachedValue<juce::String> m_length;
    juce::CachedValue<juce::String> m_offset;
    int m_currentLine = 0;
    double m_lastPlayheadTime = -1.0;
    juce::ListenerList<Listener> m_listeners;

    JUCE_DECLARE_NON_COPYABLE(LyricDataModel)
};
