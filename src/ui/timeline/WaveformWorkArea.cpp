/*
 * Builds the timeline's work area: a bar track, the marker tracks, optional reference tracks, and
 * the waveform view with its scroll bar, each row paired with a header in a left column. The
 * constructor creates the views, builds the tracks before their headers, registers with the marker
 * and audio models, then applies the stored track visibility and viewer kind. resized stacks the
 * rows top to bottom and gives whatever height is left to the audio header and waveform. Header
 * menus call back with their track index, and model callbacks rebind each track to its new tree. A
 * new primary audio source swaps the undo manager and drops the reference tracks.
 */
#include "ui/timeline/WaveformWorkArea.h"

#include "analysis/ExtraMarkerTrack.h"
#include "core/Identifiers.h"
#include "models/MarkerLabelSet.h"
#include "models/TimeSignatureDataModel.h"
#include "ui/look/MarkerLabelSets.h"
#include "ui/look/ThemeColours.h"
#include "ui/main/CommandIDs.h"
#include "ui/markers/ChordMarkerTrack.h"
#include "ui/markers/ControllerMarker.h"
#include "ui/markers/ControllerMarkerTrack.h"
#include "ui/markers/LyricMarkerTrack.h"
#include "ui/markers/NotesMarkerTrack.h"
#include "ui/markers/SectionMarkerTrack.h"
#include "ui/markers/TimeSigMarkerTrack.h"
#include "ui/timeline/BarLineDrawer.h"
#include "ui/timeline/SectionTrackHeader.h"

#include <cmath>

namespace
{
// Width of the header column in pixels; resized uses less when the area is narrower than this.
constexpr int headerWidth = 100;
// Height of the bottom strip that holds the scroll bar; the bar itself is inset by 2 px on each
// side.
constexpr int scrollBarHeight = 14;
// Heights in pixels before markerTrackScale is applied: at a scale of 2 the bar row gets 70 px.
constexpr double barTrackHeight = 35.0;
constexpr double referenceTrackHeight = 30.0;

// Menu ids of the header menus.
enum HeaderMenuId
{
    // Result ids shared by fillMarkerMenu, handleMarkerMenu and the audio header's menu, so each
    // value must stay distinct.
    deleteAllMarkersId = 3,
    hideTrackId = 4,
    tidyUpId = 6,
    simplifyChordsId = 8,
    normalNotationId = 10,
    nashvilleNotationId = 11,
    romanNotationId = 12,
    refreshColoursId = 20,
    editLabelSetId = 21,
    refreshAllColoursId = 22,
};

// Fixed description of one marker track: the layout property and default for its visibility, the
// command that 'Hide track' invokes, its header title and its tidy-up menu text.
struct TrackRow
{
    const juce::Identifier* key;
    bool visibleByDefault;
    juce::CommandID viewCommand;
    const char* headerName;
    const char* tidyText; // null: no tidy item
};

// By track index.
const std::array<TrackRow, WaveformWorkArea::numMarkerTracks>& trackRows()
{
    // Position i describes track index i: the constructor binds m_visible[i] to rows[i].key, and
    // setupTrackHeaders takes rows[i].headerName, so the order must match the index constants.
    // Built once, on the first call.
    static const std::array<TrackRow, WaveformWorkArea::numMarkerTracks> rows { {
        { &IDs::IsTimeSignatureTrackVisible, false, CommandIDs::timeSignatureTrack, "Time Sig.", nullptr },
        { &IDs::IsSectionTrackVisible, true, CommandIDs::sectionTrack, "Structure", "Tidy up Sections to bars" },
        { &IDs::IsChordTrackVisible, true, CommandIDs::chordTrack, "Chords", "Tidy up chords to Snap setting" },
        { &IDs::IsNoteTrackVisible, false, CommandIDs::noteTrack, "Notes", "Tidy up Notes to Snap setting" },
        { &IDs::IsControllerTrackVisible, false, CommandIDs::controllerTrack, "Ext Control",
          "Tidy up markers to Snap setting" },
        { &IDs::IsSubSectionTrackVisible, false, CommandIDs::subSectionTrack, "Sub-structure",
          "Tidy up Sub-sections to bars" },
        { &IDs::IsLyricTrackVisible, false, CommandIDs::lyricTrack, "Lyric", "Tidy up Lyrics to Snap setting" },
    } };
    return rows;
}

// The stacking order of the marker tracks (track indices), and each one's height before scaling (0: notes).
constexpr std::array<std::pair<int, double>, WaveformWorkArea::numMarkerTracks> stackOrder { {
    { WaveformWorkArea::timeSignatureTrack, 25.0 },
    { WaveformWorkArea::sectionTrack, 30.0 },
    { WaveformWorkArea::subSectionTrack, 25.0 },
    { WaveformWorkArea::chordTrack, 40.0 },
    { WaveformWorkArea::controllerTrack, 25.0 },
    { WaveformWorkArea::noteTrack, 0.0 },
    { WaveformWorkArea::lyricTrack, 40.0 },
} };

// Makes a GenericMarker for each marker node; every built-in track uses it except the controller
// track, which uses createControllerMarker.
MarkerFactory plainMarkers()
{
    return [](const juce::ValueTree& node, MarkerTrack* owner) { return std::make_unique<GenericMarker>(node, owner); };
}
} // namespace

