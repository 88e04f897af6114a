/*
 * Loads song documents end to end and checks what activation does. Each test writes song XML and
 * sox- or lame-made audio into a scratch folder and loads it into a SongDocument built on an
 * AppPieces application. The document's prompts answer from scripted queues, and its
 * application-facing model calls are logged as strings. A typical test activates the document and
 * pumps the message loop until the loaded song is announced. It then checks the audio model, the
 * prompts asked, analysis requests, the view range, lyrics, playback, tags or stems. SetUp wires
 * the engine, the player and the loader services before any document exists, and TearDown releases
 * the documents and waits for the job pool to empty before deleting files.
 */
#include "document/SongDocument.h"

#include "analysis/Analyzers.h"
#include "app/AppSettings.h"
#include "app/AppSongDocumentModels.h"
#include "audio/AudioEngine.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "support/AppPieces.h"

#include "core/MessageLoopTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>

namespace
{
// The application's models, with a record of what the document asked of
// those that reach beyond this build (lyric import and download, remote
// controllers, views, playback).
struct RecordingModels : AppSongDocumentModels
{
    using AppSongDocumentModels::AppSongDocumentModels;

    // Logs the trimmed text, then still imports, so the lyric model is really filled.
    bool importLrc(const juce::String& lrcText, double lengthSeconds) override
    {
        calls.add("lrc " + lrcText.trim());
        return AppSongDocumentModels::importLrc(lrcText, lengthSeconds);
    }
    // Only logged, as title|artist|album. No lookup is made.
    void downloadLyrics(const juce::String& title, const juce::String& artist, const juce::String& album,
                        double lengthSeconds) override
    {
        calls.add("download " + title + "|" + artist + "|" + album);
    }
    // Each "loaded " entry counts as one announcement for announcements().
    void songLoaded(SongDocument&, const juce::String& songName, const juce::String& audioFile, float) override
    {
        calls.add("loaded " + songName + "|" + audioFile);
    }
    void newSongAudioArrived(SongDocument&) override { calls.add("waveform"); }
    // Shows whether the document counted as changed when its view was set.
    void setVisibleRange(double start, double end) override
    {
        // " changed" is added only when watched is set and has unsaved changes at that moment. The
        // tests look for the entry "show 0..30 changed".
        calls.add("show " + juce::String(start) + ".." + juce::String(end)
                  + (watched != nullptr && watched->hasChangedSinceSaved() ? " changed" : ""));
        AppSongDocumentModels::setVisibleRange(start, end);
    }
    // Playback and rewinding are only logged.
    void startPlaying() override { calls.add("play"); }
    void movePlayheadToStart() override { calls.add("rewind"); }

    juce::StringArray calls;
    // The document whose changed state is shown in "show" entries. Set per case and cleared
    // afterwards.
    SongDocument* watched = nullptr;
};

// Answers the document's questions about its audio from a script; every
// question past the script is called off.
struct AudioPrompts : SongDocumentPrompts
{
    // Each answer is used once, in order. Once the queue is empty, the prompt answers false.
    std::deque<bool> findAnswers; // "Find File..." (true) or "Cancel"
    std::deque<juce::File> chosenFiles;
    juce::StringArray asked;
    juce::String lastMessage;
    juce::String lastWildcards;

    // Saving, choosing a song file and overwriting are always declined.
    SaveChoice askToSaveChanges(const juce::String&) override { return SaveChoice::cancel; }
    juce::File chooseSongFile(const juce::File&) override { return {}; }
    bool confirmOverwrite(const juce::File&) override { return false; }
    void showError(const juce::String& title, const juce::String& message) override
    {
        asked.add("error " + title);
        lastMessage = message;
    }
    bool askToFindAudioFile(const juce::String& title, const juce::String& message) override
    {
        asked.add("ask " + title);
        lastMessage = message;
        // Records the question, then answers from the script.
        return next(findAnswers, false);
    }
    juce::File chooseAudioFile(const juce::String& title, const juce::File&, const juce::String& wildcards) override
    {
        asked.add("choose " + title);
        // Kept so a test can check which audio extensions the chooser offered.
        lastWildcards = wildcards;
        return next(chosenFiles, juce::File());
    }
    void showWarning(const juce::String& title, const juce::String& message) override
    {
        asked.add("warning " + title);
        lastMessage = message;
    }

