/*
 * Tests how a song document loads, completes, edits and notifies. Loading a `SongData` file fills
 * in the seventeen standard children without counting as an edit. A file that is not a song is
 * refused and leaves the open song as it was. Stored uuids are kept, old `TempoAdvance` data is
 * migrated, and a bar-zero time signature is supplied. Edits other than view-state changes mark
 * the song changed and broadcast. Analysis results clear their request flags without adding undo
 * steps. Each test builds its documents through the `SongWorld` fixture's `makeDocument` and
 * `loadSong` helpers.
 */
#include "analysis/Analyzers.h"
#include "document/SongFile.h"
#include "document/SongTestSupport.h"

#include <regex>

namespace
{
// The child order a completed bare song must have. Tests compare `childTypes` against it, and
// other tests use its size (17) as the child count of a completed song.
const juce::StringArray completedChildren { "Sections",    "Tonal",    "Markers",  "Lyric",      "ControllerData",
                                            "TimeSigs",    "Beats",    "DspData",  "Transport",  "Metronome",
                                            "Keyboard",    "Stems",    "Trainers", "KeyTrainer", "Workspace",
                                            "PitchViewer", "Analyzers" };

// Every analysis request flag. A freshly completed song requests all of them, and each
// notification test checks that at most one of them is cleared.
const juce::Identifier analysisFlags[]
    = { IDs::computeTuning, IDs::computeBeats, IDs::computeChords, IDs::computeSections, IDs::computeKey };

// Counts the change broadcasts the document sends.
struct BroadcastCounter : juce::ChangeListener
{
    // Registers with the source at once, so the source must outlive the counter; the tests declare
    // it after the document so it is destroyed first.
    explicit BroadcastCounter(juce::ChangeBroadcaster& source)
        : m_source(source)
    {
        m_source.addChangeListener(this);
    }
    // Unregisters so the document never calls back into a destroyed counter.
    ~BroadcastCounter() override { m_source.removeChangeListener(this); }
    void changeListenerCallback(juce::ChangeBroadcaster*) override { ++count; }
    // Delivers a pending broadcast now.
    int deliver()
    {
        // Change broadcasts are delivered asynchronously, so dispatching here makes the count
        // reflect every edit made so far, without waiting for a message loop.
        m_source.dispatchPendingMessages();
        return count;
    }

    juce::ChangeBroadcaster& m_source;
    int count = 0;
};

using SongDocumentLoading = SongWorld;
using SongDocumentEditing = SongWorld;
using SongDocumentNotifications = SongWorld;
} // namespace

// A file holding only `<SongData/>` must come back with every standard child, a fresh uuid and
// default values, yet still count as unchanged and with nothing to undo.
TEST_F(SongDocumentLoading, BareSongDataIsCompletedAndLeftUnchanged)
{
    auto document = makeDocument(path("S/a.czsong/a.song"));
    EXPECT_TRUE(document->hasChangedSinceSaved()) << "a document made for a file starts changed";

    // The song is written after the document is made, so the document's changed state is observed
    // both before and after a real load.
    const auto file = writeFile("S/a.czsong/a.song", "<SongData/>");
    ASSERT_TRUE(document->loadFrom(file).wasOk());
    EXPECT_FALSE(document->hasChangedSinceSaved());
    EXPECT_EQ(document->getLastDocumentOpened(), file) << "an opened song heads the recent songs";

    const auto& song = document->getSongTree();
    EXPECT_EQ(childTypes(song), completedChildren);
    EXPECT_EQ(childTypes(song.getChildWithName(IDs::Workspace)), juce::StringArray { "WaveView" });

    // The uuid is six characters: a letter followed by five letters or digits.
    EXPECT_TRUE(std::regex_match(document->getUuid().toStdString(), std::regex("^[A-Za-z][A-Za-z0-9]{5}$")))
        << document->getUuid();
    EXPECT_EQ(song[IDs::uuid].toString(), document->getUuid()) << "the new uuid is stored at once";

    // The default time signature is a single "4" marker at bar zero, time zero, that is not an
    // added bar.
    const auto timeSigs = song.getChildWithName(IDs::TimeSigs);
    ASSERT_EQ(timeSigs.getNumChildren(), 1);
    const auto marker = timeSigs.getChild(0);
    EXPECT_EQ(marker.getType(), IDs::Marker);
    EXPECT_EQ(marker[IDs::markerText].toString(), "4");
    EXPECT_EQ(static_cast<double>(marker[IDs::startTime]), 0.0);
    EXPECT_EQ(static_cast<double>(marker[IDs::endTime]), 0.0);
    EXPECT_FALSE(static_cast<bool>(marker[IDs::addedBar]));
    EXPECT_EQ(static_cast<int>(marker[IDs::barNumber]), 0);

    const auto analyzers = song.getChildWithName(IDs::Analyzers);
    // An empty `Analyzers` child has no stored flags, and the document treats every missing flag
    // as a pending request.
    EXPECT_EQ(analyzers.getNumProperties(), 0);
    for (const auto& flag : analysisFlags)
        EXPECT_TRUE(document->isAnalysisRequested(flag)) << flag.toString();

    // 0.5 is expected even though the file stores no volume; the loaded song takes the
    // application's master volume.
    EXPECT_EQ(static_cast<float>(song.getChildWithName(IDs::DspData)[IDs::masterVolume]), 0.5f)
        << "the master volume is the application's";
    EXPECT_FALSE(document->getUndoManager().canUndo()) << "completing the song is no edit";
}

