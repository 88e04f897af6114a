/*
 * Runs the re-analyses the user starts by command through the installed AnalyzerServices, with
 * process-wide atomic flags saying which kinds run. Each compute method sets its flag, refreshes
 * the commands, may add a reference track, records the current song in a StartedFor and starts the
 * job. The callback looks the services up again and writes the result only while that song is
 * still current, inside a named undo transaction. endJob then clears the flag and removes the
 * reference track unless a result went into it. A written chord result also triggers the
 * synchronous key step.
 */
#include "analysis/Analyzers.h"

#include "analysis/AnalysisWorkArea.h"
#include "analysis/BarReferenceMarkerTrack.h"
#include "analysis/ChordReferenceMarkerTrack.h"
#include "analysis/ExtraSectionMarkerTrack.h"
#include "document/AudioDataModel.h"
#include "document/SongDocument.h"
#include "models/BeatsDataModel.h"
#include "models/ChordsDataModel.h"
#include "models/SectionsDataModel.h"
#include "models/TimeSignatureDataModel.h"

#include <atomic>
#include <iostream>

namespace
{
std::atomic<bool> analysisRunning { false };
std::atomic<bool> beatsRunning { false };
std::atomic<bool> chordsRunning { false };
std::atomic<bool> sectionsRunning { false };
std::atomic<bool> keyRunning { false };
// Raw pointer set by setServices. Every callback reads it again, so a job that ends after it was
// cleared writes nothing.
AnalyzerServices* installedServices = nullptr;

// The song a re-analysis started for. Its result is written only while that
// song is still the current one; the models then hold another song.
struct StartedFor
{
    std::weak_ptr<SongDocument> document;
    // Tells a job started with no song apart from one whose song has since been destroyed; both
    // leave document empty.
    bool hadDocument = false;

    static StartedFor current(AnalyzerServices& services)
    {
        StartedFor started;
        if (services.currentDocument)
            if (auto document = services.currentDocument())
            {
                started.document = document;
                started.hadDocument = true;
            }
        return started;
    }

    // True when the song is still current; undoManager is then its undo
    // manager (none when the job started without a song).
    bool stillCurrent(AnalyzerServices& services, juce::UndoManager*& undoManager) const
    {
        undoManager = nullptr;
        auto now = services.currentDocument ? services.currentDocument() : nullptr;
        // A job started without a song writes only while there is still none, and then without
        // undo.
        if (!hadDocument)
            return now == nullptr;
        auto document = this->document.lock();
        // An expired document, or another song in its place, drops the result.
        if (document == nullptr || document != now)
            return false;
        undoManager = &document->getUndoManager();
        return true;
    }
};

AnalysisWorkArea* workAreaOf(AnalyzerServices& services)
{
    return services.workArea ? services.workArea() : nullptr;
}

AnalysisStarters::Signal analysisSignal(AnalyzerServices& services)
{
    if (services.audio == nullptr)
        return std::make_shared<const std::vector<double>>();
    return services.audio->monoAnalysisBuffer11k();
}

AnalysisStarters::BeatTimes songBeatTimes(AnalyzerServices& services)
{
    if (services.beats == nullptr)
        return std::make_shared<const std::vector<double>>();
    return services.beats->GetBeatTimesVector();
}

// A job that ended without a result: its reference track goes and its command
// comes back.
void endJob(std::atomic<bool>& running, AnalyzerServices* services, const std::shared_ptr<ExtraMarkerTrack>& track,
            bool keepTrack)
{
    if (!keepTrack && track != nullptr && services != nullptr)
        if (auto* workArea = workAreaOf(*services))
            workArea->removeExtraTrack(track);
    running = false;
    Analyzers::refreshCommandStates();
}

void logMissing(const char* analysis)
{
    std::cout << "Analyzers: no " << analysis << " analysis available" << std::endl;
}

std::pair<float, float> songTuning(AnalyzerServices& services)
{
    // With no chord model the tuning pair is 440 and 0.
    if (services.chords == nullptr)
        return { 440.0f, 0.0f };
    return { services.chords->estimatedTuning().get(), services.chords->estimatedCentsOff().get() };
}
} // namespace

