/*
 * Drives the static Analyzers facade through a fake AnalyzerServices installed in SetUp. FakeJobs
 * stands in for the re-analysis starters and keeps each completion callback, so a test finishes a
 * job whenever and with whatever status it chooses. FakeWorkArea counts the cleanup calls and
 * holds the reference tracks. The tests check undo steps and their names, applying results to the
 * song or to a separate reference track, cancellation and failure, results dropped for a document
 * that is no longer current, and the running flags. Because Analyzers keeps its services and flags
 * statically, SetUp and TearDown reset both around every test.
 */
#include "analysis/Analyzers.h"

#include "analysis/AnalysisWorkArea.h"
#include "analysis/BarReferenceMarkerTrack.h"
#include "analysis/ChordReferenceMarkerTrack.h"
#include "analysis/ExtraSectionMarkerTrack.h"
#include "analysis/sections/SectionLsdJob.h"
#include "document/SongDocument.h"
#include "models/ChordsDataModel.h"
#include "models/SectionsDataModel.h"

#include "../models/BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using Status = AnalysisStepStatus;
using beatgrid::Song;

// A work area that records what the analyses ask of it.
struct FakeWorkArea : AnalysisWorkArea
{
    // Reference tracks with the key each was added under, in the order they were added.
    std::vector<std::pair<std::shared_ptr<ExtraMarkerTrack>, juce::String>> tracks;
    int timeSignatureClears = 0;
    int simplifications = 0;
    int tidies = 0;

    void addExtraTrack(std::shared_ptr<ExtraMarkerTrack> track, const juce::String& key) override
    {
        tracks.emplace_back(std::move(track), key);
    }
    void removeExtraTrack(const std::shared_ptr<ExtraMarkerTrack>& track) override
    {
        // Removal matches by pointer identity, so only the exact track object added earlier is
        // dropped.
        std::erase_if(tracks, [&](const auto& entry) { return entry.first == track; });
    }
    // These counters let tests check whether the cleanup steps ran after a result was applied.
    void deleteTimeSignatureMarkers() override { ++timeSignatureClears; }
    void simplifyChords() override { ++simplifications; }
    void tidyChordsToBeats() override { ++tidies; }
};

// Fake re-analysis jobs: every start is counted and its result function kept.
struct FakeJobs
{
    int beatStarts = 0;
    int chordStarts = 0;
    int sectionStarts = 0;
    int olderSectionStarts = 0;
    // Records the boolean passed to the sections starter; the algorithm-choice test compares it
    // with sectionAlgorithm == 0.
    bool firstSectionVariant = false;
    juce::String lastJobName;
    // Only the latest start's callback is kept; calling it stands in for the job finishing on the
    // message thread.
    std::function<void(AnalysisStarters::BeatTimes, Status)> beatsDone;
    AnalysisStarters::TreeResult chordsDone;
    AnalysisStarters::TreeResult sectionsDone;
    std::vector<double> meterBeats;
    std::vector<int> meterNumerators;

    ReanalysisStarters starters()
    {
        ReanalysisStarters s;
        // The analysis inputs are ignored; only the job name and the completion callback are kept.
        s.beats = [this](auto, int, const juce::String& name, auto done)
        {
            ++beatStarts;
            lastJobName = name;
            beatsDone = done;
        };
        s.chords = [this](auto, int, const std::string&, auto, const juce::String& name, float, float, auto done)
        {
            ++chordStarts;
            lastJobName = name;
            chordsDone = done;
        };
        s.sections = [this](auto, auto, int, bool first, const juce::String& name, float, double, float, auto done)
        {
            ++sectionStarts;
            firstSectionVariant = first;
            lastJobName = name;
            sectionsDone = done;
        };
        // The older algorithm shares sectionsDone with the newer one, so a test completes either
        // through the same member.
        s.olderSections = [this](auto, auto, double, const juce::String& name, double, float, auto done)
        {
            ++olderSectionStarts;
            lastJobName = name;
            sectionsDone = done;
        };
        return s;
    }
};

