/*
 * Draws the song or stem waveform for the visible time range from cached tiles, and turns wheel,
 * magnify and drag gestures into zooming, scrolling and loop selection. It listens to the
 * view-area, transport, thumbnail, beats, audio and stems models. Their callbacks mark the tiles
 * stale or switch between the song and stems displays. paint lays the tiles out through
 * WaveformTileCache and renders only the stale tiles that meet the clip. Lane colours come from
 * the stem lane source while stems play and from the theme otherwise. A drag selection is written
 * into the transport's selected range and becomes a loop when it is released wide enough.
 */
#include "ui/timeline/WaveformView.h"

#include "core/Identifiers.h"
#include "ui/look/ThemeColours.h"
#include "ui/timeline/BarLineDrawer.h"

#include <algorithm>
#include <cmath>

namespace
{
// These are fractions of the visible length per wheel delta unit: a scroll moves by 0.125 of the
// view, a pan by 0.2.
constexpr float wheelScrollStep = 0.125f;
constexpr float wheelPanStep = 0.2f;
// A released selection becomes a loop only when it is wider than both limits.
constexpr int loopMinimumPixels = 29;
constexpr double loopMinimumSeconds = 0.01;

bool isPopupClick(const juce::MouseEvent& event)
{
    // Ctrl counts as a popup click, so Ctrl clicks never start, drag or finish a selection.
    return event.mods.isPopupMenu() || event.mods.isCtrlDown();
}

// The grab gesture of the work area: Shift+Ctrl without Alt, or the middle button.
bool isGrabGesture(const juce::ModifierKeys& mods)
{
    return (mods.isShiftDown() && mods.isCtrlDown() && !mods.isAltDown()) || mods.isMiddleButtonDown();
}

juce::Colour darkerRotated(juce::Colour c, float darker, float hue)
{
    return c.darker(darker).withRotatedHue(hue);
}
} // namespace

WaveformView::WaveformView(ViewAreaDataModel& viewArea, TransportModel& transport, AudioThumbnailDataModel& thumbnails,
                           BeatsDataModel& beats, AudioDataModel& audio, StemsDataModel& stems,
                           juce::ValueTree settings)
    : m_viewArea(viewArea)
    , m_transport(transport)
    , m_thumbnails(thumbnails)
    , m_beats(beats)
    , m_audio(audio)
    , m_stems(stems)
    , m_settings(std::move(settings))
{
    setName("WaveformView");
    setOpaque(true);
    // The song range starts at the audio length clamped to zero, until totalRangeChanged or a new
    // primary source replaces it.
    m_tiles.setSongRange({ 0.0, std::max(0.0, m_audio.getAudioLength()) });
    const double length = m_audio.getAudioLength();
    const double visible = m_viewArea.visibleRange().get().getLength();
    // The zoom fraction is the visible length over the audio length: 30 s of a 120 s song gives
    // 0.25. Audio of 0.01 s or less counts as fully zoomed out.
    m_zoomFraction = (length > 0.01 && visible > 0.0) ? std::min(1.0, visible / length) : 1.0;

    m_viewArea.addListener(this);
    m_transport.addListener(this);
    m_thumbnails.addListener(this);
    m_beats.addListener(this);
    m_audio.addListener(this);
    m_stems.addListener(this);
    // Both current displays are remembered and listened to, so their change messages can mark the
    // tiles stale while one of them is in use.
    m_songDisplay = m_thumbnails.largeThumbnail().get();
    m_stemsDisplay = m_thumbnails.stemsThumbnail().get();
    for (auto* display : { m_songDisplay.get(), m_stemsDisplay.get() })
        if (display != nullptr)
            display->addChangeListener(this);
    // Stems count as playing when there is a stem mixer and no primary source. This decides which
    // display and lane colours are chosen next.
    m_playingStems = m_audio.getPrimarySource() == nullptr && m_audio.getStemMixer() != nullptr;
    chooseCurrentDisplay();
    refreshLaneColours();
}

