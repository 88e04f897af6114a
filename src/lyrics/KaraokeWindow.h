#pragma once

// The karaoke lyrics window.
class KaraokeWindow
{
public:
    KaraokeWindow() = default;
};