WaveformWorkArea::WaveformWorkArea(juce::ValueTree layout, TimelineModels models, TimelineServices services)
    : m_layout(std::move(layout))
    , m_models(std::move(models))
    , m_services(std::move(services))
{
    setName("WaveformWorkArea");
    // Each flag is a cached value on the layout tree, so it reads the stored flag, or the row's
    // default while the property is absent.
    for (size_t i = 0; i < m_visible.size(); ++i)
        m_visible[i].referTo(m_layout, *trackRows()[i].key, nullptr, trackRows()[i].visibleByDefault);
    setOpaque(true);

    m_waveformView = std::make_unique<WaveformView>(m_models.viewArea, m_models.transport, m_models.thumbnails,
                                                    m_models.beats, m_models.audio, m_models.stems, m_models.settings);
    m_waveformView->setWantsKeyboardFocus(true);
    // A missing StemsAsMono setting means mono.
    m_waveformView->setStemsAsMono(m_models.settings.getProperty(IDs::StemsAsMono, true));
    m_waveformView->setSongOpenCheck(m_services.isSongOpen);
    // Reads m_mainViewerKind at call time, so the view sees each later setMainViewerDisplaying;
    // the view is owned here, so the captured pointer stays valid.
    m_waveformView->setMainViewerKindSource([this] { return m_mainViewerKind; });
    addAndMakeVisible(*m_waveformView);

    m_barTrack = std::make_unique<BarTrack>(m_models.viewArea, m_models.transport, m_models.beats);
    m_barTrack->onDeleted = [this](juce::Component* track) { trackDeleted(track); };
    addAndMakeVisible(*m_barTrack);
    // Puts the bar track behind its siblings in the z-order.
    m_barTrack->toBack();
    // The waveform view owns the drawer, which is given both the view and the bar track.
    m_waveformView->setBarLineDrawer(
        std::make_unique<BarLineDrawer>(*m_waveformView, m_barTrack.get(), m_models.viewArea, m_models.transport,
                                        m_models.beats, static_cast<int>(SnappingValue::Auto)));

    m_scrollbar = std::make_unique<WaveformViewScrollbar>(m_models.viewArea);
    addAndMakeVisible(*m_scrollbar);

    // buildMarkerTracks needs m_barTrack to exist, and setupTrackHeaders reads m_markerTracks, so
    // this order is required.
    buildMarkerTracks();
    setupTrackHeaders();

    // The stored default is true; the call only happens when the setting and the view disagree.
    const bool colourBackground = m_models.settings.getProperty(IDs::StemsColorBg, true);
    if (colourBackground != m_waveformView->getStemsColourBackground())
        setStemsColourBackground(colourBackground);

    m_models.sections.addListener(this);
    m_models.chords.addListener(this);
    m_models.notes.addListener(this);
    m_models.lyrics.addListener(this);
    // The controller model is optional; each use of it checks for null.
    if (m_models.controllers != nullptr)
        m_models.controllers->addListener(this);
    m_models.audio.addListener(this);

    // Applies the stored visibility to each track and its header; each call also runs resized.
    for (const int index : { 0, 1, 5, 2, 3, 6, 4 })
        setTrackVisible(index, m_visible[static_cast<size_t>(index)].get());
    setMainViewerDisplaying(static_cast<int>(m_layout.getProperty(IDs::MainViewerDisplaying, 0)));
    // Nested listening delivers mouse events from every descendant, so mouseDown can note which
    // row was clicked.
    addMouseListener(this, true);
}

