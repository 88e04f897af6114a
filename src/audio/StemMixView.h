#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** What the stem mixer controller drives of the mix panel, so that the audio engine needs no
    user-interface code. Strips: -3 the piano bar, -2 the metronome, -1 the song's full mix,
    0 .. n - 1 the stems. Message thread only. */
class StemMixView
{
public:
    // The panel's status: no stem mixer, stems loaded (playing the full mix), stems loaded and
    // playing, external stems.
    enum StemStatus
    {
        noStems = 0,
        stemsLoaded = 1,
        stemsPlaying = 2,
        externalStems = 3,
    };

    // The panel's gestures and requests.
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void trackVolumeChanged(int strip, float volume) = 0;
        virtual void trackPanChanged(int strip, double pan) = 0;
        virtual void trackMuteChanged(int strip, bool muted) = 0;
        virtual void trackSoloChanged(int strip, bool solo) = 0;
        virtual void generateStemsRequested(const juce::StringArray& names, int stemCount) = 0;
        virtual void saveStemsRequested() = 0;
        // The view is being destroyed: the listener forgets it.
        virtual void stemMixViewClosing(StemMixView* view) = 0;
    };

    virtual ~StemMixView() = default;
    virtual void setMixListener(Listener* listener) = 0;
    // The stems of the 4- and 6-stem models, for the generate dialog.
    virtual void setStemNames(const std::vector<std::string>& names4, const std::vector<std::string>& names6) = 0;
    virtual void updateStemStatus(int status, bool canSave, bool filesExist) = 0;
    // Shows the first n stem strips.
    virtual void setNumStems(int numStems) = 0;
    // One strip's controls, without notifying the listener.
    virtual void setStrip(int strip, const juce::String& name, float volume, float pan, bool muted, bool solo) = 0;
    virtual void setMixerEnabled(bool enabled) = 0;
};