void Analyzers::setServices(AnalyzerServices* services)
{
    installedServices = services;
}

AnalyzerServices* Analyzers::getServices()
{
    return installedServices;
}

void Analyzers::setAnalysisRunning(bool running)
{
    analysisRunning.store(running);
    // Only this setter refreshes the commands; setKeyRunning and resetFlags do not.
    refreshCommandStates();
}

bool Analyzers::isAnalysisRunning()
{
    return analysisRunning.load();
}

bool Analyzers::isBeatsRunning()
{
    return beatsRunning.load();
}

bool Analyzers::isChordsRunning()
{
    return chordsRunning.load();
}

bool Analyzers::isSectionsRunning()
{
    return sectionsRunning.load();
}

bool Analyzers::isKeyRunning()
{
    return keyRunning.load();
}

void Analyzers::setKeyRunning(bool running)
{
    keyRunning.store(running);
}

void Analyzers::resetFlags()
{
    analysisRunning = false;
    beatsRunning = false;
    chordsRunning = false;
    sectionsRunning = false;
    keyRunning = false;
}

void Analyzers::refreshCommandStates()
{
    // Does nothing until services are installed and provide a refresh callback.
    if (installedServices != nullptr && installedServices->refreshCommands)
        installedServices->refreshCommands();
}

// ---- Beats

void Analyzers::computeBeats(int algorithm, bool toReferenceTrack)
{
    auto* services = installedServices;
    // Without services the flag is never set and the commands are left as they were.
    if (services == nullptr)
        return;
    beatsRunning = true;
    refreshCommandStates();

    auto signal = analysisSignal(*services);
    std::shared_ptr<BarReferenceMarkerTrack> track;
    juce::String jobName;
    if (toReferenceTrack)
    {
        // The track is shown before the job starts, and its name becomes the job's name. Writing
        // to the song leaves the job name empty.
        track = std::make_shared<BarReferenceMarkerTrack>();
        if (auto* workArea = workAreaOf(*services))
            workArea->addExtraTrack(track, "bars");
        jobName = track->getName();
    }
    // With no starter, the reference track just added is removed again.
    if (!services->reanalysis.beats)
    {
        logMissing("beat");
        endJob(beatsRunning, services, track, false);
        return;
    }

    // The song current now decides later whether the result is written.
    const auto startedFor = StartedFor::current(*services);
    services->reanalysis.beats(
        std::move(signal), algorithm, jobName,
        [startedFor, track](AnalysisStarters::BeatTimes beats, AnalysisStepStatus status)
        {
            // Services are looked up again here rather than captured, since setServices may have
            // changed them while the job ran.
            auto* services = installedServices;
            juce::UndoManager* undoManager = nullptr;
            const bool write = services != nullptr && status == AnalysisStepStatus::completed && beats != nullptr
                && startedFor.stillCurrent(*services, undoManager);
            if (write)
            {
                // Each beat is moved by beatTimeOffset in a copy; the job's list itself is left
                // unchanged.
                std::vector<double> shifted(*beats);
                for (auto& t : shifted)
                    t += beatTimeOffset;
                // Without an undo manager the edits are not recorded.
                if (undoManager != nullptr)
                    undoManager->beginNewTransaction("Analyze Beats");

                // The target is the reference track's own beats and time-signature models when
                // there is one, else the song's. The song's chords and sections guide the meter
                // pass either way.
                auto* beatsModel = track != nullptr ? &track->getBeatsModel() : services->beats;
                auto* signatures = track != nullptr ? &track->getTimeSignatureModel() : services->timeSignatures;
                const auto chords = services->chords != nullptr ? services->chords->GetChordsTree() : juce::ValueTree();
                const auto sections
                    = services->sections != nullptr ? services->sections->GetSectionTimings() : juce::ValueTree();
                if (beatsModel != nullptr && signatures != nullptr)
                {
                    // The first existing signature's numerator, or 4 when there is none, is read
                    // before the markers are deleted. It is the only numerator offered to the
                    // meter pass.
                    const auto previous = signatures->GetTimeSignatures();
                    const int numerator = previous.empty() ? 4 : previous.front().numerator;
                    // Markers are deleted only when the song's own models are the target.
                    if (track == nullptr)
                        if (auto* workArea = workAreaOf(*services))
                            workArea->deleteTimeSignatureMarkers();
                    if (services->starters.meter)
                        services->starters.meter(shifted, { numerator }, chords, sections, *beatsModel, *signatures,
                                                 undoManager);
                    else
                        layBarsEveryFourBeats(shifted, *beatsModel, *signatures, undoManager);
                }
            }
            endJob(beatsRunning, services, track, write);
        });
}