WaveformWorkArea::~WaveformWorkArea()
{
    removeMouseListener(this);
    m_models.audio.removeListener(this);
    if (m_models.controllers != nullptr)
        m_models.controllers->removeListener(this);
    m_models.lyrics.removeListener(this);
    m_models.notes.removeListener(this);
    m_models.chords.removeListener(this);
    m_models.sections.removeListener(this);
    // Cleared first, so the bar track cannot reach trackDeleted once this object's destruction has
    // begun.
    m_barTrack->onDeleted = nullptr;
    m_extraHeaders.clear();
    m_extraTracks.clear();
    // The audio header holds a pointer to the waveform view, and is released here, before the
    // remaining members.
    m_audioHeader.reset();
}

void WaveformWorkArea::buildMarkerTracks()
{
    auto& m = m_models;
    auto& sets = m.labelSets;
    // Each track gets its model's tree, a marker factory, the view area, the beats and its label
    // set; the section and sub-section tracks share one class and differ by the boolean flag.
    m_markerTracks[timeSignatureTrack] = std::make_unique<TimeSigMarkerTrack>(
        m.timeSignatures.GetTree(), plainMarkers(), m.viewArea, m.beats, sets.getTimeSigLabelSet());
    m_markerTracks[sectionTrack]
        = std::make_unique<SectionMarkerTrack>(m.sections.GetSectionTimings(), plainMarkers(), m.viewArea, m.beats,
                                               m.transport, false, sets.getSectionLabelSet());
    m_markerTracks[subSectionTrack]
        = std::make_unique<SectionMarkerTrack>(m.sections.GetSubSectionTimings(), plainMarkers(), m.viewArea, m.beats,
                                               m.transport, true, sets.getSectionLabelSet());
    m_markerTracks[chordTrack] = std::make_unique<ChordMarkerTrack>(m.chords.GetChordsTree(), plainMarkers(),
                                                                    m.viewArea, m.beats, sets.getChordLabelSet());
    m_markerTracks[noteTrack] = std::make_unique<NotesMarkerTrack>(m.notes.GetTree(), plainMarkers(), m.viewArea,
                                                                   m.beats, sets.getNoteLabelSet());
    m_markerTracks[lyricTrack] = std::make_unique<LyricMarkerTrack>(m.lyrics.GetTree(), plainMarkers(), m.viewArea,
                                                                    m.beats, m.lyrics, sets.getLyricLabelSet());
    auto controllerSet = sets.getExtControllersLabelSet();
    // Without a controller model the track is bound to an empty tree.
    m_markerTracks[controllerTrack] = std::make_unique<ControllerMarkerTrack>(
        m.controllers != nullptr ? m.controllers->GetTree() : juce::ValueTree(), createControllerMarker, m.viewArea,
        m.beats, controllerSet);
    // An empty controller label set is seeded with two labels, Midi and Osc, sharing one colour
    // string; a set that already has labels is left alone.
    if (controllerSet != nullptr && controllerSet->tree().getNumChildren() == 0)
    {
        controllerSet->addLabel("Midi", "0xFFFFFFFF", true);
        controllerSet->addLabel("Osc", "0xFFFFFFFF", true);
    }
    // Tracks are initialised, linked to the bar track and added as children in this order, which
    // fixes their z-order; setupTrackHeaders adds the headers in the same order.
    for (const int index : { 0, 1, 5, 2, 3, 6, 4 })
    {
        auto& track = *m_markerTracks[static_cast<size_t>(index)];
        track.initialiseTrack();
        track.setBarTrack(m_barTrack.get());
        addAndMakeVisible(track);
    }
}

MarkerTrack* WaveformWorkArea::getMarkerTrack(int index) const
{
    // Any int may be passed: out-of-range indices give null instead of touching the array.
    return juce::isPositiveAndBelow(index, static_cast<int>(numMarkerTracks))
        ? m_markerTracks[static_cast<size_t>(index)].get()
        : nullptr;
}

TrackHeader* WaveformWorkArea::getMarkerTrackHeader(int index) const
{
    return juce::isPositiveAndBelow(index, static_cast<int>(numMarkerTracks))
        ? m_markerHeaders[static_cast<size_t>(index)].get()
        : nullptr;
}

// ---- Headers and their menus

