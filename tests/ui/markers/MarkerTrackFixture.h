/*
 * Shared fixture for marker track tests. It provides a grid snapping stub, scripted prompts, a
 * host with a bar grid, and a base class that builds a real MarkerTrack over a ValueTree of
 * markers. makeTrack fills the tree, sets the song range and makes the track through the virtual
 * createTrack. It then connects the host, prompts and undo manager, sizes and lays out the track,
 * and clears undo so that a test sees only its own steps. Helpers read the markers back as (start,
 * end, text) tuples or as joined texts, and build mouse events aimed at the track.
 */
#pragma once

#include "core/Identifiers.h"
#include "models/MarkerLabelSet.h"
#include "models/SnappingInterface.h"
#include "models/ViewAreaDataModel.h"
#include "ui/markers/GenericMarker.h"
#include "ui/markers/MarkerPrompts.h"
#include "ui/markers/MarkerTrack.h"
#include "ui/markers/MarkerTrackHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <tuple>
#include <vector>

// Snaps to a grid of `step` seconds whatever the mode but None.
class GridSnapping : public SnappingInterface
{
public:
    SnappingValue setting = SnappingValue::None;
    double step = 1.0;

    SnappingValue GetSnapping() const override { return setting; }
    // The requested mode is returned unchanged, so the snapping setting never overrides it.
    SnappingValue ResolveSnapping(SnappingValue requested) const override { return requested; }
    // Rounds to the nearest multiple of step. With a step of 1, 2.4 becomes 2 and 2.5 becomes 3,
    // since std::round rounds halves away from zero.
    float SnapTime(SnappingValue mode, double time, double) const override
    {
        return mode == SnappingValue::None ? static_cast<float>(time)
                                           : static_cast<float>(std::round(time / step) * step);
    }
    void SetSnapping(SnappingValue value, juce::UndoManager*) override { setting = value; }
    int GetGridDivisionsPerBar(int, SnappingValue) const override { return 1; }
    float GetGridStepAt(SnappingValue, double) const override { return static_cast<float>(step); }
    double SnapToBarIfClose(double time, double) const override { return time; }
    bool IsGridShown() const override { return false; }
    void SetGridShown(bool) override { }
    float GetAverageBpm() const override { return 120.0f; }
};

// Answers the track's menus, questions and choosers from a script and keeps what was shown.
class ScriptedMarkerPrompts : public MarkerPrompts
{
public:
    struct Menu
    {
        juce::PopupMenu menu;
        std::function<void(int)> done;
    };
    std::vector<Menu> menus;
    std::deque<int> answers;
    std::vector<juce::String> questions;
    std::vector<juce::String> messages;
    std::deque<juce::File> files;

    // Stores the menu and its callback without running it. A test answers later by calling done
    // with an item id.
    void showMenu(juce::PopupMenu menu, juce::Component&, std::function<void(int)> done) override
    {
        menus.push_back({ std::move(menu), std::move(done) });
    }
    // Records the question as "title: text" and returns the next scripted answer, or -1 once the
    // script has run out.
    int ask(const juce::String& title, const juce::String& text, const juce::StringArray&) override
    {
        questions.push_back(title + ": " + text);
        if (answers.empty())
            return -1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void tell(const juce::String& title, const juce::String& text) override { messages.push_back(title + ": " + text); }
    // Returns a default File when no file is queued.
    juce::File chooseFileToSave(const juce::String&, const juce::File&, const juce::String&) override
    {
        if (files.empty())
            return {};
        auto file = files.front();
        files.pop_front();
        return file;
    }
};

// A small stand-in for the work area: a bar grid and the drag reference line.
class TestTrackHost : public MarkerTrackHost
{
public:
    std::vector<BarBeat> bars;
    bool referenceLineShown = false;
    double referenceTime = -1.0;

    bool hasBarTrack() const override { return true; }
    void showDragReferenceLine(bool shown) override { referenceLineShown = shown; }
    void setDragReferenceTime(double t) override { referenceTime = t; }
    std::vector<BarBeat> getBars() const override { return bars; }

    // Bar lines at the given times, numbered from 0.
    static std::vector<BarBeat> barsAt(std::initializer_list<float> times)
    {
        std::vector<BarBeat> result;
        // Each bar is numbered by its position in the list: 0, 1, 2 and so on.
        for (float t : times)
            result.push_back({ t, static_cast<int32_t>(result.size()), 1, 0 });
        return result;
    }
};

using MarkerSpec = std::tuple<float, float, juce::String>;

// A real marker track over a song's marker tree, 1000 x 40 px, showing 0-10 s
// of a 200 s song (100 px a second), with its undo manager.
class MarkerTrackTestBase : public ::testing::Test
{
protected:
    juce::ValueTree markers { IDs::Markers };
    ViewAreaDataModel viewArea;
    GridSnapping snapping;
    juce::UndoManager undo;
    ScriptedMarkerPrompts prompts;
    TestTrackHost host;
    // Declared after the host, prompts and undo manager, so the track is destroyed before the
    // objects it points to.
    std::unique_ptr<MarkerTrack> track;

