#pragma once

#include "app/AppModels.h"
#include "ui/controls/ControlBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioEngine;
class CountInComponent;
class DataModelStore;
class SongAudioPlayer;
class SongDocument;
class WorkspaceComponent;
class MarkerLabelSets;
class WaveformWorkArea;

// The main window's content: the control bar across the top and the workspace
// below it. It is also the application's main command target: it lists the
// transport, looping, view, panel, speed and content commands, answers their
// texts, keys and states afresh on every query, and performs them.
class MainComponent : public juce::Component, public juce::ApplicationCommandTarget, public juce::ValueTree::Listener
{
public:
    // What the component works on; everything outlives it.
    struct Services
    {
        juce::ApplicationCommandManager* commandManager = nullptr;
        AppModels* models = nullptr;
        DataModelStore* store = nullptr;
        SongAudioPlayer* player = nullptr;
        AudioEngine* engine = nullptr;
        juce::ValueTree appSettings; // the "AppSettings" tree
        juce::ValueTree layout; // the settings' "Layout" tree
        MarkerLabelSets* labelSets = nullptr; // none: the timeline is not built
        juce::ValueTree uiState; // the settings' "UiState" tree (panel tabs)
        std::function<bool()> isShuttingDown;
        // Opens the audio device settings with the title given.
        std::function<void(const juce::String&)> showAudioSettings;
        // Brings the main window to the front.
        std::function<void()> bringWindowToFront;
    };

    explicit MainComponent(Services services);
    ~MainComponent() override;

    // The song shown; set and cleared by the main window's song switch.
    void setDocument(SongDocument* document) { m_document = document; }
    SongDocument* getDocument() const { return m_document; }

    WorkspaceComponent* getWorkspace() const { return m_workspace.get(); }
    // The timeline inside the workspace; none without label sets.
    WaveformWorkArea* getWorkArea() const { return m_workArea; }
    ControlBar& getControlBar() { return m_controlBar; }
    CountInComponent* getCountIn() const { return m_countIn.get(); }
    bool getNoteKeyMode() const { return m_noteKeyMode; }

    // Starts playback from Paused: after the device and source checks, with a
    // count-in when one is enabled.
    void startPlaying();
    void togglePlayPause();
    void playFromLast();
    // Moves the speed so that the playing tempo changes by delta BPM.
    void stepTempoByBpm(float delta);

    // Writes the speed clamped to 0.1..2 (a NaN gives 0.1).
    static void setSpeedFromCommand(DspDataModel& dsp, float speed);
    // The ids that run without an open song.
    static bool commandIsUngated(juce::CommandID id);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    // Passes a look-and-feel change on to the windows kept outside the main window.
    std::function<void()> onLookAndFeelChanged;

    // The control band's height.
    static constexpr int controlBarHeight = 80;

private:
    void fillCommandState(juce::CommandID id, juce::ApplicationCommandInfo& info);
    bool performEditCommand(const InvocationInfo& info);
    bool performView(const InvocationInfo& info);
    bool performTransport(const InvocationInfo& info);
    bool performLoop(const InvocationInfo& info);
    bool performContent(juce::CommandID id);
    void postAlias(juce::CommandID noteId, juce::CommandID subSectionId);
    // The requested state of a remote toggle, or the negation of the current one.
    static bool requestedState(const InvocationInfo& info, bool current);

    // The unit a loop-edge command moves an edge by.
    enum class LoopUnit
    {
        section,
        subSection,
        note,
        bar,
        pixel
    };
    // Moves one loop edge by one unit: later (expand end, reduce start) or earlier.
    void adjustLoopEdge(LoopUnit unit, bool endEdge, bool expand);
    bool performLoopEdge(juce::CommandID id);
    // The time one pixel of the work area covers; 0 while it has no width.
    double pixelStep() const;
    // Shows the section, Note span or loop around the time, with a 2.5 % margin each side.
    void zoomViewToFit(double time, juce::CommandID id);

    void startCountIn();
    double lookBackTime() const;
    void gotoTime(double seconds);
    void gotoNextBar();
    void gotoPreviousOrNextBeat(bool next);
    void toggleLoop(const InvocationInfo& info);
    void loopRange(const InvocationInfo& info, juce::Range<float> range);
    void setLoop(juce::Range<float> range);
    juce::Range<float> barRangeAtTime(double time) const;
    juce::Range<float> noteRangeAtTime(double time) const;
    bool isCountingIn() const;

    Services m_services;
    AppModels& m_models;
    TransportModel& m_transport;
    BeatsDataModel& m_beats;
    SongDocument* m_document = nullptr;
    bool m_noteKeyMode = true;
    ControlBar m_controlBar;
    std::unique_ptr<WorkspaceComponent> m_workspace;
    WaveformWorkArea* m_workArea = nullptr; // owned by the workspace
    std::unique_ptr<CountInComponent> m_countIn;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(MainComponent)
};