void WaveformWorkArea::setupTrackHeaders()
{
    // The bar header has no marker track; it is tied to the bar track component instead.
    m_barHeader = std::make_unique<TrackHeader>("Bars", nullptr);
    m_barHeader->setTrackComponent(m_barTrack.get());
    for (int index = 0; index < numMarkerTracks; ++index)
    {
        auto* track = m_markerTracks[static_cast<size_t>(index)].get();
        const auto& row = trackRows()[static_cast<size_t>(index)];
        std::unique_ptr<TrackHeader> header;
        // Section and sub-section headers also get the sections model; for the others the third
        // argument is true only for the controller track and the fourth is "Chords" only for the
        // chord track.
        if (index == sectionTrack || index == subSectionTrack)
            header = std::make_unique<SectionTrackHeader>(row.headerName, track, m_models.sections);
        else
            header = std::make_unique<TrackHeader>(row.headerName, track, index == controllerTrack,
                                                   index == chordTrack ? "Chords" : "");
        // The captured index lets one pair of member functions serve every marker header.
        header->fillContextMenu = [this, index](juce::PopupMenu& menu) { fillMarkerMenu(index, menu); };
        header->onContextMenuResult = [this, index](int result) { handleMarkerMenu(index, result); };
        m_markerHeaders[static_cast<size_t>(index)] = std::move(header);
    }
    // The toggle shows the inverse of sendingMessagesEnabled, so it is on while sending is off;
    // with no controller model it keeps its own state.
    if (auto* toggle = m_markerHeaders[controllerTrack]->getSendingToggle(); toggle != nullptr)
    {
        if (m_models.controllers != nullptr)
            toggle->setToggleState(!m_models.controllers->sendingMessagesEnabled().get(), juce::dontSendNotification);
        // Flips the model flag from its own current value rather than reading the toggle.
        m_markerHeaders[controllerTrack]->onSendingToggled = [this]
        {
            if (m_models.controllers != nullptr)
                m_models.controllers->sendingMessagesEnabled() = !m_models.controllers->sendingMessagesEnabled().get();
        };
    }
    m_audioHeader = std::make_unique<AudioTrackHeader>(m_models.stems, m_models.labelSets.getWaveformLabelSet(),
                                                       m_waveformView.get());

    auto* commands = m_services.commands;
    // Without a command manager the bar header's menu stays empty.
    m_barHeader->fillContextMenu = [this, commands](juce::PopupMenu& menu)
    {
        if (commands == nullptr)
            return;
        for (const auto id :
             { CommandIDs::halveBpm, CommandIDs::doubleBpm, CommandIDs::shiftBeatsLeft, CommandIDs::shiftBeatsRight })
            menu.addCommandItem(commands, id);
        menu.addSeparator();
        menu.addCommandItem(commands, CommandIDs::modifyBarsInLoop);
        menu.addSeparator();
        menu.addCommandItem(commands, CommandIDs::editBarTimes);
        menu.addCommandItem(commands, CommandIDs::editAsFixedBpm);
    };
    // The label-set item is always offered; the stem command items need a command manager.
    m_audioHeader->fillContextMenu = [commands](juce::PopupMenu& menu)
    {
        menu.addItem(editLabelSetId, "Edit Label-Color Scheme...");
        if (commands == nullptr)
            return;
        menu.addSeparator();
        menu.addCommandItem(commands, CommandIDs::stemsAsMono);
        menu.addCommandItem(commands, CommandIDs::stemsColourBackground);
        menu.addSeparator();
        menu.addCommandItem(commands, CommandIDs::resetStemTrackHeights);
        menu.addCommandItem(commands, CommandIDs::resetStemTrackOrder);
    };
    m_audioHeader->onContextMenuResult = [this](int result)
    {
        if (result == editLabelSetId)
            m_audioHeader->editLabelSet();
    };

    // Wiring shared by every header: the label-set editor context, and a command status refresh
    // before each menu opens so command items show their current enabled and ticked state.
    std::vector<TrackHeader*> all { m_barHeader.get() };
    for (auto& header : m_markerHeaders)
        all.push_back(header.get());
    all.push_back(m_audioHeader.get());
    for (auto* header : all)
    {
        header->makeEditorContext = m_services.labelSetEditorContext;
        if (commands != nullptr)
            header->onMenuAboutToShow = [commands] { commands->commandStatusChanged(); };
    }
    // -1 stands for the bar header, which comes first in the z-order.
    for (const int index : { -1, 0, 1, 5, 2, 3, 6, 4 })
        addAndMakeVisible(index < 0 ? *m_barHeader : *m_markerHeaders[static_cast<size_t>(index)]);
    addAndMakeVisible(*m_audioHeader);
}

