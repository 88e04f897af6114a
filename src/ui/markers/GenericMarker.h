#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class GenericMarker;
class MarkerTrack;

// Makes the marker object of one "Marker" node for the track that will hold it.
using MarkerFactory = std::function<std::unique_ptr<GenericMarker>(const juce::ValueTree&, MarkerTrack*)>;

enum class MarkerDrawState : int
{
    Normal = 0,
    Dragged = 1,
    Ghost = 2,
    Blocked = 3,
};

enum class MarkerHitPart : int
{
    None = 0,
    Boundary = 1,
    StartEdge = 2,
    EndEdge = 3,
    Body = 4,
};

struct MarkerHit
{
    GenericMarker* marker = nullptr;
    MarkerHitPart part = MarkerHitPart::None;
    GenericMarker* second = nullptr;
};

// The on-screen object of one "Marker" node of a marker track. It keeps the
// node's times, text and colour (read through the node's listener, so they
// always match the tree), its pixel layout, and answers hit tests and paints
// itself. Its x is measured from time 0 of the song, not from the view's left
// edge; the track translates when it paints. Owned by its track's marker list.
class GenericMarker : private juce::ValueTree::Listener
{
public:
    GenericMarker(const juce::ValueTree& markerNode, MarkerTrack* owner);
    ~GenericMarker() override;

    juce::ValueTree getState() const { return state; }
    const juce::ValueTree& getMarkerNode() const { return state; }
    MarkerTrack* getOwnerTrack() const { return owner; }

    float getStartTime() const { return startTime; }
    float getEndTime() const { return endTime; }
    // The larger of start and end: a marker ending before it starts has length 0.
    float getEffectiveEnd() const { return std::max(startTime, endTime); }
    const juce::String& getText() const { return markerText; }
    juce::Colour getColour() const { return markerColor; }

    // Writes the times into the node (and the cached values) through the undo
    // manager; a value is written only when it differs or the node lacks it.
    void writeTimes(float start, float end, juce::UndoManager* undoManager);
    void writeColour(juce::Colour colour, juce::UndoManager* undoManager);

    virtual void setMarkerText(const juce::String& text, juce::UndoManager* undoManager);
    virtual juce::String getDisplayText() const { return markerText; }
    virtual void setTextJustification(int newJustification) { justification = newJustification; }
    virtual MarkerHit hitTestMarker(juce::Point<int> point);
    virtual void paintMarker(juce::Graphics& g, juce::Rectangle<int> trackSize, int trackColourId, double viewStartX);
    virtual void drawMarkerText(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                                juce::Justification justificationFlags);
    virtual void markerChanged();
    virtual void updateLayout(juce::Rectangle<int> trackArea, bool layout, bool measureText);
    virtual int getMinTextWidth() const { return 36; }
    virtual float getFontHeight() const;

    juce::Colour getFillColour() const;
    static juce::Colour getTextColour(juce::Colour fill);
    void paintBody(juce::Graphics& g, int trackColourId);
    void paintLabel(juce::Graphics& g, juce::Rectangle<int> trackSize, double viewStartX);

    // Presentation, changed by the marker kinds and the track.
    float fontScale = 0.9f;
    juce::Rectangle<float> bounds { 0.0f, 0.0f, 50.0f, 40.0f };
    int justification = 1;
    MarkerDrawState drawState = MarkerDrawState::Normal;
    float alpha = 1.0f;
    float outlineThickness = 1.0f;
    int textWidth = 0;
    bool rounded = true;
    bool hitTestable = true;
    bool selected = false;
    bool draggable = true;
    bool widthFromText = false;
    bool stickyLabel = true;

    // Copies the presentation of another marker (not its selection or label width).
    void copyPresentationFrom(const GenericMarker& other);

    // The largest time a marker may hold; the song file may carry anything.
    static constexpr float maxTime = 1.0e6f;
    // Reads a stored time: non-numbers, infinities and negatives become 0,
    // huge values are capped at maxTime.
    static float sanitiseTime(const juce::var& value);
    // A stored colour: hexadecimal text (alpha first), a number, or white when absent.
    static juce::Colour readColour(const juce::var& value, juce::Colour fallback);

protected:
    juce::ValueTree state;
    MarkerTrack* owner = nullptr;
    float startTime = 0.0f;
    float endTime = 0.0f;
    juce::String markerText;
    juce::Colour markerColor { 0xffffffff };

private:
    void readNode();

    juce::Rectangle<float> cachedBodyArea;
    float cachedThickness = -1.0f;
    juce::Path cachedBody;
    juce::Path cachedOutline;
    void valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property) override;

    JUCE_DECLARE_NON_COPYABLE(GenericMarker)
};