    // Pops the front of the script, or returns the fallback once it is exhausted. Questions the
    // test did not plan for are therefore called off.
    template <typename T> static T next(std::deque<T>& script, T fallback)
    {
        if (script.empty())
            return fallback;
        auto answer = script.front();
        script.pop_front();
        return answer;
    }
};

// An application with its models, its audio formats and its loader, and
// folders for songs (S), audio (Music) and other audio (Other).
class SongDocumentLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine is created first, because the player and the loader services below take its
        // pointer and its format manager.
        m_app.m_audioEngine = std::make_unique<AudioEngine>();
        m_models.setPlayer(nullptr, m_app.m_audioEngine.get());
        // Audio is decoded on the application's job pool with the engine's formats.
        m_app.models.m_audioDataModel.setLoaderServices(m_app.getJobPool(), m_app.m_audioEngine->getFormatManager());

        // The scratch folder is deleted and recreated, so each test starts with no files left from
        // the last.
        m_root = juce::File("~/load");
        m_root.deleteRecursively();
        ASSERT_TRUE(m_root.createDirectory());
        setSetting(IDs::SongDir, path("S").getFullPathName());
        setSetting(IDs::AudioDir, path("Music").getFullPathName());
        setSetting(IDs::OtherDir, path("Other").getFullPathName());
        // Resets the shared analysis flag, so one test's value cannot leak into another's
        // isAnalysisRunning check.
        Analyzers::setAnalysisRunning(false);
    }

    void TearDown() override
    {
        // The documents are released first, while the models their contexts point into still
        // exist.
        m_documents.clear();
        // Nothing may still be decoding into the models when they go.
        pumpUntil([this] { return m_app.getJobPool().getNumJobs() == 0; });
        m_root.deleteRecursively();
    }

    void setSetting(const juce::Identifier& key, const juce::var& value)
    {
        // Written straight into the settings tree, with no undo manager.
        m_app.getAppSettings()->m_settings.setProperty(key, value, nullptr);
    }

    juce::File path(const juce::String& relative) const { return m_root.getChildFile(relative); }

    // A sine tone made by sox, in the format the extension names.
    juce::File makeTone(const juce::String& relative, double seconds) const
    {
        const auto file = path(relative);
        file.getParentDirectory().createDirectory();
        // -n takes no input file, and synth makes an 8000 Hz mono 440 Hz sine of the given length.
        // The output format comes from the file's extension, and -D turns off dithering.
        const auto command = "sox -D -n -r 8000 -c 1 '" + file.getFullPathName() + "' synth " + juce::String(seconds)
            + " sine 440 >/dev/null 2>&1";
        // A nonzero exit status, for instance when sox is not installed, fails the test and shows
        // the command.
        EXPECT_EQ(std::system(command.toRawUTF8()), 0) << command;
        return file;
    }

    juce::File writeFile(const juce::String& relative, const juce::String& text) const
    {
        const auto file = path(relative);
        file.getParentDirectory().createDirectory();
        EXPECT_TRUE(file.replaceWithText(text));
        return file;
    }

    SongDocument::Context context()
    {
        // Built fresh on each call. serve adds the recording models, and every context shares the
        // one AudioPrompts, so scripts set on m_prompts reach the document.
        SongDocument::Context context;
        context.settings = m_app.getAppSettings();
        m_models.serve(context);
        context.prompts = m_prompts;
        context.audioModel = &m_app.models.m_audioDataModel;
        context.audioEngine = m_app.m_audioEngine.get();
        return context;
    }

    // The song file S/<name>.czsong/<name>.song with the text, loaded (not yet activated).
    SongDocument& loadSong(const juce::String& name, const juce::String& text,
                           SongDocument::StartPlayMode startPlayMode = SongDocument::StartPlayMode::none)
    {
        // For example, the name "a" gives S/a.czsong/a.song.
        const auto file = writeFile("S/" + name + ".czsong/" + name + ".song", text);
        auto document = std::make_shared<SongDocument>(juce::File(), startPlayMode, context());
        const auto result = document->loadFrom(file);
        EXPECT_TRUE(result.wasOk()) << result.getErrorMessage();
        // Kept alive by m_documents, so the returned reference stays valid until TearDown.
        m_documents.push_back(document);
        return *document;
    }

    // Activates the song and waits until its loaded audio has been announced.
    void activateAndWaitUntilLoaded(SongDocument& document)
    {
        // Counted before activating, so an announcement from an earlier case cannot end the wait.
        const int announcedBefore = announcements();
        document.Activate();
        // Waits for both a new announcement and no pending load. On timeout it prints the logged
        // calls and prompts.
        EXPECT_TRUE(
            pumpUntil([&] { return announcements() > announcedBefore && document.getPendingAudioLoad() == nullptr; }))
            << m_models.calls.joinIntoString(",") << " / " << m_prompts->asked.joinIntoString(",");
        // The deferred clean-up of activation and every posted continuation have run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
    }

    // Counts the "loaded " entries logged so far.
    int announcements() const
    {
        int count = 0;
        for (const auto& call : m_models.calls)
            if (call.startsWith("loaded "))
                ++count;
        return count;
    }

    juce::Range<double> visibleRange() { return m_app.models.m_viewAreaDataModel.visibleRange().get(); }

    AppPieces m_app;
    // Declared after m_app, so it is constructed after the application whose models it wraps.
    RecordingModels m_models { m_app.models, m_app.getAppSettings(), nullptr };
    std::shared_ptr<AudioPrompts> m_prompts = std::make_shared<AudioPrompts>();
    juce::File m_root;
    // Holds every loaded document until TearDown clears the list.
    std::vector<std::shared_ptr<SongDocument>> m_documents;
};
} // namespace

