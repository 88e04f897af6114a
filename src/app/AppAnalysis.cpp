/*
 * Builds the function objects that the analysis chain and the re-analysis commands use to start
 * background jobs on a ProgressMonitoredThreadPool, turning each job's own callback status into an
 * AnalysisStepStatus. makeAppReanalysisStarters wraps the beat, chord, section and older-section
 * tasks, taking the algorithm and job name as arguments. makeAppAnalysisServices points the chain
 * at the application's models and binds those starters to fixed choices: algorithm 0, an empty job
 * name, four beats per bar and the first section variant. makeAppAnalyzerServices reuses the
 * chain's models and its key and meter functions, then adds its own re-analysis starters and chord
 * settings. The lambdas hold a pointer to the pool and references to settings and models, so those
 * must outlive the services.
 */
#include "app/AppAnalysis.h"

#include "analysis/BarDetectorJob.h"
#include "analysis/TuningEstimatorJob.h"
#include "analysis/chords/ChordEstimatorJob.h"
#include "analysis/chords/KeyEstimation.h"
#include "analysis/chords/MeterEstimation.h"
#include "analysis/sections/SectionDetectJob.h"
#include "analysis/sections/SectionLsdJob.h"
#include "app/AppModels.h"
#include "app/AppSettings.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"

namespace
{
// Compares the status against the job's own completed and cancelled codes; any other status counts
// as failed.
AnalysisStepStatus fromJobStatus(int status, int completed, int cancelled)
{
    if (status == completed)
        return AnalysisStepStatus::completed;
    return status == cancelled ? AnalysisStepStatus::cancelled : AnalysisStepStatus::failed;
}

// The section analysis' parameters; fuseLevels is the one the user's choice
// of section algorithm sets.
SongSections_LSD::Parameters sectionParameters(bool fuseLevels)
{
    SongSections_LSD::Parameters p;
    p.timeLagFilterLength = 7;
    p.recurrenceWidth = 1;
    p.eigenvectorFilterLength = 13;
    p.embeddingLength = 1;
    p.melBandCount = 128;
    p.mfccCount = 13;
    p.cosineDistance = true;
    p.pathWeight = -1.0f;
    p.cqtSyncByMean = false;
    p.spare1 = 5;
    p.fuseLevels = fuseLevels;
    p.filterLengthDivisor = 1;
    p.neighbourCountRule = -1;
    p.spare2 = 10;
    p.spare3 = 30;
    return p;
}

} // namespace

std::string chordModelSetting(const AppSettings& settings)
{
    // Reads the ChordModel setting, falling back to "Best" when it is absent.
    return settings.m_settings.getProperty(IDs::ChordModel, "Best").toString().toStdString();
}

ReanalysisStarters makeAppReanalysisStarters(ProgressMonitoredThreadPool& pool)
{
    ReanalysisStarters starters;
    // Every starter captures this pointer, so the pool must outlive the returned starters.
    auto* jobPool = &pool;
    starters.beats = [jobPool](auto signal, int algorithm, const juce::String& jobName, auto done)
    {
        BarDetectorTask::start(*jobPool, std::move(signal), nullptr, {}, algorithm, jobName.toStdString(),
                               [done](juce::ValueTree, std::shared_ptr<std::vector<double>> beats, float,
                                      BarDetectorTask::CallbackStatus status)
                               {
                                   // Apart from cancellation, the outcome depends only on whether
                                   // beats came back. For example, a non-cancelled status with
                                   // null beats reports failed.
                                   const auto result = status == BarDetectorTask::cancelled
                                       ? AnalysisStepStatus::cancelled
                                       : (beats != nullptr ? AnalysisStepStatus::completed
                                                           : AnalysisStepStatus::failed);
                                   done(std::move(beats), result);
                               });
    };
    starters.chords = [jobPool](auto signal, int algorithm, const std::string& modelName, auto beats,
                                const juce::String& jobName, float tuningHz, float deviation, auto done)
    {
        ChordEstimatorTask::start(
            *jobPool, std::move(signal), nullptr, algorithm, modelName, std::move(beats), jobName.toStdString(),
            [done](const juce::ValueTree& chords, ChordEstimatorTask::CallbackStatus status)
            { done(chords, fromJobStatus(status, ChordEstimatorTask::finished, ChordEstimatorTask::cancelled)); },
            tuningHz, deviation);
    };
    starters.sections
        = [jobPool](auto signal, auto beats, int beatsPerBar, bool firstVariant, const juce::String& jobName,
                    float averageBpm, double tuningHz, float deviation, auto done)
    {
        // firstVariant reaches the task only through sectionParameters, which stores it as
        // fuseLevels.
        SectionLsdDetectTask::start(
            *jobPool, std::move(signal), std::move(beats), beatsPerBar, { 0.0f, -1.0f },
            sectionParameters(firstVariant), {}, jobName.toStdString(),
            [done](juce::ValueTree hierarchy, SectionLsdDetectTask::CallbackStatus status) {
                done(std::move(hierarchy),
                     fromJobStatus(status, SectionLsdDetectTask::finished, SectionLsdDetectTask::cancelled));
            },
            averageBpm, tuningHz, deviation);
    };
    starters.olderSections = [jobPool](auto signal, auto beats, double songLength, const juce::String& jobName,
                                       double tuningHz, float deviation, auto done)
    {
        // An empty job name becomes "Section 1". Any status other than finished is reported as
        // cancelled, never as failed.
        SectionDetectTask::start(*jobPool, jobName.isEmpty() ? juce::String("Section 1") : jobName, std::move(signal),
                                 std::move(beats), songLength, tuningHz, deviation,
                                 [done](juce::ValueTree& markers, SectionDetectTask::CallbackStatus status)
                                 {
                                     done(markers,
                                          status == SectionDetectTask::finished ? AnalysisStepStatus::completed
                                                                                : AnalysisStepStatus::cancelled);
                                 });
    };
    return starters;
}