void WaveformWorkArea::fillMarkerMenu(int index, juce::PopupMenu& menu)
{
    const auto& row = trackRows()[static_cast<size_t>(index)];
    if (index == chordTrack)
    {
        // Format values: 0 normal, 1 Nashville, 2 Roman; e.g. format 2 ticks "Roman Notation" and
        // unticks the other two.
        const int format = m_models.chords.chordNotationFormat().get();
        menu.addItem(normalNotationId, "Normal Notation", true, format == 0);
        menu.addItem(romanNotationId, "Roman Notation", true, format == 2);
        menu.addItem(nashvilleNotationId, "Nashville Notation", true, format == 1);
        menu.addSeparator();
        menu.addItem(tidyUpId, row.tidyText);
        menu.addItem(simplifyChordsId, "Simplify Chords...");
        if (m_services.commands != nullptr)
        {
            menu.addSeparator();
            menu.addCommandItem(m_services.commands, CommandIDs::clickPlaysChords);
            menu.addCommandItem(m_services.commands, CommandIDs::autoPlayChords);
        }
        menu.addSeparator();
    }
    else if (row.tidyText != nullptr)
    {
        menu.addItem(tidyUpId, row.tidyText);
        menu.addSeparator();
    }
    menu.addItem(editLabelSetId, "Edit Label-Color Scheme...");
    menu.addItem(refreshColoursId, "Refresh Colors for track");
    menu.addItem(refreshAllColoursId, "Refresh Colors for ALL tracks");
    menu.addSeparator();
    menu.addItem(deleteAllMarkersId, "Delete all markers");
    menu.addItem(hideTrackId, "Hide track");
}

std::vector<TrackHeader*> WaveformWorkArea::getColourRefreshOrder() const
{
    std::vector<TrackHeader*> headers;
    // Marker headers in this order first, then the audio header, with the controller header last.
    for (const int index : { 0, 1, 5, 2, 3, 6 })
        headers.push_back(m_markerHeaders[static_cast<size_t>(index)].get());
    headers.push_back(m_audioHeader.get());
    headers.push_back(m_markerHeaders[controllerTrack].get());
    return headers;
}

void WaveformWorkArea::invokeCommand(juce::CommandID id)
{
    // Does nothing without a command manager; the true argument asks for the command to run
    // asynchronously.
    if (m_services.commands != nullptr)
        m_services.commands->invokeDirectly(id, true);
}

void WaveformWorkArea::handleMarkerMenu(int index, int result)
{
    auto* header = m_markerHeaders[static_cast<size_t>(index)].get();
    switch (result)
    {
    case hideTrackId:
        // The track's own view command, taken from its row.
        invokeCommand(trackRows()[static_cast<size_t>(index)].viewCommand);
        break;
    case simplifyChordsId:
        if (index == chordTrack)
            invokeCommand(CommandIDs::simplifyChordsOptions);
        break;
    case normalNotationId:
    case nashvilleNotationId:
    case romanNotationId:
        // Maps the item back to the format numbers that fillMarkerMenu ticks: normal 0, Nashville
        // 1, Roman 2.
        if (index == chordTrack)
            m_models.chords.SetChordNotationFormat(
                result == normalNotationId ? 0 : (result == nashvilleNotationId ? 1 : 2));
        break;
    case refreshColoursId:
        header->refreshTrackColours();
        break;
    case editLabelSetId:
        header->editLabelSet();
        break;
    case refreshAllColoursId:
        // Walks getColourRefreshOrder, which also takes in the audio header.
        for (auto* each : getColourRefreshOrder())
            each->refreshTrackColours();
        break;
    default:
        break;
    }
}

// ---- Visibility, viewer, zoom

void WaveformWorkArea::setTrackVisible(int index, bool visible)
{
    // Out-of-range indices are ignored.
    if (!juce::isPositiveAndBelow(index, static_cast<int>(numMarkerTracks)))
        return;
    const auto i = static_cast<size_t>(index);
    // The header may be null, but the track must exist, so buildMarkerTracks must have run.
    if (m_markerHeaders[i] != nullptr)
        m_markerHeaders[i]->setVisible(visible);
    m_markerTracks[i]->setVisible(visible);
    // Writes when the flag changes or the property is missing, so afterwards the layout holds an
    // explicit flag.
    if (m_visible[i].get() != visible || !m_layout.hasProperty(*trackRows()[i].key))
        m_visible[i] = visible;
    // Restacks the rows so a hidden track's height goes to the rows below it.
    resized();
}

bool WaveformWorkArea::isTrackVisible(int index) const
{
    auto* track = getMarkerTrack(index);
    return track != nullptr && track->isVisible();
}

