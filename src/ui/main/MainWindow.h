#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class SongAudioPlayer;
class SongDocument;

// The main document window. For now it shows a plain placeholder content.
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow(const juce::String& name, juce::ApplicationCommandManager& commandManager, SongAudioPlayer* player);
    ~MainWindow() override;

    // The song document shown in the window; none before the first song is opened.
    std::shared_ptr<SongDocument> getDocument() const { return m_document; }

    // Quits unless a modal dialog is open.
    void tryToQuit();

    void closeButtonPressed() override;

private:
    std::shared_ptr<SongDocument> m_document;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
