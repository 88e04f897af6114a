#pragma once

// Owns the audio device manager and the audio-format manager.
class AudioEngine
{
public:
    AudioEngine() = default;
};