TEST_F(SongDocumentLoadTest, AMissingAudioFileIsAskedForAndNothingIsLoaded)
{
    // The stored name is relative and exists in none of the folders.
    auto& document = loadSong("a", R"(<SongData audioFilename="Rock/gone.wav"/>)");
    const auto notAudio = writeFile("S/a.czsong/notes.txt", "no audio");
    // The first question is answered Find File..., the second Cancel.
    m_prompts->findAnswers = { true, false }; // looks once, then gives up
    m_prompts->chosenFiles = { notAudio };

    // No message pumping is needed: the assertions below show the questions are asked within
    // Activate.
    document.Activate();

    EXPECT_EQ(m_prompts->asked.joinIntoString(","),
              "ask Audio file not found,choose Find the missing audio file...,ask Audio file not found")
        << "a file of no audio format is refused and the question comes again";
    // The message names both the song file and the stored audio name.
    EXPECT_TRUE(m_prompts->lastMessage.contains(document.getSongFile().getFullPathName()));
    EXPECT_TRUE(m_prompts->lastMessage.contains("Rock/gone.wav"));
    EXPECT_EQ(document.getPendingAudioLoad(), nullptr);
    EXPECT_TRUE(m_app.models.m_audioDataModel.getAudioFilename().isEmpty()) << "no load was started";
    // Nothing was accepted, so the stored name is left untouched.
    EXPECT_EQ(document.getAudioFilePath(false), "Rock/gone.wav");
}