WaveformView::~WaveformView()
{
    // Detaches from every display and model it registered with, so none of them calls into the
    // destroyed view.
    for (auto* display : { m_songDisplay.get(), m_stemsDisplay.get() })
        if (display != nullptr)
            display->removeChangeListener(this);
    m_stems.removeListener(this);
    m_audio.removeListener(this);
    m_beats.removeListener(this);
    m_thumbnails.removeListener(this);
    m_transport.removeListener(this);
    m_viewArea.removeListener(this);
}

double WaveformView::audioLength() const
{
    return m_audio.getAudioLength();
}

void WaveformView::markDirty()
{
    // A stale cache makes the next paint redo the layout and render every tile again.
    m_tiles.markStale();
    repaint();
}

double WaveformView::xToTime(float x) const
{
    const auto range = m_viewArea.visibleRange().get();
    // A zero-width view maps every x to 0 s instead of dividing by zero.
    if (getWidth() < 1)
        return 0.0;
    // Example: an 800 px view showing 10 to 20 s maps x 200 to 12.5 s.
    return range.getLength() * x / getWidth() + range.getStart();
}

float WaveformView::timeToX(double time) const
{
    const auto range = m_viewArea.visibleRange().get();
    // Returns 0 for a zero width or a non-positive range length; the negated test also catches
    // NaN.
    if (getWidth() < 1 || !(range.getLength() > 0.0))
        return 0.0f;
    return static_cast<float>((time - range.getStart()) * getWidth() / range.getLength());
}

// ---- Displays and lanes

void WaveformView::useDisplay(const std::shared_ptr<WaveformDisplay>& display)
{
    // For the same display, the renderer and its tiles are kept. Otherwise the old renderer is
    // dropped, and a null display leaves none, which paint shows as loading.
    if (m_renderer != nullptr && m_renderer->getDisplay() == display)
        return;
    m_renderer.reset();
    if (display != nullptr)
        m_renderer = std::make_unique<JuceWaveformRenderer>(display);
    markDirty();
}

void WaveformView::chooseCurrentDisplay()
{
    // The stems display is used whenever stems are playing, even when it is null.
    useDisplay(m_playingStems ? m_stemsDisplay : m_songDisplay);
}

void WaveformView::setStemLaneSource(StemLaneSource* source)
{
    m_laneSource = source;
    refreshLaneColours();
}

void WaveformView::refreshLaneColours()
{
    // Each entry is an upper and lower gradient colour pair. There is one pair per stem lane, in
    // lane order, while stems play with a lane source, and otherwise a single pair from the theme.
    // renderTile indexes these by lane.
    m_laneColours.clear();
    if (m_playingStems && m_laneSource != nullptr)
        for (const auto& lane : m_laneSource->getStemLanes())
            m_laneColours.emplace_back(darkerRotated(lane.colour, 0.3f, -0.1f),
                                       lane.colour.brighter(0.3f).withRotatedHue(0.1f));
    else
    {
        const auto wave = findColour(ThemeColours::audioWaveform);
        m_laneColours.emplace_back(darkerRotated(wave, 0.3f, -0.08f), wave.brighter(0.3f).withRotatedHue(0.08f));
    }
    markDirty();
}

void WaveformView::stemLanesChanged()
{
    refreshLaneColours();
}

void WaveformView::setBarLineDrawer(std::unique_ptr<BarLineDrawer> drawer)
{
    m_barLineDrawer = std::move(drawer);
    repaint();
}

void WaveformView::setStemsAsMono(bool mono)
{
    if (mono == m_stemsAsMono)
        return;
    m_stemsAsMono = mono;
    // The choice is also stored in the settings tree, and then the tiles are redrawn.
    m_settings.setProperty(IDs::StemsAsMono, mono, nullptr);
    markDirty();
}

