/*
 * Tests how a song document saves itself: where the file goes, what is moved or copied beside it,
 * and what a failed or cancelled save leaves behind. Each test builds files with the SongWorld
 * fixture, drives saveSong or saveIfNeededWithPrompt, and then checks the disk, the document's
 * state, the prompts recorded in m_prompts->asked and the model calls in m_models.calls. The
 * saving tests cover migrating a lone .song into a .czsong project folder, new songs placed with
 * or without a question, stems and audio moved into the project, and model trees written back. The
 * leaving tests go through the user's save choices.
 */
#include "analysis/Analyzers.h"
#include "document/SongFile.h"
#include "document/SongTestSupport.h"

namespace
{
using SongDocumentSaving = SongWorld;
using SongDocumentLeaving = SongWorld;

// Parses the whole file and reads one attribute of its root element. A file that can't be parsed
// gives the marker "<unreadable>", so an expected name fails with a visible value instead of a
// null dereference.
juce::String rootAttribute(const juce::File& songFile, const juce::Identifier& name)
{
    const auto xml = juce::parseXML(songFile);
    return xml != nullptr ? xml->getStringAttribute(name) : juce::String("<unreadable>");
}

// Leftovers of the temporary file a save writes first.
juce::Array<juce::File> temporaryFiles(const juce::File& folder)
{
    // Searches only the folder itself, not subfolders, for any file whose name contains "_temp".
    // An empty result means a save cleaned up after itself.
    return folder.findChildFiles(juce::File::findFiles, false, "*_temp*");
}
} // namespace

TEST_F(SongDocumentSaving, ALoneSongFileMovesIntoAProjectFolderAndTheOldFileToTheTrash)
{
    // The log is cleared first so that the migration message checked below can only come from this
    // save.
    m_log.lines.clear();
    auto document = loadSong("S/Rock/a.song", "<SongData songName=\"Lone\"/>");
    const auto oldFile = path("S/Rock/a.song");
    // The old path is put in the recent files so the test can check that the save swaps it for the
    // new path and leaves a single entry.
    m_settings->m_recentFiles.addFile(oldFile);
    document->setSongName("Moved", true);

    const auto result = document->saveSong();
    ASSERT_TRUE(result.wasOk()) << result.getMessage();

    // Migration builds a project folder from the file's stem, so S/Rock/a.song becomes
    // S/Rock/a.czsong/a.song and keeps its own file name inside.
    const auto newFile = path("S/Rock/a.czsong/a.song");
    EXPECT_EQ(document->getSongFile(), newFile);
    EXPECT_FALSE(document->hasChangedSinceSaved());
    EXPECT_EQ(rootAttribute(newFile, IDs::songName), "Moved");
    EXPECT_FALSE(oldFile.exists());
    EXPECT_TRUE(trashed("a.song").existsAsFile()) << "the old file can be restored from the trash";
    EXPECT_TRUE(
        m_log.lines.contains("Migrated song file to new .czsong format: " + path("S/Rock/a.czsong").getFullPathName()));
    EXPECT_EQ(m_settings->m_recentFiles.getAllFilenames(), juce::StringArray { newFile.getFullPathName() });
    EXPECT_TRUE(temporaryFiles(newFile.getParentDirectory()).isEmpty());

    // A file already in a project folder stays where it is, whatever the case
    // of the folder's extension and the song file's own name.
    auto inProject = loadSong("S/b.CZSONG/other.song");
    ASSERT_TRUE(inProject->saveSong().wasOk());
    EXPECT_EQ(inProject->getSongFile(), path("S/b.CZSONG/other.song"));
    // other.czsong is where a migration of other.song would have gone, so its absence shows that
    // no second project folder was made.
    EXPECT_FALSE(path("S/b.CZSONG/other.czsong").exists());
}

