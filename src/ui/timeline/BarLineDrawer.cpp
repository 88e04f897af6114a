/*
 * Draws vertical bar lines over the owner's full height for the bars the BarTrack labels, plus
 * snapping-grid lines inside each bar, thinned until they stand at least 12 px apart. It starts
 * from the first labelled bar and label step that BarTrack's latest paint computed. It tracks the
 * beats model's snapping and grid visibility, and it repaints the owner when the range, the bars
 * or the grid settings change.
 */
#include "ui/timeline/BarLineDrawer.h"

#include "ui/look/ThemeColours.h"
#include "ui/timeline/BarTrack.h"

#include <cmath>

BarLineDrawer::BarLineDrawer(juce::Component& owner, BarTrack* barTrack, ViewAreaDataModel& viewArea, TransportModel&,
                             BeatsDataModel& beats, int autoGridMode)
    : m_owner(owner)
    , m_barTrack(barTrack)
    , m_viewArea(viewArea)
    , m_beats(beats)
    , m_autoGridMode(autoGridMode)
{
    // Only grid visibility is read now; the snapping mode keeps its default until a snapping or
    // show-grid notification arrives.
    m_showGrid = m_beats.IsGridShown();
    m_viewArea.addListener(this);
    m_beats.addListener(this);
}

BarLineDrawer::~BarLineDrawer()
{
    m_beats.removeListener(this);
    m_viewArea.removeListener(this);
}

void BarLineDrawer::snappingChanged(SnappingValue value)
{
    // Repaints only on a real change; while the grid is hidden the new mode is not stored.
    if (m_showGrid && static_cast<int>(value) != m_snappingMode)
    {
        m_snappingMode = static_cast<int>(value);
        m_owner.repaint();
    }
}

void BarLineDrawer::showGridChanged(bool shown)
{
    m_showGrid = shown;
    // Changes of the snapping made while the grid was hidden were not followed.
    if (shown)
        m_snappingMode = static_cast<int>(m_beats.GetSnapping());
    m_owner.repaint();
}

int BarLineDrawer::gridDivisions(int numerator, int denominator, int mode) const
{
    // Half-note grid: quarters per bar halved and rounded up, at least 1. The tiny epsilon stops
    // exact values from rounding up. In 4/4, 2 - 0.00005 floors to 1, plus 1 gives 2; 3/4 and 6/8
    // (1.5) give 2; 2/4 gives 1.
    if (mode == static_cast<int>(SnappingValue::HalfNote))
    {
        const double q = 0.5 * numerator * 4.0 / std::max(1, denominator) - 0.00005;
        return q > 0.0 ? static_cast<int>(std::floor(q)) + 1 : 1;
    }
    return m_beats.GetGridDivisionsPerBar(numerator, static_cast<SnappingValue>(mode));
}

