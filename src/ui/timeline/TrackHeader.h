#pragma once

#include "ui/look/MarkerLabelSetEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class MarkerTrack;

// The drawable button that opens a track header's context menu: a downward
// chevron, 16 × 12, without keyboard focus.
class ContextMenuButton : public juce::DrawableButton
{
public:
    ContextMenuButton();
    void lookAndFeelChanged() override;
};

// The controller track header's switch for sending MIDI and OSC messages: a
// 16 × 16 circle, lime green while sending, orange-red (toggled on) while off.
class EnableSendingMessagesButton : public juce::DrawableButton
{
public:
    EnableSendingMessagesButton();
};

// The strip at the left end of a timeline track: the track's name and its
// context menu. The owner fills the menu and handles the chosen item. The
// track (may be null) is owned elsewhere and outlives the header. Message
// thread only.
class TrackHeader : public juce::Component
{
public:
    TrackHeader(const juce::String& name, MarkerTrack* track, bool withSendingToggle = false,
                const juce::String& labelSetName = {});
    ~TrackHeader() override;

    // Adds the header's menu items; empty by default.
    std::function<void(juce::PopupMenu&)> fillContextMenu;
    // Handles the chosen item id (0 when the menu was dismissed).
    std::function<void(int)> onContextMenuResult;
    // Flips the controller model's sending switch; none: the toggle does nothing.
    std::function<void()> onSendingToggled;
    // What the label-colour scheme editor works with; none: a bare context.
    std::function<MarkerLabelSetEditorContext()> makeEditorContext;
    // Tells the application's commands that their states changed before a menu shows.
    std::function<void()> onMenuAboutToShow;

    MarkerTrack* getTrack() const { return m_track; }
    // The component the header stands beside: the marker track, or another
    // track given with setTrackComponent (the bar track). May be null.
    juce::Component* getTrackComponent() const { return m_trackComponent; }
    void setTrackComponent(juce::Component* track) { m_trackComponent = track; }
    const juce::String& getLabelSetName() const { return m_labelSetName; }
    bool hasSendingToggle() const { return m_sendingToggle != nullptr; }

    juce::Label& getNameLabel() { return m_label; }
    const juce::Label& getNameLabel() const { return m_label; }
    ContextMenuButton& getMenuButton() { return m_menuButton; }
    EnableSendingMessagesButton* getSendingToggle() const { return m_sendingToggle.get(); }

    // Re-applies the track's label-colour scheme to its markers.
    virtual void refreshTrackColours();
    // Opens the label-colour scheme editor for the track.
    virtual void editLabelSet();
    // Builds the menu through fillContextMenu and shows it asynchronously.
    virtual void showContextMenu();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;
    void lookAndFeelChanged() override;

protected:
    // Whether a body click opens the menu even with a disabled or missing track.
    virtual bool opensMenuWithoutTrack() const { return false; }
    bool isTrackEnabled() const;

private:
    juce::Label m_label;
    MarkerTrack* m_track = nullptr;
    juce::Component* m_trackComponent = nullptr;
    ContextMenuButton m_menuButton;
    std::unique_ptr<EnableSendingMessagesButton> m_sendingToggle;
    juce::String m_labelSetName;

    JUCE_DECLARE_NON_COPYABLE(TrackHeader)
};
