/*
 * Loads song files into SongDocuments that share one set of application models through
 * CountingModels, activates them, and checks the results. The tests cover how activation binds the
 * models to the song's child trees, applies saved values with defaults and limits, requests
 * analyses, waits for stems and hands over undo managers. They also cover what saving writes back.
 * Each load writes the song text to one fixed file, builds a Context served by m_models and loads
 * from that file. Deferred work is observed by pumping the message loop with pumpUntil. The stems
 * fixture adds real audio and stem loading, and it deactivates every active document before the
 * documents are destroyed.
 */
#include "app/AppSongDocumentModels.h"

#include "app/AppSettings.h"
#include "audio/AudioEngine.h"
#include "audio/MultiMixer.h"
#include "core/Identifiers.h"
#include "document/SongDocument.h"
#include "support/AppPieces.h"

#include "../audio/AudioTestFiles.h"

#include <gtest/gtest.h>

namespace
{
// Counts the document's reports that its analysis requests changed: one per
// callback that reaches it, so the count shows how often it is registered.
// The announcements and the player's sources are recorded too.
struct CountingModels : AppSongDocumentModels
{
    using AppSongDocumentModels::AppSongDocumentModels;
    void analyzerStatusChanged(SongDocument&) override { ++refreshes; }
    void songLoaded(SongDocument&, const juce::String&, const juce::String&, float) override { ++announcements; }
    // Appends each selection in call order, so the tests read back() as the source chosen last.
    void selectPlaybackSource(bool stems) override { sources.push_back(stems); }
    int refreshes = 0;
    // The stems tests reset this to zero before each case because m_models lives for the whole
    // test.
    int announcements = 0;
    std::vector<bool> sources;
};

// A song from before the section hierarchy: two main sections, no levels; a
// key but no beats; out-of-range trainer values and half a loop.
const char* const oldSong = R"(<?xml version="1.0" encoding="UTF-8"?>
<SongData songName="Old Song" albumNameMeta="Album">
  <Sections>
    <SectionTimings>
      <Marker markerText="A" startTime="0" endTime="10"/>
      <Marker markerText="B" startTime="10" endTime="20"/>
    </SectionTimings>
  </Sections>
  <Tonal Key="G"/>
  <Transport playState="1" playheadTime="1.1" loopRegion="0.000000|0.000000" loopInnerRegion="2.000000|5.000000"/>
  <Trainers PhraseStartBpm="0" PhraseEndBpm="500" PhrasePreTempo="0.1"/>
  <KeyTrainer KeyTrainerPreSemitones="-20" KeyTrainerPredefinedSeq="9"/>
  <Workspace><WaveView totalRange="0.000000|20.000000" visibleRange="0.000000|5.000000"/></Workspace>
</SongData>
)";

// What the sections model tells on activation, with the trees and undo
// manager it passes.
struct RecordingSectionsListener : SectionsDataModel::Listener
{
    // The three vectors run in parallel: index i of calls, trees and undoManagers all belong to
    // the same callback.
    juce::StringArray calls;
    std::vector<juce::ValueTree> trees;
    std::vector<juce::UndoManager*> undoManagers;

    // Appends to all three vectors at once, so their sizes always stay equal.
    void record(const char* call, const juce::ValueTree& tree, juce::UndoManager* undoManager)
    {
        calls.add(call);
        trees.push_back(tree);
        undoManagers.push_back(undoManager);
    }
    // Each callback records its own label, so the test can check both the order of the calls and
    // their count.
    void hierarchyChanged(juce::ValueTree& tree, juce::UndoManager* um) override { record("hierarchy", tree, um); }
    void sectionTimingsChanged(juce::ValueTree& tree, juce::UndoManager* um) override { record("main", tree, um); }
    void subSectionTimingsChanged(juce::ValueTree& tree, juce::UndoManager* um) override { record("sub", tree, um); }
};

// Holds one AppPieces, one CountingModels over its models and every document a test loads; each
// TEST_F gets a fresh instance.
class AppSongDocumentModelsTest : public ::testing::Test
{
protected:
    // Empty here; the stems fixture still calls it before doing its own setup.
    void SetUp() override { }

    // Destroys the documents here, while m_app and m_models are still alive, because members are
    // destroyed only after TearDown returns.
    void TearDown() override { m_documents.clear(); }

    // The engine's formats tell which files are audio; the transport hears its devices.
    void makeAudioEngine()
    {
        m_app.m_audioEngine = std::make_unique<AudioEngine>();
        // The tests call this before loading any song that needs the engine, so the player is in
        // place when the song is activated.
        m_models.setPlayer(nullptr, m_app.m_audioEngine.get());
    }

