#pragma once

#include "app/AppModels.h"
#include "app/AppSettings.h"
#include "audio/AudioEngine.h"
#include "core/ProgressMonitoredThreadPool.h"
#include "ui/look/MarkerLabelSets.h"

#include <memory>

// The application's settings and data models, loaded and wired as start-up
// does, without the application object; an audio engine when a test makes one.
struct AppPieces
{
    AppPieces()
    {
        settings = AppSettings::loadAtStartUp([] { return false; });
        labelSets.bindTo(settings->m_markerLabelSets);
        models.wire(*settings, labelSets);
        settings->setViewAreaModel(&models.m_viewAreaDataModel);
    }

    AppSettings* getAppSettings() const { return settings.get(); }
    ProgressMonitoredThreadPool& getJobPool() { return jobPool; }

    // Declared in the application's order: the engine outlives the models,
    // and the jobs stop before the models go.
    MarkerLabelSets labelSets;
    std::unique_ptr<AudioEngine> m_audioEngine;
    AppModels models;
    ProgressMonitoredThreadPool jobPool;
    std::unique_ptr<AppSettings> settings;
};
