/*
 * Test doubles and helpers shared by the pitch model tests. They include a listener that turns
 * every notification into a readable line, a prompts object that gives scripted answers and
 * records what it was asked to show, and a stems host that returns a file list the test sets.
 * There are also builders for a song's stems tree and for the model's list of group names. Tests
 * attach these to a PitchDataModel or StemsDataModel, act on the model, then compare the recorded
 * strings or vectors with what they expect.
 */
#pragma once

#include "core/Identifiers.h"
#include "separation/StemsDataModel.h"
#include "transcription/PitchDataModel.h"

#include <juce_core/juce_core.h>

#include <vector>

// Writes down every call a pitch model listener gets, one line each.
struct PitchCallLog : PitchDataModel::Listener
{
    // One entry per notification in arrival order, such as "layer All 2 on" or "notes bass 1 3",
    // so a whole sequence can be checked against one StringArray.
    juce::StringArray calls;

    void pitchGroupsCleared() override { calls.add("cleared"); }
    void pitchGroupsRebuilt() override { calls.add("rebuilt"); }
    void editingInstrumentChanged(const juce::String& g) override { calls.add("editing " + g); }
    void pitchGroupAdded(const PitchDataModel::GroupAnnouncement& g) override
    {
        calls.add("added " + g.name);
        // Kept beside the text line so a test can inspect the full announcement, not only its
        // name.
        added.push_back(g);
    }
    void groupDisplayNameChanged(const juce::String& g, const juce::String& d) override
    {
        calls.add("display " + g + " " + d);
    }
    void pitchResultsReady(const juce::String& g, bool, bool) override { calls.add("results " + g); }
    void notesFiltered(const juce::String& g) override { calls.add("filtered " + g); }
    void layerVisibilityChanged(const juce::String& g, int layer, bool on) override
    {
        calls.add("layer " + g + " " + juce::String(layer) + (on ? " on" : " off"));
    }
    void stemsAvailabilityChanged(bool a) override { calls.add(a ? "stems" : "no stems"); }
    void playMidiChanged(const juce::String& g, bool on) override { calls.add("play " + g + (on ? " on" : " off")); }
    void midiVolumeChanged(const juce::String& g, float v) override
    {
        calls.add("volume " + g + " " + juce::String(v));
    }
    void midiPanChanged(const juce::String& g, float p) override { calls.add("pan " + g + " " + juce::String(p)); }
    // Only group, kind and code are recorded; the trailing string argument is left out.
    void notesChanged(const juce::String& g, int kind, int code, const juce::String&) override
    {
        calls.add("notes " + g + " " + juce::String(kind) + " " + juce::String(code));
    }
    void groupStateChanged(int code, const juce::String& g, double) override
    {
        calls.add("state " + juce::String(code) + " " + g);
    }

    std::vector<PitchDataModel::GroupAnnouncement> added;
};

// Questions answered from a script; what was shown is written down.
struct ScriptedPitchPrompts : PitchModelPrompts
{
    bool answerYes = false;
    bool tipToBeShown = false;
    juce::StringArray shown;
    std::vector<AppTipSpec> tips;

    void showWarning(const juce::String& title, const juce::String& message) override
    {
        shown.add(title + ": " + message);
    }
    // Only the title is recorded, as "question <title>", and every question gets the same scripted
    // answer.
    bool askYesNo(const juce::String& title, const juce::String&, const juce::String&, const juce::String&) override
    {
        shown.add("question " + title);
        return answerYes;
    }
    // An empty id never asks for a tip, even with tipToBeShown set.
    bool isTipToBeShown(const juce::String& id) override { return tipToBeShown && id.isNotEmpty(); }
    void showTip(const AppTipSpec& tip) override { tips.push_back(tip); }
};

// A song's stem files, as many as asked for.
struct StemFilesHost : StemsDataModel::Host
{
    juce::Array<juce::File> files;
    // Returned as the test set it; the files need not exist on disk.
    juce::Array<juce::File> findSongStemFiles() override { return files; }
    void selectPlaybackSource(bool) override { }
};

// A song's "Stems" tree with one track per (name, display name).
inline juce::ValueTree songStems(const std::vector<std::pair<juce::String, juce::String>>& tracks)
{
    juce::ValueTree stems(IDs::Stems);
    for (const auto& [name, display] : tracks)
    {
        juce::ValueTree track(IDs::StemTrack);
        track.setProperty(IDs::StemName, name, nullptr);
        track.setProperty(IDs::StemDisplayName, display, nullptr);
        // Every track gets the same fixed volume and pan, whatever its name.
        track.setProperty(IDs::StemVolume, 0.5, nullptr);
        track.setProperty(IDs::StemPan, -0.25, nullptr);
        stems.appendChild(track, nullptr);
    }
    return stems;
}

// Names come in group index order, each read from that group's GroupName property.
inline juce::StringArray groupNames(const PitchDataModel& model)
{
    juce::StringArray names;
    for (int g = 0; g < model.getNumGroups(); ++g)
        names.add(model.getGroupProperty(g, IDs::GroupName));
    return names;
}
