#pragma once

// Turns metronome, tempo and transport changes into click commands for the player.
class MetronomeController
{
public:
    MetronomeController() = default;
};