    // Every marker gets the colour "ff336699", which tests later compare against.
    static juce::ValueTree markerTree(float start, float end, const juce::String& text)
    {
        juce::ValueTree tree(IDs::Marker);
        tree.setProperty(IDs::startTime, start, nullptr)
            .setProperty(IDs::endTime, end, nullptr)
            .setProperty(IDs::markerText, text, nullptr)
            .setProperty(IDs::markerColor, "ff336699", nullptr);
        return tree;
    }

    void fill(const std::vector<MarkerSpec>& specs)
    {
        for (const auto& [start, end, text] : specs)
            markers.appendChild(markerTree(start, end, text), nullptr);
    }

    static MarkerFactory plainFactory()
    {
        return [](const juce::ValueTree& tree, MarkerTrack* owner)
        { return std::make_unique<GenericMarker>(tree, owner); };
    }

    // Subclasses override this to build a different track class. makeTrack calls it after the tree
    // has been filled.
    virtual std::unique_ptr<MarkerTrack> createTrack(bool contiguous)
    {
        return std::make_unique<MarkerTrack>(markers, "Chords", viewArea, snapping, plainFactory(), 0x2310013, "Chord",
                                             contiguous);
    }

    void makeTrack(bool contiguous, const std::vector<MarkerSpec>& specs = {}, double songLength = 200.0)
    {
        fill(specs);
        viewArea.totalRange() = juce::Range<double>(0.0, songLength);
        // The track is created while 0-20 s is visible. After sizing, the view narrows to 0-10 s,
        // which gives 100 px per second over 1000 px.
        viewArea.SetVisibleRange(0.0, 20.0, nullptr);
        track = createTrack(contiguous);
        track->setHost(&host);
        track->setPrompts(&prompts);
        track->initialiseTrack();
        track->setMarkersTree(markers, &undo);
        track->setSize(1000, 40);
        viewArea.SetVisibleRange(0.0, 10.0, nullptr);
        layout();
        // Clears the history and opens a fresh transaction, so setup leaves nothing to undo and
        // the test's first edit is its own step.
        undo.clearUndoHistory();
        undo.beginNewTransaction();
    }

    void layout() { track->updateMarkerBounds(true, true); }

    // The index must be in range, since it is used without a check.
    GenericMarker* marker(int index) const { return track->getMarkers()[static_cast<size_t>(index)]; }

    std::vector<MarkerSpec> contents() const
    {
        std::vector<MarkerSpec> result;
        for (auto* m : track->getMarkers())
            result.emplace_back(m->getStartTime(), m->getEndTime(), m->getText());
        return result;
    }

    juce::String texts() const
    {
        juce::String result;
        for (auto* m : track->getMarkers())
            result << m->getText();
        return result;
    }

    juce::MouseEvent mouse(juce::Point<float> at, juce::ModifierKeys mods, juce::Point<float> down, int clicks = 1)
    {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, track.get(),
                                track.get(), juce::Time::getCurrentTime(), down, juce::Time::getCurrentTime(), clicks,
                                at != down);
    }

    // Press at `from`, drag to each point in turn and release at the last.
    void drag(juce::Point<float> from, std::initializer_list<juce::Point<float>> path,
              juce::ModifierKeys keys = juce::ModifierKeys())
    {
        // The press and each drag carry the left button, while the release carries only the given
        // keys, as a real release does. With an empty path, the release happens at the press
        // point.
        const auto buttons = keys.withFlags(juce::ModifierKeys::leftButtonModifier);
        track->mouseDown(mouse(from, buttons, from));
        juce::Point<float> last = from;
        for (auto point : path)
        {
            // Every drag event reports the original press point as its mouse-down position.
            track->mouseDrag(mouse(point, buttons, from));
            last = point;
        }
        track->mouseUp(mouse(last, keys, from));
    }

    void click(juce::Point<float> at, juce::ModifierKeys keys = juce::ModifierKeys())
    {
        const auto buttons = keys.withFlags(juce::ModifierKeys::leftButtonModifier);
        track->mouseDown(mouse(at, buttons, at));
        track->mouseUp(mouse(at, keys, at));
    }
};
