#pragma once

// The metronome's click source; it joins the playback chain when the player is built.
class MetronomeAudioSource
{
public:
    MetronomeAudioSource() = default;
};
