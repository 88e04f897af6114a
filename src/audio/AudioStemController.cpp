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
    m_stemsListener.stemMixerChanged(m_stems.getMixer(), m_stems.songHasMixAudio());
}

AudioStemController::~AudioStemController()
{
    m_stems.removeListener(&m_stemsListener);
}

void AudioStemController::trackVolumeChanged(int strip, float volume)
{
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
    if (isStemStrip(strip))
        m_stems.setSoloTrack(solo ? strip : StemsDataModel::noSoloTrack);
}

bool AudioStemController::isIgnored(int track) const
{
    const auto child = m_stems.GetTree().getChild(track);
    return child.isValid() && static_cast<bool>(child.getProperty(IDs::StemIgnore, false));
}

void AudioStemController::StemsListener::stemMixerChanged(const StemsDataModel::MixerPtr& mixer, bool)
{
    m_owner.m_mixer = mixer;
    m_owner.m_trackCount = mixer != nullptr ? mixer->getNumTracks() : 1;
}

void AudioStemController::StemsListener::trackVolumeChanged(int track, float volume)
{
    if (m_owner.m_mixer != nullptr && !m_owner.isIgnored(track))
        m_owner.m_mixer->setTrackGain(track, volume);
}

void AudioStemController::StemsListener::trackPanChanged(int track, float pan)
{
    if (m_owner.m_mixer != nullptr && !m_owner.isIgnored(track))
        m_owner.m_mixer->setTrackPan(track, pan);
}

void AudioStemController::StemsListener::trackMuteChanged(int track, bool muted)
{
    if (m_owner.m_mixer != nullptr && !m_owner.isIgnored(track))
        m_owner.m_mixer->setTrackMuted(track, muted);
}

void AudioStemController::StemsListener::trackSoloChanged(int track, bool solo)
{
    if (solo)
        m_owner.m_soloTrack = track;
    else if (m_owner.m_soloTrack == track)
        m_owner.m_soloTrack = -1;
}