    // Every call rewrites the same file, so a later load replaces the text of an earlier one.
    // Audio is loaded only when withAudio is set, because only then does the context get the audio
    // model.
    SongDocument& loadSong(const char* text = oldSong, bool withAudio = false)
    {
        // The file sits inside an old.czsong folder, so the stems tests treat its stems subfolder
        // as the project's stem folder.
        const auto file = juce::File("~/songs/old.czsong/old.song");
        file.getParentDirectory().createDirectory();
        file.replaceWithText(text);
        SongDocument::Context context;
        context.settings = m_app.getAppSettings();
        // The models fill the context here, including its stemWriter; the audio model is added
        // only afterwards, and only on request.
        m_models.serve(context);
        if (withAudio)
            context.audioModel = &m_app.models.m_audioDataModel;
        // The document is built with an empty file and no start-play mode, then filled by loadFrom
        // from the written file.
        auto document = std::make_unique<SongDocument>(juce::File(), SongDocument::StartPlayMode::none, context);
        // This is an EXPECT rather than an ASSERT because the helper must still return a
        // reference.
        EXPECT_TRUE(document->loadFrom(file).wasOk());
        m_documents.push_back(std::move(document));
        // The reference stays valid as the vector grows, because each document lives on the heap
        // behind its unique_ptr.
        return *m_documents.back();
    }

    // Runs the message loop until the condition holds (or a generous deadline passes).
    static bool pumpUntil(const std::function<bool()>& condition)
    {
        // The deadline is 5000 ms, and each pass pumps the loop for 10 ms slices.
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        while (!condition() && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        // The condition is checked once more, so a condition that became true right at the
        // deadline still counts as met.
        return condition();
    }

    AppPieces m_app;
    // This depends on m_app being declared first, since it is built from m_app.models and its
    // settings.
    CountingModels m_models { m_app.models, m_app.getAppSettings(), nullptr };
    std::vector<std::unique_ptr<SongDocument>> m_documents;
};
} // namespace

// ValueTree equality means the same shared tree, so each model is shown to work on the song's own
// child and not on a copy.
TEST_F(AppSongDocumentModelsTest, ContentModelsArePointedAtTheSongsChildren)
{
    auto& document = loadSong();
    document.Activate();

    const auto child = [&document](const juce::Identifier& type) { return document.getChildTree(type); };
    EXPECT_EQ(m_app.models.m_sectionsDataModel.GetTree(), child(IDs::Sections));
    EXPECT_EQ(m_app.models.m_chordsDataModel.GetTree(), child(IDs::Tonal));
    EXPECT_EQ(m_app.models.m_notesDataModel.GetTree(), child(IDs::Markers));
    EXPECT_EQ(m_app.models.m_lyricDataModel.GetTree(), child(IDs::Lyric));
    EXPECT_EQ(m_app.models.m_controllersDataModel.GetTree(), child(IDs::ControllerData));
    EXPECT_EQ(m_app.models.m_timeSignatureDataModel.GetTree(), child(IDs::TimeSigs));
    EXPECT_EQ(m_app.models.m_beatsDataModel.GetTree(), child(IDs::Beats));
    // The beat timings tree must be a direct child of the song's Beats tree.
    EXPECT_EQ(m_app.models.m_beatsDataModel.GetBeatTimingsTree().getParent(), child(IDs::Beats));

    // An edit through a model lands in the song.
    m_app.models.m_lyricDataModel.lyricAuthor() = "Someone";
    EXPECT_EQ(child(IDs::Lyric)[IDs::LyricAuthor].toString(), "Someone");
    // Empty lyric tags take the song's names.
    EXPECT_EQ(m_app.models.m_lyricDataModel.title().get(), "Old Song");
    EXPECT_EQ(m_app.models.m_lyricDataModel.album().get(), "Album");
}

// The old song has only SectionTimings with markers A and B; activation must build a three-level
// hierarchy from them.
TEST_F(AppSongDocumentModelsTest, MainSectionsOnlyBecomeThreeLevels)
{
    auto& document = loadSong();
    document.Activate();

    auto& sections = m_app.models.m_sectionsDataModel;
    // With this ASSERT, the loop below never reads a level that is missing.
    ASSERT_EQ(sections.GetNumLevels(), 3);
    EXPECT_EQ(sections.GetMainIndex(), 0);
    EXPECT_EQ(sections.GetSubIndex(), 1);
    const auto level0 = sections.GetHierarchy().getChild(0);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(sections.GetHierarchy().getChild(i)[IDs::Times], level0[IDs::Times]) << "level " << i;
    // Both the main and the sub timings end up holding the two markers A and B.
    EXPECT_EQ(sections.GetSubSectionTimings().getNumChildren(), 2);
    EXPECT_EQ(sections.GetSectionTimings().getNumChildren(), 2);
}

