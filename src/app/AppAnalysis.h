#pragma once

#include "analysis/AlgoController.h"

class AppModels;
class AppSettings;
class ProgressMonitoredThreadPool;

// The analysis chain's services as the application provides them: its models,
// its settings and the analysis jobs on its job pool.
AlgoServices makeAppAnalysisServices(AppModels& models, AppSettings& settings, ProgressMonitoredThreadPool& pool);
