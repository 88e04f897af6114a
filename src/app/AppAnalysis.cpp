#include "app/AppAnalysis.h"

#include "analysis/BarDetectorJob.h"
#include "analysis/TuningEstimatorJob.h"
#include "analysis/chords/ChordEstimatorJob.h"
#include "analysis/chords/KeyEstimation.h"
#include "analysis/chords/MeterEstimation.h"
#include "analysis/sections/SectionLsdJob.h"
#include "app/AppModels.h"
#include "app/AppSettings.h"
#include "core/Identifiers.h"
#include "core/ProgressMonitoredThreadPool.h"

namespace
{
AnalysisStepStatus fromJobStatus(int status, int completed, int cancelled)
{
    if (status == completed)
        return AnalysisStepStatus::completed;
    return status == cancelled ? AnalysisStepStatus::cancelled : AnalysisStepStatus::failed;
}

// The section analysis' parameters for a song's first analysis.
SongSections_LSD::Parameters firstSectionParameters()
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
    p.fuseLevels = true;
    p.filterLengthDivisor = 1;
    p.neighbourCountRule = -1;
    p.spare2 = 10;
    p.spare3 = 30;
    return p;
}
} // namespace

AlgoServices makeAppAnalysisServices(AppModels& models, AppSettings& settings, ProgressMonitoredThreadPool& pool)
{
    AlgoServices services;
    services.audio = &models.m_audioDataModel;
    services.beats = &models.m_beatsDataModel;
    services.chords = &models.m_chordsDataModel;
    services.sections = &models.m_sectionsDataModel;
    services.timeSignatures = &models.m_timeSignatureDataModel;
    services.dsp = &models.m_dspDataModel;
    services.autoPitchNewSongs = [&settings] { return settings.getAutoPitchNewSongs(); };

    auto* jobPool = &pool;
    services.starters.tuning = [jobPool](auto signal, auto done)
    {
        jobPool->addJob(new TuningEstimatorJob(
            std::move(signal), 11025,
            [done](double hz, double deviation, int status) {
                done(hz, deviation, fromJobStatus(status, TuningEstimatorJob::completed, TuningEstimatorJob::aborted));
            }));
    };
    services.starters.beats = [jobPool](auto signal, auto done)
    {
        BarDetectorTask::start(*jobPool, std::move(signal), nullptr, {}, 0, {},
                               [done](juce::ValueTree, std::shared_ptr<std::vector<double>> beats, float,
                                      BarDetectorTask::CallbackStatus status)
                               {
                                   const auto result = status == BarDetectorTask::cancelled
                                       ? AnalysisStepStatus::cancelled
                                       : (beats != nullptr ? AnalysisStepStatus::completed
                                                           : AnalysisStepStatus::failed);
                                   done(std::move(beats), result);
                               });
    };
    services.starters.chords = [jobPool, &settings](auto signal, auto beats, float tuningHz, float deviation, auto done)
    {
        ChordEstimatorTask::start(
            *jobPool, std::move(signal), nullptr, 0,
            settings.m_settings.getProperty(IDs::ChordModel, "Best").toString().toStdString(), std::move(beats), {},
            [done](const juce::ValueTree& chords, ChordEstimatorTask::CallbackStatus status)
            { done(chords, fromJobStatus(status, ChordEstimatorTask::finished, ChordEstimatorTask::cancelled)); },
            tuningHz, deviation);
    };
    services.starters.sections
        = [jobPool](auto signal, auto beats, float averageBpm, double tuningHz, float deviation, auto done)
    {
        SectionLsdDetectTask::start(
            *jobPool, std::move(signal), std::move(beats), 4, { 0.0f, -1.0f }, firstSectionParameters(), {}, {},
            [done](juce::ValueTree hierarchy, SectionLsdDetectTask::CallbackStatus status) {
                done(std::move(hierarchy),
                     fromJobStatus(status, SectionLsdDetectTask::finished, SectionLsdDetectTask::cancelled));
            },
            averageBpm, tuningHz, deviation);
    };
    services.starters.key
        = [](const juce::ValueTree& chords) { return juce::String(keyIndexToName(estimateKeyFromChords(chords))); };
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
