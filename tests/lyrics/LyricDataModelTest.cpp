/*
 * Checks the lyric model's tags, its adoption of a song's lyric tree and its current-line news,
 * using a listener that appends one string per callback so a test compares the order of
 * announcements with a single vector. The replace callback also keeps the tree and undo manager it
 * was handed, to prove that binding passes the song's own ones on.
 */
#include "lyrics/LyricDataModel.h"

#include "core/Identifiers.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

struct RecordingListener : LyricDataModel::Listener
{
    void lyricsReplaced(LyricDataModel&, const juce::ValueTree& lyrics, juce::UndoManager* undoManager) override
    {
        calls.push_back("replaced");
        replacedTree = lyrics;
        replacedUndoManager = undoManager;
    }
    void lyricsChanged(LyricDataModel&, const juce::ValueTree&) override { calls.push_back("changed"); }
    void currentLineChanged(LyricDataModel&, int line) override { calls.push_back("line " + std::to_string(line)); }

    std::vector<std::string> calls;
    juce::ValueTree replacedTree;
    // Stays null until a replacement arrives, so a null value after binding would mean the
    // callback never ran.
    juce::UndoManager* replacedUndoManager = nullptr;
};

} // namespace

TEST(LyricDataModelTest, FreshModelHasEmptyTagsAndLineZero)
{
    LyricDataModel model;
    EXPECT_EQ(model.GetTree().getType(), IDs::Lyric);
    EXPECT_EQ(model.GetTree().getNumProperties(), 0);
    for (auto* tag :
         { &model.title(), &model.artist(), &model.album(), &model.lyricAuthor(), &model.length(), &model.offset() })
        EXPECT_TRUE(tag->get().isEmpty());
    EXPECT_EQ(model.getCurrentLine(), 0);
    EXPECT_EQ(model.getLastPlayheadTime(), -1.0);
}

TEST(LyricDataModelTest, BindingAdoptsTheSongsLyricTree)
{
    LyricDataModel model;
    RecordingListener listener;
    model.addListener(&listener);
    // A ValueTree copy shares the same underlying data, so this handle still reaches the tree the
    // model held before binding.
    const auto ownTree = model.GetTree();

    juce::ValueTree songLyric(IDs::Lyric);
    songLyric.setProperty(IDs::Title, "Song title", nullptr);
    juce::UndoManager undoManager;
    model.BindToSong(songLyric, &undoManager);

    // Line 0 is announced although it was already current, before the replacement.
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "line 0", "replaced" }));
    EXPECT_EQ(listener.replacedTree, songLyric);
    EXPECT_EQ(listener.replacedUndoManager, &undoManager);

    EXPECT_EQ(model.GetTree(), songLyric);
    EXPECT_EQ(model.title().get(), "Song title");
    EXPECT_TRUE(model.artist().get().isEmpty());
    EXPECT_EQ(songLyric.getNumProperties(), 1); // a missing tag is not written into the song

    // Edits of the song's lyrics are heard; the tree the model left is not.
    listener.calls.clear();
    songLyric.appendChild(juce::ValueTree(IDs::Marker), nullptr);
    // Editing a copy of the old handle gets round its constness; the model must not hear it, so
    // the only "changed" expected comes from the marker appended to the song.
    juce::ValueTree(ownTree).setProperty(IDs::Title, "old", nullptr);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "changed" }));

    // An edit through the model goes into the song.
    model.artist() = "Someone";
    EXPECT_EQ(songLyric.getProperty(IDs::Artist).toString(), "Someone");

    model.removeListener(&listener);
}

TEST(LyricDataModelTest, CurrentLineIsAnnouncedOnlyWhenItChanges)
{
    LyricDataModel model;
    RecordingListener listener;
    model.addListener(&listener);

    model.setCurrentLine(0);
    model.setCurrentLine(3);
    model.setCurrentLine(3);
    EXPECT_EQ(listener.calls, (std::vector<std::string> { "line 3" }));
    EXPECT_EQ(model.getCurrentLine(), 3);

    model.removeListener(&listener);
}
