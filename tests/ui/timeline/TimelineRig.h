/*
 * Gives tests a ready-made timeline: the application's models, a job pool and audio formats for
 * loading, a temporary folder, look and feel, and layout and settings trees. Audio loads through
 * the real audio model while the message loop is pumped, and the work area is built on demand with
 * makeArea. Destruction removes the area first and then stops the job pool.
 */
#pragma once

#include "../../audio/AudioTestFiles.h"
#include "core/MessageLoopTestUtils.h"
#include "support/AppPieces.h"
#include "support/TimelineFixtureSong.h"
#include "ui/look/AppLookAndFeel.h"
#include "ui/timeline/WaveformWorkArea.h"

#include <memory>

// The application's models wired as start-up wires them, a song's audio loaded
// through the real audio model, and the timeline work area built over them.
struct TimelineRig
{
    TimelineRig()
    {
        // Formats must be registered before the audio model gets them as its loader services.
        formats.registerBasicFormats();
        app.models.m_audioDataModel.setLoaderServices(app.jobPool, formats);
    }
    ~TimelineRig()
    {
        // The area goes first so nothing that shows the models is alive while loader jobs are
        // stopped.
        area.reset();
        app.jobPool.StopAllJobs({});
    }

    AppModels& models() { return app.models; }

    // Loads the file and shows the whole song; false when loading failed.
    bool loadAudio(const juce::File& file)
    {
        // The listener lives on the stack, so it is removed below on every path before it goes out
        // of scope.
        struct Finished : AudioDataModel::Listener
        {
            bool done = false;
            void onAudioFileFinishedLoading(int, const AudioDataModel::SourcePtr&, double) override { done = true; }
        } finished;
        auto& audio = models().m_audioDataModel;
        audio.addListener(&finished);
        audio.LoadPrimaryAudio(file.getFullPathName());
        // Loading fails if the event does not arrive within 30 s or if it arrives without a
        // primary source.
        const bool ok = pumpUntil([&finished] { return finished.done; }, 30000) && audio.getPrimarySource() != nullptr;
        audio.removeListener(&finished);
        if (!ok)
            return false;
        auto& view = models().m_viewAreaDataModel;
        // Both the total and the visible range are set to the whole file, so the timeline opens
        // fully zoomed out.
        view.totalRange() = juce::Range<double>(0.0, audio.getAudioLength());
        view.visibleRange() = juce::Range<double>(0.0, audio.getAudioLength());
        return true;
    }

    // The fixture song's audio, bars, sections and chords.
    bool loadFixtureSong()
    {
        const auto wav = TimelineFixtureSong::writeAudio(folder.folder());
        // A default File means the audio could not be written.
        if (wav == juce::File() || !loadAudio(wav))
            return false;
        TimelineFixtureSong::fillModels(models().m_beatsDataModel, models().m_timeSignatureDataModel,
                                        models().m_sectionsDataModel, models().m_chordsDataModel);
        return true;
    }

    // The braces fill TimelineModels in field order; controllers go in by pointer, all others by
    // reference.
    TimelineModels timelineModels()
    {
        auto& m = models();
        return { m.m_viewAreaDataModel,
                 m.m_transportModel,
                 m.m_audioThumbnailDataModel,
                 m.m_beatsDataModel,
                 m.m_audioDataModel,
                 m.m_stemsDataModel,
                 m.m_sectionsDataModel,
                 m.m_chordsDataModel,
                 m.m_timeSignatureDataModel,
                 m.m_notesDataModel,
                 m.m_lyricDataModel,
                 &m.m_controllersDataModel,
                 app.labelSets,
                 settings };
    }

    // Any previous area is replaced. The look and feel member is declared before area, so it
    // outlives every area built here.
    WaveformWorkArea& makeArea(int width, int height, TimelineServices services = {})
    {
        area = std::make_unique<WaveformWorkArea>(layout, timelineModels(), std::move(services));
        area->setLookAndFeel(&lookAndFeel);
        area->setSize(width, height);
        return *area;
    }

    static juce::Image paint(juce::Component& component)
    {
        // JUCE images need positive sizes, so a zero-sized component still paints into a 1 × 1
        // image.
        juce::Image image(juce::Image::ARGB, std::max(1, component.getWidth()), std::max(1, component.getHeight()),
                          true);
        juce::Graphics g(image);
        component.paintEntireComponent(g, true);
        return image;
    }

    AppPieces app;
    juce::AudioFormatManager formats;
    AudioTestFolder folder;
    AppLookAndFeel lookAndFeel;
    juce::ValueTree layout { "Layout" };
    juce::ValueTree settings { "Settings" };
    std::unique_ptr<WaveformWorkArea> area;
};

inline juce::MouseEvent mouseEventAt(juce::Component& on, juce::Point<float> downAt, juce::Point<float> at,
                                     juce::ModifierKeys mods
                                     = juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier))
{
    // Builds a synthetic event from the desktop's main mouse source, with pressure 1 and one
    // click, on and from the same component. It counts as dragged only when at differs from
    // downAt, and it defaults to the left button.
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent(mouse, at, mods, 1.0f, 0, 0, 0, 0, &on, &on, juce::Time::getCurrentTime(), downAt,
                            juce::Time::getCurrentTime(), 1, at != downAt);
}