// The old song's saved values are 1, "0|0", 1.1, 0.1, -20 and 9; each is checked below against
// what the models kept.
TEST_F(AppSongDocumentModelsTest, ApplicationWideModelsTakeTheSavedValuesWithDefaultsAndLimits)
{
    auto& document = loadSong();
    document.Activate();

    auto& transport = m_app.models.m_transportModel;
    // A saved playState of 1 becomes 0, both in the model and in the song's Transport tree.
    EXPECT_EQ(transport.playState().get(), 0);
    EXPECT_EQ(static_cast<int>(document.getChildTree(IDs::Transport)[IDs::playState]), 0);
    // The saved loop region 0..0 is empty, so the model takes the inner region 2..5 for both loop
    // ranges.
    EXPECT_EQ(transport.loopRegion().get(), juce::Range<float>(2.0f, 5.0f));
    EXPECT_EQ(transport.loopInnerRegion().get(), juce::Range<float>(2.0f, 5.0f));
    // 1.1 stored as a float and widened to a double gives exactly 1.100000023841858, so exact
    // equality holds.
    EXPECT_EQ(transport.playheadJumpedToTime().get(), 1.100000023841858);
    EXPECT_EQ(transport.looperBeatsToMove().get(), 8);
    EXPECT_EQ(transport.looperPercentOfLoop().get(), 100);

    auto& view = m_app.models.m_viewAreaDataModel;
    EXPECT_EQ(view.jumpScrollZone().get(), juce::Range<double>(0.1, 0.9));
    // The expected zoom factor 0.25 is the visible length 5 divided by the total range 20.
    EXPECT_DOUBLE_EQ(view.GetZoomFactor(), 0.25);
    EXPECT_DOUBLE_EQ(view.GetVisibleLength(), 5.0);

    // The song stores no metronome tempo, so the expected 110 is a default.
    EXPECT_EQ(m_app.models.m_metronomeDataModel.GetBpm(), 110.0f);
    EXPECT_EQ(m_app.models.m_dspDataModel.speed().get(), 1.0f);
    EXPECT_EQ(m_app.models.m_dspDataModel.centreFrequencyHz().get(), 440.0);

    // The saved pre-tempo 0.1 comes back as 0.15, a lower limit.
    EXPECT_FLOAT_EQ(m_app.models.m_phraseTrainerDataModel.GetPreTempo(), 0.15f);
    EXPECT_EQ(m_app.models.m_phraseTrainerDataModel.GetNumRepeats(), 3);
    EXPECT_FALSE(m_app.models.m_phraseTrainerDataModel.IsEnabled());

    auto& keyTrainer = m_app.models.m_keyTrainerDataModel;
    // The saved pre-semitones of -20 come back as -12, and predefined sequence 9 comes back as 7.
    EXPECT_EQ(keyTrainer.GetPreSemitones(), -12);
    EXPECT_EQ(keyTrainer.GetPredefinedSequence(), 7);
    EXPECT_EQ(keyTrainer.GetRepeatKey(), 1);
    EXPECT_EQ(keyTrainer.GetNumKeys(), 12) << "the song's key G gives a sequence and its offsets";

    // Nothing of this went into the song's own children.
    EXPECT_FALSE(document.getChildTree(IDs::Metronome).hasProperty(IDs::MetronomeBPM));
}

// All five compute flags are cleared first, so any request seen after activation comes from the
// missing results.
TEST_F(AppSongDocumentModelsTest, MissingResultsRequestTheirAnalyses)
{
    auto& document = loadSong();
    auto analyzers = document.getChildTree(IDs::Analyzers);
    for (const auto* flag :
         { &IDs::computeBeats, &IDs::computeSections, &IDs::computeChords, &IDs::computeKey, &IDs::computeTuning })
        analyzers.setProperty(*flag, false, nullptr);

    document.Activate();
    // No beats: everything that builds on them runs again too.
    for (const auto* flag : { &IDs::computeBeats, &IDs::computeSections, &IDs::computeChords, &IDs::computeKey })
        EXPECT_TRUE(document.isAnalysisRequested(*flag)) << flag->toString();
    // Tuning stays unrequested, even though its flag was cleared like the others.
    EXPECT_FALSE(document.isAnalysisRequested(IDs::computeTuning));
}

