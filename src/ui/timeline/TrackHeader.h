#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class MarkerTrack;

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

    MarkerTrack* getTrack() const { return m_track; }
    const juce::String& getLabelSetName() const { return m_labelSetName; }
    bool hasSendingToggle() const { return m_withSendingToggle; }

    // Re-applies the track's label-colour scheme to its markers.
    virtual void refreshTrackColours();
    // Opens the label-colour scheme editor for the track.
    virtual void editLabelSet() { }
    // Builds the menu through fillContextMenu and shows it asynchronously.
    virtual void showContextMenu();

    void paint(juce::Graphics& g) override;

private:
    MarkerTrack* m_track = nullptr;
    bool m_withSendingToggle = false;
    juce::String m_labelSetName;

    JUCE_DECLARE_NON_COPYABLE(TrackHeader)
};
