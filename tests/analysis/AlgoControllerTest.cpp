/*
 * Drives AlgoController through a whole analysis chain using fake starters that record each start
 * and keep its result callback, so a test delivers results by hand, in any order and at any
 * moment. The tests then check the song's beat and time-signature models, the chords and DSP
 * models, the undo history, the counted document hooks and the controller's running flags. Covered
 * are step order, steps skipped when their starters are absent, turning the found tuning into a
 * cents correction, a user run recorded as one undo step, the delayed unchanged mark of an
 * automatic run, and results that are late, failed or cancelled.
 */
#include "analysis/AlgoController.h"

#include "analysis/Analyzers.h"
#include "models/ChordsDataModel.h"
#include "models/DspDataModel.h"

#include "../models/BeatGridTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using Status = AnalysisStepStatus;
using beatgrid::Song;

// Fake analysis jobs: each start is recorded and its result function kept, so
// a test delivers the results in the order it chooses.
struct FakeJobs
{
    // Start names in order. The key entry carries the chord count it was given, and the meter
    // starter logs "bars" or "meter".
    std::vector<std::string> events;
    // Only the latest callback of each job is kept; a new start overwrites it, so a test copies
    // one it wants to call after a restart.
    std::function<void(double, double, Status)> tuningDone;
    std::function<void(AnalysisStarters::BeatTimes, Status)> beatsDone;
    AnalysisStarters::TreeResult chordsDone;
    AnalysisStarters::TreeResult sectionsDone;
    // When false, the key or meter starter is left empty, so the controller has nothing to call
    // for that step.
    bool withKey = true;
    bool withMeter = true;

    AnalysisStarters starters()
    {
        AnalysisStarters s;
        // Starting records the job and stores its callback; the job stays pending until the test
        // invokes it.
        s.tuning = [this](auto, auto done)
        {
            events.push_back("tuning");
            tuningDone = done;
        };
        s.beats = [this](auto, auto done)
        {
            events.push_back("beats");
            beatsDone = done;
        };
        s.chords = [this](auto, auto, float, float, auto done)
        {
            events.push_back("chords");
            chordsDone = done;
        };
        s.sections = [this](auto, auto, float, double, float, auto done)
        {
            events.push_back("sections");
            sectionsDone = done;
        };
        if (withKey)
            s.key = [this](const juce::ValueTree& chords)
            {
                // Always answers "G", whatever chords it receives.
                events.push_back("key:" + std::to_string(chords.getNumChildren()));
                return juce::String("G");
            };
        if (withMeter)
            s.meter = [this](const std::vector<double>& beats, const std::vector<int>& numerators,
                             const juce::ValueTree&, const juce::ValueTree&, BeatsDataModel& model,
                             TimeSignatureDataModel& signatures, juce::UndoManager* undo)
            {
                // The fake treats a call with one numerator as the bar-laying pass and lays bars
                // every four beats; any other call is only recorded and changes no model.
                events.push_back(numerators.size() == 1 ? "bars" : "meter");
                if (numerators.size() == 1)
                    layBarsEveryFourBeats(beats, model, signatures, undo);
            };
        return s;
    }
};

juce::ValueTree chordTree(int count)
{
    // Markers two seconds apart from zero, so chordTree(3) gives times 0, 2 and 4.
    juce::ValueTree chords("Chords");
    for (int i = 0; i < count; ++i)
        chords.appendChild(juce::ValueTree("Marker").setProperty("Time", i * 2.0, nullptr), nullptr);
    return chords;
}

std::shared_ptr<const std::vector<double>> evenBeats(int count, double period = 0.5)
{
    // evenBeats(40) gives beats from 0.25 to 19.75 every half second.
    auto beats = std::make_shared<std::vector<double>>();
    for (int i = 0; i < count; ++i)
        beats->push_back(0.25 + i * period);
    return beats;
}