TEST_F(SongDocumentLoadTest, TheFoundAudioFileIsLoadedAndLeavesTheSongChanged)
{
    auto& document = loadSong("a", R"(<SongData audioFilename="Rock/gone.wav">
  <Workspace><WaveView visibleRange="0.000000|2.000000"/></Workspace>
</SongData>)");
    // The file lies under the audio folder, so it is stored relative to it as "Found/b.wav".
    const auto found = makeTone("Music/Found/b.wav", 3.0);
    m_prompts->findAnswers = { true };
    m_prompts->chosenFiles = { found };

    activateAndWaitUntilLoaded(document);

    EXPECT_EQ(document.getAudioFilePath(false), "Found/b.wav");
    EXPECT_EQ(m_app.models.m_audioDataModel.getAudioFilename(), found.getFullPathName());
    EXPECT_NEAR(m_app.models.m_audioDataModel.getAudioLength(), 3.0, 0.01);
    EXPECT_TRUE(document.hasChangedSinceSaved()) << "another audio file is an edit to save";
    // The chosen file's folder is remembered as the folder for the next browse.
    EXPECT_EQ(SongDocument::getLastBrowseFolder(), found.getParentDirectory().getFullPathName());
    EXPECT_TRUE(m_prompts->lastWildcards.contains("*.wav"));
    EXPECT_TRUE(m_prompts->lastWildcards.contains("*.mogg"));
}

TEST_F(SongDocumentLoadTest, AStoredNameIsFoundBesideTheSongThenInTheAudioThenInTheOtherFolder)
{
    auto& document = loadSong("a", R"(<SongData audioFilename="Rock/x.wav"/>)");
    // The first place is the bare file name beside the song, and the other two use the stored
    // relative path. The contents only tell the files apart. They need not be audio to be found.
    const juce::File places[] = { writeFile("S/a.czsong/x.wav", "1"), writeFile("Music/Rock/x.wav", "2"),
                                  writeFile("Other/Rock/x.wav", "3") };
    // Deleting each place after checking it exposes the next one in the search order.
    for (const auto& place : places)
    {
        SCOPED_TRACE(place.getFullPathName());
        EXPECT_EQ(document.getAudioFilePath(true), place.getFullPathName());
        place.deleteFile();
    }
    // With all three places gone, the lookup returns an empty path.
    EXPECT_EQ(document.getAudioFilePath(true), "");

    // An other folder inside the audio folder: the shorter name, relative to the other folder, wins.
    setSetting(IDs::OtherDir, path("Music/Live").getFullPathName());
    document.setAudioFilePath(path("Music/Live/Rock/y.wav").getFullPathName());
    // Relative to the audio folder the name would be "Live/Rock/y.wav". Relative to the other
    // folder it is "Rock/y.wav", which is shorter, so that is stored.
    EXPECT_EQ(document.getAudioFilePath(false), "Rock/y.wav");
    document.setAudioFilePath(path("Music/Pop/z.wav").getFullPathName());
    // This file lies only under the audio folder, so it is stored relative to that.
    EXPECT_EQ(document.getAudioFilePath(false), "Pop/z.wav");
}

