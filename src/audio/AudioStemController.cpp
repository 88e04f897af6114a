/*
 * Connects the stem mix panel to the song, metronome, piano bar and stem models. Panel edits
 * arrive by strip number (-1 song, -2 metronome, -3 piano, others stem tracks) and are routed to
 * the matching model; the nested StemsListener receives stem model changes, pushes them into the
 * mixer and refreshes the panel. The constructor registers four listeners and the destructor
 * removes them in reverse order. The panel is optional: every refresh returns early while none is
 * attached.
 */
#include "audio/AudioStemController.h"

#include "audio/MultiMixer.h"
#include "core/Identifiers.h"
#include "models/DspDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/PianoBarDataModel.h"

#include <algorithm>

AudioStemController::AudioStemController(StemsDataModel& stems, DspDataModel& dsp, MetronomeDataModel& metronome,
                                         PianoBarDataModel& pianoBar)
    : m_stems(stems)
    , m_dsp(dsp)
    , m_metronome(metronome)
    , m_pianoBar(pianoBar)
{
    m_stems.addListener(&m_stemsListener);
    m_dsp.addListener(&m_dspListener);
    m_metronome.addListener(&m_metronomeListener);
    m_pianoBar.addListener(&m_pianoBarListener);
    // No change message will come for the mixer that already exists, so its track count is taken
    // now; with no panel attached yet, only the fields are set.
    m_stemsListener.stemMixerChanged(m_stems.getMixer(), m_stems.songHasMixAudio());
}

AudioStemController::~AudioStemController()
{
    // The panel drops its pointer to this controller before it is destroyed.
    if (m_panel != nullptr)
        m_panel->setMixListener(nullptr);
    m_pianoBar.removeListener(&m_pianoBarListener);
    m_metronome.removeListener(&m_metronomeListener);
    m_dsp.removeListener(&m_dspListener);
    m_stems.removeListener(&m_stemsListener);
}

void AudioStemController::attachMixPanel(StemMixView* panel)
{
    // A previously attached panel stops reporting to this controller before the new one takes its
    // place.
    if (m_panel != nullptr)
        m_panel->setMixListener(nullptr);
    m_panel = panel;
    if (m_panel == nullptr)
        return;
    if (auto* backend = m_stems.getBackend())
        m_panel->setStemNames(backend->GetStemNames(4), backend->GetStemNames(6));
    m_panel->setMixListener(this);
    updatePanelStatus();
    m_panel->setMixerEnabled(true);
    refreshFixedStrips();
    refreshMixerStrips();
}

int AudioStemController::currentStemStatus() const
{
    // An external stem song takes precedence over whether a mixer exists.
    if (auto* host = m_stems.getHost(); host != nullptr && host->isExternalStemSong())
        return StemMixView::externalStems;
    if (m_mixer == nullptr)
        return StemMixView::noStems;
    return m_stems.stemsEnabled().get() ? StemMixView::stemsPlaying : StemMixView::stemsLoaded;
}

void AudioStemController::updatePanelStatus()
{
    if (m_panel != nullptr)
        m_panel->updateStemStatus(currentStemStatus(), !m_stems.areStemsSaved(), m_stems.countStemFiles() > 0);
}

void AudioStemController::refreshFixedStrips()
{
    if (m_panel == nullptr)
        return;
    m_panel->setStrip(-1, "Song", m_dsp.songVolume().get(), m_dsp.isoPan().get(), m_dsp.songMuted().get(), false);
    // The metronome's strip shows as muted when it is not set to start on play.
    m_panel->setStrip(-2, "Metronome", m_metronome.GetVolume(), static_cast<float>(m_metronome.GetPan()),
                      !m_metronome.IsAutoOnPlay(), false);
    m_panel->setStrip(-3, "Piano", m_pianoBar.volume().get(), m_pianoBar.pan().get(), m_pianoBar.mute().get(), false);
}

void AudioStemController::refreshMixerStrips()
{
    if (m_panel == nullptr)
        return;
    if (m_mixer == nullptr)
    {
        // Without a mixer the panel shows one strip per stem file, and at least one.
        m_panel->setNumStems(std::max(m_stems.countStemFiles(), 1));
        return;
    }
    // The strips stand for the stem tracks in the mix, in track order.
    int shown = 0;
    // Strip numbers are track indices, so ignored tracks leave gaps: four tracks with track 1
    // ignored give three strips, numbered 0, 2 and 3.
    for (int track = 0; track < m_trackCount; ++track)
        if (!isIgnored(track))
            ++shown;
    m_panel->setNumStems(std::max(shown, 1));
    for (int track = 0; track < m_trackCount; ++track)
    {
        if (isIgnored(track))
            continue;
        const auto state = m_stems.getTrackState(track);
        // The solo state shown comes from the model's solo track, not from m_soloTrack.
        m_panel->setStrip(track, state.displayName, state.volume, state.pan, state.muted,
                          track == m_stems.getSoloTrack());
    }
}

void AudioStemController::generateStemsRequested(const juce::StringArray& names, int stemCount)
{
    m_stems.GenerateStems(names, stemCount);
}

