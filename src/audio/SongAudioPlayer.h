#pragma once

// The device callback that plays the song through the playback processor.
class SongAudioPlayer
{
public:
    SongAudioPlayer() = default;
};
