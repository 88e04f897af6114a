#pragma once

#include "audio/StemMixView.h"
#include "separation/StemsDataModel.h"

#include "models/DspDataModel.h"
#include "models/MetronomeDataModel.h"
#include "models/PianoBarDataModel.h"

/** Carries the stem mix into the player: the stems model's volume, pan and mute changes go into
    the current stem mixer's gains, pans and mute flags (with or without a mix panel on screen, so
    a muted stem is silent at once), and the strip gestures of the mix panel become changes of the
    stems, metronome, piano-bar and playback models.

    Strips: -3 the piano bar, -2 the metronome, -1 the song's full mix, 0 .. n - 1 the stems;
    without a stem mixer strip 0 also stands for the full mix's volume and pan. The panel itself
    attached through the StemMixView interface: the controller keeps its strips and status in step
    with the stems model. Message thread only; it registers with the stems model for its whole
    life. */
class AudioStemController : public StemMixView::Listener
{
public:
    AudioStemController(StemsDataModel& stems, DspDataModel& dsp, MetronomeDataModel& metronome,
                        PianoBarDataModel& pianoBar);
    ~AudioStemController();

    // Strip gestures.
    void trackVolumeChanged(int strip, float volume) override;
    void trackPanChanged(int strip, double pan) override;
    void trackMuteChanged(int strip, bool muted) override;
    void trackSoloChanged(int strip, bool solo) override;
    // Panel requests.
    void generateStemsRequested(const juce::StringArray& names, int stemCount) override;
    void saveStemsRequested() override;
    void stemMixViewClosing(StemMixView* view) override;

    // Takes the mix panel (not owned; null detaches): gives it the separation models' stem
    // names, becomes its listener and brings its status and strips up to date.
    void attachMixPanel(StemMixView* panel);
    // The panel's status now: external stems, stems playing, stems loaded or none.
    int currentStemStatus() const;

    // The stem mixer last announced by the stems model; none without stems.
    const StemsDataModel::MixerPtr& getMixer() const { return m_mixer; }
    int getSoloTrack() const { return m_soloTrack; }

private:
    // The stems model's announcements (kept apart: their names are the strip gestures').
    struct StemsListener : StemsDataModel::Listener
    {
        explicit StemsListener(AudioStemController& owner)
            : m_owner(owner)
        {
        }
        void stemMixerChanged(const StemsDataModel::MixerPtr& mixer, bool ownStems) override;
        void trackVolumeChanged(int track, float volume) override;
        void trackPanChanged(int track, float pan) override;
        void trackMuteChanged(int track, bool muted) override;
        void trackSoloChanged(int track, bool solo) override;
        void stemsEnabledChanged(bool available, bool on) override;
        void generationStateChanged(int state) override;
        void stemsSavedChanged(bool saved) override;
        void stemNameChanged(int track, const juce::String& stemName, const juce::String& displayName) override;
        void trackIgnoredChanged(int track, bool ignored) override;
        AudioStemController& m_owner;
    };

    // The metronome, piano-bar and song strips follow their models.
    struct MetronomeListener : MetronomeDataModel::Listener
    {
        explicit MetronomeListener(AudioStemController& owner)
            : m_owner(owner)
        {
        }
        void volumeChanged(float) override { m_owner.refreshFixedStrips(); }
        void panChanged(double) override { m_owner.refreshFixedStrips(); }
        void enabledChanged(bool) override { m_owner.refreshFixedStrips(); }
        void autoOnPlayChanged(bool) override { m_owner.refreshFixedStrips(); }
        AudioStemController& m_owner;
    };
    struct PianoBarListener : PianoBarDataModel::Listener
    {
        explicit PianoBarListener(AudioStemController& owner)
            : m_owner(owner)
        {
        }
        void volumeChanged(float) override { m_owner.refreshFixedStrips(); }
        void panChanged(float) override { m_owner.refreshFixedStrips(); }
        void muteChanged(bool) override { m_owner.refreshFixedStrips(); }
        AudioStemController& m_owner;
    };
    struct DspListener : DspDataModel::Listener
    {
        explicit DspListener(AudioStemController& owner)
            : m_owner(owner)
        {
        }
        void dspParameterChanged(juce::ValueTree&, const juce::Identifier&) override { m_owner.refreshFixedStrips(); }
        AudioStemController& m_owner;
    };

    bool isStemStrip(int strip) const { return m_mixer != nullptr && strip >= 0 && strip < m_trackCount; }
    bool isIgnored(int track) const;
    void updatePanelStatus();
    void refreshMixerStrips();
    void refreshFixedStrips();

    StemsDataModel& m_stems;
    DspDataModel& m_dsp;
    MetronomeDataModel& m_metronome;
    PianoBarDataModel& m_pianoBar;
    StemMixView* m_panel = nullptr;
    StemsDataModel::MixerPtr m_mixer;
    int m_trackCount = 1;
    int m_soloTrack = -1;
    StemsListener m_stemsListener { *this };
    MetronomeListener m_metronomeListener { *this };
    PianoBarListener m_pianoBarListener { *this };
    DspListener m_dspListener { *this };

    JUCE_DECLARE_NON_COPYABLE(AudioStemController)
};
