#pragma once

#include "analysis/AlgoController.h"
#include "analysis/Analyzers.h"

#include <string>

class AppModels;
class AppSettings;
class ProgressMonitoredThreadPool;

// The analysis chain's services as the application provides them: its models,
// its settings and the analysis jobs on its job pool.
AlgoServices makeAppAnalysisServices(AppModels& models, AppSettings& settings, ProgressMonitoredThreadPool& pool);

// The setting "ChordModel": the chord model the chord analysis uses.
std::string chordModelSetting(const AppSettings& settings);

// The jobs of the single re-analyses on the job pool.
ReanalysisStarters makeAppReanalysisStarters(ProgressMonitoredThreadPool& pool);

// The single re-analyses' services: the chain's models, key and meter, the
// re-analysis jobs and the settings they read. The caller adds the current
// document, the work area, the label colours and the command refresh.
AnalyzerServices makeAppAnalyzerServices(const AlgoServices& chain, AppSettings& settings,
                                         ProgressMonitoredThreadPool& pool);
