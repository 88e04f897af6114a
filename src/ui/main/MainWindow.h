#pragma once

#include "ui/main/MainComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class ProgressMonitoredThreadPool;
class SongAudioPlayer;
class SongDocument;

// The application's one document window. It hosts the main component, owns
// the switch from one song to the next, answers the two save commands, writes
// the playhead once per display refresh while playing and runs the close and
// quit sequence. Message thread only.
class MainWindow : public juce::DocumentWindow,
                   public juce::ApplicationCommandTarget,
                   public juce::FileDragAndDropTarget,
                   public juce::Value::Listener,
                   private juce::Timer
{
public:
    // The window's title without a song, and its start before the song's name.
    static constexpr const char* titleText = "Cadenzo Pro 5";

    struct Services
    {
        MainComponent::Services content;
        ProgressMonitoredThreadPool* jobPool = nullptr;
        juce::ValueTree windowPositions; // the settings' "WindowPos" tree
        // The key mappings stored in the settings; null when none are stored.
        std::function<std::unique_ptr<juce::XmlElement>()> storedKeyMappings;
        // Opens a file dropped on the window or given to the program.
        std::function<void(const juce::File&)> openFile;
        // Asks where a copy of the song goes; an empty file means cancelled.
        std::function<juce::File(const juce::File& current)> chooseCopyTarget;
        // Shows an error message to the user.
        std::function<void(const juce::String& title, const juce::String& message)> showError;
        // Stops the message loop.
        std::function<void()> quit;
    };

    MainWindow(const juce::String& name, juce::ApplicationCommandManager& commandManager, SongAudioPlayer* player,
               Services services);
    ~MainWindow() override;

    // The song document shown in the window; none before the first song is opened.
    std::shared_ptr<SongDocument> getDocument() const { return m_currentDoc; }
    MainComponent* getMainComponent() const { return m_mainComponent; }
    // The key listener that turns key presses into commands (the key mappings).
    juce::KeyListener* getKeyMappingListener() const { return m_commandManager.getKeyMappings(); }

    // Asks for a switch to the song: false when refused (a switch is pending,
    // or the user kept the current song at its save prompt).
    bool EditDocument(std::shared_ptr<SongDocument> doc);
    bool isSwitchPending() const { return m_pendingDoc != nullptr; }

    // Quits unless the current song's save prompt is cancelled; waits while stems are written.
    void tryToQuit();
    void bringToFront();

    void setCopyTargetChooser(std::function<juce::File(const juce::File&)> chooser)
    {
        m_services.chooseCopyTarget = std::move(chooser);
    }

    // One display refresh of the playhead writer.
    void updatePlayheadFromPlayback();

    // Called once the song has switched (whether the load succeeded or not).
    std::function<void()> onDocumentSwitched;

    void closeButtonPressed() override;
    void valueChanged(juce::Value& value) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    // The target that handles what the window and its content do not (not owned; none by default).
    void setNextCommandTarget(juce::ApplicationCommandTarget* target) { m_nextCommandTarget = target; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

private:
    juce::ApplicationCommandTarget* m_nextCommandTarget = nullptr;
    void timerCallback() override;
    bool isSavingStems() const;
    void saveCopy();

    Services m_services;
    std::shared_ptr<SongDocument> m_currentDoc;
    std::shared_ptr<SongDocument> m_pendingDoc;
    std::shared_ptr<SongDocument> m_outgoingDoc;
    juce::ApplicationCommandManager& m_commandManager;
    MainComponent* m_mainComponent = nullptr;
    juce::Value m_songNameValue;
    SongAudioPlayer* m_player = nullptr;
    std::unique_ptr<juce::VBlankAttachment> m_vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainWindow)
};
