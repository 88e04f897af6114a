/*
 * Keeps a small pool of waveform tile images and maps each tile index to a span of whole-song
 * pixels and seconds. getTileImage finds the tile holding an index or recycles or adds one, assign
 * fills in its span from the layout last given to setLayout, and touch keeps the recency list
 * ordered least recently used first. Height, layout and song-range changes invalidate the tiles,
 * and the caller renders any tile whose rendered flag is false before drawing it.
 */
#include "ui/timeline/WaveformTileCache.h"

#include <algorithm>
#include <cmath>

void WaveformTile::makeStale()
{
    // Index -1 stops getTileImage from finding this tile by index, and rendered false makes the
    // caller draw it again once it is assigned.
    index = -1;
    rendered = false;
    bounds = {};
    startTime = endTime = 0.0;
    pixelStart = pixelEnd = 0;
}

WaveformTileCache::WaveformTileCache()
{
    // Reserving up front avoids reallocations while the pool stays within the limit.
    m_recency.reserve(tileLimit);
}

WaveformTile* WaveformTileCache::getTileImage(int index)
{
    for (auto& tile : m_tiles)
        if (tile.index == index)
        {
            touch(&tile);
            return &tile;
        }

    WaveformTile* chosen = nullptr;
    // A tile is recycled only once the pool holds tileLimit tiles: the oldest one whose index lies
    // outside [first, end). For example, with visible range 3 to 5 and recency order 4, 9, 1, the
    // tile for 9 is taken. When every tile is visible, the pool grows past the limit.
    if (static_cast<int>(m_tiles.size()) >= tileLimit)
        for (auto* tile : m_recency)
            if (tile->index < m_firstVisible || tile->index >= m_endVisible)
            {
                chosen = tile;
                break;
            }
    if (chosen == nullptr)
    {
        auto& tile = m_tiles.emplace_back();
        // Deque emplacement leaves existing tile addresses valid, which m_recency depends on. The
        // height is at least 1, so the image is valid even before setTileHeight has run.
        tile.image = juce::Image(juce::Image::RGB, tileWidth, std::max(1, m_tileHeight), true);
        chosen = &tile;
    }
    assign(*chosen, index);
    touch(chosen);
    return chosen;
}

void WaveformTileCache::assign(WaveformTile& tile, int index) const
{
    tile.index = index;
    tile.rendered = false;
    // With tileStep 1000, index 2 covers pixels 2000 to 3001 and shares its first column with the
    // end of index 1.
    tile.pixelStart = index * tileStep;
    tile.pixelEnd = std::max(tile.pixelStart, (index + 1) * tileStep + 1);
    tile.bounds = { tile.pixelStart, 0, tileWidth, m_tileHeight };
    // Times come from seconds per pixel: a 2000-pixel view showing 10 s gives 0.005 s per pixel,
    // so tile 2 spans 10.0 s to 15.005 s. A zero width makes every time 0.
    const double secondsPerPixel = m_viewWidth > 0 ? m_visibleLength / m_viewWidth : 0.0;
    tile.startTime = secondsPerPixel * tile.pixelStart;
    tile.endTime = std::max(tile.startTime, secondsPerPixel * tile.pixelEnd);
}

void WaveformTileCache::touch(WaveformTile* tile)
{
    // Removing and then appending keeps each tile in the list once, with the most recent last.
    m_recency.erase(std::remove(m_recency.begin(), m_recency.end(), tile), m_recency.end());
    m_recency.push_back(tile);
    tile->lastUse = juce::Time::currentTimeMillis();
}

bool WaveformTileCache::setTileHeight(int height)
{
    if (height <= 0 || height == m_tileHeight)
        return false;
    m_tileHeight = height;
    for (auto& tile : m_tiles)
    {
        // Each tile gets a new cleared image of the new height and goes stale, so it is rendered
        // again on its next use.
        tile.image = juce::Image(juce::Image::RGB, tileWidth, height, true);
        tile.makeStale();
    }
    return true;
}

void WaveformTileCache::setLayout(int viewWidth, double visibleLength)
{
    m_viewWidth = std::max(0, viewWidth);
    m_visibleLength = visibleLength;
    if (visibleLength >= 0.1)
    {
        m_pixelsPerSecond = m_viewWidth / visibleLength;
        const double width = std::ceil(m_songRange.getLength() * m_pixelsPerSecond);
        // Example: a 300 s song in a 1000 px view showing 10 s gives 100 px/s and a width of
        // 30000. Non-finite widths become 0, and huge ones are capped at 2e9 so the int cast
        // cannot overflow.
        m_songWidth = std::isfinite(width) ? static_cast<int>(std::min(width, 2.0e9)) : 0;
    }
    else
    {
        // Below 0.1 s of visible length, the view width serves as both the scale and the song
        // width.
        m_pixelsPerSecond = m_viewWidth;
        m_songWidth = m_viewWidth;
    }
    clearStale();
}

void WaveformTileCache::setSongRange(juce::Range<double> range)
{
    if (range != m_songRange)
    {
        m_songRange = range;
        // Only the flag is set here; the tiles themselves go stale when the view next calls
        // setLayout.
        m_stale = true;
    }
}

void WaveformTileCache::clearStale()
{
    for (auto& tile : m_tiles)
        tile.makeStale();
    m_stale = false;
}

void WaveformTileCache::setVisibleIndexRange(int first, int end)
{
    // End is exclusive; getTileImage never recycles a tile whose index lies in [first, end).
    m_firstVisible = first;
    m_endVisible = end;
}
