#pragma once

#include <juce_graphics/juce_graphics.h>

#include <deque>
#include <vector>

// One pre-rendered stretch of the waveform at the current zoom: tile i covers
// the whole-song pixels i·(width − 1) to (i + 1)·(width − 1) + 1, so
// neighbours share one pixel column.
struct WaveformTile
{
    juce::Rectangle<int> bounds;
    juce::Image image;
    double startTime = 0.0;
    double endTime = 0.0;
    int pixelStart = 0;
    int pixelEnd = 0;
    juce::int64 lastUse = 0;
    int index = -1; // -1: holds nothing
    bool rendered = false;

    // Holds nothing and must be drawn again before use.
    void makeStale();
};

// The waveform view's tiles: at most tileLimit images, reused least recently
// used first, never one inside the visible index range. All tiles go stale
// together when the zoom, the width or what is drawn changes. Owned by the
// view; message thread only.
class WaveformTileCache
{
public:
    static constexpr int tileWidth = 1001;
    static constexpr int tileStep = tileWidth - 1;
    static constexpr int tileLimit = 8;

    WaveformTileCache();

    // The tile for the index: the one that has it, else the least recently used
    // tile outside the visible range once the limit is reached, else a new one.
    // It becomes the most recently used. Never null.
    WaveformTile* getTileImage(int index);

    // A new tile height gives every tile a new cleared image; false when the
    // height was already that.
    bool setTileHeight(int height);
    // Lays the tiles out for a view width and visible length (seconds); every
    // tile goes stale and the stale flag is cleared.
    void setLayout(int viewWidth, double visibleLength);
    // The song's range in seconds; a change marks the tiles stale.
    void setSongRange(juce::Range<double> range);
    juce::Range<double> getSongRange() const { return m_songRange; }

    void markStale() { m_stale = true; }
    bool isStale() const { return m_stale; }
    // Makes every tile stale and clears the flag.
    void clearStale();

    void setVisibleIndexRange(int first, int end);
    int getFirstVisibleIndex() const { return m_firstVisible; }
    int getEndVisibleIndex() const { return m_endVisible; }

    int getViewWidth() const { return m_viewWidth; }
    double getVisibleLength() const { return m_visibleLength; }
    double getPixelsPerSecond() const { return m_pixelsPerSecond; }
    int getSongWidth() const { return m_songWidth; }
    int getTileHeight() const { return m_tileHeight; }
    int getNumTiles() const { return static_cast<int>(m_tiles.size()); }

private:
    void assign(WaveformTile& tile, int index) const;
    void touch(WaveformTile* tile);

    int m_firstVisible = 0;
    int m_endVisible = 0;
    std::deque<WaveformTile> m_tiles; // addresses stay put while it grows
    std::vector<WaveformTile*> m_recency; // least recently used first
    juce::Range<double> m_songRange;
    double m_visibleLength = 0.0;
    int m_viewWidth = 0;
    double m_pixelsPerSecond = 1.0;
    int m_songWidth = 0;
    int m_tileHeight = 0;
    bool m_stale = true;
};