class AlgoControllerTest : public ::testing::Test
{
protected:
    Song song { 20.25 };
    ChordsDataModel chords;
    DspDataModel dsp;
    FakeJobs jobs;
    int refreshes = 0;
    int unchangedMarks = 0;
    std::unique_ptr<AlgoController> controller;

    // Clears the global running flag so a test that fails midway cannot leave it set for the next
    // one.
    void TearDown() override { Analyzers::setAnalysisRunning(false); }

    AlgoServices services()
    {
        AlgoServices s;
        s.beats = &song.beats;
        s.timeSignatures = &song.timeSignatures;
        s.chords = &chords;
        s.dsp = &dsp;
        // The starters are rebuilt on each call, so changes to withKey and withMeter made
        // beforehand take effect.
        s.starters = jobs.starters();
        return s;
    }

    // With no undo manager the tests treat the run as automatic, while passing one makes it a user
    // run. Each call replaces the controller, destroying the previous one along with any chain it
    // still has pending.
    void start(juce::UndoManager* undoManager = nullptr)
    {
        AlgoDocumentHooks hooks;
        hooks.refreshAnalyzerStatus = [this] { ++refreshes; };
        hooks.markUnchanged = [this] { ++unchangedMarks; };
        controller = std::make_unique<AlgoController>(undoManager, AlgoController::allSteps, services(), hooks);
        // Both flags are set before computeNext, because runEnded requires both to be cleared
        // again.
        Analyzers::setAnalysisRunning(true);
        controller->setRunning(true);
        controller->computeNext();
    }

    void finishTuningAndBeats(double hz = 440.0)
    {
        jobs.tuningDone(hz, 0.0, Status::completed);
        jobs.beatsDone(evenBeats(40), Status::completed);
    }

    // The bar lines lie on every fourth beat of evenBeats, from the first.
    void expectBarsOnEveryFourthBeat()
    {
        ASSERT_GE(song.bars().size(), 10u);
        for (std::size_t i = 0; i < 10; ++i)
            EXPECT_NEAR(song.bars()[i].time, 0.25 + i * 2.0, 1e-4) << i;
    }

    bool runEnded() const { return !controller->isRunning() && !Analyzers::isAnalysisRunning(); }
};

