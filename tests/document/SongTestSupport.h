#pragma once

#include "app/AppSettings.h"
#include "core/Identifiers.h"
#include "document/SongDocument.h"
#include "document/SongDocumentPrompts.h"
#include "document/SongDocumentServices.h"

#include <gtest/gtest.h>

#include <memory>

// Answers the document's questions as a test sets them up and records what
// was asked.
struct ScriptedPrompts : SongDocumentPrompts
{
    SaveChoice saveChoice = SaveChoice::cancel;
    juce::File chosenFile; // empty: the chooser is dismissed
    bool overwrite = false;
    juce::StringArray asked;

    SaveChoice askToSaveChanges(const juce::String& songTitle) override
    {
        asked.add("save? " + songTitle);
        return saveChoice;
    }
    juce::File chooseSongFile(const juce::File& startingFile) override
    {
        asked.add("choose from " + startingFile.getFullPathName());
        return chosenFile;
    }
    bool confirmOverwrite(const juce::File& file) override
    {
        asked.add("overwrite " + file.getFullPathName());
        return overwrite;
    }
    void showError(const juce::String& title, const juce::String& message) override
    {
        asked.add("error " + title + ": " + message);
    }
};

// Stand-in services: plain trees and folders a test fills in, and a record of
// the calls the document made and the news it sent.
struct FakeModels : SongModelBinding, SongPlayback, SongSaving, SongStemFiles, StemWriter, SongDocumentListener
{
    float masterVolume = 0.5f;
    bool stemsSaved = true;
    juce::File stemCache;
    juce::Result pitchCacheResult = juce::Result::ok();
    std::vector<std::pair<juce::Identifier, juce::ValueTree>> settingsTrees;
    std::vector<juce::ValueTree> contentTrees;
    juce::StringArray calls;

    void activate(SongDocument&) override { calls.add("activate"); }
    void deactivate(SongDocument&) override { calls.add("deactivate"); }
    void addDocumentListener(SongDocument&) override { }
    void removeDocumentListener(SongDocument&) override { }
    float getMasterVolume() const override { return masterVolume; }
    void fillLyricTagsFromSong(SongDocument&) override { calls.add("lyric tags"); }

    void setSongLength(double) override { }
    double getVisibleLength() const override { return 0.0; }
    void setVisibleRange(double, double) override { }
    void selectPlaybackSource(bool) override { }
    TransportModel::PlayState getPlayState() const override { return TransportModel::PlayState::NoAudio; }
    void setPlayState(TransportModel::PlayState) override { }
    void startPlaying() override { calls.add("play"); }
    void movePlayheadToStart() override { }
    void rewindPlayheadIfAtEnd() override { calls.add("rewind"); }

    void analyzerStatusChanged(SongDocument&) override { calls.add("refresh"); }
    void songNamesChanged(SongDocument&, const juce::String& song, const juce::String& album,
                          const juce::String& artist) override
    {
        calls.add("names " + song + "|" + album + "|" + artist);
    }
    std::vector<std::pair<juce::Identifier, juce::ValueTree>> getSettingsTreesToSave() override
    {
        return settingsTrees;
    }
    std::vector<juce::ValueTree> getContentTreesToSave() override { return contentTrees; }
    bool areStemsSaved() const override { return stemsSaved; }
    void saveStems() override { calls.add("saveStems"); }
    juce::File getStemCacheFolder(const juce::File&) const override { return stemCache; }
    // Every visible ".flac" file counts as a stem.
    juce::Array<juce::File> findStemFiles(const juce::File& folder) const override
    {
        return folder.isDirectory()
            ? folder.findChildFiles(juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.flac")
            : juce::Array<juce::File>();
    }
    juce::Result savePitchCaches(const juce::File& pitchFolder) override
    {
        calls.add("pitch " + pitchFolder.getFullPathName());
        return pitchCacheResult;
    }
    void loadSongStems() override { calls.add("load stems"); }

    void serve(SongDocumentContext& context)
    {
        context.binding = this;
        context.playback = this;
        context.saving = this;
        context.stemFiles = this;
        context.stemWriter = this;
        context.listeners.push_back(this);
    }
};

// Collects what the program logs while it lives.
struct SongLogCapture : juce::Logger
{
    SongLogCapture() { juce::Logger::setCurrentLogger(this); }
    ~SongLogCapture() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override { lines.add(message); }
    juce::StringArray lines;
};

// A song world in a fresh folder: real settings whose song, audio, other and
// stem cache folders lie inside it, scripted prompts and fake models.
class SongWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HOME is the test's own folder, and so is the trash beneath it.
        m_root = juce::File("~/world");
        m_root.deleteRecursively();
        juce::File("~/.local/share/Trash").deleteRecursively();
        ASSERT_TRUE(m_root.createDirectory());
        // Settings start from the defaults, whatever a test before this one stored.
        AppSettings::defaultFileOptions().getDefaultFile().deleteFile();
        m_settings = AppSettings::loadAtStartUp({});
        ASSERT_NE(m_settings, nullptr);
        m_settings->setReadyToSave(true);
        setFolder(IDs::SongDir, "S");
        setFolder(IDs::AudioDir, "Music");
        setFolder(IDs::OtherDir, "Other");
        setFolder(IDs::StemCacheDir, "Stems");
    }

    void TearDown() override
    {
        m_settings.reset();
        m_root.setReadOnly(false, true);
        m_root.deleteRecursively();
    }

    // For a table of cases: each starts in a world of its own.
    void freshWorld()
    {
        TearDown();
        m_models = FakeModels();
        m_prompts = std::make_shared<ScriptedPrompts>();
        SetUp();
    }

    void setFolder(const juce::Identifier& key, const juce::String& name)
    {
        m_settings->m_settings.setProperty(key, m_root.getChildFile(name).getFullPathName(), nullptr);
    }
    void setSetting(const juce::Identifier& key, const juce::var& value)
    {
        m_settings->m_settings.setProperty(key, value, nullptr);
    }

    juce::File path(const juce::String& relative) const { return m_root.getChildFile(relative); }

    // A file with the text, its folders created.
    juce::File writeFile(const juce::String& relative, const juce::String& text) const
    {
        auto file = path(relative);
        EXPECT_TRUE(file.getParentDirectory().createDirectory());
        EXPECT_TRUE(file.replaceWithText(text, false, false, "\n"));
        return file;
    }

    SongDocument::Context context()
    {
        SongDocument::Context context;
        context.settings = m_settings.get();
        context.prompts = m_prompts;
        m_models.serve(context);
        return context;
    }

    std::unique_ptr<SongDocument> makeDocument(const juce::File& file = {})
    {
        return std::make_unique<SongDocument>(file, SongDocument::StartPlayMode::none, context());
    }

    // A document holding the song file at the relative path, loaded.
    std::unique_ptr<SongDocument> loadSong(const juce::String& relative, const juce::String& text = "<SongData/>")
    {
        const auto file = writeFile(relative, text);
        auto document = makeDocument();
        const auto result = document->loadFrom(file);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        return document;
    }

    SongLogCapture m_log; // keeps the settings' chatter out of the test output
    juce::File m_root;
    std::unique_ptr<AppSettings> m_settings;
    FakeModels m_models;
    std::shared_ptr<ScriptedPrompts> m_prompts = std::make_shared<ScriptedPrompts>();
};

inline juce::StringArray childTypes(const juce::ValueTree& tree)
{
    juce::StringArray types;
    for (const auto& child : tree)
        types.add(child.getType().toString());
    return types;
}

inline juce::File trashed(const juce::String& name)
{
    return juce::File("~/.local/share/Trash/files").getChildFile(name);
}