AlgoServices makeAppAnalysisServices(AppModels& models, AppSettings& settings, ProgressMonitoredThreadPool& pool)
{
    AlgoServices services;
    services.audio = &models.m_audioDataModel;
    services.beats = &models.m_beatsDataModel;
    services.chords = &models.m_chordsDataModel;
    services.sections = &models.m_sectionsDataModel;
    services.timeSignatures = &models.m_timeSignatureDataModel;
    services.dsp = &models.m_dspDataModel;
    // The setting is read each time the chain asks, not once at construction.
    services.autoPitchNewSongs = [&settings] { return settings.getAutoPitchNewSongs(); };

    auto* jobPool = &pool;
    services.starters.tuning = [jobPool](auto signal, auto done)
    {
        // The job's aborted status maps to cancelled, and anything other than completed or aborted
        // maps to failed.
        jobPool->addJob(new TuningEstimatorJob(
            std::move(signal), 11025,
            [done](double hz, double deviation, int status) {
                done(hz, deviation, fromJobStatus(status, TuningEstimatorJob::completed, TuningEstimatorJob::aborted));
            }));
    };
    // The chain runs the first algorithm of each analysis, in jobs that name themselves.
    const auto jobs = makeAppReanalysisStarters(pool);
    // The chain always uses beat algorithm 0 with an empty job name.
    services.starters.beats = [jobs](auto signal, auto done) { jobs.beats(std::move(signal), 0, {}, std::move(done)); };
    services.starters.chords = [jobs, &settings](auto signal, auto beats, float tuningHz, float deviation, auto done)
    {
        // The chord model setting is read at each start, so a changed setting applies to the next
        // run.
        jobs.chords(std::move(signal), 0, chordModelSetting(settings), std::move(beats), {}, tuningHz, deviation,
                    std::move(done));
    };
    services.starters.sections
        = [jobs](auto signal, auto beats, float averageBpm, double tuningHz, float deviation, auto done) {
              // The chain always runs sections with 4 beats per bar and the first variant, which
              // sets fuseLevels.
              jobs.sections(std::move(signal), std::move(beats), 4, true, {}, averageBpm, tuningHz, deviation,
                            std::move(done));
          };
    services.starters.key
        = [](const juce::ValueTree& chords) { return juce::String(keyIndexToName(estimateKeyFromChords(chords))); };
    // The four-beat fallback runs only when the meter estimate returns false and exactly one
    // numerator was given; otherwise the beats are left as the estimate left them.
    services.starters.meter = [](const std::vector<double>& beats, const std::vector<int>& numerators,
                                 const juce::ValueTree& chords, const juce::ValueTree&, BeatsDataModel& beatsModel,
                                 TimeSignatureDataModel& timeSignatures, juce::UndoManager* undoManager)
    {
        // Beats the meter estimate cannot use still get their bars.
        if (!estimateMeterAndDownbeats(beats, numerators, chords, beatsModel, timeSignatures, undoManager)
            && numerators.size() == 1)
            layBarsEveryFourBeats(beats, beatsModel, timeSignatures, undoManager);
    };
    return services;
}

AnalyzerServices makeAppAnalyzerServices(const AlgoServices& chain, AppSettings& settings,
                                         ProgressMonitoredThreadPool& pool)
{
    AnalyzerServices services;
    services.audio = chain.audio;
    services.beats = chain.beats;
    services.chords = chain.chords;
    services.sections = chain.sections;
    services.timeSignatures = chain.timeSignatures;
    services.starters.key = chain.starters.key;
    services.starters.meter = chain.starters.meter;
    // Re-analysis gets a fresh set of starters bound to the same pool, separate from the chain's
    // fixed-choice ones.
    services.reanalysis = makeAppReanalysisStarters(pool);
    services.simplifyChords
        = [&settings] { return static_cast<int>(settings.m_settings.getProperty(IDs::SimplifyChords, 2)); };
    services.autoTidyChords = [&settings] { return settings.getAutoTidyChords(); };
    return services;
}
