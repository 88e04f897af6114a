#pragma once

// Sends model changes to the playback processor as commands.
class DspCommunicator
{
public:
    DspCommunicator() = default;
};
