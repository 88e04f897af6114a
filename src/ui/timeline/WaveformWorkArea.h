#pragma once

#include "analysis/AnalysisWorkArea.h"
#include "document/AudioDataModel.h"
#include "lyrics/LyricDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/NotesDataModel.h"
#include "models/SectionsDataModel.h"
#include "remote/ControllersDataModel.h"
#include "ui/timeline/AudioTrackHeader.h"
#include "ui/timeline/BarTrack.h"
#include "ui/timeline/TrackHeader.h"
#include "ui/timeline/WaveformView.h"
#include "ui/timeline/WaveformViewScrollbar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class ChordMarkerTrack;
class ControllerMarkerTrack;
class ExtraMarkerTrack;
class LyricMarkerTrack;
class MarkerLabelSets;
class MarkerTrack;
class NotesMarkerTrack;
class SectionMarkerTrack;
class TimeSignatureDataModel;
class TimeSigMarkerTrack;

// Everything the timeline reads, owned elsewhere and outliving the work area.
struct TimelineModels
{
    ViewAreaDataModel& viewArea;
    TransportModel& transport;
    AudioThumbnailDataModel& thumbnails;
    BeatsDataModel& beats;
    AudioDataModel& audio;
    StemsDataModel& stems;
    SectionsDataModel& sections;
    ChordsDataModel& chords;
    TimeSignatureDataModel& timeSignatures;
    NotesDataModel& notes;
    LyricDataModel& lyrics;
    ControllersDataModel* controllers; // may be absent
    MarkerLabelSets& labelSets;
    // The application settings tree (StemsAsMono, StemsColorBg, MarkerTracksScaleFactor, ReverseMouseWheel).
    juce::ValueTree settings;
};

// What the work area asks of the application, each optional.
struct TimelineServices
{
    // The commands of the track menus run through it (not owned; may be null).
    juce::ApplicationCommandManager* commands = nullptr;
    // The current song document's undo manager, none without a song.
    std::function<juce::UndoManager*()> currentUndoManager;
    // Whether a song is open, and whether it is an external-stems song.
    std::function<bool()> isSongOpen;
    std::function<bool()> isExternalStemSong;
    // The main window's viewer buttons (kind, waveform enabled).
    std::function<void(int, bool)> setMainViewButtons;
    // What the label-colour scheme editor works with.
    std::function<MarkerLabelSetEditorContext()> labelSetEditorContext;
};

