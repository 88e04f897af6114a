#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "Song Information" dialog's content: the song's title, album and artist
// in three editable rows.
class SongInfoDialog : public juce::Component
{
public:
    using Callback = std::function<void(int, juce::String, juce::String, juce::String)>;

    SongInfoDialog();

    // Opens the modal dialog and returns at once. When it closes, the callback
    // (when set) gets 1 for "Ok" or 0 for "Cancel"/Escape with the three texts,
    // and the window's place is stored as "SInfoWS" in windowPositions, from
    // where the next dialog restores it; without a stored place the dialog is
    // centred over centreAround.
    static void ShowDialog(const juce::String& windowTitle, const juce::String& title, const juce::String& album,
                           const juce::String& artist, Callback callback, juce::ValueTree windowPositions,
                           juce::Component* centreAround);

    void resized() override;

    juce::TextEditor& getTitleEditor() { return m_titleEditor; }
    juce::TextEditor& getAlbumEditor() { return m_albumEditor; }
    juce::TextEditor& getArtistEditor() { return m_artistEditor; }
    juce::Label& getLabel(int row) { return *m_labels[row]; }

private:
    juce::Label m_titleLabel { {}, "Title:" };
    juce::Label m_albumLabel { {}, "Album:" };
    juce::Label m_artistLabel { {}, "Artist:" };
    juce::TextEditor m_titleEditor;
    juce::TextEditor m_albumEditor;
    juce::TextEditor m_artistEditor;
    juce::Label* m_labels[3] { &m_titleLabel, &m_albumLabel, &m_artistLabel };
    juce::TextEditor* m_editors[3] { &m_titleEditor, &m_albumEditor, &m_artistEditor };

    JUCE_DECLARE_NON_COPYABLE(SongInfoDialog)
};
