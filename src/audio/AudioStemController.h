#pragma once

// Keeps the stem mix of the player in step with the stems model.
class AudioStemController
{
public:
    AudioStemController() = default;
};
