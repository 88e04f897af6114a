/*
 * Checks that a new controllers model starts with an empty ControllerData tree, sending enabled,
 * DSP speed 1 and no linked models. It also checks that binding the model to a song's tree adopts
 * that tree, reads the sending flag from it and tells the listener once. ReplacementRecorder
 * counts controllerTreeReplaced calls and keeps the last tree and undo manager, so the binding
 * test can compare them with what it passed in.
 */
#include "remote/ControllersDataModel.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

namespace
{

// The binding test registers this recorder just before BindToSong and removes it after, so `calls`
// counts only that one bind.
struct ReplacementRecorder : ControllersDataModel::Listener
{
    void controllerTreeReplaced(juce::ValueTree& tree, juce::UndoManager* undoManager) override
    {
        ++calls;
        lastTree = tree;
        lastUndoManager = undoManager;
    }
    int calls = 0;
    juce::ValueTree lastTree;
    juce::UndoManager* lastUndoManager = nullptr;
};

} // namespace

TEST(ControllersDataModelTest, FreshModelSendsMessagesAndKnowsNoNeighbours)
{
    ControllersDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::ControllerData);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    EXPECT_TRUE(model.sendingMessagesEnabled().get());
    EXPECT_EQ(model.GetDspSpeed(), 1.0f);
    EXPECT_EQ(model.GetSectionsModel(), nullptr);
    EXPECT_EQ(model.GetBeatsModel(), nullptr);
    EXPECT_EQ(model.GetPlaylistsModel(), nullptr);
    EXPECT_EQ(model.GetMidiConnectionManager(), nullptr);
    EXPECT_EQ(model.GetOscConnectionManager(), nullptr);
}

TEST(ControllersDataModelTest, BindingAdoptsTheSongsControllerTree)
{
    struct Case
    {
        const char* name;
        juce::var stored; // void: the song has no such property
        bool expected;
    };
    // A stored false must survive the bind. An absent flag reads as true, the fresh-model default,
    // yet the song tree must still lack the property afterwards.
    const Case cases[] = {
        { "switched off in the song", false, false },
        { "absent from the song", {}, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new model and recorder for each case, so call counts start at zero.
        ControllersDataModel model;
        ReplacementRecorder recorder;
        model.addListener(&recorder);

        juce::ValueTree songTree(IDs::ControllerData);
        if (!c.stored.isVoid())
            songTree.setProperty(IDs::sendingMessagesEnabled, c.stored, nullptr);
        juce::UndoManager undoManager;
        model.BindToSong(songTree, &undoManager);

        EXPECT_EQ(model.GetTree(), songTree);
        EXPECT_EQ(model.sendingMessagesEnabled().get(), c.expected);
        EXPECT_EQ(songTree.hasProperty(IDs::sendingMessagesEnabled), !c.stored.isVoid());
        EXPECT_EQ(recorder.calls, 1);
        EXPECT_EQ(recorder.lastTree, songTree);
        EXPECT_EQ(recorder.lastUndoManager, &undoManager);

        model.removeListener(&recorder);
    }
}