void WaveformView::setStemsColourBackground(bool colourBackground)
{
    if (colourBackground == m_stemsColourBackground)
        return;
    m_stemsColourBackground = colourBackground;
    // Stored in the settings tree like the mono choice, and then the tiles are redrawn.
    m_settings.setProperty(IDs::StemsColorBg, colourBackground, nullptr);
    markDirty();
}

// ---- Painting

void WaveformView::paint(juce::Graphics& g)
{
    const auto background = findColour(ThemeColours::audioWaveformBg);
    // With neither a primary source nor a stem mixer there is nothing to draw. The drop hint is
    // hidden while the song-open callback reports an open song.
    if (m_audio.getPrimarySource() == nullptr && m_audio.getStemMixer() == nullptr)
    {
        g.fillAll(background);
        if (!(m_isSongOpen && m_isSongOpen()))
        {
            g.setFont(24.0f);
            g.setColour(background.contrasting(1.0f).withAlpha(static_cast<juce::uint8>(0x99)));
            g.drawFittedText("No audio file loaded. Drop an audio file here!", getLocalBounds(),
                             juce::Justification::centred, 1);
        }
        return;
    }
    const auto* display = m_renderer != nullptr ? m_renderer->getDisplay().get() : nullptr;
    // Audio is present, but its display is missing or has no length yet.
    if (display == nullptr || display->getLengthInSeconds() <= 0.0)
    {
        g.fillAll(background);
        g.setColour(juce::Colours::white);
        g.drawFittedText("Loading audio...", getLocalBounds(), juce::Justification::centred, 1);
        return;
    }
    // Heights under 2 draw nothing, not even the background.
    if (getHeight() < 2)
        return;
    int top = 0;
    // In stem mode, a strip of 15 px at the top (or the whole height, if smaller) stays plain
    // background, and the tiles start below it.
    if (m_playingStems)
    {
        top = std::min(getHeight(), 15);
        g.setColour(background);
        g.fillRect(0, 0, getWidth(), top);
    }
    drawTiles(g, top);
    if (m_barLineDrawer != nullptr)
        m_barLineDrawer->drawBarLines(g);
}

void WaveformView::drawTiles(juce::Graphics& g, int top)
{
    const auto visible = m_viewArea.visibleRange().get();
    const int width = getWidth();
    const int areaHeight = getHeight() - top;
    // Without a song length or a visible range there is nothing to lay out.
    if (m_tiles.getSongRange().isEmpty() || visible.isEmpty())
        return;

    // A height change gives the cache new images. A width change or the stale flag recomputes the
    // layout and makes every tile stale.
    if (areaHeight > 0 && areaHeight != m_tiles.getTileHeight())
        m_tiles.setTileHeight(areaHeight);
    if (width != m_tiles.getViewWidth() || m_tiles.isStale())
        m_tiles.setLayout(width, visible.getLength());

    const double length = visible.getLength();
    int first = 0;
    int end = 1;
    int scroll = 0;
    double frac = 0.0;
    if (width >= 1 && length > 0.0)
    {
        // The view's left edge in whole-song pixels splits into an integer scroll and a fractional
        // remainder. Example: start 10 s in an 800 px view showing 20 s gives pixel 400, and the
        // end 30 s gives pixel 1200, so tiles 0 and 1 are drawn (end 2). The 0.001 lifts values
        // lying just below an integer.
        const double startPixel = visible.getStart() * width / length;
        scroll = static_cast<int>(startPixel + 0.001);
        frac = startPixel - scroll;
        first = scroll / WaveformTileCache::tileStep;
        end = std::max(first,
                       static_cast<int>(visible.getEnd() * width / length + 0.001) / WaveformTileCache::tileStep + 1);
    }
    // This is set before any tile is fetched, so no tile in view is recycled to serve another
    // index.
    m_tiles.setVisibleIndexRange(first, end);

    const auto clip = g.getClipBounds();
    g.saveState();
    // A pure sub-pixel shift: the nearest source pixel is as good as any blend and much cheaper.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // The fractional part becomes a translation, so tiles can be placed at integer positions and
    // still follow a smooth scroll.
    g.addTransform(juce::AffineTransform::translation(static_cast<float>(-frac), 0.0f));
    for (int index = first; index < end; ++index)
    {
        auto* tile = m_tiles.getTileImage(index);
        // Tiles outside the clip, widened by one pixel, are fetched but neither rendered nor
        // drawn.
        if (clip.isEmpty() || !tile->bounds.withHeight(getHeight()).translated(-scroll, 0).intersects(clip.expanded(1)))
            continue;
        if (!tile->rendered)
        {
            renderTile(*tile);
            tile->rendered = true;
        }
        g.setColour(juce::Colours::black);
        // The tile's x is its start time converted back to song pixels, minus the scroll. Its full
        // span of pixelEnd − pixelStart columns is drawn at that width and stretched vertically to
        // the area height.
        const int x = static_cast<int>(tile->startTime * width / length + 0.001) - scroll;
        g.drawImage(tile->image, x, top, tile->pixelEnd - tile->pixelStart, areaHeight, 0, 0,
                    tile->pixelEnd - tile->pixelStart, tile->image.getHeight());
    }
    g.restoreState();
}