void AudioStemController::stemMixViewClosing(StemMixView* view)
{
    // Only the attached panel is forgotten; a different closing view is ignored.
    if (view == m_panel)
        m_panel = nullptr;
}

void AudioStemController::saveStemsRequested()
{
    m_stems.saveCurrentStems();
    updatePanelStatus();
}

void AudioStemController::trackVolumeChanged(int strip, float volume)
{
    // Strip 0 reaches the song only when isStemStrip rejected it and no mixer exists; the song
    // volume is clamped to 0 to 2.
    if (strip == -3)
        m_pianoBar.SetVolume(volume);
    else if (strip == -2)
        m_metronome.SetVolume(volume);
    else if (isStemStrip(strip))
        m_stems.setTrackVolume(strip, volume);
    else if (strip == -1 || (strip == 0 && m_mixer == nullptr))
        m_dsp.songVolume() = std::clamp(volume, 0.0f, 2.0f);
}

void AudioStemController::trackPanChanged(int strip, double pan)
{
    if (strip == -3)
        m_pianoBar.SetPan(static_cast<float>(pan));
    else if (strip == -2)
        m_metronome.SetPan(pan);
    else if (isStemStrip(strip))
        m_stems.setTrackPan(strip, static_cast<float>(pan));
    else if (strip == -1 || (strip == 0 && m_mixer == nullptr))
        m_dsp.isoPan() = static_cast<float>(std::clamp(pan, -1.0, 1.0));
}

void AudioStemController::trackMuteChanged(int strip, bool muted)
{
    if (strip == -3)
        m_pianoBar.SetMute(muted);
    else if (strip == -2)
        m_metronome.SetAutoOnPlay(!muted);
    else if (strip == -1)
        m_dsp.songMuted() = muted;
    else if (isStemStrip(strip))
        m_stems.setTrackMute(strip, muted, true);
}

void AudioStemController::trackSoloChanged(int strip, bool solo)
{
    // Turning any strip's solo off clears the solo track altogether.
    if (isStemStrip(strip))
        m_stems.setSoloTrack(solo ? strip : StemsDataModel::noSoloTrack);
}

bool AudioStemController::isIgnored(int track) const
{
    // A track index is read as a child index of the stems tree; a missing child counts as not
    // ignored.
    const auto child = m_stems.GetTree().getChild(track);
    return child.isValid() && static_cast<bool>(child.getProperty(IDs::StemIgnore, false));
}

void AudioStemController::StemsListener::stemMixerChanged(const StemsDataModel::MixerPtr& mixer, bool)
{
    m_owner.m_mixer = mixer;
    // Without a mixer one track is assumed.
    m_owner.m_trackCount = mixer != nullptr ? mixer->getNumTracks() : 1;
    m_owner.refreshMixerStrips();
    m_owner.updatePanelStatus();
}

void AudioStemController::StemsListener::stemsEnabledChanged(bool, bool)
{
    m_owner.updatePanelStatus();
}

void AudioStemController::StemsListener::generationStateChanged(int state)
{
    // Only states with the lowest bit clear update the status.
    if ((state & 1) == 0)
        m_owner.updatePanelStatus();
}

void AudioStemController::StemsListener::stemsSavedChanged(bool)
{
    m_owner.updatePanelStatus();
}

void AudioStemController::StemsListener::stemNameChanged(int track, const juce::String&, const juce::String&)
{
    if (m_owner.m_panel != nullptr && m_owner.isStemStrip(track) && !m_owner.isIgnored(track))
        m_owner.refreshMixerStrips();
}

void AudioStemController::StemsListener::trackIgnoredChanged(int, bool)
{
    m_owner.refreshMixerStrips();
}

void AudioStemController::StemsListener::trackVolumeChanged(int track, float volume)
{
    // Ignored tracks are left out of the mixer as well as the panel.
    if (m_owner.m_mixer != nullptr && !m_owner.isIgnored(track))
    {
        m_owner.m_mixer->setTrackGain(track, volume);
        m_owner.refreshMixerStrips();
    }
}

void AudioStemController::StemsListener::trackPanChanged(int track, float pan)
{
    if (m_owner.m_mixer != nullptr && !m_owner.isIgnored(track))
    {
        m_owner.m_mixer->setTrackPan(track, pan);
        m_owner.refreshMixerStrips();
    }
}

void AudioStemController::StemsListener::trackMuteChanged(int track, bool muted)
{
    if (m_owner.m_mixer != nullptr && !m_owner.isIgnored(track))
    {
        m_owner.m_mixer->setTrackMuted(track, muted);
        m_owner.refreshMixerStrips();
    }
}

void AudioStemController::StemsListener::trackSoloChanged(int track, bool solo)
{
    // Unsoloing a track clears m_soloTrack only when that track held the solo.
    if (solo)
        m_owner.m_soloTrack = track;
    else if (m_owner.m_soloTrack == track)
        m_owner.m_soloTrack = -1;
    m_owner.refreshMixerStrips();
}
