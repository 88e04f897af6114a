#include "document/SongDocument.h"

#include "core/Identifiers.h"
#include "document/SongFile.h"
#include "document/SongValues.h"
#include "platform/Trash.h"

// Saving: where a song is written, moving a lone song file into its project
// folder with its stems and audio, and what the application's models copy
// back into the song first.

using SongValues::toBool;

namespace
{
SongDocument::SaveResult toSaveResult(const SongResult& result)
{
    if (result.wasOk())
        return SongDocument::savedOk;
    if (result.wasCancelled())
        return SongDocument::userCancelledSave;
    return SongDocument::failedToWriteToFile;
}
} // namespace

// ---- Saving

SongResult SongDocument::saveSong()
{
    if (getFile() != juce::File())
        return saveSongAs(getFile());

    auto chosen = m_context.prompts != nullptr ? m_context.prompts->chooseSongFile(getFolders().songDir) : juce::File();
    if (chosen == juce::File())
        return SongResult::cancelled();
    if (chosen.getFileExtension().isEmpty())
        chosen = chosen.withFileExtension(SongFolders::songExtension);
    return saveSongAs(chosen);
}

SongResult SongDocument::saveSongAs(const juce::File& file)
{
    const auto previous = getFile();
    setFile(file);

    const auto result = writeSongProject();
    if (result.wasOk())
    {
        setChangedFlag(false);
        sendChangeMessage(); // the file may have changed
    }
    else
    {
        // A failed or cancelled save is tried again from the same place.
        setFile(previous);
    }
    return result;
}

SongResult SongDocument::writeSongProject()
{
    const auto oldFile = getFile();
    if (oldFile == juce::File())
        return SongResult::failure("Couldn't write to the file");

    // A lone song file moves into a project folder of its own.
    const auto parent = oldFile.getParentDirectory();
    const bool migrated = !parent.hasFileExtension(SongFolders::projectExtension);
    if (migrated)
    {
        const auto folder = parent.getChildFile(oldFile.getFileNameWithoutExtension() + SongFolders::projectExtension);
        folder.createDirectory();
        setFile(folder.getChildFile(oldFile.getFileName()).withFileExtension(SongFolders::songExtension));
        juce::Logger::writeToLog("Migrated song file to new .czsong format: " + folder.getFullPathName());
    }

    moveStemsIntoProject(oldFile);
    copyAudioIntoProject();

    // Caches can be made again: a failure is reported and the song saved all the same.
    if (auto* saving = m_context.saving)
        if (const auto caches = saving->savePitchCaches(pitchCacheFolder(getFile()));
            caches.failed() && m_context.prompts != nullptr)
            m_context.prompts->showError(TRANS("File Write Error"), juce::translate(caches.getErrorMessage()));
    if (m_audioWasEmpty && m_context.playback != nullptr)
        m_context.playback->rewindPlayheadIfAtEnd();

    if (m_needsNewFile)
        if (auto settled = settleNewSongPlace(); !settled.wasOk())
            return settled;

    m_songTree.setProperty(IDs::version, songVersionText, nullptr);
    m_songTree.setProperty(IDs::songFormatVersion, songFormatVersionText, nullptr);

    if (auto* saving = m_context.saving)
    {
        for (const auto& [type, source] : saving->getSettingsTreesToSave())
            if (auto* member = memberTreeFor(type);
                member != nullptr && member->isValid() && source.isValid() && *member != source)
                member->copyPropertiesAndChildrenFrom(source, nullptr);

        // Not undoable: undoing this after a save would take the models' trees
        // out of the song while the models keep editing them.
        for (const auto& tree : saving->getContentTreesToSave())
            if (auto* member = memberTreeFor(tree.getType()); member != nullptr && tree.isValid())
                replaceChild(*member, tree, nullptr);
    }

    // An empty song writes nothing, so it cannot count as saved.
    if (!m_songTree.isValid())
        return SongResult::failure("There is no song to write");

    if (const auto written = writeSongXml(m_songTree, getFile(), 120); written.failed())
        return SongResult::failure(written.getErrorMessage());
    setLastDocumentOpened(getFile());

    if (migrated)
        forgetMigratedFile(oldFile);
    return SongResult::ok();
}