void WaveformView::renderTile(WaveformTile& tile)
{
    ++m_tileRenders;
    const auto background = findColour(ThemeColours::audioWaveformBg);
    juce::Graphics g(tile.image);
    // The background is filled even without a renderer, so the tile then shows a blank background.
    g.fillAll(background);
    if (m_renderer == nullptr)
        return;
    const int imageWidth = tile.image.getWidth();
    const int imageHeight = tile.image.getHeight();
    const double start = tile.startTime;
    const double end = tile.endTime;
    const int n = m_renderer->getDisplay()->getData()->getNumChannels();
    const auto wave = findColour(ThemeColours::audioWaveform);
    const std::pair<juce::Colour, juce::Colour> defaultPair { darkerRotated(wave, 0.3f, -0.08f),
                                                              wave.brighter(0.2f).withRotatedHue(0.08f) };

    if (!m_playingStems)
    {
        if (n <= 0)
            return;
        const auto [upper, lower] = m_laneColours.empty() ? defaultPair : m_laneColours.front();
        // In song mode the image splits into n equal bands, one per channel, from top to bottom.
        // Integer division leaves spare rows at the bottom: height 101 with 2 channels gives two
        // 50-row bands and one background row.
        const int laneHeight = imageHeight / n;
        int y = 0;
        for (int ch = 0; ch < n; ++ch)
        {
            const int h = std::min(imageHeight - y, laneHeight);
            drawLane(g, { 0, y, imageWidth, h }, ch, ch, start, end, background.overlaidWith(lower.withAlpha(0.05f)),
                     upper, lower);
            y += h;
        }
        return;
    }
    if (m_laneSource == nullptr)
        return;
    // In stem mode, lanes stack at their own heights, each cut to what is left of the image. Lanes
    // whose channels lie outside the data are skipped but still use up their height.
    const auto lanes = m_laneSource->getStemLanes();
    int y = 0;
    int remaining = imageHeight;
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& lane = lanes[i];
        const int laneHeight = std::min(remaining, lane.height);
        const int c0 = lane.firstChannel;
        const int k = lane.numChannels;
        if (k > 0 && laneHeight > 0 && c0 >= 0 && c0 < n)
        {
            // Colours follow the lane's index into m_laneColours and fall back to the theme pair;
            // muted lanes use fixed colours instead.
            auto [upper, lower] = i < m_laneColours.size() ? m_laneColours[i] : defaultPair;
            if (lane.muted)
            {
                upper = juce::Colour(47, 79, 79);
                lower = juce::Colour(112, 128, 144);
            }
            auto laneBackground = background.overlaidWith(lower.withAlpha(0.05f));
            juce::Rectangle<int> area { 0, y, imageWidth, laneHeight };
            // With a coloured background, the lane's colour fills the lane, the lower gradient
            // colour contrasts with it, and a one-pixel margin is left above and below.
            if (m_stemsColourBackground)
            {
                laneBackground = lane.colour;
                lower = lane.colour.contrasting(0.8f);
                upper = upper.brighter(0.4f);
                area = { 0, y + 1, imageWidth, std::max(laneHeight - 2, 0) };
            }
            // A stereo stem shown as mono draws both channels in one band through drawChannelPair,
            // but only when the second channel exists.
            if (m_stemsAsMono && k == 2)
            {
                if (c0 + 1 < n)
                    drawLane(g, area, c0, c0 + 1, start, end, laneBackground, upper, lower);
            }
            else
            {
                int bandTop = area.getY();
                // Otherwise each channel gets its own band and the last band takes the remainder:
                // 50 rows and 3 channels give 16, 16 and 18. The loop stops early at the data's
                // last channel.
                const int bandHeight = area.getHeight() / k;
                for (int j = 0; j < k && c0 + j < n; ++j)
                {
                    const int rest = area.getBottom() - bandTop;
                    const int h = (j == k - 1) ? rest : std::min(rest, bandHeight);
                    drawLane(g, { 0, bandTop, imageWidth, h }, c0 + j, c0 + j, start, end, laneBackground, upper,
                             lower);
                    bandTop += h;
                }
            }
        }
        y += laneHeight;
        remaining -= laneHeight;
    }
}