TEST_F(AlgoControllerTest, StepsRunInOrderWhicheverOfChordsAndSectionsEndsFirst)
{
    struct Case
    {
        bool sectionsFirst;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { false, { "tuning", "beats", "bars", "chords", "sections", "key:3", "meter" } },
        { true, { "tuning", "beats", "bars", "chords", "sections", "key:3", "meter" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sectionsFirst);
        jobs.events.clear();
        start();
        EXPECT_EQ(jobs.events, (std::vector<std::string> { "tuning" })) << "tuning runs alone";
        jobs.tuningDone(440.0, 0.0, Status::completed);
        EXPECT_EQ(jobs.events.back(), "beats") << "beats run alone";
        jobs.beatsDone(evenBeats(40), Status::completed);
        // Five starts: tuning, beats, the bar-laying meter pass made synchronously once the beats
        // arrive, then chords and sections.
        ASSERT_EQ(jobs.events.size(), 5u) << "chords and sections start side by side";

        if (c.sectionsFirst)
        {
            jobs.sectionsDone(juce::ValueTree("Hierarchy"), Status::completed);
            // Nothing depends on the sections alone, so their result starts no new job.
            EXPECT_EQ(jobs.events.size(), 5u) << "nothing waits only on the sections";
            EXPECT_TRUE(controller->isRunning());
            jobs.chordsDone(chordTree(3), Status::completed);
        }
        else
        {
            jobs.chordsDone(chordTree(3), Status::completed);
            EXPECT_EQ(jobs.events.back(), "key:3") << "the key follows the chords at once";
            EXPECT_TRUE(controller->isRunning());
            jobs.sectionsDone(juce::ValueTree("Hierarchy"), Status::completed);
        }
        EXPECT_EQ(jobs.events, c.expected);
        EXPECT_TRUE(runEnded());
        // The key answered by the fake starter is stored in the chords model.
        EXPECT_EQ(chords.key().get(), "G");
        expectBarsOnEveryFourthBeat();
    }
}

TEST_F(AlgoControllerTest, EmptyChordResultSkipsTheMeterAndFinishes)
{
    start();
    finishTuningAndBeats();
    jobs.chordsDone(chordTree(0), Status::completed);
    jobs.sectionsDone(juce::ValueTree("Hierarchy"), Status::completed);
    // With no chords there is nothing to fit a meter to, yet the run still ends.
    EXPECT_EQ(std::count(jobs.events.begin(), jobs.events.end(), "meter"), 0);
    EXPECT_TRUE(runEnded());
    // Both counters read zero once the run is over.
    EXPECT_EQ(controller->getRequested(), 0);
    EXPECT_EQ(controller->getStarted(), 0);
}

TEST_F(AlgoControllerTest, MissingStartersAreSkippedAndTheBarsFallBackToFourBeats)
{
    jobs.withKey = false;
    jobs.withMeter = false;
    AlgoDocumentHooks hooks;
    auto s = services();
    // With chords, sections, key and meter all absent, the run ends right after the beats.
    s.starters.chords = nullptr;
    s.starters.sections = nullptr;
    controller = std::make_unique<AlgoController>(nullptr, AlgoController::allSteps, s, hooks);
    Analyzers::setAnalysisRunning(true);
    controller->setRunning(true);
    controller->computeNext();
    finishTuningAndBeats();
    // Even without a meter starter, the bars fall back to a single four-beat signature starting at
    // the first beat.
    EXPECT_TRUE(runEnded());
    expectBarsOnEveryFourthBeat();
    const auto signatures = song.timeSignatures.GetTimeSignatures();
    ASSERT_EQ(signatures.size(), 1u);
    EXPECT_EQ(signatures[0].numerator, 4);
    EXPECT_DOUBLE_EQ(signatures[0].startTime, 0.25);
    // The beats inside the bars are the found beats.
    const auto beats = song.beats.GetBeatTimesVector();
    ASSERT_GE(beats->size(), 39u);
    // Each beat lies within 1e-4 of the half-second grid that starts at 0.25.
    for (std::size_t i = 0; i < 39; ++i)
        EXPECT_NEAR(std::remainder((*beats)[i] - 0.25, 0.5), 0.0, 1e-4) << (*beats)[i];
}

TEST_F(AlgoControllerTest, TuningBecomesTheFineTuningCorrection)
{
    struct Case
    {
        double hz;
        int cents;
    };
    const Case cases[]
        = { { 440.0, 0 }, { 441.0, -4 }, { 440.5, 0 }, { 427.474, 50 }, { 452.631, -49 }, { 432.0, 32 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        // Resets the DSP tuning before each run, so a correction cannot carry over from the
        // previous case.
        dsp.setTuning(0, 0, 7);
        start();
        jobs.tuningDone(c.hz, 0.1, Status::completed);
        EXPECT_FLOAT_EQ(chords.estimatedTuning().get(), static_cast<float>(c.hz));
        // The second tuning value is stored unchanged as the estimated cents offset.
        EXPECT_FLOAT_EQ(chords.estimatedCentsOff().get(), 0.1f);
        EXPECT_EQ(dsp.tuningCents().get(), c.cents);
    }
}

TEST_F(AlgoControllerTest, AutomaticRunLeavesTheDocumentUnchangedAfterItsLastStep)
{
    start();
    finishTuningAndBeats();
    jobs.chordsDone(chordTree(2), Status::completed);
    jobs.sectionsDone(juce::ValueTree("Hierarchy"), Status::completed);
    ASSERT_TRUE(runEnded());
    // The analyzer status is refreshed once, when the run ends.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(unchangedMarks, 0) << "not before the delay";
    // Runs the message loop for the delay plus a 200 ms margin, so the timer fires exactly once.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(AlgoController::notDirtyDelayMs + 200);
    EXPECT_EQ(unchangedMarks, 1) << "once, then the timer stops";
}

TEST_F(AlgoControllerTest, UserRunRecordsItsResultsAsOneUndoStep)
{
    // The test opens the transaction itself, and every change the run makes must land under it.
    song.undoManager.beginNewTransaction("Run All Algorithms");
    start(&song.undoManager);
    finishTuningAndBeats(445.0);
    jobs.chordsDone(chordTree(2), Status::completed);
    jobs.sectionsDone(juce::ValueTree("Hierarchy"), Status::completed);
    ASSERT_TRUE(runEnded());
    EXPECT_TRUE(song.undoManager.getUndoDescriptions().contains("Run All Algorithms"))
        << song.undoManager.getUndoDescriptions().joinIntoString("|");
    juce::MessageManager::getInstance()->runDispatchLoopUntil(AlgoController::notDirtyDelayMs + 200);
    // A user run never marks the document unchanged.
    EXPECT_EQ(unchangedMarks, 0);
    while (song.undoManager.canUndo())
        song.undoManager.undo();
    EXPECT_TRUE(song.bars().empty());
    EXPECT_FLOAT_EQ(chords.estimatedTuning().get(), 440.0f);
}

TEST_F(AlgoControllerTest, LateResultsChangeNoModel)
{
    // Aborted during the beats: neither a completed nor a cancelled result is taken.
    for (const auto status : { Status::completed, Status::cancelled })
    {
        start();
        jobs.tuningDone(440.0, 0.0, Status::completed);
        // The abort comes while the beats job is still pending.
        controller->AbortProcessing();
        jobs.beatsDone(evenBeats(40), status);
        EXPECT_TRUE(song.bars().empty());
        EXPECT_EQ(jobs.events.back(), "beats") << "nothing else starts";
        EXPECT_TRUE(controller->isAborted());
    }

    // A result of a chain that another one replaced, or that was destroyed.
    start();
    // Keeps the first chain's callbacks; the next start destroys that controller.
    auto oldBeats = jobs.beatsDone;
    auto oldTuning = jobs.tuningDone;
    start();
    // A result from the destroyed controller's chain leaves the estimate at its default.
    oldTuning(452.0, 0.2, Status::completed);
    EXPECT_FLOAT_EQ(chords.estimatedTuning().get(), 440.0f);
    controller.reset();
    // With the controller destroyed, even the current chain's callback must change nothing.
    jobs.tuningDone(452.0, 0.2, Status::completed);
    EXPECT_FLOAT_EQ(chords.estimatedTuning().get(), 440.0f);
}

TEST_F(AlgoControllerTest, FailedOrCancelledJobEndsTheRunWithoutWriting)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeJobs&)> deliver;
    };
    const Case cases[] = {
        { "tuning failed", [](FakeJobs& j) { j.tuningDone(440.0, 0.0, Status::failed); } },
        { "tuning invalid", [](FakeJobs& j) { j.tuningDone(0.0, -99999.0, Status::completed); } },
        { "beats failed",
          [](FakeJobs& j)
          {
              j.tuningDone(440.0, 0.0, Status::completed);
              // A completed status without beat times also ends the run.
              j.beatsDone(nullptr, Status::completed);
          } },
        { "beats cancelled",
          [](FakeJobs& j)
          {
              j.tuningDone(440.0, 0.0, Status::completed);
              j.beatsDone(evenBeats(40), Status::cancelled);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        jobs.events.clear();
        start();
        c.deliver(jobs);
        EXPECT_TRUE(song.bars().empty());
        EXPECT_TRUE(runEnded()) << "the commands are enabled again";
        // After a failure or cancellation no chord job is started.
        EXPECT_EQ(std::count(jobs.events.begin(), jobs.events.end(), "chords"), 0);
    }
}

} // namespace