void BarLineDrawer::drawBarLines(juce::Graphics& g) const
{
    const auto bars = m_beats.GetBeatTimings();
    if (bars == nullptr || bars->empty())
        return;
    // Without a bar track, every bar is drawn from the first one, because step 0 skips the modulo
    // test below.
    const int first = m_barTrack != nullptr ? m_barTrack->getFirstLabelledBar() : 0;
    const int step = m_barTrack != nullptr ? m_barTrack->getLabelStep() : 0;
    const int count = static_cast<int>(bars->size());
    if (first >= count)
        return;
    const auto visible = m_viewArea.visibleRange().get();
    const auto begin = bars->begin();
    const auto p = begin + juce::jlimit(0, count - 1, first);
    if (!(visible.getEnd() > p->time))
        return;

    const int width = m_owner.getWidth();
    const double length = visible.getLength();
    // Pixels per second; it is 0 for an empty owner or range, which puts every line at x 0.
    const double scale = (width >= 1 && length > 0.0) ? width / length : 0.0;
    const auto xOf = [scale](double t) { return static_cast<float>(t * scale); };
    const auto height = static_cast<float>(m_owner.getHeight());

    // A hidden grid falls back to plain bars, and Auto resolves to the mode given at construction.
    int mode = m_showGrid ? m_snappingMode : static_cast<int>(SnappingValue::Bar);
    if (mode == static_cast<int>(SnappingValue::Auto))
        mode = m_autoGridMode;
    const auto signature = m_beats.GetTimeSignatureAtTime(p->time);
    int k = gridDivisions(signature.numerator, signature.denominator, mode);
    int thinning = 1;
    // Thinning: while grid lines in the first drawn bar would be under 12 px apart, thinning
    // doubles and k halves; a k of 3 or less stops after one doubling. For k 16 and a 96 px bar, 6
    // px gives thinning 2 and k 8, and 12 px stops.
    if (p + 1 != bars->end() && k >= 2)
    {
        const auto next = nextBarLine(begin, bars->end(), p);
        while ((xOf(next->time) - xOf(p->time)) / k < 12.0f)
        {
            thinning *= 2;
            if (k <= 3)
                break;
            k /= 2;
        }
    }

    juce::Colour lineColour = m_owner.findColour(ThemeColours::barLineColour);
    if (m_barTrack != nullptr)
        lineColour = m_barTrack->getLineColour();
    lineColour = lineColour.withAlpha(static_cast<juce::uint8>(0xff));
    const auto strong = lineColour.withAlpha(static_cast<juce::uint8>(0xe6));
    const auto weak = lineColour.withAlpha(static_cast<juce::uint8>(0x80));
    // Grid lines are drawn only when every bar is labelled, the grid is shown and the mode value
    // is above 1.
    const bool gridLines = step == 1 && mode > 1 && m_showGrid;

    g.saveState();
    // The shift turns xOf's absolute-time x into (time - visible start) * scale.
    g.addTransform(juce::AffineTransform::translation(static_cast<float>(-visible.getStart() * scale), 0.0f));
    // i starts at step so the first bar, which the bar track labels, passes the modulo test; after
    // it, every step-th bar is drawn.
    int i = step;
    for (auto b = p; b != bars->end() && b->time < visible.getEnd(); ++b, ++i)
    {
        if (step != 0 && i % step != 0)
            continue;
        const float x = xOf(b->time);
        g.setColour(lineColour);
        g.fillRect(x, 0.25f, 0.5f, height);
        if (!gridLines || b + 1 == bars->end())
            continue;
        const auto sig = m_beats.GetTimeSignatureAtTime(b->time);
        const float nextX = xOf((b + 1)->time);
        const double quarters = sig.numerator * 4.0 / std::max(1, sig.denominator);
        // Half notes get a line every two quarters inside the bar, keeping every thinning-th one;
        // in 3/4 that is one line at 2/3 of the bar.
        if (mode == static_cast<int>(SnappingValue::HalfNote))
        {
            if (quarters - 0.0001 > 2.0)
            {
                int j = 1;
                for (double quarter = 2.0; quarter < quarters - 0.0001; quarter += 2.0, ++j)
                    if (j % thinning == 0)
                    {
                        g.setColour(strong);
                        g.fillRect(x + (nextX - x) * static_cast<float>(quarter / quarters) + 0.25f, 0.0f, 0.5f,
                                   height);
                    }
            }
            continue;
        }
        const int divisions = gridDivisions(sig.numerator, sig.denominator, mode) / thinning;
        if (divisions < 2)
            continue;
        for (int j = 1; j < divisions; ++j)
        {
            // Strong lines fall on beats. With 16 divisions in 4/4, 16/4 = 4, so j 4, 8 and 12 are
            // strong; with no more divisions than beats, every line is strong.
            const bool isStrong = divisions <= sig.numerator
                || (sig.numerator > 0 && divisions / sig.numerator > 0 && j % (divisions / sig.numerator) == 0);
            g.setColour(isStrong ? strong : weak);
            g.fillRect(x + (nextX - x) * j / divisions + 0.25f, 0.0f, 0.5f, height);
        }
    }
    g.restoreState();
}