void WaveformView::drawLane(juce::Graphics& g, juce::Rectangle<int> area, int channel, int secondChannel, double start,
                            double end, juce::Colour background, juce::Colour upper, juce::Colour lower)
{
    // The area is filled with the lane background only when the main viewer kind callback returns
    // 1; otherwise the tile's own background fill shows.
    if (m_mainViewerKind && m_mainViewerKind() == 1)
    {
        g.setColour(background);
        g.fillRect(area);
    }
    // This gradient, running from upper at the area's top to lower at its bottom, is the current
    // fill when drawChannelPair runs.
    g.setGradientFill(juce::ColourGradient::vertical(upper, static_cast<float>(area.getY()), lower,
                                                     static_cast<float>(area.getBottom())));
    m_renderer->drawChannelPair(g, area, channel, secondChannel, start, end, 1.0f);
}

// ---- Zoom and wheel

void WaveformView::setZoom(double fraction)
{
    const double length = audioLength();
    if (!(length > 0.0))
        return;
    // Fractions below 0.001, NaN or infinite become 0.001, and larger ones are capped at 1. The
    // new visible length is the fraction times the audio length, at least 0.01 s.
    fraction = (fraction >= 0.001 && std::isfinite(fraction)) ? std::min(fraction, 1.0) : 0.001;
    m_zoomFraction = fraction;
    const double newLength = std::max(length * fraction, 0.01);
    const auto visible = m_viewArea.visibleRange().get();
    double anchor = 0.0;
    // The anchor keeps its place on screen while zooming and comes from the view area's zoom
    // reference point. Any other value leaves it at 0 s.
    switch (static_cast<ZoomRefPoint>(m_viewArea.zoomRefPoint().get()))
    {
    case ZoomRefPoint::Playhead:
        anchor = m_transport.GetPlayheadTime();
        break;
    case ZoomRefPoint::ViewLeft:
        anchor = visible.getStart();
        break;
    case ZoomRefPoint::ViewMiddle:
        anchor = getWidth() > 0 ? visible.getStart() + visible.getLength() * 0.5 : 0.0;
        break;
    case ZoomRefPoint::Mouse:
        anchor = getWidth() > 0 ? xToTime(static_cast<float>(m_lastMousePosition.x)) : 0.0;
        break;
    }
    double newStart = anchor;
    double newEnd = anchor + newLength;
    // An empty range has no proportions to keep: the new range starts at the anchor.
    if (visible.getLength() > 0.0)
    {
        // Both ends scale about the anchor: visible 10 to 30 s, anchor 20 s and new length 10 s
        // give 15 to 25 s.
        newStart = anchor + (visible.getStart() - anchor) * newLength / visible.getLength();
        newEnd = std::max(newStart, anchor + (visible.getEnd() - anchor) * newLength / visible.getLength());
    }
    m_viewArea.SetVisibleRange(newStart, newEnd, nullptr);
}