// The rename is made undoable, so there is undo history for the deferred step to clear.
TEST_F(AppSongDocumentModelsTest, TheDeferredStepLeavesTheSongUnchangedWithNothingToUndo)
{
    auto& document = loadSong();
    document.setSongName("Edited", true);
    ASSERT_TRUE(document.getUndoManager().canUndo());

    document.Activate();
    // Right after activation the song counts as changed, because binding the models wrote into it.
    EXPECT_TRUE(document.hasChangedSinceSaved()) << "binding wrote into the song";

    EXPECT_TRUE(
        pumpUntil([&document] { return !document.hasChangedSinceSaved() && !document.getUndoManager().canUndo(); }));
    EXPECT_EQ(m_app.models.m_sectionsDataModel.GetNumLevels(), 3) << "the writes stay";
}

// The documents are destroyed before the deferred step from activation has had a chance to run.
TEST_F(AppSongDocumentModelsTest, TheDeferredStepOutlivesNoDocument)
{
    auto& document = loadSong();
    document.Activate();
    // The address is kept only to compare it before the document goes away; it is never
    // dereferenced afterwards.
    const auto* undoManager = &document.getUndoManager();
    ASSERT_EQ(m_app.models.m_transportModel.GetUndoManager(), undoManager);
    m_documents.clear();
    // The step deferred at activation runs after its document is gone (under the
    // address sanitizer a use of the freed document fails here).
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    EXPECT_EQ(m_app.models.m_transportModel.GetUndoManager(), nullptr) << "no model keeps the gone song's undo manager";
}

// After activate, deactivate, activate, each model callback must reach the document exactly once.
TEST_F(AppSongDocumentModelsTest, ReactivationKeepsOneRegistrationAndDeactivationRemovesIt)
{
    auto& document = loadSong();
    document.Activate();
    document.Deactivate();
    document.Activate();

    // Returns how many refreshes the action caused: the counter after the action minus the counter
    // before it.
    const auto refreshesFrom = [this](const std::function<void()>& action)
    {
        const int before = m_models.refreshes;
        action();
        return m_models.refreshes - before;
    };
    auto lyric = document.getChildTree(IDs::Lyric);
    // Rebinding the lyric tree without an undo manager must trigger exactly one refresh; a doubled
    // registration would give 2.
    EXPECT_EQ(refreshesFrom([&] { m_app.models.m_lyricDataModel.BindToSong(lyric, nullptr); }), 1);
    auto tonal = document.getChildTree(IDs::Tonal);
    juce::ValueTree chords(IDs::Chords);
    chords.appendChild(juce::ValueTree(IDs::Marker), nullptr);
    // A chords tree with one marker is set through the chords model and must also give exactly one
    // refresh.
    EXPECT_EQ(refreshesFrom([&] { m_app.models.m_chordsDataModel.SetChords(chords, nullptr); }), 1);

    EXPECT_FALSE(m_app.models.m_keyTrainerDataModel.GetKeyOffsets().empty())
        << "the same sequence text again still gives offsets";

    document.Deactivate();
    // After deactivation the same rebind reaches the document zero times.
    EXPECT_EQ(refreshesFrom([&] { m_app.models.m_lyricDataModel.BindToSong(lyric, nullptr); }), 0);
    EXPECT_FALSE(m_app.models.m_transportModel.IsLooping());
}

// The listener is registered before the song loads, so it hears every call from the first
// activation.
TEST_F(AppSongDocumentModelsTest, SectionListenersHearTheSongsTreesOncePerActivation)
{
    RecordingSectionsListener listener;
    auto& sections = m_app.models.m_sectionsDataModel;
    sections.addListener(&listener);
    // A bare SongData with no sections still has to give valid timing trees.
    auto& document = loadSong("<SongData/>");

    document.Activate();
    // The expected order is the hierarchy first, then the main timings, then the sub timings.
    EXPECT_EQ(listener.calls, (juce::StringArray { "hierarchy", "main", "sub" }));
    ASSERT_EQ(listener.trees.size(), 3u);
    EXPECT_EQ(listener.trees[0], sections.GetHierarchy());
    EXPECT_EQ(listener.trees[1], sections.GetSectionTimings());
    EXPECT_EQ(listener.trees[2], sections.GetSubSectionTimings());
    EXPECT_TRUE(listener.trees[1].isValid() && listener.trees[2].isValid());
    for (auto* undoManager : listener.undoManagers)
        EXPECT_EQ(undoManager, &document.getUndoManager());

    document.Deactivate();
    document.Activate();
    // The second activation adds exactly three more calls, for six in all.
    EXPECT_EQ(listener.calls.size(), 6);
    // Removed before the local listener is destroyed, because the models outlive the test body.
    sections.removeListener(&listener);
}