// An edited, open song must survive every refused load: the same file, the edited name and the
// changed state all stay.
TEST_F(SongDocumentLoading, WhatIsNotASongFileIsRefusedAndTheOpenSongStays)
{
    const auto open = writeFile("S/open.czsong/open.song", "<SongData songName=\"Kept\"/>");
    auto document = makeDocument();
    ASSERT_TRUE(document->loadFrom(open).wasOk());
    document->setSongName("Edited", true);
    ASSERT_TRUE(document->hasChangedSinceSaved());

    struct Case
    {
        const char* name;
        const char* text; // null: the file does not exist
    };
    // Covers a well-formed file with the wrong root, an empty file, a missing file and text that
    // is not XML; all four give the same message.
    const Case cases[] = {
        { "other root", "<?xml version=\"1.0\"?>\n<Song uuid=\"Abcdef\"/>" },
        { "empty", "" },
        { "missing", nullptr },
        { "not XML", "SongData" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The missing case uses a path that is never written.
        const auto file
            = c.text != nullptr ? writeFile(juce::String("bad/") + c.name + ".song", c.text) : path("bad/none.song");
        // Called directly: the framework's open procedure says "The file doesn't
        // exist" itself before it asks the document about a missing file.
        const auto result = document->loadDocument(file);
        EXPECT_EQ(result.getErrorMessage(), "Not a valid song file");
        EXPECT_EQ(document->getSongFile(), open);
        EXPECT_EQ(document->getSongName(), "Edited");
        EXPECT_TRUE(document->hasChangedSinceSaved());
    }
}

// A stored uuid is read back unchanged, while loading a uuid-less file four times must draw four
// different uuids.
TEST_F(SongDocumentLoading, AStoredUuidIsKeptAndAMissingOneIsNewOnEveryLoad)
{
    const auto withUuid = writeFile("S/u.song", "<SongData uuid=\"Zz9abc\"/>");
    const auto without = writeFile("S/n.song", "<SongData/>");

    auto document = makeDocument();
    ASSERT_TRUE(document->loadFrom(withUuid).wasOk());
    EXPECT_EQ(document->getUuid(), "Zz9abc");

    juce::StringArray drawn;
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(document->loadFrom(without).wasOk());
        // `addIfNotAlreadyThere` drops repeats, so a size of 4 proves that no two loads gave the
        // same uuid.
        drawn.addIfNotAlreadyThere(document->getUuid());
    }
    EXPECT_EQ(drawn.size(), 4) << drawn.joinIntoString(" ");
}

