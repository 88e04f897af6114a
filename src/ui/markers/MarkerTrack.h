#pragma once

#include "core/ValueTreeObjectList.h"
#include "models/BarBeat.h"
#include "models/LabelColourableTrack.h"
#include "models/SnappingInterface.h"
#include "models/ViewAreaDataModel.h"
#include "ui/markers/GenericMarker.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class BarTrack;
class GuiAttachment;
class ProgressMonitorSite;
class ProgressMonitoredThreadPool;
class BeatsDataModel;
class EditMarkerDialogWindow;
class LabelTextEditor;
class MarkerEditControl;
class MarkerLabelSet;
class MarkerPrompts;
class MarkerTrackHost;

// The strip of the time line that shows markers: the time-to-pixel mapping
// and fonts that the marker tracks and the overview strip share.
class MarkerTrackBase : public juce::Component, public juce::ApplicationCommandTarget
{
public:
    virtual double timeToX(double seconds) const = 0;
    virtual double xToTime(int x) const = 0;
    virtual double timeToWidth(double seconds) const = 0;
    virtual double widthToTime(int pixels) const = 0;
    virtual juce::Font getLabelFont(int height) const;
    virtual juce::Font getMarkerFont() const = 0;
    virtual void setNeedsLayout(bool layout, bool measure) { juce::ignoreUnused(layout, measure); }
};

// The texts and colours a marker track of one kind is built with: the track's
// name (used in undo names and the label-colour editor's title), the name of
// one marker (the context menu's "Add a ... marker"), an optional third text
// (the progress gauge's job title), the track's background colour id, its
// label-colour scheme (shared with the other tracks of its kind; may be null)
// and whether its markers tile the time line without gaps.
struct MarkerTrackTexts
{
    juce::String trackName;
    juce::String markerName;
    juce::String extraText;
    int colourId = 0;
    std::shared_ptr<MarkerLabelSet> labelSet;
    bool contiguous = false;
};

// Sorts the "Marker" children of a marker parent tree by start time, without undo.
void sortMarkersByStartTime(juce::ValueTree& markerParent);