void WaveformView::mouseWheelMove(const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    if (!isEnabled())
        return;
    const bool reverse = m_settings.getProperty(IDs::ReverseMouseWheel, false);
    m_lastMousePosition = event.getPosition();
    const double length = audioLength();
    if (!(length > 0.0))
        return;
    int action = m_viewArea.mouseWheelAction().get();
    // Shift swaps wheel actions 0 and 1; other values pass through unchanged.
    if (event.mods.isShiftDown())
        action = action == 0 ? 1 : 0;
    const auto visible = m_viewArea.visibleRange().get();
    // Keeps the start between 0 and the last start at which the visible length still fits in the
    // song.
    const auto clampStart = [&](double start)
    { return start < 0.0 ? 0.0 : std::min(start, std::max(length - visible.getLength(), 0.0)); };

    if (action == static_cast<int>(MouseWheelAction::Scroll))
    {
        // Wheel scrolling is ignored while playing with continuous auto-scroll.
        const bool continuous = m_viewArea.GetAutoScrollType() == AutoScrollType::Continuous;
        if (!(continuous && m_transport.GetPlayState() == TransportModel::PlayState::Playing))
        {
            // The larger of the two deltas scrolls: delta 1 over a 20 s view moves the start back
            // by 2.5 s.
            float d = std::abs(wheel.deltaX) > std::abs(wheel.deltaY) ? wheel.deltaX : wheel.deltaY;
            if (reverse)
                d = -d;
            m_viewArea.ScrollTo(clampStart(visible.getStart() - wheelScrollStep * d * visible.getLength()));
        }
    }
    else
    {
        // Other actions pan by the horizontal delta and zoom by the vertical one: a vertical delta
        // of 0.2 scales the zoom fraction by 0.9. The reverse setting does not apply here.
        const double start = clampStart(visible.getStart() - wheelPanStep * wheel.deltaX * visible.getLength());
        m_viewArea.SetVisibleRange(start, start + visible.getLength(), nullptr);
        if (wheel.deltaY != 0.0f)
            setZoom(m_zoomFraction * (1.0 - 0.5 * wheel.deltaY));
    }
    repaint();
}

void WaveformView::mouseMagnify(const juce::MouseEvent&, float scaleFactor)
{
    // A factor above 1 shrinks the fraction and so zooms in; non-positive factors are ignored.
    if (scaleFactor > 0.0f)
        setZoom(m_zoomFraction / scaleFactor);
}

// ---- Range selection

bool WaveformView::isInRangeSelectionZone(int width, int height, const juce::MouseEvent& event)
{
    const int x = event.getPosition().x;
    const int y = event.getPosition().y;
    // The bottom quarter of the view, except during grab gestures: height 200 gives rows 150 to
    // 199.
    return x >= 0 && x < width && y >= (3 * height) / 4 && y < height && !isGrabGesture(event.mods);
}

void WaveformView::mouseMove(const juce::MouseEvent& event)
{
    if (!isEnabled())
        return;
    m_lastMousePosition = event.getPosition();
    // Grab takes priority over Shift or the selection zone; otherwise the parent's cursor shows.
    if (isGrabGesture(event.mods))
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    else if (event.mods.isShiftDown() || isInRangeSelectionZone(getWidth(), getHeight(), event))
        setMouseCursor(juce::MouseCursor::IBeamCursor);
    else
        setMouseCursor(juce::MouseCursor::ParentCursor);
}