// count markers labelled "C", each two seconds long, from 0 s.
juce::ValueTree chordTree(int count)
{
    juce::ValueTree chords(IDs::Chords);
    for (int i = 0; i < count; ++i)
        chords.appendChild(juce::ValueTree(IDs::Marker)
                               .setProperty(IDs::startTime, i * 2.0, nullptr)
                               .setProperty(IDs::endTime, i * 2.0 + 2.0, nullptr)
                               .setProperty(IDs::markerText, "C", nullptr),
                           nullptr);
    return chords;
}

juce::ValueTree twoSectionHierarchy()
{
    auto tree = SectionLsdDetectTask::oneLevelTree();
    // The single level gets two sections, A from 0 s and B from 8 s.
    tree.getChild(0).setProperty("Times", "0.0,8.0", nullptr).setProperty("Labels", "A|B", nullptr);
    return tree;
}

// Beats every 0.5 s from 0.25 s: 40 beats end at 0.25 + 39 * 0.5 = 19.75 s.
std::shared_ptr<const std::vector<double>> evenBeats(int count)
{
    auto beats = std::make_shared<std::vector<double>>();
    for (int i = 0; i < count; ++i)
        beats->push_back(0.25 + i * 0.5);
    return beats;
}

class AnalyzersTest : public ::testing::Test
{
public:
    Song song { 20.25 };
    ChordsDataModel chords;
    SectionsDataModel sections;
    FakeWorkArea workArea;
    FakeJobs jobs;
    std::shared_ptr<SongDocument> document = std::make_shared<SongDocument>();
    // Returned through services.simplifyChords; the chord test varies it to see when
    // simplification runs.
    int simplifySetting = 2;
    int refreshes = 0;
    AnalyzerServices services;

    void SetUp() override
    {
        // The running flags are static, so a flag left set by an earlier test would block starts
        // here.
        Analyzers::resetFlags();
        // Bars lie every 2 s from 0.25 s, which the older-section snapping test depends on.
        song.beats.SetBeatTimings(beatgrid::evenBars(0.25f, 20.25f, 2.0f), false, nullptr, false);
        sections.SetBeatsModel(&song.beats);

        services.beats = &song.beats;
        services.timeSignatures = &song.timeSignatures;
        services.chords = &chords;
        services.sections = &sections;
        services.reanalysis = jobs.starters();
        // The key is "D" for any tree with at least two children and "?" otherwise.
        services.starters.key
            = [](const juce::ValueTree& tree) { return juce::String(tree.getNumChildren() >= 2 ? "D" : "?"); };
        // Records the meter input and lays bars every four beats instead of running a real meter
        // search; with 0.5 s beats that is one bar every 2 s.
        services.starters.meter = [this](const std::vector<double>& beats, const std::vector<int>& numerators,
                                         const juce::ValueTree&, const juce::ValueTree&, BeatsDataModel& model,
                                         TimeSignatureDataModel& signatures, juce::UndoManager* undo)
        {
            jobs.meterBeats = beats;
            jobs.meterNumerators = numerators;
            layBarsEveryFourBeats(beats, model, signatures, undo);
        };
        // Results are checked against this pointer, so reassigning document makes any pending
        // result stale.
        services.currentDocument = [this] { return document; };
        services.workArea = [this]() -> AnalysisWorkArea* { return &workArea; };
        services.simplifyChords = [this] { return simplifySetting; };
        services.refreshCommands = [this] { ++refreshes; };
        // Installed last, once every service it refers to is filled in.
        Analyzers::setServices(&services);
    }

    void TearDown() override
    {
        // Services are cleared before the flags are reset, so Analyzers holds no pointer to this
        // fixture's members once they are destroyed.
        Analyzers::setServices(nullptr);
        Analyzers::resetFlags();
        sections.SetBeatsModel(nullptr);
    }

    juce::UndoManager& undo() { return document->getUndoManager(); }

    // The undo steps, the latest first.
    std::string undoSteps() { return undo().getUndoDescriptions().joinIntoString(", ").toStdString(); }
};