// ---- Chords and key

void Analyzers::computeChords(int algorithm, bool toReferenceTrack, const std::string& chordModelName)
{
    auto* services = installedServices;
    if (services == nullptr)
        return;
    chordsRunning = true;
    refreshCommandStates();

    std::shared_ptr<ChordReferenceMarkerTrack> track;
    juce::String jobName;
    if (toReferenceTrack)
    {
        track = std::make_shared<ChordReferenceMarkerTrack>();
        if (auto* workArea = workAreaOf(*services))
            workArea->addExtraTrack(track, "chords");
        jobName = track->getName();
    }
    if (!services->reanalysis.chords)
    {
        logMissing("chord");
        endJob(chordsRunning, services, track, false);
        return;
    }

    // Tuning is read from the song when the job starts, not when it ends.
    const auto [tuningHz, deviation] = songTuning(*services);
    const auto startedFor = StartedFor::current(*services);
    services->reanalysis.chords(
        analysisSignal(*services), algorithm, chordModelName, songBeatTimes(*services), jobName, tuningHz, deviation,
        [startedFor, track](juce::ValueTree chords, AnalysisStepStatus status)
        {
            auto* services = installedServices;
            juce::UndoManager* undoManager = nullptr;
            const bool write = services != nullptr && status == AnalysisStepStatus::completed
                && startedFor.stillCurrent(*services, undoManager);
            if (write)
            {
                if (undoManager != nullptr)
                    undoManager->beginNewTransaction("Analyze Chords");
                // Colouring is applied to the result tree before copies of it go to either model.
                if (services->colourChords)
                    services->colourChords(chords);
                if (track != nullptr)
                {
                    track->getChordsModel().SetChords(chords.createCopy(), undoManager);
                }
                else if (services->chords != nullptr)
                {
                    services->chords->SetChords(chords.createCopy(), undoManager);
                    auto* workArea = workAreaOf(*services);
                    // No setting counts as 2, so chords are simplified unless the setting is above
                    // 2. No tidy setting counts as on. A reference track is neither simplified nor
                    // tidied.
                    const int simplify = services->simplifyChords ? services->simplifyChords() : 2;
                    if (workArea != nullptr && simplify <= 2)
                        workArea->simplifyChords();
                    const bool tidy = !services->autoTidyChords || services->autoTidyChords();
                    if (workArea != nullptr && tidy)
                        workArea->tidyChordsToBeats();
                }
                // The key of the new chords is a step of its own, after the chords.
                computeKey(chords);
            }
            endJob(chordsRunning, services, track, write);
        });
}

void Analyzers::computeKey(const juce::ValueTree& chordTree)
{
    auto* services = installedServices;
    // The key is written into the song's chord model, so nothing happens without one. Without a
    // key starter only a log line is written.
    if (services == nullptr || services->chords == nullptr)
        return;
    if (!services->starters.key)
    {
        logMissing("key");
        return;
    }
    auto key = services->starters.key(chordTree);
    juce::UndoManager* undoManager = nullptr;
    // Uses the undo manager of whatever song is current at this moment; with none, the changes are
    // not recorded.
    if (services->currentDocument)
        if (auto document = services->currentDocument())
            undoManager = &document->getUndoManager();
    if (undoManager != nullptr)
        undoManager->beginNewTransaction("Analyze Key");
    // Transpose is reset to 0 before the key is set, both in the same "Analyze Key" transaction.
    services->chords->SetPitchTranspose(0, undoManager);
    services->chords->SetKey(key, false, false, undoManager);
}

// ---- Sections