TEST_F(AppSongDocumentModelsTest, ASongThatPlaysItsStemsWaitsForThem)
{
    makeAudioEngine();
    auto& settings = m_app.getAppSettings()->m_settings;
    settings.setProperty(IDs::SongDir, juce::File("~/songs").getFullPathName(), nullptr);
    settings.setProperty(IDs::StemCacheDir, juce::File("~/cache").getFullPathName(), nullptr);
    const auto projectStems = juce::File("~/songs/old.czsong/stems");
    // The cache folder is named after the song file, old.song, and not after its .czsong folder.
    const auto cachedStems = juce::File("~/cache/old.stems");

    struct Case
    {
        const char* what;
        bool enabled;
        juce::File folder; // holds "drums.wav", "bass.flac" when set
        const char* extraFile;
        // Whether the document should report that it is waiting for its stems.
        bool waiting;
    };
    const Case cases[] = {
        { "stems in the project", true, projectStems, nullptr, true },
        { "stems in the cache", true, cachedStems, nullptr, true },
        { "stems switched off", false, projectStems, nullptr, false },
        { "no stem files", true, {}, nullptr, false },
        { "other audio only", true, {}, "~/songs/old.czsong/stems/guitar.wav", false },
        { "no audio in the project: the cache counts", true, cachedStems, "~/songs/old.czsong/stems/notes.txt", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both folders are wiped for each case, including the song file; loadSong writes it again.
        juce::File("~/songs").deleteRecursively();
        juce::File("~/cache").deleteRecursively();
        if (c.folder != juce::File())
        {
            for (const auto* name : { "drums.wav", "bass.flac" })
                ASSERT_TRUE(c.folder.getChildFile(name).create());
        }
        if (c.extraFile != nullptr)
        {
            ASSERT_TRUE(juce::File(c.extraFile).create());
        }

        // The two song texts differ only in StemsEnabled.
        auto& document = loadSong(c.enabled ? R"(<SongData><Stems StemsEnabled="1"><StemTrack StemName="drums"/>
                                                 <StemTrack StemName="bass"/></Stems></SongData>)"
                                            : R"(<SongData><Stems StemsEnabled="0"><StemTrack StemName="drums"/>
                                                 <StemTrack StemName="bass"/></Stems></SongData>)");
        document.Activate();
        EXPECT_EQ(document.isWaitingForStems(), c.waiting);
        // Both stem tracks are read from the song whatever the case.
        EXPECT_EQ(m_app.models.m_stemsDataModel.getNumTracks(), 2);
        // Deactivated before the next case, so only one document is active at a time.
        document.Deactivate();
    }
}

TEST_F(AppSongDocumentModelsTest, TheTransportEditsThroughTheCurrentSongsUndoManager)
{
    auto& transport = m_app.models.m_transportModel;
    auto& first = loadSong();
    first.Activate();
    EXPECT_EQ(transport.GetUndoManager(), &first.getUndoManager());

    first.Deactivate();
    // The transport drops the pointer on deactivation rather than keep one that may dangle.
    EXPECT_EQ(transport.GetUndoManager(), nullptr) << "a song that was left may be gone";

    auto& second = loadSong();
    second.Activate();
    EXPECT_EQ(transport.GetUndoManager(), &second.getUndoManager());
}

// The engine is created before either song, so both songs share the same engine.
TEST_F(AppSongDocumentModelsTest, TheTransportRegistersWithTheAudioEngineOncePerRun)
{
    using PlayState = TransportModel::PlayState;
    makeAudioEngine();
    auto& transport = m_app.models.m_transportModel;

    // Without a device the transport hears so at once: the device counts as lost.
    auto& first = loadSong();
    first.Activate();
    EXPECT_FALSE(transport.HasAudioDevice());
    // With no device, the first activation is told at once, and the state becomes DeviceLost.
    EXPECT_TRUE(pumpUntil([&transport] { return transport.GetPlayState() == PlayState::DeviceLost; }));
    first.Deactivate();

    // A second song is not told again...
    auto& second = loadSong();
    second.Activate();
    // Pumps 100 ms to show that no DeviceLost notice comes for the second song.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
    EXPECT_EQ(transport.GetPlayState(), PlayState::NoAudio);

    // ...but the transport still listens.
    m_app.m_audioEngine->notifyDeviceLost();
    EXPECT_TRUE(pumpUntil([&transport] { return transport.GetPlayState() == PlayState::DeviceLost; }));
}

