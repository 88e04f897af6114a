#pragma once

#include "lyrics/LyricDataModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The lyrics of the song as a scrolling text view: every line of the song's
// lyric tree, the playhead's line highlighted. Tells its owner whether there
// are any lyrics to show, so that it can offer to fetch them otherwise.
class KaraokeWindow : public juce::Component, private LyricDataModel::Listener
{
public:
    KaraokeWindow(LyricDataModel& model, const juce::String& componentName);
    ~KaraokeWindow() override;

    // Called with whether the lyric tree holds any line, at once and whenever that may change.
    void setLyricsPresenceCallback(std::function<void(bool)> callback);
    bool hasLyrics() const;

    void paint(juce::Graphics& g) override;

private:
    void lyricsReplaced(LyricDataModel&, const juce::ValueTree&, juce::UndoManager*) override { refresh(); }
    void lyricsChanged(LyricDataModel&, const juce::ValueTree&) override { refresh(); }
    void currentLineChanged(LyricDataModel&, int) override { repaint(); }
    void refresh();

    LyricDataModel& m_model;
    std::function<void(bool)> m_presenceCallback;

    JUCE_DECLARE_NON_COPYABLE(KaraokeWindow)
};