TEST_F(SongDocumentLoadTest, AFileShorterThanASecondIsNotAnalysed)
{
    struct Case
    {
        const char* name;
        double seconds;
        bool analysed;
    };
    // The threshold falls between the two cases: 0.5 s is too short to analyse, and 3 s is long
    // enough.
    const Case cases[] = { { "half", 0.5, false }, { "three", 3.0, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        makeTone(juce::String("Music/") + c.name + ".wav", c.seconds);
        auto& document = loadSong(c.name, juce::String(R"(<SongData audioFilename=")") + c.name + R"(.wav">
  <Workspace><WaveView visibleRange="0.000000|0.400000"/></Workspace>
</SongData>)");

        activateAndWaitUntilLoaded(document);

        // Beats, chords, sections and key are all cleared for the short file and all kept for the
        // long one.
        for (const auto* flag : { &IDs::computeBeats, &IDs::computeChords, &IDs::computeSections, &IDs::computeKey })
            EXPECT_EQ(document.isAnalysisRequested(*flag), c.analysed) << flag->toString();
        EXPECT_TRUE(document.isAnalysisRequested(IDs::computeTuning)) << "the tuning request is left alone";
        EXPECT_EQ(Analyzers::isAnalysisRunning(), c.analysed) << "the analysis commands are free without a chain";
        ASSERT_EQ(document.getAlgoController() != nullptr, c.analysed);
        if (auto* chain = document.getAlgoController())
        {
            EXPECT_TRUE(chain->isRunning());
            EXPECT_EQ(chain->getUndoManager(), nullptr) << "an automatic run is no edit of the user's";
        }
        EXPECT_EQ(document.getSongSheetHint(), c.analysed ? "Analyzing audio..." : "");
        EXPECT_FALSE(document.hasChangedSinceSaved()) << "clearing the requests is no edit either";
        // Deactivated before the next case activates its own document.
        document.Deactivate();
    }
}

TEST_F(SongDocumentLoadTest, ASongWithoutASavedViewShowsItsFirst30SecondsAndIsChanged)
{
    struct Case
    {
        const char* name;
        const char* workspace;
        bool isNew;
        juce::Range<double> shown;
        bool viewMade; // shown from the start, the song marked changed, the waveform brought up
        bool audioWasEmpty;
    };
    // "saved" keeps its stored view of 2 to 7 s. "unsaved" has no view and gets 0 to 30 s. "new"
    // is flagged as needing a new file and also gets 0 to 30 s. Only "unsaved" starts with
    // audioWasEmpty set.
    const Case cases[] = {
        { "saved",
          R"(<Workspace><WaveView visibleRange="2.000000|7.000000"/></Workspace>)",
          false,
          { 2.0, 7.0 },
          false,
          false },
        { "unsaved", "", false, { 0.0, 30.0 }, true, true },
        { "new", "", true, { 0.0, 30.0 }, true, false },
    };
    // At 35 s the tone is longer than the 30 s default view, so an end of 30 shows a cut rather
    // than the song's length.
    makeTone("Music/long.wav", 35.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_models.calls.clear();
        auto& document
            = loadSong(c.name, juce::String(R"(<SongData audioFilename="long.wav">)") + c.workspace + "</SongData>");
        document.setNeedsNewFile(c.isNew);
        // Lets the logged "show" entry report whether the song counted as changed when its view
        // was set.
        m_models.watched = &document;

        activateAndWaitUntilLoaded(document);

        EXPECT_NEAR(visibleRange().getStart(), c.shown.getStart(), 1e-6);
        EXPECT_NEAR(visibleRange().getEnd(), c.shown.getEnd(), 1e-6);
        // The total range and the beats model's audio length follow the 35 s audio.
        EXPECT_NEAR(m_app.models.m_viewAreaDataModel.totalRange().get().getEnd(), 35.0, 0.01);
        EXPECT_NEAR(m_app.models.m_beatsDataModel.GetAudioLength(), 35.0, 0.01);
        // The 0 to 30 s view is made while the song counts as changed, and only in the cases
        // without a saved view.
        EXPECT_EQ(m_models.calls.contains("show 0..30 changed"), c.viewMade);
        EXPECT_EQ(m_models.calls.contains("waveform"), c.viewMade);
        // For "new" the flag was already set. For "unsaved" it is set by the load.
        EXPECT_EQ(document.needsNewFile(), c.viewMade) << "a song without a view gets its place when saved";
        EXPECT_EQ(document.audioWasEmpty(), c.audioWasEmpty);
        // The announcement of the loaded song then leaves it as activation did.
        EXPECT_FALSE(document.hasChangedSinceSaved());
        EXPECT_FALSE(document.getUndoManager().canUndo());
        m_models.watched = nullptr;
        document.Deactivate();
    }
}

TEST_F(SongDocumentLoadTest, AudioThatFailsToLoadIsReported)
{
    struct Case
    {
        const char* name;
        juce::String stored;
        int status;
        const char* asked;
    };
    // A text file with a .wav name, so it is found but cannot be decoded.
    writeFile("Music/bad.wav", "this is no audio");
    // "unreadable" exists but fails to decode, giving a warning and status 4. "gone" is an
    // absolute path to nothing, giving the not-found question and status 5. With no scripted
    // answers, that question is called off.
    const Case cases[] = {
        { "unreadable", "bad.wav", 4, "warning Unable to load Audio file" },
        { "gone", path("Music/gone.wav").getFullPathName(), 5, "ask Audio file not found" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_prompts->asked.clear();
        auto& document = loadSong(c.name, R"(<SongData audioFilename=")" + c.stored + R"("/>)");

        document.Activate();
        // Pumps the message loop until a prompt appears, since a decode failure can be reported
        // after a background load.
        ASSERT_TRUE(pumpUntil([this] { return !m_prompts->asked.isEmpty(); }));

        EXPECT_EQ(m_prompts->asked.joinIntoString(","), c.asked);
        EXPECT_TRUE(m_prompts->lastMessage.contains(c.stored));
        EXPECT_EQ(document.getAudioLoadStatus(), c.status);
        // Neither failed load announces a song.
        EXPECT_EQ(announcements(), 0);
        document.Deactivate();
    }
}

TEST_F(SongDocumentLoadTest, AChosenMoggFileIsReadAsOggAndNoAudioIsRefused)
{
    const auto mogg = path("Music/Band/song.MOGG");
    // The tone is made as an ogg file and renamed with an upper-case .MOGG extension.
    ASSERT_TRUE(makeTone("Music/Band/song.ogg", 1.5).moveFileTo(mogg));
    // The engine maps the .MOGG extension to the same format object the format manager uses for
    // .ogg.
    auto* format = m_app.m_audioEngine->findFormatForFile(mogg);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format, m_app.m_audioEngine->getFormatManager().findFormatForFileExtension(".ogg"));

    auto& document = loadSong("a", "<SongData/>");
    // The files are chosen in order: a text file, a folder, then the mogg.
    m_prompts->chosenFiles = { writeFile("Music/Band/notes.txt", "words"), path("Music/Band"), mogg };
    // The first two choices are refused: the browse returns false, and the song stays unchanged
    // with no path stored.
    for (const char* refused : { "text", "folder" })
    {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(document.browseForAudioFile("Pick"));
        EXPECT_FALSE(document.hasChangedSinceSaved());
        EXPECT_TRUE(document.getAudioFilePath(false).isEmpty());
    }

    // The third choice is accepted and stored relative to the audio folder, which marks the song
    // changed. Its 1.5 s load then completes.
    EXPECT_TRUE(document.browseForAudioFile("Pick"));
    EXPECT_EQ(document.getAudioFilePath(false), "Band/song.MOGG");
    EXPECT_TRUE(document.hasChangedSinceSaved());
    ASSERT_TRUE(pumpUntil([&] { return document.getPendingAudioLoad() == nullptr; }));
    EXPECT_NEAR(m_app.models.m_audioDataModel.getAudioLength(), 1.5, 0.01);
}

TEST_F(SongDocumentLoadTest, LyricsComeFromAnLrcFileOrAreLookedUpOnlyForASongWithoutThem)
{
    struct Case
    {
        const char* name;
        const char* names;
        const char* lyric;
        bool download;
        const char* calls; // what was imported or looked up
        bool attempted;
    };
    // "has" already holds lyrics, so nothing is imported or looked up. "none" imports the lrc
    // file, then looks up by title, artist and album. "noAlbum" imports but makes no lookup, yet
    // still sets the attempt flag. With "off", lookups are disabled, so it only imports and sets
    // no flag.
    const Case cases[] = {
        { "has", R"(songName="Song" albumNameMeta="Album" artistNameMeta="Artist")", "<Lyric><Line/><Line/></Lyric>",
          true, "", false },
        { "none", R"(songName="Song" albumNameMeta="Album" artistNameMeta="Artist")", "", true,
          "lrc [00:01.00]Hello,download Song|Artist|Album", true },
        { "noAlbum", R"(songName="Song" artistNameMeta="Artist")", "", true, "lrc [00:01.00]Hello", true },
        { "off", R"(songName="Song" albumNameMeta="Album" artistNameMeta="Artist")", "", false, "lrc [00:01.00]Hello",
          false },
    };
    makeTone("Music/Lyr/song.wav", 2.0);
    // The lrc file sits beside the audio and shares its base name.
    writeFile("Music/Lyr/song.lrc", "[00:01.00]Hello");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        setSetting("DownloadLyrics", c.download);
        auto& document = loadSong(c.name,
                                  juce::String(R"(<SongData audioFilename="Lyr/song.wav" )") + c.names + ">" + c.lyric
                                      + "</SongData>");

        activateAndWaitUntilLoaded(document);

        juce::StringArray lyricCalls;
        for (const auto& call : m_models.calls)
            if (call.startsWith("lrc") || call.startsWith("download"))
                lyricCalls.add(call);
        EXPECT_EQ(lyricCalls.joinIntoString(","), c.calls);
        // AttDwnLyrics is written to the song whenever a lookup was considered, even if no lookup
        // was made.
        EXPECT_EQ(document.getSongTree().hasProperty("AttDwnLyrics"), c.attempted);
        m_models.calls.clear();
        document.Deactivate();
    }
}

TEST_F(SongDocumentLoadTest, TheLyricsAreLookedUpOncePerSongWhateverTheyGive)
{
    setSetting("DownloadLyrics", true);
    makeTone("Music/once.wav", 2.0);
    auto& document
        = loadSong("a", R"(<SongData audioFilename="once.wav" songName="S" albumNameMeta="A" artistNameMeta="B"/>)");

    // The second activation finds AttDwnLyrics already set, so no second lookup is made.
    for (int opening = 0; opening < 2; ++opening)
    {
        activateAndWaitUntilLoaded(document);
        document.Deactivate();
    }

    int downloads = 0;
    for (const auto& call : m_models.calls)
        downloads += call.startsWith("download") ? 1 : 0;
    EXPECT_EQ(downloads, 1);
    // The flag is stored as true in the song tree itself.
    EXPECT_TRUE(static_cast<bool>(document.getSongTree()["AttDwnLyrics"]));
}

TEST_F(SongDocumentLoadTest, PlaybackStartsOnceTheAudioIsInWhenAskedTo)
{
    using Mode = SongDocument::StartPlayMode;
    struct Case
    {
        const char* name;
        SongDocument::StartPlayMode startPlayMode;
        bool isNew;
        bool plays;
    };
    // Mode none never plays. Mode songFile plays only for a song flagged as needing a new file.
    // Mode audioFile always plays once the audio is in.
    const Case cases[] = {
        { "never", Mode::none, false, false },
        { "songFile", Mode::songFile, false, false },
        { "newSongFile", Mode::songFile, true, true },
        { "audioFile", Mode::audioFile, false, true },
    };
    makeTone("Music/play.wav", 2.0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_models.calls.clear();
        auto& document = loadSong(c.name, R"(<SongData audioFilename="play.wav">
  <Workspace><WaveView visibleRange="0.000000|1.000000"/></Workspace>
</SongData>)",
                                  c.startPlayMode);
        document.setNeedsNewFile(c.isNew);

        activateAndWaitUntilLoaded(document);

        EXPECT_EQ(m_models.calls.contains("play"), c.plays);
        // Reset to none after the decision, so activating the song again does not restart
        // playback.
        EXPECT_EQ(document.getStartPlayMode(), Mode::none) << "the start is decided once";
        // The "loaded" entry must be the last logged call, after any play.
        EXPECT_EQ(m_models.calls.indexOf("loaded " + document.getSongName() + "|play.wav"), m_models.calls.size() - 1)
            << "the song is announced last";
        document.Deactivate();
    }
}