TEST_F(AnalyzersTest, BeatReanalysisLaysBarsFromShiftedBeatsAsOneUndoStep)
{
    // Gives the song a first time signature whose numerator, 3, becomes the only meter candidate.
    song.addMarker(0.25, 3, 4, 0);
    const auto before = song.beats.GetBeatTimings();

    // false applies the result to the song's own models. The starter only stores its callback, so
    // the job stays running until beatsDone is called.
    Analyzers::computeBeats(0, false);
    EXPECT_TRUE(Analyzers::isBeatsRunning());
    jobs.beatsDone(evenBeats(40), Status::completed);

    ASSERT_EQ(jobs.meterBeats.size(), 40u);
    // Every detected beat reaches the meter step shifted by the same constant.
    EXPECT_NEAR(jobs.meterBeats[0], 0.25 + 0.011609977, 1e-9);
    EXPECT_NEAR(jobs.meterBeats[39], 0.25 + 39 * 0.5 + 0.011609977, 1e-9);
    // The song's first signature is the one candidate.
    EXPECT_EQ(jobs.meterNumerators, std::vector<int>({ 3 }));
    EXPECT_EQ(workArea.timeSignatureClears, 1);
    // The second bar sits four shifted beats (2 s) after the first, as the fake meter step lays
    // it.
    EXPECT_NEAR(song.bars()[1].time, 0.25 + 2.0 + 0.011609977, 1e-4);
    EXPECT_FALSE(Analyzers::isBeatsRunning());

    EXPECT_EQ(undoSteps(), "Analyze Beats");
    // One undo restores the beat timings from before the analysis, so applying the result was a
    // single step.
    undo().undo();
    EXPECT_EQ(*song.beats.GetBeatTimings(), *before);
}

TEST_F(AnalyzersTest, EachReanalysisIsItsOwnNamedUndoStep)
{
    struct Case
    {
        const char* analysis;
        std::function<void(AnalyzersTest&)> run;
        std::string steps;
    };
    // Undo descriptions are listed latest first, so a chord run records its chords step and then a
    // key step.
    const std::vector<Case> cases = {
        { "chords",
          [](AnalyzersTest& t)
          {
              Analyzers::computeChords(0, false, "Best");
              t.jobs.chordsDone(chordTree(3), Status::completed);
          },
          "Analyze Key, Analyze Chords" },
        { "sections",
          [](AnalyzersTest& t)
          {
              Analyzers::computeSections(false);
              t.jobs.sectionsDone(twoSectionHierarchy(), Status::completed);
          },
          "Analyze Sections" },
        { "key", [](AnalyzersTest&) { Analyzers::computeKey(chordTree(2)); }, "Analyze Key" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.analysis);
        // Each case starts with an empty history and undoes everything at the end, so the next
        // case begins from empty models.
        undo().clearUndoHistory();
        c.run(*this);
        EXPECT_EQ(undoSteps(), c.steps);
        while (undo().canUndo())
            undo().undo();
    }
    // Every step undone leaves no key and no chords or sections behind.
    EXPECT_EQ(chords.GetChordsTree().getNumChildren(), 0);
    EXPECT_LE(sections.GetSectionTimings().getNumChildren(), 1);
}

TEST_F(AnalyzersTest, ChordReanalysisSimplifiesOnlyUpToTheSetting)
{
    for (const int setting : { 0, 2, 3 })
    {
        SCOPED_TRACE(setting);
        simplifySetting = setting;
        workArea.simplifications = 0;
        Analyzers::computeChords(0, false, "Best");
        jobs.chordsDone(chordTree(4), Status::completed);
        // Simplification runs for settings 0 and 2 but not for 3, which fits a setting <= 2 test;
        // tidying to beats is not counted here.
        EXPECT_EQ(workArea.simplifications, setting <= 2 ? 1 : 0);
        // Each run replaces the chords, so after every setting the model holds the latest four.
        EXPECT_EQ(chords.GetChordsTree().getNumChildren(), 4);
        EXPECT_FALSE(Analyzers::isChordsRunning());
    }
}