// One marker track: shows the "Marker" children of one parent tree over the
// shared visible range, keeps one GenericMarker per child in child order, and
// lets the user select, drag, add, delete, copy and paste them. Every change to
// the tree goes through the song document's undo manager, each gesture as one
// named step. A contiguous track (chords, sections, lyrics) has no gaps: each
// marker ends where the next begins. Message thread only.
class MarkerTrack : public MarkerTrackBase,
                    public ViewAreaDataModel::Listener,
                    public ValueTreeObjectList<GenericMarker>,
                    public LabelColourableTrack
{
public:
    // The beats model snaps the track's drags and edits.
    MarkerTrack(const juce::ValueTree& markerParent, MarkerFactory markerFactory, ViewAreaDataModel& viewArea,
                BeatsDataModel& beats, MarkerTrackTexts texts);
    MarkerTrack(const juce::ValueTree& markerParent, const juce::String& trackName, ViewAreaDataModel& viewArea,
                SnappingInterface& snapping, MarkerFactory markerFactory, int colourId,
                const juce::String& markerKindName, bool contiguous);
    ~MarkerTrack() override;

    // Sorts the tree, builds the marker objects and registers the commands.
    void initialiseTrack(juce::ApplicationCommandManager* commandManager = nullptr);

    void setHost(MarkerTrackHost* newHost) { host = newHost; }
    void setPrompts(MarkerPrompts* newPrompts) { prompts = newPrompts; }
    MarkerPrompts& getPrompts() const;
    void setLabelSet(std::shared_ptr<MarkerLabelSet> set) { labelSet = std::move(set); }
    const std::shared_ptr<MarkerLabelSet>& getLabelSet() const { return labelSet; }
    void setAutoSnapMode(SnappingValue mode) { autoSnapMode = mode; }
    void setMultiSelect(bool on) { multiSelect = on; }

    // ---- Progress of the analysis that fills the track
    // Shows a gauge over the track while a job of the pool whose title holds
    // jobTitle runs; the track is disabled from then on (its owner enables it
    // again when the result has arrived).
    void setProgressSite(const std::string& jobTitle, const std::string& gaugeTitle, ProgressMonitoredThreadPool* pool);
    ProgressMonitorSite* getProgressSite() const { return progressSite.get(); }
    virtual void attachGauge(std::shared_ptr<GuiAttachment> gauge);
    virtual void detachGauge(std::shared_ptr<GuiAttachment> gauge);

    // ---- Mapping between seconds and pixels (the track's own width)
    double timeToX(double seconds) const override;
    double xToTime(int x) const override;
    double timeToWidth(double seconds) const override;
    double widthToTime(int pixels) const override;
    juce::Font getMarkerFont() const override { return trackFont; }
    void setNeedsLayout(bool layout, bool measure) override;

    // ---- Binding
    virtual void setMarkersTree(const juce::ValueTree& tree, juce::UndoManager* undoManager);
    juce::UndoManager* getUndoManager() const override { return undoManager; }
    const juce::String& getTrackName() const { return trackName; }
    const juce::String& getMarkerKindName() const { return markerKindName; }
    const juce::String& getMarkerName() const { return markerKindName; }
    const juce::String& getExtraText() const { return extraText; }
    int getTrackColourId() const { return colourId; }
    const juce::ValueTree& getMarkersTree() const { return getParentTree(); }
    ViewAreaDataModel& getViewArea() const { return viewArea; }
    const MarkerFactory& getMarkerFactory() const { return markerFactory; }
    void setContiguous(bool gapless) { contiguous = gapless; }

    // The bar track whose grid the track follows.
    virtual void setBarTrack(BarTrack* newBarTrack) { barTrack = newBarTrack; }
    BarTrack* getBarTrack() const { return barTrack; }

    // For recolouring from the label-colour scheme.
    juce::Array<juce::ValueTree> getMarkerStates() const override;
    void repaintMarkers() override { repaint(); }
    bool isContiguous() const { return contiguous; }
    double getSnapTolerance() const { return snapTolerance; }
    int getColourId() const { return colourId; }
    const std::vector<GenericMarker*>& getMarkers() const { return getObjects(); }
    int getNumMarkers() const { return size(); }

    // ---- Selection, times and sorting
    void getSelectedMarkers(std::vector<GenericMarker*>& out) const;
    std::vector<GenericMarker*> getSelectedMarkers() const;
    void selectMarker(GenericMarker* marker);
    void deselectMarker(GenericMarker* marker);
    void toggleMarkerSelection(GenericMarker* marker);
    void deselectAll();
    void selectSingleMarker(GenericMarker* marker);
    virtual void setCurrentMarker(GenericMarker* marker) { currentMarker = marker; }
    GenericMarker* getCurrentMarker() const { return currentMarker; }
    void setMarkerTimes(GenericMarker& marker, juce::UndoManager* undo, float a, float b);

    // ---- Adding, inserting and removing
    GenericMarker* findMarkerAtTime(double seconds) const;
    virtual GenericMarker* AddDefaultMarker(float seconds, int labelIndex, int flags, GenericMarker* source);
    virtual void initNewMarker(juce::ValueTree& tree, float seconds);
    virtual void insertMarker(juce::ValueTree tree);
    virtual void removeMarker(GenericMarker* marker);
    virtual void deleteAllMarkers();
    virtual void closeGapsForward(juce::UndoManager* undo);
    virtual void closeGapsBackward(juce::UndoManager* undo);
    virtual bool canAddMarkerAt(GenericMarker*, double) { return true; }
    virtual bool canDeleteMarker(GenericMarker*) { return true; }
    virtual void markerAdded(GenericMarker*, bool) { }
    virtual void tidyMarkersToSnap(SnappingValue mode, bool asOneTransaction);
    virtual void setMarkerTextAndColour(const juce::String& text, const juce::String& colourText,
                                        GenericMarker* marker);
    // The length of a new marker on a track with gaps: 30 pixels of time.
    double defaultFreeMarkerLength() const { return widthToTime(30); }

    // ---- Hit tests and drags
    MarkerHit hitTestMarkers(juce::Point<int> point) const;
    GenericMarker* neighbourMarker(GenericMarker* marker, bool previous) const;
    bool selectionIsContiguousRun();
    virtual std::unique_ptr<GenericMarker> cloneMarker(GenericMarker* marker);
    virtual void dragMarkerTo(juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* undo);
    virtual void dragFreeMarkerTo(juce::Point<int> position, juce::ModifierKeys mods, juce::UndoManager* undo);
    float dragBoundary(GenericMarker* before, GenericMarker* after, juce::UndoManager* undo, double t);
    virtual void commitMarkerDrag(const juce::MouseEvent& e);
    virtual void dragStarted(GenericMarker*, float, float) { }
    virtual void dragEnded(GenericMarker*) { }
    virtual void markerMoved(const juce::ValueTree&, juce::UndoManager*, float, float) { }
    virtual void markerTreeChanged(const juce::ValueTree&) { }
    bool isDragging() const { return draggedMarker != nullptr; }
    GenericMarker* getDraggedMarker() const { return draggedMarker; }
    virtual void selectMarkerAt(double seconds);
    void bringMarkerIntoView(GenericMarker* marker);

    // ---- Clipboard, deletion and labels
    void deleteMarkers(const std::vector<GenericMarker*>& markers);
    void deleteSelectedMarkers();
    void replaceSelectedWithLabel(int labelIndex);
    void replaceSelectedFromMarker(int markerIndex);
    void copySelectedMarkers();
    void copyMarkersInRange(bool useRangeStart, float start, float end);
    void pasteMarkers(const juce::String& undoName, bool useRangeStart, bool snap, bool fitToEnd, float time,
                      float endLimit);
    void pasteMarkersToRange(const juce::String& undoName, float targetStart, float targetEnd);
    const juce::ValueTree& getClipboard() const { return clipboard; }

    // ---- Context menu
    juce::PopupMenu buildContextMenu();
    void showContextMenu();
    virtual void handleMenuResult(int result);
    enum class Kind
    {
        Plain,
        Chord,
        Section,
        SubSection,
        Notes,
        Lyric,
        Controller,
        TimeSig
    };
    void setKind(Kind newKind) { kind = newKind; }
    Kind getKind() const { return kind; }

    // ---- Label files
    // Asks for the file (starting at the proposed path, else the tree's
    // LabFilename, else the last one written) and writes the markers there.
    static void saveToLabFile(std::string& proposedPath, const juce::ValueTree& markerParent, bool chordTrack,
                              MarkerPrompts& prompts);

    // ---- Edit dialog
    virtual std::unique_ptr<MarkerEditControl> CreateMarkerEditor();
    virtual int createLabelInputFilter(LabelTextEditor&) { return 0; }
    void editMarkerInDialog(const std::vector<GenericMarker*>& markers, int mode);
    void closeEditDialog();
    EditMarkerDialogWindow* getEditDialog() const { return editDialog.get(); }
    void editDialogClosed();

    // ---- Component
    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void mouseMagnify(const juce::MouseEvent& e, float scaleFactor) override;
    bool keyPressed(const juce::KeyPress& key) override;

    // ---- Commands
    juce::ApplicationCommandTarget* getNextCommandTarget() override;
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform(const InvocationInfo& info) override;

    // ---- View area
    void visibleRangeChanged(const juce::Range<double>& range) override;
    void totalRangeChanged(const juce::Range<double>& range) override;
    void visibleLengthChanged(double seconds) override;

    virtual void updateMarkerBounds(bool layout, bool measure);
    void layoutMarker(GenericMarker& marker);

    static constexpr float sameTimeTolerance = 1.0e-5f;

protected:
    // The marker list's hooks.
    bool isSuitableType(const juce::ValueTree& tree) const override;
    GenericMarker* createNewObject(const juce::ValueTree& tree) override;
    void deleteObject(GenericMarker* marker) override;
    void newObjectAdded(GenericMarker* marker) override;
    void objectRemoved(GenericMarker* marker) override;
    void objectOrderChanged() override { }
    void childPropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    SnappingValue currentSnapMode() const;
    void notifyCommandStatus();
    void beginTransaction(const juce::String& name = {});
    void nameTransaction(const juce::String& name);
    float songLength() const;
    bool isEnabledWithParents() const;

    ViewAreaDataModel& viewArea;
    SnappingInterface& snapping;
    juce::UndoManager* undoManager = nullptr;
    juce::String trackName;
    juce::String markerKindName;
    juce::String extraText;
    int colourId;
    BarTrack* barTrack = nullptr;
    bool needsLayout = false;
    bool needsMeasure = false;
    juce::Range<double> visibleRange;
    juce::Range<double> totalRange;
    bool multiSelect = true;
    SnappingValue autoSnapMode = SnappingValue::Current;
    juce::Font trackFont { 14.0f };
    std::shared_ptr<MarkerLabelSet> labelSet;
    MarkerFactory markerFactory;
    double snapTolerance = 0.0;
    bool contiguous;
    Kind kind = Kind::Plain;
    juce::ValueTree clipboard;
    bool hasPasteReference = false;
    float pasteReference = 0.0f;
    bool hasCopiedRange = false;
    float copiedRangeStart = 0.0f;
    float copiedRangeEnd = 0.0f;
    juce::Point<int> lastMousePosition;

    // Selection
    GenericMarker* currentMarker = nullptr;
    mutable std::vector<GenericMarker*> selectedMarkers;

    // Drag state
    GenericMarker* draggedMarker = nullptr;
    MarkerHitPart dragPart = MarkerHitPart::None;
    GenericMarker* dragSecondMarker = nullptr;
    float dragStartTime = 0.0f;
    float dragStartEnd = 0.0f;
    bool dragHasStarted = false;
    juce::ModifierKeys dragModifiers;
    int dragStartIndex = -1;
    bool runDrag = false;
    std::vector<juce::ValueTree> dragSnapshot;
    std::vector<GenericMarker*> dragSnapshotMarkers;
    GenericMarker* insertSource = nullptr;
    GenericMarker* lastPassedMarker = nullptr;
    std::unique_ptr<GenericMarker> insertCopy;

    MarkerTrackHost* host = nullptr;
    MarkerPrompts* prompts = nullptr;
    juce::ApplicationCommandManager* commandManager = nullptr;
    std::unique_ptr<EditMarkerDialogWindow> editDialog;
    std::unique_ptr<ProgressMonitorSite> progressSite;

private:
    void moveRunTo(double t);
    void insertDragTo(double t);
    // Puts the marker children in the given order, keeping the places they fill.
    void reorderMarkerChildren(const std::vector<juce::ValueTree>& order, juce::UndoManager* undo);
    void addRangeToSelection(GenericMarker* from, GenericMarker* to);
    float barAlignedStart(const std::vector<BarBeat>& bars, float s, int barOffset, bool& resolved) const;
    int insertClipboardAt(int index, float t, float r, float endLimit, bool barAligned, int barOffset,
                          std::vector<juce::ValueTree>& inserted);
    void pasteContiguous(float t, float endLimit, bool fitToEnd, bool snap);
    void pasteFree(float t, float endLimit, bool useRangeStart, bool snap);

    JUCE_DECLARE_WEAK_REFERENCEABLE(MarkerTrack)
    JUCE_DECLARE_NON_COPYABLE(MarkerTrack)
};
