#include "ui/timeline/TrackHeader.h"

#include "models/MarkerLabelSet.h"
#include "ui/look/ThemeColours.h"
#include "ui/markers/MarkerTrack.h"

TrackHeader::TrackHeader(const juce::String& name, MarkerTrack* track, bool withSendingToggle,
                         const juce::String& labelSetName)
    : m_track(track)
    , m_withSendingToggle(withSendingToggle)
    , m_labelSetName(labelSetName)
{
    setName(name);
}

TrackHeader::~TrackHeader() = default;

void TrackHeader::refreshTrackColours()
{
    if (m_track == nullptr)
        return;
    if (auto labelSet = m_track->getLabelSet())
        labelSet->applyLabelColoursToTrack(m_track);
}

void TrackHeader::showContextMenu()
{
    if (!fillContextMenu)
        return;
    juce::PopupMenu menu;
    fillContextMenu(menu);
    juce::Component::SafePointer<TrackHeader> safeThis(this);
    menu.showMenuAsync({},
                       [safeThis](int result)
                       {
                           if (safeThis != nullptr && safeThis->onContextMenuResult)
                               safeThis->onContextMenuResult(result);
                       });
}

void TrackHeader::paint(juce::Graphics& g)
{
    g.fillAll(findColour(ThemeColours::surface2));
    g.setColour(findColour(ThemeColours::onSurface));
    g.drawText(getName(), getLocalBounds().withTrimmedLeft(5), juce::Justification::centredLeft);
}