TEST_F(AnalyzersTest, ReferenceTracksTakeTheResultAndLeaveTheSongsModels)
{
    const auto songBars = song.beats.GetBeatTimings();

    // true sends the result to a reference track. The track is added under "bars" when the job
    // starts, and it shares its name with the job.
    Analyzers::computeBeats(0, true);
    ASSERT_EQ(workArea.tracks.size(), 1u);
    EXPECT_EQ(workArea.tracks[0].second, "bars");
    EXPECT_EQ(jobs.lastJobName, workArea.tracks[0].first->getName());
    jobs.beatsDone(evenBeats(40), Status::completed);
    auto* bars = dynamic_cast<BarReferenceMarkerTrack*>(workArea.tracks[0].first.get());
    ASSERT_NE(bars, nullptr);
    // The song's beats and time signatures are left alone; only the reference track's own beats
    // model takes the result.
    EXPECT_EQ(song.beats.GetBeatTimings(), songBars);
    EXPECT_EQ(workArea.timeSignatureClears, 0);
    ASSERT_GE(bars->getBeatsModel().GetBeatTimings()->size(), 10u);
    EXPECT_NEAR((*bars->getBeatsModel().GetBeatTimings())[0].time, 0.25 + 0.011609977, 1e-4);

    chords.SetChords(chordTree(2), nullptr);
    Analyzers::computeChords(0, true, "Best");
    jobs.chordsDone(chordTree(5), Status::completed);
    auto* chordTrack = dynamic_cast<ChordReferenceMarkerTrack*>(workArea.tracks.back().first.get());
    ASSERT_NE(chordTrack, nullptr);
    EXPECT_EQ(chordTrack->getChordsModel().GetChordsTree().getNumChildren(), 5);
    // The reference chords hold all five results while the song keeps its two chords, and no
    // simplify or tidy step touches it.
    EXPECT_EQ(chords.GetChordsTree().getNumChildren(), 2);
    EXPECT_EQ(chords.realKey().get(), "D");
    EXPECT_EQ(workArea.simplifications + workArea.tidies, 0);

    for (const int algorithm : { 0, 1 })
    {
        SCOPED_TRACE(algorithm);
        services.choices.sectionAlgorithm = algorithm;
        const auto songSections = sections.GetSectionTimings().createCopy();
        Analyzers::computeSections(true);
        // Algorithm 0 starts the sections job with the first variant and algorithm 1 without it;
        // both use the newer sections starter.
        EXPECT_EQ(jobs.firstSectionVariant, algorithm == 0);
        jobs.sectionsDone(twoSectionHierarchy(), Status::completed);
        auto* sectionTrack = dynamic_cast<ExtraSectionMarkerTrack*>(workArea.tracks.back().first.get());
        ASSERT_NE(sectionTrack, nullptr);
        EXPECT_EQ(sectionTrack->getSectionsModel().GetSectionTimings().getNumChildren(), 2);
        EXPECT_TRUE(sections.GetSectionTimings().isEquivalentTo(songSections));
    }
}

TEST_F(AnalyzersTest, CancelledOrFailedJobRemovesItsReferenceTrackAndChangesNothing)
{
    for (const auto status : { Status::cancelled, Status::failed })
    {
        const auto songSections = sections.GetSectionTimings().createCopy();
        Analyzers::computeSections(true);
        ASSERT_EQ(workArea.tracks.size(), 1u);
        jobs.sectionsDone(twoSectionHierarchy(), status);
        // A cancelled or failed job removes the reference track it added at start and leaves the
        // song's sections as they were.
        EXPECT_TRUE(workArea.tracks.empty());
        EXPECT_TRUE(sections.GetSectionTimings().isEquivalentTo(songSections));
        EXPECT_FALSE(Analyzers::isSectionsRunning());

        const auto songBars = song.beats.GetBeatTimings();
        Analyzers::computeBeats(0, true);
        jobs.beatsDone(evenBeats(40), status);
        EXPECT_TRUE(workArea.tracks.empty());
        EXPECT_EQ(song.beats.GetBeatTimings(), songBars);
        EXPECT_FALSE(Analyzers::isBeatsRunning());
    }
    // A completed beat job that found no beats failed.
    Analyzers::computeBeats(0, true);
    // A completed status with a null beat list counts as a failure: the track goes away and no
    // undo step is recorded.
    jobs.beatsDone(nullptr, Status::completed);
    EXPECT_TRUE(workArea.tracks.empty());
    EXPECT_EQ(undoSteps(), "");
}