TEST_F(SongDocumentLoadTest, WhatIsPostedForADocumentThatIsGoneOrLeftDoesNothing)
{
    enum class Then
    {
        keep,
        deactivate,
        destroy
    };
    struct Case
    {
        const char* name;
        Then then;
    };
    const Case cases[] = { { "kept", Then::keep }, { "left", Then::deactivate }, { "gone", Then::destroy } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_models.calls.clear();
        // audioFile mode would start playback if the posted continuation ran.
        auto document = std::make_shared<SongDocument>(juce::File(), SongDocument::StartPlayMode::audioFile, context());
        ASSERT_TRUE(document->loadFrom(writeFile("S/c.czsong/c.song", "<SongData/>")).wasOk());
        document->Activate(); // no audio: asked for, and called off
        // Reports a finished load directly. The assertions below show its effects arrive only once
        // the message loop runs.
        document->onAudioFileFinishedLoading(2, nullptr, 10.0);

        // The document is deactivated or destroyed before its posted work gets to run.
        if (c.then == Then::deactivate)
            document->Deactivate();
        if (c.then == Then::destroy)
            document.reset();
        // Runs the message loop for 50 ms, so anything posted can execute.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(50);

        // Only the kept document plays and announces itself, with an empty audio name, as "loaded
        // c|".
        const bool ran = c.then == Then::keep;
        EXPECT_EQ(m_models.calls.contains("play"), ran);
        EXPECT_EQ(m_models.calls.contains("loaded c|"), ran);
        if (document != nullptr)
        {
            // When the posted work is skipped, the start mode keeps its original audioFile value.
            EXPECT_EQ(document->getStartPlayMode(),
                      ran ? SongDocument::StartPlayMode::none : SongDocument::StartPlayMode::audioFile);
        }
    }
}