TEST_F(AppSongDocumentModelsTest, SavingWritesTheApplicationWideModelsAndKeepsTheSongsNoteGroups)
{
    // Loads a song with a speed, an editing instrument with one pitch group, and a key, but no
    // Beats element.
    auto& document = loadSong(R"(<SongData><DspData speed="1.0"/><PitchViewer EditingInstrument="bass">
        <PitchGroup GroupName="bass"/></PitchViewer><Tonal Key="C"/></SongData>)");
    document.Activate();
    // The speed is edited only through the model, never in the song tree directly.
    m_app.models.m_dspDataModel.speed() = 0.5f;

    ASSERT_TRUE(document.saveDocument(document.getFile()).wasOk());

    const auto saved = juce::parseXML(document.getFile());
    ASSERT_NE(saved, nullptr);
    const auto* dsp = saved->getChildByName("DspData");
    ASSERT_NE(dsp, nullptr);
    // The saved speed is 0.5, so saving wrote the model's value.
    EXPECT_FLOAT_EQ(static_cast<float>(dsp->getDoubleAttribute("speed")), 0.5f);
    // The note groups the song held survive a save even though nothing edited them.
    const auto* pitch = saved->getChildByName("PitchViewer");
    ASSERT_NE(pitch, nullptr);
    EXPECT_EQ(pitch->getStringAttribute("EditingInstrument"), "bass");
    ASSERT_NE(pitch->getChildByName("PitchGroup"), nullptr);
    EXPECT_NE(saved->getChildByName("Tonal"), nullptr);
    // Beats appears in the saved file even though the loaded text had none.
    EXPECT_NE(saved->getChildByName("Beats"), nullptr);
}

TEST_F(AppSongDocumentModelsTest, WithoutAnAudioDeviceASongIsSavedPausedRatherThanWithTheDeviceLost)
{
    AudioTestFolder audio;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The audio model gets the job pool and the basic formats, so it can load the WAV file.
    m_app.models.m_audioDataModel.setLoaderServices(m_app.getJobPool(), formats);
    // A one-second stereo tone at 44100 Hz.
    const auto wav = audio.makeTone("tone.wav", 44100, 2, 1.0);
    auto& document = loadSong(("<SongData audioFilename=\"" + wav.getFullPathName() + "\"/>").toRawUTF8(), true);

    // Once the audio has loaded the transport is paused, which without a device means lost.
    auto& transport = m_app.models.m_transportModel;
    ASSERT_FALSE(transport.HasAudioDevice());
    document.Activate();
    ASSERT_TRUE(pumpUntil([&] { return transport.GetPlayState() == TransportModel::PlayState::DeviceLost; }));

    ASSERT_TRUE(document.saveDocument(document.getFile()).wasOk());
    const auto saved = juce::parseXML(document.getFile());
    ASSERT_NE(saved, nullptr);
    const auto* savedTransport = saved->getChildByName("Transport");
    ASSERT_NE(savedTransport, nullptr);
    // The file stores Paused, while the model itself stays DeviceLost.
    EXPECT_EQ(savedTransport->getIntAttribute("playState", -1), static_cast<int>(TransportModel::PlayState::Paused));
    EXPECT_EQ(transport.GetPlayState(), TransportModel::PlayState::DeviceLost) << "the transport still has no device";

    document.Deactivate();
    // The audio model belongs to the shared models, so its audio is cleared before the test ends.
    m_app.models.m_audioDataModel.clearAudio();
}

TEST_F(AppSongDocumentModelsTest, TheAudiosTagsNameASongWithoutNamesButNeverRenameOne)
{
    AudioTestFolder audio;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    m_app.models.m_audioDataModel.setLoaderServices(m_app.getJobPool(), formats);
    // The MP3 is encoded from a tone with title, artist and album tags.
    const auto mp3 = audio.makeMp3("tagged.mp3", audio.makeTone("tone.wav", 44100, 2, 1.0),
                                   "--tt 'Tagged Title' --ta 'Tag Artist' --tl 'Tag Album'");
    ASSERT_TRUE(mp3.existsAsFile());
    const auto song = [&](const juce::String& names)
    { return "<SongData audioFilename=\"" + mp3.getFullPathName() + "\" " + names + "/>"; };

    auto& unnamed = loadSong(song({}).toRawUTF8(), true);
    unnamed.Activate();
    // Waits until the artist name is filled, which shows the tags have been applied.
    EXPECT_TRUE(pumpUntil([&] { return unnamed.getArtistNameMeta().isNotEmpty(); }));
    EXPECT_EQ(unnamed.getSongName(), "Tagged Title");
    EXPECT_EQ(unnamed.getAlbumNameMeta(), "Tag Album");
    EXPECT_EQ(unnamed.getArtistNameMeta(), "Tag Artist");
    unnamed.Deactivate();

    auto& named = loadSong(song("songName=\"Mine\" artistNameMeta=\"Me\"").toRawUTF8(), true);
    named.Activate();
    // The song names no album, so the tag's album fills it; waiting for it shows the tags have
    // arrived.
    EXPECT_TRUE(pumpUntil([&] { return named.getAlbumNameMeta().isNotEmpty(); }));
    EXPECT_EQ(named.getSongName(), "Mine");
    EXPECT_EQ(named.getArtistNameMeta(), "Me");
    // The song's own names win over the tags in what the program shows of the track.
    const auto info = m_app.models.m_songInfoDataModel.getTrackInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->tags.title, "Mine");
    EXPECT_EQ(info->tags.artist, "Me");
    named.Deactivate();
    m_app.models.m_audioDataModel.clearAudio();
}