TEST_F(AnalyzersTest, OlderSectionAlgorithmSnapsSectionStartsToBars)
{
    // Algorithm 2 routes the job to the olderSections starter instead of sections.
    services.choices.sectionAlgorithm = 2;
    Analyzers::computeSections(false);
    ASSERT_EQ(jobs.olderSectionStarts, 1);
    EXPECT_EQ(jobs.sectionStarts, 0);

    juce::ValueTree markers(IDs::SectionTimings);
    for (const auto& [start, end] : { std::pair { 0.3, 4.4 }, std::pair { 4.4, 10.1 }, std::pair { 10.1, 20.25 } })
        markers.appendChild(juce::ValueTree(IDs::Marker)
                                .setProperty(IDs::startTime, start, nullptr)
                                .setProperty(IDs::endTime, end, nullptr)
                                .setProperty(IDs::markerText, "A", nullptr),
                            nullptr);
    jobs.sectionsDone(markers, Status::completed);

    const auto& written = sections.GetSectionTimings();
    ASSERT_EQ(written.getNumChildren(), 3);
    // Bar lines lie every 2 s from 0.25 s.
    EXPECT_NEAR(static_cast<double>(written.getChild(1).getProperty(IDs::startTime)), 4.25, 1e-4);
    // Each section start moves to the nearest bar line: 4.4 s becomes 4.25 s (6.25 s is farther),
    // and 10.1 s becomes 10.25 s (8.25 s is farther).
    EXPECT_NEAR(static_cast<double>(written.getChild(2).getProperty(IDs::startTime)), 10.25, 1e-4);
    EXPECT_EQ(undoSteps(), "Analyze Sections");
}

TEST_F(AnalyzersTest, ResultForASongNoLongerCurrentIsDropped)
{
    Analyzers::computeBeats(0, true);
    Analyzers::computeChords(0, false, "Best");
    Analyzers::computeSections(false);
    const auto songBars = song.beats.GetBeatTimings();

    // Another song becomes current while the first one is still open.
    const auto first = document;
    // The fixture's currentDocument service now returns a different document from the one the
    // three jobs started under.
    document = std::make_shared<SongDocument>();

    jobs.beatsDone(evenBeats(40), Status::completed);
    jobs.chordsDone(chordTree(3), Status::completed);
    jobs.sectionsDone(twoSectionHierarchy(), Status::completed);

    EXPECT_EQ(song.beats.GetBeatTimings(), songBars);
    EXPECT_EQ(chords.GetChordsTree().getNumChildren(), 0);
    EXPECT_EQ(sections.GetSectionTimings().getNumChildren(), 0);
    EXPECT_TRUE(workArea.tracks.empty());
    EXPECT_EQ(undoSteps(), "");
    // The first document's undo manager got no actions and no open transaction, so the stale
    // results were dropped before anything was applied.
    EXPECT_EQ(first->getUndoManager().getNumActionsInCurrentTransaction(), 0);
    EXPECT_FALSE(first->getUndoManager().canUndo());
    // Dropped results still clear each running flag, so new analyses can start.
    EXPECT_FALSE(Analyzers::isBeatsRunning() || Analyzers::isChordsRunning() || Analyzers::isSectionsRunning());
}

TEST_F(AnalyzersTest, SectionReanalysisWhileOneRunsStartsNoSecondJob)
{
    Analyzers::computeSections(false);
    // The second start is ignored while the first job is still running.
    Analyzers::computeSections(false);
    EXPECT_EQ(jobs.sectionStarts, 1);
    jobs.sectionsDone(twoSectionHierarchy(), Status::completed);
    // Once the first job has finished, a new start is accepted.
    Analyzers::computeSections(false);
    EXPECT_EQ(jobs.sectionStarts, 2);
}
} // namespace