TEST_F(SongDocumentLoadTest, TagsOfTheAudioFileFillTheSongsEmptyNames)
{
    const auto wav = makeTone("Music/tags.wav", 1.0);
    const auto mp3 = path("Music/tags.mp3");
    // lame encodes the wav as mp3 with title, artist and album tags.
    const auto command = "lame --quiet --tt Tagged --ta Band --tl Record '" + wav.getFullPathName() + "' '"
        + mp3.getFullPathName() + "'";
    ASSERT_EQ(std::system(command.toRawUTF8()), 0);
    // The song stores only an album name, so its title and artist are empty.
    auto& document = loadSong("t", R"(<SongData audioFilename="tags.mp3" albumNameMeta="Kept"/>)");

    activateAndWaitUntilLoaded(document);

    EXPECT_EQ(document.getSongName(), "Tagged");
    EXPECT_EQ(document.getAlbumNameMeta(), "Kept") << "a name the song has stays";
    EXPECT_EQ(document.getArtistNameMeta(), "Band");
    // The lyric model's title and artist follow the names taken from the tags.
    EXPECT_EQ(m_app.models.m_lyricDataModel.title().get(), "Tagged");
    EXPECT_EQ(m_app.models.m_lyricDataModel.artist().get(), "Band");
}

TEST_F(SongDocumentLoadTest, ExternalStemsAreLoadedFromTheirFolder)
{
    makeTone("Music/Band/drums.wav", 1.0);
    makeTone("Music/Band/bass.wav", 1.0);
    writeFile("Music/Band/notes.txt", "not a stem");
    const char* const storedNames[] = { "Band", "Band/drums.wav" }; // the folder, or a file in it
    for (const auto* stored : storedNames)
    {
        SCOPED_TRACE(stored);
        // createLegalFileName turns "Band/drums.wav" into a name usable as a song file name.
        auto& document = loadSong(juce::File::createLegalFileName(stored),
                                  juce::String(R"(<SongData externalStem="1" audioFilename=")") + stored + R"("/>)");

        activateAndWaitUntilLoaded(document);

        // The audio file name is the stem folder in both cases, even when a file inside it was
        // stored.
        EXPECT_EQ(m_app.models.m_audioDataModel.getAudioFilename(), path("Music/Band").getFullPathName());
        EXPECT_NE(m_app.models.m_audioDataModel.getStemMixer(), nullptr);
        // The 1 s stems give a length of 1 s, and the text file beside them is not loaded as a
        // stem.
        EXPECT_NEAR(m_app.models.m_audioDataModel.getAudioLength(), 1.0, 0.01);
        document.Deactivate();
    }
}