void WaveformView::mouseDown(const juce::MouseEvent& event)
{
    if (isPopupClick(event))
        return;
    // Any existing selection collapses to its start first, even for clicks that start no new
    // selection.
    const auto selected = m_transport.selectedRange().get();
    if (!selected.isEmpty())
        m_transport.selectedRange() = juce::Range<float>(selected.getStart(), selected.getStart());
    const bool inZone = isInRangeSelectionZone(getWidth(), getHeight(), event);
    // A selection starts inside the zone, or anywhere with Shift held and Ctrl not held.
    if (!inZone && !(event.mods.isShiftDown() && !event.mods.isCtrlDown()))
        return;
    m_selecting = true;
    m_mouseDownPosition = event.getPosition();
    double t = xToTime(static_cast<float>(event.x));
    // Clicks in the zone snap to the beat grid; Shift clicks keep the exact time.
    if (inZone && !event.mods.isShiftDown())
        t = m_beats.SnapTime(SnappingValue::Current, t, 0.0);
    m_selectionStart = m_selectionEnd = static_cast<float>(t);
    m_transport.selectedRange() = juce::Range<float>(m_selectionStart, m_selectionStart);
    repaint();
}

void WaveformView::dragSelectionTo(const juce::MouseEvent& event)
{
    double t = xToTime(static_cast<float>(event.x));
    if (!event.mods.isShiftDown())
        t = m_beats.SnapTime(SnappingValue::Current, t, 0.0);
    const auto time = static_cast<float>(t);
    // Dragging left of the press point moves the start and dragging right moves the end. The other
    // end only ever moves outward, so start never exceeds end.
    if (event.x < m_mouseDownPosition.x)
    {
        m_selectionStart = time;
        m_selectionEnd = std::max(m_selectionEnd, time);
    }
    else
    {
        m_selectionEnd = time;
        m_selectionStart = std::min(m_selectionStart, time);
    }
    const juce::Range<float> range(m_selectionStart, m_selectionEnd);
    // The transport value is written only when it changes.
    if (m_transport.selectedRange().get() != range)
        m_transport.selectedRange() = range;
    repaint();
}

void WaveformView::mouseDrag(const juce::MouseEvent& event)
{
    if (isPopupClick(event) || !m_selecting)
        return;
    dragSelectionTo(event);
}

void WaveformView::mouseUp(const juce::MouseEvent& event)
{
    if (isPopupClick(event))
        return;
    if (m_selecting)
    {
        dragSelectionTo(event);
        m_selecting = false;
        const auto range = m_transport.selectedRange().get();
        const double length = m_viewArea.visibleRange().get().getLength();
        // Selection width in pixels: 0.5 s in an 800 px view showing 10 s is 40 px. That is more
        // than 29, so it becomes the loop and inner region, looping turns on, and the playhead
        // jumps to its start.
        const int pixels = length > 0.0 ? static_cast<int>(range.getLength() * getWidth() / length) : 0;
        if (pixels > loopMinimumPixels && range.getLength() > loopMinimumSeconds)
        {
            m_transport.SetLoopRegion(range, nullptr);
            m_transport.SetLoopInnerRegion(range, nullptr);
            m_transport.SetLooping(true);
            m_transport.SetPlayheadTime(true, range.getStart());
        }
        // In every case the selection then collapses to its start.
        m_transport.selectedRange() = juce::Range<float>(range.getStart(), range.getStart());
    }
    setMouseCursor(juce::MouseCursor::ParentCursor);
}