// A `TempoAdvance` child with any attribute is migrated away and the looper repeat count reads 0
// afterwards; an empty one is left in place and the stored 7 stays.
TEST_F(SongDocumentLoading, OldTempoAdvanceIsMigratedOnlyWhenItHoldsSomething)
{
    struct Case
    {
        const char* name;
        const char* text;
        bool tempoAdvanceStays;
        int repeats;
    };
    const Case cases[] = {
        { "with an attribute", "<SongData><Transport LooperNumRepeats=\"7\"/><TempoAdvance a=\"1\"/></SongData>", false,
          0 },
        { "empty", "<SongData><Transport LooperNumRepeats=\"7\"/><TempoAdvance/></SongData>", true, 7 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto document = loadSong("S/t.song", c.text);
        const auto& song = document->getSongTree();
        EXPECT_EQ(song.getChildWithName("TempoAdvance").isValid(), c.tempoAdvanceStays);
        EXPECT_EQ(static_cast<int>(song.getChildWithName(IDs::Transport)[IDs::LooperNumRepeats]), c.repeats);
        // Migration happens during loading, so it must not mark the song changed.
        EXPECT_FALSE(document->hasChangedSinceSaved());
    }
}

// A default "4" marker is put first unless the first marker already counts as bar zero.
TEST_F(SongDocumentLoading, ASongWithoutATimeSignatureAtBarZeroGetsTheDefaultFirst)
{
    struct Case
    {
        const char* firstBarNumber;
        int expectedMarkers;
    };
    // Bar "0" keeps one marker. The int minimum and an overflowing "1e999" are not zero, so each
    // gets the default in front (2 markers). "nan" is expected to count as bar zero, so it keeps
    // one marker.
    const Case cases[] = { { "0", 1 }, { "2", 2 }, { "-2147483648", 2 }, { "1e999", 2 }, { "nan", 1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.firstBarNumber);
        auto document = loadSong("S/ts.song",
                                 juce::String("<SongData><TimeSigs><Marker markerText=\"3\" barNumber=\"")
                                     + c.firstBarNumber + "\"/></TimeSigs></SongData>");
        const auto timeSigs = document->getChildTree(IDs::TimeSigs);
        ASSERT_EQ(timeSigs.getNumChildren(), c.expectedMarkers);
        // When the default was added it sits at index 0, ahead of the file's "3" marker.
        EXPECT_EQ(timeSigs.getChild(0)[IDs::markerText].toString(), c.expectedMarkers == 2 ? "4" : "3");
    }
}

// Children already in the file keep their order and come first, followed by the missing standard
// children. Their attributes and grandchildren stay, except the master volume, which is reset.
TEST_F(SongDocumentLoading, ExistingChildrenKeepTheirPlaceAndContent)
{
    auto document = loadSong("S/k.song",
                             "<SongData><Unknown x=\"1\"/><Beats Bpm=\"99\"><BeatTimings/></Beats>"
                             "<DspData masterVolume=\"0.1\" speed=\"0.8\"/></SongData>");
    const auto& song = document->getSongTree();
    // Builds the expected order: `Unknown`, `Beats` and `DspData` in file order, then the
    // remaining standard children in their usual order.
    auto expected = completedChildren;
    expected.removeString("Beats");
    expected.removeString("DspData");
    expected.insert(0, "Unknown");
    expected.insert(1, "Beats");
    expected.insert(2, "DspData");
    EXPECT_EQ(childTypes(song), expected);
    EXPECT_EQ(song.getChildWithName(IDs::Beats)[IDs::Bpm].toString(), "99");
    EXPECT_EQ(song.getChildWithName(IDs::Beats).getNumChildren(), 1);
    EXPECT_EQ(song.getChildWithName(IDs::DspData)[IDs::speed].toString(), "0.8");
    // The stored 0.1 is replaced by the application's 0.5, while `speed` stays as written.
    EXPECT_EQ(static_cast<float>(song.getChildWithName(IDs::DspData)[IDs::masterVolume]), 0.5f);
}

// Writing then re-reading must give an equivalent tree, including escaped entities and a non-ASCII
// name.
TEST_F(SongDocumentLoading, WrittenSongsReadBackTheSame)
{
    auto document = loadSong("S/r.czsong/r.song",
                             "<SongData version=\"4.2\" songFormatVersion=\"0.9\" songName=\"R&#233;\">"
                             "<Sections><SectionTimings><Marker markerText=\"Intro &amp; &lt;A&gt;\""
                             " startTime=\"0.0\" endTime=\"12.5\"/></SectionTimings></Sections>"
                             "</SongData>");
    ASSERT_TRUE(writeSongFile(*document).wasOk());

    const auto bytes = document->getSongFile().loadFileAsString();
    // The writer emits a UTF-8 XML declaration and CRLF line ends.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << bytes.substring(0, 60);
    EXPECT_FALSE(bytes.replace("\r\n", "").containsChar('\n')) << "every line ends in CRLF";
    // The version attributes are rewritten on save, replacing the 4.2 and 0.9 that were loaded.
    EXPECT_TRUE(bytes.contains("version=\"5.0.03\""));
    EXPECT_TRUE(bytes.contains("songFormatVersion=\"1.0\""));

    auto reread = makeDocument();
    ASSERT_TRUE(reread->loadFrom(document->getSongFile()).wasOk());
    EXPECT_TRUE(reread->getSongTree().isEquivalentTo(document->getSongTree()))
        << reread->getSongTree().toXmlString() << "\n---\n"
        << document->getSongTree().toXmlString();
    EXPECT_EQ(reread->getSongName(), juce::String::fromUTF8("R\xc3\xa9"));
}

// Setting the four view-state properties leaves the song unchanged; any other property, or any
// added, removed or moved child, marks it changed.
TEST_F(SongDocumentEditing, ViewStateChangesAreNoEditsButEverythingElseIs)
{
    auto document = loadSong("S/e.czsong/e.song");
    auto nested = document->getChildTree(IDs::WaveView);

    for (const auto& property :
         { IDs::collapsed, IDs::MainViewerDisplaying, IDs::BottomPanelActiveTab, IDs::AutoExpand })
    {
        SCOPED_TRACE(property.toString());
        // Sets the properties on a nested `WaveView` tree, so the check covers changes deep inside
        // the song, not only on its root.
        nested.setProperty(property, 3, nullptr);
        EXPECT_FALSE(document->hasChangedSinceSaved());
    }

    BroadcastCounter broadcasts(*document);
    nested.setProperty(IDs::startTime, 1.0, nullptr);
    EXPECT_TRUE(document->hasChangedSinceSaved());
    // The first real edit marks the song changed and sends one broadcast.
    EXPECT_EQ(broadcasts.deliver(), 1);
    nested.setProperty(IDs::startTime, 2.0, nullptr);
    // A second edit still broadcasts, even though the changed flag was already set.
    EXPECT_EQ(broadcasts.deliver(), 2) << "a changed song still broadcasts every edit";

    struct Case
    {
        const char* name;
        std::function<void(juce::ValueTree&)> edit;
    };
    const Case childEdits[] = {
        { "add",
          [](juce::ValueTree& song)
          { song.getChildWithName(IDs::Markers).appendChild(createMarkerTree("m"), nullptr); } },
        { "remove", [](juce::ValueTree& song) { song.getChildWithName(IDs::TimeSigs).removeChild(0, nullptr); } },
        { "reorder", [](juce::ValueTree& song) { song.moveChild(0, 3, nullptr); } },
    };
    for (const auto& c : childEdits)
    {
        SCOPED_TRACE(c.name);
        // Clears the flag before each edit so that each case alone must set it again.
        document->setChangedFlag(false);
        c.edit(document->getSongTree());
        EXPECT_TRUE(document->hasChangedSinceSaved());
    }
}

// With the only-where-empty flag set, `setSongNames` fills an empty album, keeps the existing
// artist and leaves the song name attribute empty. An empty song name makes `getSongName` fall
// back to the song's file name.
TEST_F(SongDocumentEditing, NamesOnlyWhereEmptyLeaveTheSongNameToTheFileName)
{
    auto document = loadSong("S/Tune.czsong/Tune.song", "<SongData albumNameMeta=\"\" artistNameMeta=\"Known\"/>");
    document->setSongNames("Found Title", "Found Album", "Found Artist", true);

    EXPECT_EQ(document->getSongTree()[IDs::songName].toString(), "");
    EXPECT_EQ(document->getSongName(), "Tune");
    EXPECT_EQ(document->getAlbumNameMeta(), "Found Album");
    EXPECT_EQ(document->getArtistNameMeta(), "Known");
    EXPECT_TRUE(document->hasChangedSinceSaved());
    // The models are still told all three found names, even the ones the song did not take.
    EXPECT_TRUE(m_models.calls.contains("names Found Title|Found Album|Found Artist"));

    // Passing false overwrites the names regardless, and the undo manager must be able to restore
    // the previous artist.
    document->setSongNames("T", "A", "R", false);
    EXPECT_EQ(document->getSongName(), "T");
    EXPECT_EQ(document->getArtistNameMeta(), "R");
    document->getUndoManager().undo();
    EXPECT_EQ(document->getArtistNameMeta(), "Known") << "names are undoable edits";
}

// An audio file under the music folder is stored relative to it; asking for the full path resolves
// it back. A path outside any music folder is stored and returned as given.
TEST_F(SongDocumentEditing, AudioPathsAreStoredRelativeToAMusicFolder)
{
    auto document = loadSong("S/Rock.czsong/Rock.song");
    const auto audio = writeFile("Music/Rock/a.mp3", "x");

    document->setChangedFlag(false);
    document->setAudioFilePath(audio.getFullPathName());
    EXPECT_EQ(document->getAudioFilePath(false), "Rock/a.mp3");
    EXPECT_EQ(document->getAudioFilePath(true), audio.getFullPathName());
    EXPECT_TRUE(document->hasChangedSinceSaved());

    document->setAudioFilePath("/nowhere/b.wav");
    EXPECT_EQ(document->getAudioFilePath(false), "/nowhere/b.wav");
    EXPECT_EQ(document->getAudioFilePath(true), "/nowhere/b.wav") << "absolute names stand as they are";
}

// Activation and deactivation each reach the models exactly once, however often they are called.
// Deactivating also clears the waiting-for-stems state.
TEST_F(SongDocumentEditing, ActivationCallsTheModelsOnceEachWay)
{
    auto document = loadSong("S/act.song");
    // Deactivating a document that was never activated makes no model call.
    document->Deactivate();
    EXPECT_TRUE(m_models.calls.isEmpty()) << "an inactive document has nothing to detach";

    document->setWaitingForStems(true);
    document->Activate();
    EXPECT_TRUE(document->isActive());
    EXPECT_TRUE(document->wasActivated());
    document->Deactivate();
    // The repeated `Deactivate` must not add a second "deactivate" call.
    document->Deactivate();
    EXPECT_FALSE(document->isActive());
    EXPECT_FALSE(document->isWaitingForStems());
    EXPECT_EQ(m_models.calls.joinIntoString(","), "activate,deactivate");

    document->Activate();
    // Destroying an active document must deactivate it, adding the second "deactivate" call.
    document.reset();
    EXPECT_EQ(m_models.calls.joinIntoString(","), "activate,deactivate,activate,deactivate")
        << "destroying an active document deactivates it";
}

// Each analysis result clears its own request flag only when it holds data, and that alone marks
// the song changed. No notification adds an undo step.
TEST_F(SongDocumentNotifications, ResultsClearTheirAnalysisRequests)
{
    auto markers = juce::ValueTree(IDs::SectionTimings);
    markers.appendChild(createMarkerTree("A"), nullptr);
    auto empty = juce::ValueTree(IDs::SectionTimings);
    // `bars` holds two beat timings and `noBars` none, so the beat cases tell a real result from
    // an empty one.
    const auto bars = std::make_shared<const BeatTimings>(BeatTimings(2));
    const auto noBars = std::make_shared<const BeatTimings>();

    struct Case
    {
        const char* name;
        bool analysisRunning;
        std::function<void(SongDocument&)> notify;
        // A default-constructed `Identifier` is null, so `flag != clearedFlag` holds for every
        // flag and none may be cleared.
        juce::Identifier clearedFlag; // null: no flag changes
        bool refreshes;
    };
    // A key or tuning counts as a result only while the document's analysis is running; "analysed
    // tuning" clears its flag without a refresh. Beats given as first bars or as a redraw clear
    // nothing.
    const Case cases[] = {
        { "sections", false, [&](SongDocument& d) { d.sectionTimingsChanged(markers, nullptr); }, IDs::computeSections,
          true },
        { "no sections", false, [&](SongDocument& d) { d.sectionTimingsChanged(empty, nullptr); }, {}, false },
        { "chords", false, [&](SongDocument& d) { d.chordsChanged(markers, nullptr); }, IDs::computeChords, true },
        { "no chords", false, [&](SongDocument& d) { d.chordsChanged(empty, nullptr); }, {}, false },
        { "typed key", false, [](SongDocument& d) { d.keyChanged("C", 0, "C"); }, {}, false },
        { "analysed key", true, [](SongDocument& d) { d.keyChanged("C", 0, "C"); }, IDs::computeKey, true },
        { "typed tuning", false, [](SongDocument& d) { d.estimatedTuningChanged(441.0f, 4.0f); }, {}, false },
        { "analysed tuning", true, [](SongDocument& d) { d.estimatedTuningChanged(441.0f, 4.0f); }, IDs::computeTuning,
          false },
        { "bars", false, [&](SongDocument& d) { d.beatTimingsChanged(bars, false, false); }, IDs::computeBeats, true },
        { "no bars", false, [&](SongDocument& d) { d.beatTimingsChanged(noBars, false, false); }, {}, false },
        { "first bars", false, [&](SongDocument& d) { d.beatTimingsChanged(bars, true, false); }, {}, false },
        { "redraw only", false, [&](SongDocument& d) { d.beatTimingsChanged(bars, false, true); }, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto document = loadSong("S/n.song");
        if (c.analysisRunning)
        {
            // Starts the document's algorithms and then resets the global running flag. The
            // document still treats the next key or tuning notification as an analysis result.
            document->runAllAlgorithms(false);
            Analyzers::setAnalysisRunning(false);
        }
        m_models.calls.clear();
        c.notify(*document);
        for (const auto& flag : analysisFlags)
            EXPECT_EQ(document->isAnalysisRequested(flag), flag != c.clearedFlag) << flag.toString();
        EXPECT_EQ(m_models.calls.contains("refresh"), c.refreshes);
        // The song counts as changed exactly when a flag was cleared.
        EXPECT_EQ(document->hasChangedSinceSaved(), c.clearedFlag.isValid());
        EXPECT_FALSE(document->getUndoManager().canUndo()) << "requests are bookkeeping, not edits";
    }
}

// `markersChanged` puts the new tree at the old `Markers` child's index, leaving the child count
// unchanged. `timeSignaturesChanged` marks the song changed even when handed the tree it already
// holds.
TEST_F(SongDocumentNotifications, ReplacedMarkersTakeTheOldChildsPlaceAndTimeSignaturesMarkChanged)
{
    auto document = loadSong("S/m.song");
    const int index = document->getSongTree().indexOf(document->getChildTree(IDs::Markers));

    juce::ValueTree markers(IDs::Markers);
    markers.appendChild(createMarkerTree("cue"), nullptr);
    document->markersChanged(markers, nullptr);
    EXPECT_EQ(document->getSongTree().getChild(index), markers);
    EXPECT_EQ(document->getSongTree().getNumChildren(), completedChildren.size());
    EXPECT_TRUE(document->hasChangedSinceSaved());

    document->setChangedFlag(false);
    auto timeSigs = document->getChildTree(IDs::TimeSigs);
    document->timeSignaturesChanged(timeSigs, nullptr);
    EXPECT_TRUE(document->hasChangedSinceSaved());
}

// Track mixer, generation and note-view changes mark the song changed. A track-list change is
// ignored while stems are loading or when the song uses external stems. Note-view changes are
// ignored only while stems are loading.
TEST_F(SongDocumentNotifications, StemAndNoteViewChangesMarkTheSongChangedUnlessTheyComeFromLoading)
{
    struct Case
    {
        const char* name;
        bool waitingForStems;
        bool externalStems;
        std::function<void(SongDocument&)> notify;
        bool changed;
    };
    const Case cases[] = {
        { "volume", false, false, [](SongDocument& d) { d.trackVolumeChanged(0, 0.5f); }, true },
        { "pan", false, false, [](SongDocument& d) { d.trackPanChanged(0, 0.5f); }, true },
        { "mute", false, false, [](SongDocument& d) { d.trackMuteChanged(0, true); }, true },
        { "solo", false, false, [](SongDocument& d) { d.trackSoloChanged(0, true); }, true },
        { "ignored track", false, false, [](SongDocument& d) { d.trackIgnoredChanged(1, false); }, true },
        { "generation", false, false, [](SongDocument& d) { d.generationStateChanged(2); }, true },
        { "track list", false, false, [](SongDocument& d) { d.stemNameChanged(0, "bass", "Bass"); }, true },
        { "track list while loading", true, false, [](SongDocument& d) { d.stemNameChanged(0, "bass", "Bass"); }, false },
        { "external stems' list", false, true, [](SongDocument& d) { d.stemNameChanged(0, "bass", "Bass"); }, false },
        { "note layer", false, false, [](SongDocument& d) { d.layerVisibilityChanged("bass", 1, true); }, true },
        { "note layer while loading", true, false, [](SongDocument& d) { d.layerVisibilityChanged("bass", 1, true); },
          false },
        { "note group", false, false, [](SongDocument& d) { d.groupStateChanged(4, "bass", 1.0); }, true },
        { "note group while loading", true, false, [](SongDocument& d) { d.groupStateChanged(4, "bass", 1.0); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto document = loadSong("S/st.song", c.externalStems ? "<SongData externalStem=\"1\"/>" : "<SongData/>");
        // Set after loading, so only the notification decides the changed state.
        document->setWaitingForStems(c.waitingForStems);
        c.notify(*document);
        EXPECT_EQ(document->hasChangedSinceSaved(), c.changed);
    }
}