void WaveformWorkArea::setMainViewerDisplaying(int kind)
{
    bool waveformEnabled = true;
    // Kind 0 is re-evaluated on every call; any other kind only when it changes.
    if (kind != m_mainViewerKind || kind == 0)
    {
        m_mainViewerKind = kind;
        // Kind 3 leaves the waveform's visibility and layout as they are and only refreshes
        // command status.
        if (kind != 3)
        {
            const bool stemsOnly = m_services.isExternalStemSong && m_services.isExternalStemSong();
            // The waveform is refused for an external stem song, or for kind 0 with no primary
            // audio; e.g. kind 0 with no source gives accepted false, so the kind becomes 1 and
            // the buttons get waveformEnabled false.
            const bool accepted = !stemsOnly && (m_models.audio.getPrimarySource() != nullptr || m_mainViewerKind != 0);
            waveformEnabled = accepted;
            if (!accepted && m_mainViewerKind == 0)
                m_mainViewerKind = 1;
            // Kinds 0, 1 and 2 show the waveform view and audio header; any other kind hides both.
            const bool showWaveform = m_mainViewerKind == 0 || m_mainViewerKind == 1 || m_mainViewerKind == 2;
            m_waveformView->setVisible(showWaveform);
            m_audioHeader->setVisible(showWaveform);
            resized();
        }
        if (m_services.commands != nullptr)
            m_services.commands->commandStatusChanged();
    }
    // An unchanged nonzero kind skips the branch above, and waveformEnabled stays true.
    const int stored = m_mainViewerKind;
    // The -1 default makes the first call always store the kind.
    if (static_cast<int>(m_layout.getProperty(IDs::MainViewerDisplaying, -1)) != stored)
        m_layout.setProperty(IDs::MainViewerDisplaying, stored, nullptr);
    if (m_services.setMainViewButtons)
        m_services.setMainViewButtons(stored, waveformEnabled);
}

void WaveformWorkArea::setTracksDisabled(bool barsOff, bool timeSigAndChordsOff, bool sectionsOff,
                                         bool notesAndControllersOff, bool lyricsEnabled)
{
    // Disables or enables a marker track together with its header.
    const auto enable = [this](int index, bool enabled)
    {
        m_markerTracks[static_cast<size_t>(index)]->setEnabled(enabled);
        m_markerHeaders[static_cast<size_t>(index)]->setEnabled(enabled);
    };
    m_barTrack->setEnabled(!barsOff);
    m_barHeader->setEnabled(!barsOff);
    enable(timeSignatureTrack, !timeSigAndChordsOff);
    enable(chordTrack, !timeSigAndChordsOff);
    enable(sectionTrack, !sectionsOff);
    enable(subSectionTrack, !sectionsOff);
    enable(noteTrack, !notesAndControllersOff);
    enable(controllerTrack, !notesAndControllersOff);
    // Unlike the other flags, this one is positive: true enables the lyric track.
    enable(lyricTrack, lyricsEnabled);
}

void WaveformWorkArea::setStemsColourBackground(bool on)
{
    // No work when the view already has this setting.
    if (on == m_waveformView->getStemsColourBackground())
        return;
    m_waveformView->setStemsColourBackground(on);
    // Each stem row of the audio header is laid out again after the change.
    for (const auto& row : m_audioHeader->getRows())
        row->resized();
}

void WaveformWorkArea::trackDeleted(juce::Component* track)
{
    // Forgets the current track when that component goes away, so m_currentTrack never points at a
    // deleted component.
    if (track != nullptr && track == m_currentTrack)
        m_currentTrack = nullptr;
}

double WaveformWorkArea::zoomFraction(double factor) const
{
    // Turns a step factor into the fraction of the song to show: total 200 s, visible 50 s and
    // factor 0.8 give 0.8 × 50 / 200 = 0.2.
    const double total = m_models.viewArea.totalRange().get().getLength();
    // A zero, negative or NaN total length means the whole song.
    if (!(total > 0.0))
        return 1.0;
    return factor * m_models.viewArea.visibleRange().get().getLength() / total;
}

void WaveformWorkArea::zoomIn()
{
    // 0.8 shortens the visible length by a fifth; 1.2 lengthens it, and setZoom keeps the fraction
    // at 1 or below.
    m_waveformView->setZoom(zoomFraction(0.8));
}
void WaveformWorkArea::zoomOut()
{
    m_waveformView->setZoom(zoomFraction(1.2));
}
void WaveformWorkArea::zoomToWholeSong()
{
    m_waveformView->setZoom(1.0);
}