// The timeline: the bar track, the marker tracks, the reference tracks and the
// waveform view (or its stem lanes), stacked in one column beside their
// headers over the one visible range of the view-area model, with the scroll
// bar under the view. Track visibility and the main viewer choice live in the
// layout tree. Message thread only.
class WaveformWorkArea : public juce::Component,
                         public AnalysisWorkArea,
                         private SectionsDataModel::Listener,
                         private ChordsDataModel::Listener,
                         private NotesDataModel::Listener,
                         private LyricDataModel::Listener,
                         private ControllersDataModel::Listener,
                         private AudioDataModel::Listener
{
public:
    // Track indices of setTrackVisible.
    enum TrackIndex
    {
        timeSignatureTrack = 0,
        sectionTrack = 1,
        chordTrack = 2,
        noteTrack = 3,
        controllerTrack = 4,
        subSectionTrack = 5,
        lyricTrack = 6,
        numMarkerTracks = 7,
    };

    WaveformWorkArea(juce::ValueTree layout, TimelineModels models, TimelineServices services = {});
    ~WaveformWorkArea() override;

    // Shows or hides a marker track and its header, stores its key, lays out.
    void setTrackVisible(int index, bool visible);
    bool isTrackVisible(int index) const;
    // 0 waveform, 1 stems, 2 notes viewer, 3 song sheet.
    void setMainViewerDisplaying(int kind);
    int getMainViewerDisplaying() const { return m_mainViewerKind; }
    // Greys tracks that depend on the analysis (the first four disable, the last enables).
    void setTracksDisabled(bool barsOff, bool timeSigAndChordsOff, bool sectionsOff, bool notesAndControllersOff,
                           bool lyricsEnabled);
    void setStemsColourBackground(bool on);
    // Forgets the track when it was the current one.
    void trackDeleted(juce::Component* track);
    juce::Component* getCurrentTrack() const { return m_currentTrack; }

    void zoomIn();
    void zoomOut();
    void zoomToWholeSong();

    // The header menus: the fill and result handling of each header.
    void setupTrackHeaders();

    // AnalysisWorkArea
    void addExtraTrack(std::shared_ptr<ExtraMarkerTrack> track, const juce::String& key) override;
    void removeExtraTrack(const std::shared_ptr<ExtraMarkerTrack>& track) override;
    BarTrackEditState* getBarTrackEditState() override { return &m_barTrack->getEditState(); }
    void repaintBarTrack() override { m_barTrack->repaint(); }

    WaveformView& getWaveformView() { return *m_waveformView; }
    BarTrack& getBarTrack() { return *m_barTrack; }
    WaveformViewScrollbar& getScrollbar() { return *m_scrollbar; }
    AudioTrackHeader& getAudioTrackHeader() { return *m_audioHeader; }
    MarkerTrack* getMarkerTrack(int index) const;
    TrackHeader* getMarkerTrackHeader(int index) const;
    TrackHeader& getBarTrackHeader() { return *m_barHeader; }
    int getNumExtraTracks() const { return static_cast<int>(m_extraTracks.size()); }
    // The headers "Refresh Colors for ALL tracks" reaches, in order.
    std::vector<TrackHeader*> getColourRefreshOrder() const;
    // Height of a row at the current marker-track scale (rounded).
    int scaledHeight(double height) const;
    juce::Rectangle<int> getContentBounds() const { return m_contentBounds; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override { }
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void buildMarkerTracks();
    void rebind(int index, const juce::ValueTree& tree, juce::UndoManager* undoManager);
    void fillMarkerMenu(int index, juce::PopupMenu& menu);
    void handleMarkerMenu(int index, int result);
    void invokeCommand(juce::CommandID id);
    float markerTrackScale() const;
    double zoomFraction(double factor) const;

    void sectionTimingsChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override;
    void subSectionTimingsChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override;
    void chordsChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override;
    void markersChanged(juce::ValueTree& tree, juce::UndoManager* undoManager) override;
    void lyricsReplaced(LyricDataModel&, const juce::ValueTree& lyrics, juce::UndoManager* undoManager) override;
    void lyricsChanged(LyricDataModel&, const juce::ValueTree& lyrics) override;
    void controllerTreeReplaced(juce::ValueTree& tree, juce::UndoManager* undoManager) override;
    void onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr& source, double lengthSeconds, bool isMixer,
                                     int status) override;

    juce::ValueTree m_layout;
    TimelineModels m_models;
    TimelineServices m_services;
    std::array<juce::CachedValue<bool>, numMarkerTracks> m_visible;
    int m_mainViewerKind = 0;
    juce::UndoManager* m_undoManager = nullptr;
    juce::Component* m_currentTrack = nullptr;
    juce::Rectangle<int> m_contentBounds;

    std::unique_ptr<WaveformView> m_waveformView;
    std::unique_ptr<BarTrack> m_barTrack;
    std::unique_ptr<WaveformViewScrollbar> m_scrollbar;
    std::array<std::unique_ptr<MarkerTrack>, numMarkerTracks> m_markerTracks;
    std::unique_ptr<TrackHeader> m_barHeader;
    std::array<std::unique_ptr<TrackHeader>, numMarkerTracks> m_markerHeaders;
    std::unique_ptr<AudioTrackHeader> m_audioHeader;
    std::vector<std::shared_ptr<ExtraMarkerTrack>> m_extraTracks;
    std::vector<std::shared_ptr<TrackHeader>> m_extraHeaders;

    JUCE_DECLARE_NON_COPYABLE(WaveformWorkArea)
};