void Analyzers::computeSections(bool toReferenceTrack)
{
    auto* services = installedServices;
    // A second sections request while one runs is ignored.
    if (services == nullptr || sectionsRunning)
        return;
    sectionsRunning = true;
    refreshCommandStates();

    // The algorithm comes from the services' choices, not from a parameter.
    const int algorithm = services->choices.sectionAlgorithm;
    const auto [tuningHz, deviation] = songTuning(*services);
    std::shared_ptr<ExtraSectionMarkerTrack> track;
    juce::String jobName;
    if (toReferenceTrack)
    {
        // The reference track is built on the song's beats model.
        track = std::make_shared<ExtraSectionMarkerTrack>(services->beats);
        if (auto* workArea = workAreaOf(*services))
            workArea->addExtraTrack(track, "sections");
        jobName = track->getName();
    }

    // Algorithm 0 or 1 uses the multi-level job, with algorithm 0 also setting its boolean
    // argument. Any other value uses olderSections.
    const bool multiLevel = algorithm == 0 || algorithm == 1;
    if ((multiLevel && !services->reanalysis.sections) || (!multiLevel && !services->reanalysis.olderSections))
    {
        logMissing("section");
        endJob(sectionsRunning, services, track, false);
        return;
    }

    const auto startedFor = StartedFor::current(*services);
    // The models the result goes into: the reference track's own, or the song's.
    auto target = [track](AnalyzerServices& s) -> SectionsDataModel*
    { return track != nullptr ? &track->getSectionsModel() : s.sections; };

    if (multiLevel)
    {
        // Beats per bar is read at 1.0 s into the song, or taken as 4 without a time-signature
        // model.
        const int beatsPerBar
            = services->timeSignatures != nullptr ? services->timeSignatures->GetBeatsPerBarAtTime(1.0) : 4;
        const float averageBpm = services->beats != nullptr ? services->beats->GetAverageBpm() : 0.0f;
        services->reanalysis.sections(analysisSignal(*services), songBeatTimes(*services), beatsPerBar, algorithm == 0,
                                      jobName, averageBpm, tuningHz, deviation,
                                      [startedFor, track, target](juce::ValueTree hierarchy, AnalysisStepStatus status)
                                      {
                                          auto* services = installedServices;
                                          juce::UndoManager* undoManager = nullptr;
                                          const bool write = services != nullptr
                                              && status == AnalysisStepStatus::completed
                                              && startedFor.stillCurrent(*services, undoManager);
                                          if (write)
                                              if (auto* sections = target(*services))
                                              {
                                                  if (undoManager != nullptr)
                                                      undoManager->beginNewTransaction("Analyze Sections");
                                                  sections->ApplyHierarchy(hierarchy, undoManager);
                                                  sections->SetMainIndex(sections->GetDefaultMainLevel(), undoManager);
                                                  sections->SetSubIndex(sections->GetDefaultSubLevel(), undoManager);
                                              }
                                          endJob(sectionsRunning, services, track, write);
                                      });
        return;
    }

    // Song length comes from the beats model, or 0 without one.
    const double songLength = services->beats != nullptr ? services->beats->GetAudioLength() : 0.0;
    services->reanalysis.olderSections(
        analysisSignal(*services), songBeatTimes(*services), songLength, jobName, tuningHz, deviation,
        [startedFor, track, target](juce::ValueTree markers, AnalysisStepStatus status)
        {
            auto* services = installedServices;
            juce::UndoManager* undoManager = nullptr;
            const bool write = services != nullptr && status == AnalysisStepStatus::completed
                && startedFor.stillCurrent(*services, undoManager);
            if (write)
            {
                // Snapping to bars changes the result tree before the transaction opens and with
                // no undo manager, so it is not recorded as a step of its own.
                if (services->beats != nullptr)
                    services->beats->SnapMarkersToGrid(markers, SnappingValue::Bar, nullptr, 0.5);
                if (undoManager != nullptr)
                    undoManager->beginNewTransaction("Analyze Sections");
                // Colours are set on the snapped markers, so they reach the model together with
                // the timings.
                if (services->colourSections)
                    services->colourSections(markers);
                if (auto* sections = target(*services))
                    sections->SetSectionTimings(markers, undoManager);
            }
            endJob(sectionsRunning, services, track, write);
        });
}