// ---- Reference tracks

void WaveformWorkArea::addExtraTrack(std::shared_ptr<ExtraMarkerTrack> track, const juce::String& key)
{
    // A null track is ignored.
    if (track == nullptr)
        return;
    auto* component = track->getComponent();
    // The component may not be a MarkerTrack; the header is then built with no marker track but is
    // still tied to the component.
    auto* markerTrack = dynamic_cast<MarkerTrack*>(component);
    auto header = std::make_shared<TrackHeader>(key, markerTrack);
    header->setTrackComponent(component);
    if (markerTrack != nullptr)
        markerTrack->setBarTrack(m_barTrack.get());
    // Tracks and headers live in parallel vectors at the same positions, which removeExtraTrack
    // and resized rely on; adding the same track twice makes two rows.
    m_extraTracks.push_back(std::move(track));
    m_extraHeaders.push_back(header);
    if (component != nullptr)
        addAndMakeVisible(*component);
    addAndMakeVisible(*header);
    resized();
}

void WaveformWorkArea::removeExtraTrack(const std::shared_ptr<ExtraMarkerTrack>& track)
{
    // With duplicates, only the first match is removed.
    const auto it = std::find(m_extraTracks.begin(), m_extraTracks.end(), track);
    if (track == nullptr || it == m_extraTracks.end())
        return;
    const auto position = it - m_extraTracks.begin();
    removeChildComponent(m_extraHeaders[static_cast<size_t>(position)].get());
    // The header vector is erased before the track vector, so the iterator it into m_extraTracks
    // stays valid.
    m_extraHeaders.erase(m_extraHeaders.begin() + position);
    if (auto* component = (*it)->getComponent())
        removeChildComponent(component);
    m_extraTracks.erase(it);
    resized();
}

// ---- Layout and painting

float WaveformWorkArea::markerTrackScale() const
{
    const double scale = m_models.settings.getProperty(IDs::MarkerTracksScaleFactor, 1.0);
    // The setting is clamped to [0.5, 4] and non-finite values fall back to 1; e.g. 5 gives 4.
    return std::isfinite(scale) ? static_cast<float>(juce::jlimit(0.5, 4.0, scale)) : 1.0f;
}

int WaveformWorkArea::scaledHeight(double height) const
{
    // Rounds half away from zero: 35 at scale 1.5 is 52.5, giving 53 px.
    return static_cast<int>(std::lround(height * markerTrackScale()));
}

void WaveformWorkArea::resized()
{
    // Returns until the waveform view and audio header exist, since the layout below dereferences
    // them.
    if (m_waveformView == nullptr || m_audioHeader == nullptr)
        return;
    // A 1 px border is kept on every side, and the content column starts just right of the header
    // column.
    const int w = std::max(getWidth() - 2, 0);
    const int h = std::max(getHeight() - 2, 0);
    const int hw = std::min(w, headerWidth);
    const int cx = hw + 1;
    const int cw = w - hw;
    int y = 1;
    int r = h;
    m_contentBounds = { cx, 1, cw, h };
    // Each row gets min(remaining, wanted) height, so rows never overrun the area; once nothing is
    // left, later rows get height 0.
    const auto place = [&](juce::Component* header, juce::Component* component, int height)
    {
        const int t = std::min(r, height);
        if (header != nullptr)
            header->setBounds(1, y, hw, t);
        if (component != nullptr)
            component->setBounds(cx, y, cw, t);
        y += t;
        r -= t;
    };
    place(m_barHeader.get(), m_barTrack.get(), scaledHeight(barTrackHeight));
    for (const auto& [index, height] : stackOrder)
    {
        auto& track = *m_markerTracks[static_cast<size_t>(index)];
        if (!track.isVisible())
            continue;
        // The notes track chooses its own height from the scale; the other rows scale their fixed
        // heights.
        const int rowHeight = index == noteTrack
            ? static_cast<NotesMarkerTrack&>(track).getPreferredHeight(markerTrackScale())
            : scaledHeight(height);
        place(m_markerHeaders[static_cast<size_t>(index)].get(), &track, rowHeight);
    }
    for (size_t i = 0; i < m_extraTracks.size(); ++i)
        place(m_extraHeaders[i].get(), m_extraTracks[i]->getComponent(), scaledHeight(referenceTrackHeight));

    // Whatever height is left goes to the audio header; the waveform takes it minus the scroll-bar
    // strip at the bottom.
    const int sh = std::min(r, scrollBarHeight);
    m_scrollbar->setBounds(cx + 2, y + r - sh + 2, std::max(cw - 4, 0), std::max(sh - 4, 0));
    m_audioHeader->setBounds(1, y, hw, r);
    m_waveformView->setBounds(cx, y, cw, r - sh);
}