namespace
{
// A song whose audio loads for real and whose stems are switched on: its
// "drums" track muted at a quarter volume, its "bass" track panned right.
class AppSongDocumentModelsStemsTest : public AppSongDocumentModelsTest
{
protected:
    // The stems model and the audio model both get the same job pool and formats, which are
    // registered before they are passed.
    void SetUp() override
    {
        AppSongDocumentModelsTest::SetUp();
        makeAudioEngine();
        m_formats.registerBasicFormats();
        m_app.models.m_audioDataModel.setLoaderServices(m_app.getJobPool(), m_formats);
        m_app.models.m_stemsDataModel.setLoaderServices(m_app.getJobPool(), m_formats);
        auto& settings = m_app.getAppSettings()->m_settings;
        settings.setProperty(IDs::SongDir, juce::File("~/songs").getFullPathName(), nullptr);
        settings.setProperty(IDs::StemCacheDir, juce::File("~/cache").getFullPathName(), nullptr);
        // Both folder trees are wiped so every test starts with no stems on disk.
        juce::File("~/songs").deleteRecursively();
        juce::File("~/cache").deleteRecursively();
        m_stemsFolder.createDirectory();
    }

    // Deactivates every active document before the base TearDown destroys them, then clears the
    // shared audio.
    void TearDown() override
    {
        for (auto& document : m_documents)
            if (document->isActive())
                document->Deactivate();
        m_app.models.m_audioDataModel.clearAudio();
        AppSongDocumentModelsTest::TearDown();
    }

    SongDocument& activateSong()
    {
        // Writes a fresh song.wav on each call.
        const auto audio = m_audio.makeTone("song.wav", 44100, 2, 1.0);
        // The drums track is muted at volume 0.25, and the bass track is panned to 0.5 at its
        // default gain.
        const auto text = "<SongData audioFilename=\"" + audio.getFullPathName() + "\">"
            + R"(<Stems StemsEnabled="1"><StemTrack StemName="drums" StemVolume="0.25" StemMute="1"/>
                 <StemTrack StemName="bass" StemPan="0.5"/></Stems></SongData>)";
        auto& document = loadSong(text.toRawUTF8(), true);
        document.Activate();
        return document;
    }

    // Runs until the song has been announced and waits for nothing.
    bool songStarted(SongDocument& document)
    {
        // The song has started once it has been announced and is no longer waiting for stems.
        return pumpUntil([&] { return m_models.announcements > 0 && !document.isWaitingForStems(); });
    }

    AudioTestFolder m_audio;
    juce::AudioFormatManager m_formats;
    // The same folder that loadSong's song path gives as the project's stem folder.
    const juce::File m_stemsFolder { "~/songs/old.czsong/stems" };
};
} // namespace

TEST_F(AppSongDocumentModelsStemsTest, ASongThatPlaysItsStemsStartsOnceTheyHaveLoaded)
{
    // Real one-second tones are copied in as both stems, so the files can load.
    for (const auto* name : { "drums.wav", "bass.wav" })
        ASSERT_TRUE(m_audio.makeTone(name, 44100, 2, 1.0).copyFileTo(m_stemsFolder.getChildFile(name)));

    auto& document = activateSong();
    EXPECT_TRUE(document.isWaitingForStems());
    ASSERT_TRUE(songStarted(document));

    auto& stems = m_app.models.m_stemsDataModel;
    // The audio model and the stems model must hold the very same mixer.
    const auto mixer = m_app.models.m_audioDataModel.getStemMixer();
    ASSERT_NE(mixer, nullptr);
    EXPECT_EQ(stems.getMixer(), mixer);
    ASSERT_EQ(mixer->getNumTracks(), 2);
    // The tracks keep the order they have in the song.
    EXPECT_EQ(mixer->getTrackNames(), (std::vector<juce::String> { "drums", "bass" }));
    EXPECT_FLOAT_EQ(mixer->getTrackGain(0), 0.25f);
    EXPECT_TRUE(mixer->isTrackMuted(0));
    // The bass track has no saved volume, so its gain is 1.
    EXPECT_FLOAT_EQ(mixer->getTrackGain(1), 1.0f);
    EXPECT_FLOAT_EQ(mixer->getTrackPan(1), 0.5f);
    EXPECT_FALSE(mixer->isTrackMuted(1));

    EXPECT_TRUE(stems.areStemsAvailable());
    EXPECT_TRUE(stems.stemsEnabled().get());
    ASSERT_FALSE(m_models.sources.empty());
    EXPECT_TRUE(m_models.sources.back()) << "the stems play";
    // The song is announced once, even though it waited for its stems first.
    EXPECT_EQ(m_models.announcements, 1);
    EXPECT_FALSE(document.hasChangedSinceSaved()) << "loading the stems is no edit";

    // Switching the stems off goes back to the full mix.
    stems.enableStems(false, false, true);
    // Switching the stems off records a selection of the full mix.
    EXPECT_FALSE(m_models.sources.back());
    EXPECT_FALSE(stems.stemsEnabled().get());
}