bool WaveformView::keyPressed(const juce::KeyPress& key)
{
    // Escape cancels a drag in progress and collapses the selection; other keys are passed on.
    if (key == juce::KeyPress(juce::KeyPress::escapeKey) && m_selecting)
    {
        m_selecting = false;
        setMouseCursor(juce::MouseCursor::ParentCursor);
        const auto range = m_transport.selectedRange().get();
        m_transport.selectedRange() = juce::Range<float>(range.getStart(), range.getStart());
        return true;
    }
    return false;
}

// ---- Model callbacks

void WaveformView::changeListenerCallback(juce::ChangeBroadcaster* source)
{
    // Only the active display's changes invalidate the tiles.
    if (m_renderer != nullptr && source == m_renderer->getDisplay().get())
        markDirty();
}

void WaveformView::visibleRangeChanged(const juce::Range<double>& range)
{
    // Only a change in visible length stales the tiles; pure scrolls reuse them, because tiles are
    // placed in whole-song pixels.
    if (std::abs(range.getLength() - m_tiles.getVisibleLength()) >= 1e-5)
        m_tiles.markStale();
    const double total = m_viewArea.totalRange().get().getLength();
    if (total > 0.0)
        m_zoomFraction = std::min(1.0, range.getLength() / total);
    repaint();
}

void WaveformView::totalRangeChanged(const juce::Range<double>& range)
{
    const double end = std::isfinite(range.getEnd()) ? std::max(range.getEnd(), 0.0) : 0.0;
    // The song starts at 0, and a non-finite or negative end gives an empty range, which drawTiles
    // skips.
    m_tiles.setSongRange({ 0.0, end });
    repaint();
}

void WaveformView::playbackSourceChanged(bool playingStems)
{
    m_playingStems = playingStems;
    chooseCurrentDisplay();
    refreshLaneColours();
}

void WaveformView::playheadTimeChanged(double seconds)
{
    // Auto-scroll follows the playhead only while no hold is active.
    if (m_viewArea.GetAutoScrollHold() <= 0)
        m_viewArea.AutoScrollToPlayhead(seconds);
}

void WaveformView::playStateChanged(TransportModel::PlayState state)
{
    // Starting playback scrolls the view to the playhead once, without checking the auto-scroll
    // hold.
    if (state == TransportModel::PlayState::Playing)
        m_viewArea.AutoScrollToPlayhead(m_transport.GetPlayheadTime());
}

void WaveformView::largeThumbnailChanged(AudioThumbnailDataModel::DisplayPtr display)
{
    // Listening moves from the old display to the new one before the current display is chosen
    // again.
    if (m_songDisplay != nullptr)
        m_songDisplay->removeChangeListener(this);
    m_songDisplay = std::move(display);
    if (m_songDisplay != nullptr)
        m_songDisplay->addChangeListener(this);
    chooseCurrentDisplay();
}

void WaveformView::stemsThumbnailChanged(AudioThumbnailDataModel::DisplayPtr display)
{
    // Same hand-over as for the song display, for the stems display.
    if (m_stemsDisplay != nullptr)
        m_stemsDisplay->removeChangeListener(this);
    m_stemsDisplay = std::move(display);
    if (m_stemsDisplay != nullptr)
        m_stemsDisplay->addChangeListener(this);
    chooseCurrentDisplay();
}

void WaveformView::onPrimaryAudioSourceChanged(const AudioDataModel::SourcePtr&, double lengthSeconds, bool isMixer,
                                               int)
{
    // The length is sanitised as in totalRangeChanged. isMixer sets stem mode, which then picks
    // the display and the lane colours.
    const double length = std::isfinite(lengthSeconds) ? std::max(lengthSeconds, 0.0) : 0.0;
    m_tiles.setSongRange({ 0.0, length });
    const double visible = m_viewArea.visibleRange().get().getLength();
    m_zoomFraction = length > 0.01 ? std::min(1.0, visible / length) : 1.0;
    m_playingStems = isMixer;
    chooseCurrentDisplay();
    refreshLaneColours();
}