TEST_F(SongDocumentSaving, ANewSongInsideTheSongFolderGetsItsProjectWithoutAQuestion)
{
    const auto audio = writeFile("Music/Rock/a.mp3", "audio");
    auto document = makeDocument();
    ASSERT_TRUE(createSongFileForAudio(*document, audio).wasOk());
    // The new song's path mirrors the audio's place under the music folder: Music/Rock/a.mp3 gives
    // S/Rock/a.song.
    EXPECT_EQ(document->getSongFile(), path("S/Rock/a.song"));

    ASSERT_TRUE(document->saveSong().wasOk());
    const auto songFile = path("S/Rock/a.czsong/a.song");
    EXPECT_EQ(document->getSongFile(), songFile);
    EXPECT_FALSE(document->needsNewFile());
    EXPECT_TRUE(m_prompts->asked.isEmpty()) << m_prompts->asked.joinIntoString("\n");

    const auto xml = juce::parseXML(songFile);
    ASSERT_NE(xml, nullptr);
    juce::StringArray attributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        attributes.add(xml->getAttributeName(i));
    // Pins both the set and the order of the root attributes, so any change in what saving writes
    // shows up here.
    EXPECT_EQ(attributes.joinIntoString(" "), "uuid externalStem audioFilename version songFormatVersion");
    // The audio is stored relative to the music folder, not as a full path.
    EXPECT_EQ(xml->getStringAttribute(IDs::audioFilename), "Rock/a.mp3");
    EXPECT_EQ(xml->getStringAttribute(IDs::version), "5.0.03");
    // The pitch cache is written into the project folder, which exists only after the migration
    // done in this save.
    EXPECT_TRUE(m_models.calls.contains("pitch " + path("S/Rock/a.czsong/pitch").getFullPathName()));
}

TEST_F(SongDocumentSaving, AFailedCacheWriteIsShownAndTheSongIsSavedAllTheSame)
{
    auto document = loadSong("S/a.czsong/a.song");
    document->setSongName("Changed", true);
    // Only the pitch cache write fails. The song file must still be written and marked saved, with
    // the failure shown as exactly one error prompt.
    m_models.pitchCacheResult = juce::Result::fail("Failed attempting to write pitch cache data");

    ASSERT_TRUE(document->saveSong().wasOk());
    EXPECT_EQ(m_prompts->asked,
              juce::StringArray { "error File Write Error: Failed attempting to write pitch cache data" });
    EXPECT_EQ(rootAttribute(path("S/a.czsong/a.song"), IDs::songName), "Changed");
    EXPECT_FALSE(document->hasChangedSinceSaved());
}