void SongDocument::moveStemsIntoProject(const juce::File& oldFile)
{
    if (auto* writer = m_context.stemWriter; writer != nullptr && !writer->areStemsSaved())
    {
        writer->saveStems();
        return;
    }
    auto* stemFiles = m_context.stemFiles;
    if (stemFiles == nullptr)
        return;
    if (!toBool(appSettingsTree().getProperty(IDs::SaveStemsToSongFolder, false)))
        return;

    const auto stemsDir = getFile().getSiblingFile(SongFolders::stemsFolderName);
    if (stemsDir.isDirectory() && !stemFiles->findStemFiles(stemsDir).isEmpty())
        return;

    const auto cache = stemFiles->getStemCacheFolder(oldFile);
    const auto stems = stemFiles->findStemFiles(cache);
    if (stems.isEmpty())
        return;

    stemsDir.createDirectory();
    for (const auto& stem : stems)
        stem.moveFileTo(stemsDir.getChildFile(stem.getFileName()));

    // Hidden files count: a folder still holding anything stays.
    if (cache.isDirectory() && cache.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") == 0)
        moveToTrash(cache);
}

void SongDocument::copyAudioIntoProject()
{
    if (!toBool(appSettingsTree().getProperty(IDs::CopyAudioToSongFolder, false)))
        return;

    const auto path = getAudioFilePath(true);
    if (!juce::File::isAbsolutePath(path))
        return;

    const juce::File audio(path);
    const auto copy = getFile().getSiblingFile(audio.getFileName());
    if (audio.existsAsFile() && !copy.existsAsFile())
        audio.copyFileTo(copy);
}

// A new song inside the song folder keeps its place; one outside it is placed
// by the user.
SongResult SongDocument::settleNewSongPlace()
{
    const auto songDir = getFolders().songDir;
    const bool songDirExisted = songDir.isDirectory();
    if (!songDirExisted)
        songDir.createDirectory();

    if (m_audioWasEmpty || getFile().isAChildOf(songDir))
    {
        m_needsNewFile = false;
        return SongResult::ok();
    }

    // Calling the question off is no save: the song stays changed with nothing
    // written.
    const auto callOff = [&]
    {
        if (!songDirExisted)
            songDir.deleteFile(); // only while it is empty
        return SongResult::cancelled();
    };

    auto chosen = m_context.prompts != nullptr ? m_context.prompts->chooseSongFile(getFile()) : juce::File();
    if (chosen == juce::File())
        return callOff();

    // The chooser warned about the name it was given, not about this one.
    if (chosen.getFileExtension().isEmpty())
    {
        chosen = chosen.withFileExtension(SongFolders::songExtension);
        if (chosen.exists() && !m_context.prompts->confirmOverwrite(chosen))
            return callOff();
    }

    setFile(chosen);
    m_needsNewFile = false;
    return SongResult::ok();
}

void SongDocument::forgetMigratedFile(const juce::File& oldFile)
{
    if (oldFile.existsAsFile())
        moveToTrash(oldFile);
    if (m_context.settings != nullptr)
        m_context.settings->forgetRecentSongFile(oldFile);
}

SongDocument::SaveResult SongDocument::saveIfNeededWithPrompt()
{
    auto result = SongDocument::savedOk;

    // A song is never left unsaved unless the user says so: without the prompt
    // (PromptToSave off) it is saved, and while analyses run the user is asked
    // as at any other time.
    if (hasChangedSinceSaved())
    {
        if (!toBool(appSettingsTree().getProperty(IDs::PromptToSave, true)))
        {
            result = saveAndReport();
        }
        else
        {
            const auto choice = m_context.prompts != nullptr ? m_context.prompts->askToSaveChanges(getDocumentTitle())
                                                             : SongDocumentPrompts::SaveChoice::cancel;
            if (choice == SongDocumentPrompts::SaveChoice::save)
                result = saveAndReport();
            else if (choice == SongDocumentPrompts::SaveChoice::cancel)
                result = SongDocument::userCancelledSave;
            // Discarding leaves the song marked changed; the caller leaves it.
        }
    }

    m_audioWasEmpty = false;
    return result;
}

SongDocument::SaveResult SongDocument::saveAndReport()
{
    const auto saved = saveSong();
    if (saved.hasFailed() && m_context.prompts != nullptr)
        m_context.prompts->showError(TRANS("Error writing to file..."),
                                     TRANS("An error occurred while trying to save \"DCNM\" to the file: FLNM")
                                             .replace("DCNM", getDocumentTitle())
                                             .replace("FLNM", "\n" + getFile().getFullPathName())
                                         + "\n\n" + saved.getMessage());
    return toSaveResult(saved);
}