void WaveformWorkArea::paint(juce::Graphics& g)
{
    g.setColour(findColour(ThemeColours::surface1));
    const int w = std::max(getWidth() - 2, 0);
    const int h = std::max(getHeight() - 2, 0);
    // Fills the header column, then a 3 px band at the top and bottom, 1 px side borders and a 2
    // px frame around the scroll bar.
    g.fillRect(1, 1, std::min(w, headerWidth), h);
    const int top = std::min(3, getHeight());
    // Capped so the bands cannot overlap on short areas: a height of 4 gives top 3 and bottom 1.
    const int bottom = std::min(3, getHeight() - top);
    g.fillRect(0, 0, getWidth(), top);
    g.fillRect(0, getHeight() - bottom, getWidth(), bottom);
    g.fillRect(0, 0, 1, getHeight());
    g.fillRect(getWidth() - 1, 0, 1, getHeight());
    g.fillRect(m_scrollbar->getBounds().expanded(2));
}

void WaveformWorkArea::mouseDown(const juce::MouseEvent& event)
{
    // Walks up from the clicked component to the ancestor that is a direct child of this; clicks
    // on the scroll bar, or on the work area itself, leave m_currentTrack unchanged.
    for (auto* c = event.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
        if (c->getParentComponent() == this && c != m_scrollbar.get())
        {
            m_currentTrack = c;
            break;
        }
}

// ---- Model callbacks

void WaveformWorkArea::rebind(int index, const juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    // An explicit undo manager wins; otherwise the one taken at the last primary-source change is
    // used.
    m_markerTracks[static_cast<size_t>(index)]->setMarkersTree(tree,
                                                               undoManager != nullptr ? undoManager : m_undoManager);
}

void WaveformWorkArea::sectionTimingsChanged(juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    rebind(sectionTrack, tree, undoManager);
}

void WaveformWorkArea::subSectionTimingsChanged(juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    rebind(subSectionTrack, tree, undoManager);
}

void WaveformWorkArea::chordsChanged(juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    rebind(chordTrack, tree, undoManager);
}

void WaveformWorkArea::markersChanged(juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    rebind(noteTrack, tree, undoManager);
}

void WaveformWorkArea::lyricsReplaced(LyricDataModel&, const juce::ValueTree& lyrics, juce::UndoManager* undoManager)
{
    rebind(lyricTrack, lyrics, undoManager);
}

void WaveformWorkArea::lyricsChanged(LyricDataModel&, const juce::ValueTree& lyrics)
{
    // Lyric edits pass no undo manager, so the stored one is used.
    rebind(lyricTrack, lyrics, nullptr);
}

void WaveformWorkArea::controllerTreeReplaced(juce::ValueTree& tree, juce::UndoManager* undoManager)
{
    rebind(controllerTrack, tree, undoManager);
    // After rebinding, the sending toggle is synced to the new model's flag.
    if (auto* toggle = m_markerHeaders[controllerTrack]->getSendingToggle();
        toggle != nullptr && m_models.controllers != nullptr)
        toggle->setToggleState(!m_models.controllers->sendingMessagesEnabled().get(), juce::dontSendNotification);
}

void WaveformWorkArea::onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double, bool isMixer, int)
{
    // Each new primary source gets a fresh undo manager, or null when no provider is set, and the
    // bar track's editing state is reset.
    m_undoManager = m_services.currentUndoManager ? m_services.currentUndoManager() : nullptr;
    m_barTrack->setUndoManager(m_undoManager);
    m_barTrack->resetEditState();
    // Reference tracks belong to the previous source; they are removed as children before the
    // vectors release them.
    for (const auto& header : m_extraHeaders)
        removeChildComponent(header.get());
    for (const auto& track : m_extraTracks)
        if (auto* component = track->getComponent())
            removeChildComponent(component);
    m_extraHeaders.clear();
    m_extraTracks.clear();
    // A stem mixer is passed only for a mixer source; the flag is true only when there is a mixer
    // and the source is not null.
    m_audioHeader->setPlaybackSource(isMixer ? m_models.audio.getStemMixer() : nullptr, isMixer && source != nullptr);
    resized();
}