TEST_F(SongDocumentSaving, SavedStemsMoveFromTheCacheIntoTheProject)
{
    // Each case decides whether the emptied stem cache gets trashed, or whether a leftover hidden
    // file keeps the cache folder in place.
    struct Case
    {
        const char* name;
        bool hiddenFileInCache;
        bool cacheTrashed;
    };
    const Case cases[] = { { "cache emptied", false, true }, { "hidden file left", true, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Resets the fixture's folders and models so the previous case's files can't affect this
        // one.
        freshWorld();
        setSetting(IDs::SaveStemsToSongFolder, true);
        m_models.stemCache = path("Stems/Rock/a");
        for (const auto* stem : { "bass.flac", "drums.flac", "vocals.flac" })
            writeFile(juce::String("Stems/Rock/a/") + stem, stem);
        if (c.hiddenFileInCache)
            writeFile("Stems/Rock/a/.DS_Store", "x");

        auto document = loadSong("S/Rock/a.czsong/a.song");
        ASSERT_TRUE(document->saveSong().wasOk());

        const auto stems = path("S/Rock/a.czsong/stems");
        EXPECT_EQ(stems.getChildFile("drums.flac").loadFileAsString(), "drums.flac");
        // Three stems are found in both cases, so the hidden file is not moved along with them.
        EXPECT_EQ(m_models.findStemFiles(stems).size(), 3);
        // The cache folder stays on disk exactly when it did not go to the trash.
        EXPECT_EQ(path("Stems/Rock/a").exists(), !c.cacheTrashed);
        EXPECT_EQ(trashed("a").isDirectory(), c.cacheTrashed);
    }
}

TEST_F(SongDocumentSaving, StemsNotYetInFilesAreSavedWhateverTheSetting)
{
    // The model reports that its stems are not in files yet, and the save must call saveStems even
    // though SaveStemsToSongFolder is never turned on here.
    m_models.stemsSaved = false;
    auto document = loadSong("S/s.czsong/s.song");
    ASSERT_TRUE(document->saveSong().wasOk());
    EXPECT_TRUE(m_models.calls.contains("saveStems"));
}

TEST_F(SongDocumentSaving, TheAudioIsCopiedIntoTheProjectOnceWhenAsked)
{
    setSetting(IDs::CopyAudioToSongFolder, true);
    const auto audio = writeFile("Music/a.mp3", "first");
    auto document = loadSong("S/a.czsong/a.song");
    document->setAudioFilePath(audio.getFullPathName());

    ASSERT_TRUE(document->saveSong().wasOk());
    const auto copy = path("S/a.czsong/a.mp3");
    EXPECT_EQ(copy.loadFileAsString(), "first");
    EXPECT_EQ(document->getAudioFilePath(false), "a.mp3") << "the song keeps naming the original";

    // The source changes so that a second copy would make the project's copy read "second".
    ASSERT_TRUE(audio.replaceWithText("second"));
    ASSERT_TRUE(document->saveSong().wasOk());
    EXPECT_EQ(copy.loadFileAsString(), "first") << "a copy already there is not replaced";
}

TEST_F(SongDocumentSaving, AnUnwritablePlaceFailsAndLeavesTheSongUnsaved)
{
    struct Case
    {
        const char* name;
        // A default File means there is nothing to make writable again afterwards.
        std::function<juce::File()> prepare; // returns a folder to make writable again afterwards
    };
    const Case cases[] = {
        { "read-only project folder",
          []
          {
              // The lambdas capture nothing, so the project folder's path is written out in full
              // instead of going through path().
              const auto folder = juce::File("~/world/S/Rock/a.czsong");
              folder.setReadOnly(true, false);
              return folder;
          } },
        { "project folder replaced by a file",
          []
          {
              const auto folder = juce::File("~/world/S/Rock/a.czsong");
              folder.deleteRecursively();
              folder.replaceWithText("in the way");
              // The song file went away with the folder, so this case has nothing to restore and
              // skips the check of the old contents.
              return juce::File();
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshWorld();
        auto document = loadSong("S/Rock/a.czsong/a.song", "<SongData songName=\"Before\"/>");
        document->setSongName("After", true);
        const auto restore = c.prepare();

        const auto probe = path("S/Rock/a.czsong/probe");
        // Writing a probe file shows whether the prepared obstacle really blocks writes. If it
        // doesn't, the case is undone and skipped.
        if (probe.replaceWithText("x"))
        {
            // Running as the superuser: permissions do not stop writing.
            probe.deleteFile();
            restore.setReadOnly(false, false);
            continue;
        }

        const auto result = document->saveSong();
        EXPECT_TRUE(result.hasFailed());
        // Both obstacles give the same message, and the document keeps both its changes and its
        // path.
        EXPECT_EQ(result.getMessage(), "Couldn't write to the file");
        EXPECT_TRUE(document->hasChangedSinceSaved());
        EXPECT_EQ(document->getSongFile(), path("S/Rock/a.czsong/a.song"));

        if (restore != juce::File())
        {
            restore.setReadOnly(false, false);
            // The file on disk still has the name from before the edit, so the failed save did not
            // touch it.
            EXPECT_EQ(rootAttribute(document->getSongFile(), IDs::songName), "Before");
        }
    }
}

TEST_F(SongDocumentSaving, AFailedWriteAfterAMigrationKeepsTheLoneFile)
{
    auto document = loadSong("S/Rock/a.song", "<SongData songName=\"Lone\"/>");
    document->setSongName("Changed", true);
    // The place of the new song file is taken by a folder that can't be replaced.
    writeFile("S/Rock/a.czsong/a.song/blocker", "x");

    const auto result = document->saveSong();
    EXPECT_TRUE(result.hasFailed());
    EXPECT_EQ(result.getMessage(), "Couldn't replace the song file");
    EXPECT_TRUE(document->hasChangedSinceSaved());
    // After the failed migration the document still points at the lone file, which is not trashed,
    // and no temporary file is left in the new project folder.
    EXPECT_EQ(document->getSongFile(), path("S/Rock/a.song")) << "the next save migrates again";
    EXPECT_EQ(rootAttribute(path("S/Rock/a.song"), IDs::songName), "Lone");
    EXPECT_FALSE(trashed("a.song").exists());
    EXPECT_TRUE(temporaryFiles(path("S/Rock/a.czsong")).isEmpty());
}

TEST_F(SongDocumentSaving, ANewSongOutsideTheSongFolderIsPlacedByTheUser)
{
    const auto audio = writeFile("Music/Jazz/b.wav", "audio");
    auto document = makeDocument();
    ASSERT_TRUE(createSongFileForAudio(*document, audio).wasOk());
    // The song folder moved after the song was made; it does not exist yet.
    setFolder(IDs::SongDir, "NewSongs");

    // Dismissed: nothing is written, the song stays unsaved and asks again.
    auto result = document->saveSong();
    EXPECT_TRUE(result.wasCancelled());
    EXPECT_TRUE(document->hasChangedSinceSaved());
    EXPECT_TRUE(document->needsNewFile());
    EXPECT_EQ(document->getSongFile(), path("S/Jazz/b.song"));
    EXPECT_FALSE(path("NewSongs").exists()) << "the song folder made for the question is removed again";
    EXPECT_TRUE(path("S/Jazz/b.czsong").isDirectory()) << "the project folder made before stays";
    EXPECT_FALSE(path("S/Jazz/b.czsong/b.song").exists());
    // The question opens at the path the save had planned inside the project folder.
    EXPECT_EQ(m_prompts->asked,
              juce::StringArray { "choose from " + path("S/Jazz/b.czsong/b.song").getFullPathName() });

    // The framework's save procedure must not take the cancel for a success either.
    EXPECT_EQ(document->save(), SongDocument::failedToWriteToFile);
    EXPECT_TRUE(document->hasChangedSinceSaved());

    // A name without extension becomes a ".song"; one that exists needs a yes.
    writeFile("Chosen/x.song", "old");
    m_prompts->asked.clear();
    m_prompts->chosenFile = path("Chosen/x");
    result = document->saveSong();
    EXPECT_TRUE(result.wasCancelled());
    // asked[0] is the location question and asked[1] the overwrite question. Declining the
    // overwrite cancels the save and leaves the old file as it was.
    EXPECT_EQ(m_prompts->asked[1], "overwrite " + path("Chosen/x.song").getFullPathName());
    EXPECT_EQ(path("Chosen/x.song").loadFileAsString(), "old");

    m_prompts->overwrite = true;
    ASSERT_TRUE(document->saveSong().wasOk());
    EXPECT_EQ(document->getSongFile(), path("Chosen/x.song"));
    // The audio path stays relative to the music folder even though the song now lives outside the
    // song folder.
    EXPECT_EQ(rootAttribute(path("Chosen/x.song"), IDs::audioFilename), "Jazz/b.wav");
    EXPECT_FALSE(document->needsNewFile());
    EXPECT_FALSE(document->hasChangedSinceSaved());

    // Any other extension is taken as it is.
    auto other = makeDocument();
    ASSERT_TRUE(createSongFileForAudio(*other, audio).wasOk());
    // The song folder moves again so that the second document is also outside it and is asked too.
    setFolder(IDs::SongDir, "Elsewhere");
    m_prompts->chosenFile = path("Chosen/y.txt");
    ASSERT_TRUE(other->saveSong().wasOk());
    EXPECT_TRUE(path("Chosen/y.txt").existsAsFile());
}

TEST_F(SongDocumentSaving, TheModelsValuesGoBackIntoTheSongAndUndoCannotTakeThemOut)
{
    juce::ValueTree dsp(IDs::DspData);
    dsp.setProperty(IDs::speed, 0.75, nullptr);
    juce::ValueTree tonal(IDs::Tonal);
    tonal.setProperty(IDs::Key, "Am", nullptr);
    juce::ValueTree beats(IDs::Beats);
    beats.appendChild(juce::ValueTree(IDs::BeatTimings), nullptr);
    // The settings trees are keyed by identifier and replace the matching child. The content trees
    // go into the song as they are.
    m_models.settingsTrees = { { IDs::DspData, dsp } };
    m_models.contentTrees = { tonal, beats };

    // The stale DspData attribute shows that the model's tree replaces the old child instead of
    // being merged into it.
    auto document = loadSong("S/v.czsong/v.song", "<SongData><DspData stale=\"1\"/></SongData>");
    // The Tonal child's position is taken before the save, to check that the model's tree takes
    // that same slot.
    const int tonalIndex = document->getSongTree().indexOf(document->getChildTree(IDs::Tonal));
    document->setSongName("edit", true);
    ASSERT_TRUE(document->saveSong().wasOk());

    const auto& song = document->getSongTree();
    EXPECT_EQ(song.getChild(tonalIndex), tonal) << "the chords model's own tree, in the old place";
    EXPECT_EQ(song.getChildWithName(IDs::Beats), beats);
    EXPECT_FALSE(song.getChildWithName(IDs::DspData).hasProperty("stale"));
    EXPECT_EQ(static_cast<double>(song.getChildWithName(IDs::DspData)[IDs::speed]), 0.75);

    // Undoing everything must not bring back the old trees, so the write-back can't be recorded as
    // undoable steps.
    while (document->getUndoManager().canUndo())
        document->getUndoManager().undo();
    EXPECT_EQ(song.getChildWithName(IDs::Tonal), tonal);
    EXPECT_EQ(song.getChildWithName(IDs::Beats), beats);

    auto reread = makeDocument();
    // A fresh document read from disk shows the model's values reached the file and not just the
    // tree in memory.
    ASSERT_TRUE(reread->loadFrom(document->getSongFile()).wasOk());
    EXPECT_EQ(reread->getChildTree(IDs::Tonal)[IDs::Key].toString(), "Am");
}

TEST_F(SongDocumentSaving, ASongWithoutSavedViewRewindsThePlayheadWhenSaved)
{
    auto document = loadSong("S/w.czsong/w.song");
    // Marks the song as having no saved view. The save must then ask the models to rewind the
    // playhead.
    document->setAudioWasEmpty(true);
    ASSERT_TRUE(document->saveSong().wasOk());
    EXPECT_TRUE(m_models.calls.contains("rewind"));
}

TEST_F(SongDocumentLeaving, TheUserDecidesAndNothingIsDroppedUnasked)
{
    using Choice = SongDocumentPrompts::SaveChoice;
    struct Case
    {
        const char* name;
        bool changed;
        bool promptToSave;
        bool analysisRunning;
        Choice choice;
        SongDocument::SaveResult expected;
        bool asked;
        bool written;
        bool changedAfter;
    };
    // Columns: name, changed, PromptToSave, analysis running, the user's choice, then the expected
    // result, whether a question was asked, whether the file was written and whether the document
    // is still changed.
    const Case cases[] = {
        { "unchanged", false, true, false, Choice::cancel, SongDocument::savedOk, false, false, false },
        { "save", true, true, false, Choice::save, SongDocument::savedOk, true, true, false },
        { "discard", true, true, false, Choice::discard, SongDocument::savedOk, true, false, true },
        { "cancel", true, true, false, Choice::cancel, SongDocument::userCancelledSave, true, false, true },
        { "analysis running", true, true, true, Choice::cancel, SongDocument::userCancelledSave, true, false, true },
        { "no prompt saves", true, false, false, Choice::cancel, SongDocument::savedOk, false, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        freshWorld();
        setSetting(IDs::PromptToSave, c.promptToSave);
        m_prompts->saveChoice = c.choice;
        auto document = loadSong("S/a.czsong/a.song", "<SongData songName=\"Old\"/>");
        if (c.analysisRunning)
        {
            // Starts the analysis to check that it is running, then clears the global running flag
            // so later cases and tests don't see it. The save still asks, and the cancel choice
            // wins.
            document->runAllAlgorithms(false);
            ASSERT_TRUE(document->isAnalysisRunning());
            Analyzers::setAnalysisRunning(false);
        }
        if (c.changed)
            document->setSongName("New", true);
        // Set in every case and expected to be cleared afterwards in every case, even on cancel or
        // with no changes.
        document->setAudioWasEmpty(true);

        EXPECT_EQ(document->saveIfNeededWithPrompt(), c.expected);
        // The question names the song by its file name without extension.
        EXPECT_EQ(m_prompts->asked, c.asked ? juce::StringArray { "save? a" } : juce::StringArray());
        EXPECT_EQ(rootAttribute(document->getSongFile(), IDs::songName), c.written ? "New" : "Old");
        EXPECT_EQ(document->hasChangedSinceSaved(), c.changedAfter);
        EXPECT_FALSE(document->audioWasEmpty());
    }
}

TEST_F(SongDocumentLeaving, AFailedSaveIsReportedAndStopsTheCaller)
{
    m_prompts->saveChoice = SongDocumentPrompts::SaveChoice::save;
    auto document = loadSong("S/f.czsong/f.song");
    document->setSongName("New", true);
    // The song file is replaced by a folder that contains a file, so the final replace fails after
    // the user chose to save.
    ASSERT_TRUE(path("S/f.czsong/f.song").deleteFile());
    writeFile("S/f.czsong/f.song/blocker", "x");

    EXPECT_EQ(document->saveIfNeededWithPrompt(), SongDocument::failedToWriteToFile);
    // Two prompts: first the save question, then the error, which names the song and ends with the
    // underlying failure message.
    ASSERT_EQ(m_prompts->asked.size(), 2) << m_prompts->asked.joinIntoString("\n");
    EXPECT_TRUE(
        m_prompts->asked[1].startsWith("error Error writing to file...: An error occurred while trying to save \"f\""));
    EXPECT_TRUE(m_prompts->asked[1].endsWith("Couldn't replace the song file"));
    EXPECT_TRUE(document->hasChangedSinceSaved());
}