TEST_F(AppSongDocumentModelsStemsTest, ASongWhoseStemsCannotPlayStartsWithItsFullMix)
{
    struct Case
    {
        const char* what;
        bool unreadableFiles; // else no stem files at all
    };
    // Two cases: no stem files at all, and random bytes under the stem names.
    const Case cases[] = { { "no stem files", false }, { "unreadable stem files", true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_stemsFolder.deleteRecursively();
        m_stemsFolder.createDirectory();
        if (c.unreadableFiles)
        {
            for (const auto* name : { "drums.wav", "bass.wav" })
                ASSERT_TRUE(m_audio.makeRandomBytes(name, 4000).copyFileTo(m_stemsFolder.getChildFile(name)));
        }
        // The counters are reset, because m_models lives across the cases.
        m_models.announcements = 0;
        m_models.sources.clear();

        auto& document = activateSong();
        // Only files that exist make the song wait; without them it starts at once.
        EXPECT_EQ(document.isWaitingForStems(), c.unreadableFiles);
        ASSERT_TRUE(songStarted(document));

        auto& stems = m_app.models.m_stemsDataModel;
        EXPECT_EQ(m_app.models.m_audioDataModel.getStemMixer(), nullptr);
        EXPECT_EQ(stems.getMixer(), nullptr);
        // Unreadable files still count as the song's stems, switched on for a later try.
        EXPECT_EQ(stems.areStemsAvailable(), c.unreadableFiles);
        EXPECT_EQ(stems.stemsEnabled().get(), c.unreadableFiles);
        ASSERT_FALSE(m_models.sources.empty());
        EXPECT_FALSE(m_models.sources.back()) << "the full mix plays";
        // The full mix is still loaded as the primary source.
        EXPECT_NE(m_app.models.m_audioDataModel.getPrimarySource(), nullptr);
        document.Deactivate();
    }
}

// Stems live only in files: every save finds them saved, and a request to
// write them says in the run log that there was nothing to write.
TEST_F(AppSongDocumentModelsTest, TheSongSaveAsksTheStemsModelToWriteStemsNotOnDiskYet)
{
    // Collects every logged line, so the error text can be searched.
    struct Capture : juce::Logger
    {
        void logMessage(const juce::String& message) override { lines.add(message); }
        juce::StringArray lines;
    } log;

    SongDocument::Context context;
    // This context has no settings; serving it must still provide a stemWriter.
    m_models.serve(context);
    ASSERT_NE(context.stemWriter, nullptr);
    EXPECT_TRUE(context.stemWriter->areStemsSaved()) << "no stems, nothing to write";

    auto& stems = m_app.models.m_stemsDataModel;
    auto mixer = std::make_shared<MultiMixer>(44100.0);
    // A mixer with one track, handed to the stems model.
    mixer->setTracks(MultiMixer::TrackList(1), { 2 });
    stems.setupStemTracks(mixer, true);
    // Setting up tracks alone does not mark the stems as unsaved.
    EXPECT_TRUE(context.stemWriter->areStemsSaved());
    stems.setStemsSaved(false);
    // Only the explicit call flips the report to unsaved.
    EXPECT_FALSE(context.stemWriter->areStemsSaved());

    juce::Logger::setCurrentLogger(&log);
    context.stemWriter->saveStems();
    // The logger is reset before the assertion, so nothing logs into the local Capture after it is
    // gone.
    juce::Logger::setCurrentLogger(nullptr);
    EXPECT_TRUE(log.lines.joinIntoString("\n").contains("ERROR: Saving stems: ")) << log.lines.joinIntoString("\n");
    // Detaches the mixer from the stems model before the test ends.
    stems.setupStemTracks(nullptr, true);
}
