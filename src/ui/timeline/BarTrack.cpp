/*
 * Paints the time bar above the timeline and handles its right-click menu. Paint shows a minutes
 * ruler until any beat timings have arrived, a seconds ruler when they arrived empty, and
 * otherwise numbered bars with optional beat ticks. paintBars also stores the label step and first
 * labelled bar that BarLineDrawer reads, so those follow the latest paint. Menu actions use the
 * press position saved in mouseDown, and grid edits run inside one named undo transaction through
 * runGridEdit.
 */
#include "ui/timeline/BarTrack.h"

#include "models/TimeSignatureDataModel.h"
#include "ui/look/ThemeColours.h"
#include "ui/timeline/BeatsFile.h"
#include "ui/timeline/VerticalGradient.h"

#include <cmath>

namespace
{
// Bars stay at least this far apart; beat ticks need a quarter of the beat spacing constant.
constexpr double minimumLabelSpacing = 30.0;
// That is 11.25 px per beat.
constexpr double beatTickSpacing = 45.0 / 4.0;
// "Add a bar" needs the press this far from the nearest bar line.
constexpr float addBarMinimumDistance = 5.0f;

// One file shared by every BarTrack for the life of the process: the save dialog starts there, and
// each save that reaches writing records its target.
juce::File& lastBeatsFile()
{
    static juce::File file;
    return file;
}
} // namespace

BarTrack::BarTrack(ViewAreaDataModel& viewArea, TransportModel& transport, BeatsDataModel& beats)
    : m_viewArea(viewArea)
    , m_transport(transport)
    , m_beats(beats)
    , m_playhead(transport, *this)
{
    setWantsKeyboardFocus(true);
    setPaintingIsUnclipped(true);
    m_viewArea.addListener(this);
    m_transport.addListener(this);
    m_beats.addListener(this);
    addAndMakeVisible(m_playhead);
    // Beats already loaded count as received, so the first paint shows bars rather than the
    // minutes ruler.
    if (const auto bars = m_beats.GetBeatTimings(); bars != nullptr && !bars->empty())
        m_beatsReceived = true;
}

BarTrack::~BarTrack()
{
    // onDeleted runs first, while this track is still registered with the models.
    if (onDeleted)
        onDeleted(this);
    m_beats.removeListener(this);
    m_transport.removeListener(this);
    m_viewArea.removeListener(this);
}

void BarTrack::resetEditState()
{
    // Leaving the edit modes changes getLineColour, so the beats notification makes views that
    // draw with that colour, such as BarLineDrawer, repaint as well.
    m_editState = {};
    m_selectedBars = {};
    repaint();
    m_beats.NotifyBeatTimingsChanged();
}

void BarTrack::showDragReferenceLine(bool visible)
{
    m_dragReferenceVisible = visible;
    // Listeners always get both the visibility and the time, whichever one changed.
    m_listeners.call([this](Listener& l) { l.dragReferenceLineChanged(m_dragReferenceVisible, m_dragReferenceTime); });
}

void BarTrack::setDragReferenceTime(double seconds)
{
    m_dragReferenceTime = seconds;
    m_listeners.call([this](Listener& l) { l.dragReferenceLineChanged(m_dragReferenceVisible, m_dragReferenceTime); });
}

float BarTrack::timeToX(double seconds) const
{
    const auto visible = m_viewArea.visibleRange().get();
    // An empty component, or an empty, negative or NaN range, maps every time to x 0. For example,
    // with 10 to 20 s visible over 500 px, 15 s gives x 250.
    if (getWidth() < 1 || !(visible.getLength() > 0.0))
        return 0.0f;
    return static_cast<float>((seconds - visible.getStart()) * getWidth() / visible.getLength());
}

double BarTrack::xToTime(float x) const
{
    const auto visible = m_viewArea.visibleRange().get();
    // Inverse of timeToX; only the width is guarded, so a zero-length range returns the start time
    // for every x.
    if (getWidth() < 1)
        return 0.0;
    return visible.getLength() * x / getWidth() + visible.getStart();
}

juce::Colour BarTrack::getLineColour() const
{
    if (m_editState.barEditMode)
        return findColour(ThemeColours::barLineEditColourId);
    if (m_editState.fixedBpmEditMode)
        return findColour(ThemeColours::barLineFixedBpmColourId);
    return findColour(ThemeColours::barLineColour);
}

// ---- Layout and painting

double BarTrack::minutesRulerStep(double visibleLength, int width)
{
    // Seconds spanned by 40 px (width * 0.025 = width / 40), rounded up to a power of ten. For 60
    // s over 800 px that is 3 s; log10 gives 0.48, rounded up to 1, so the step is 10 s.
    return std::pow(10.0, std::max(std::ceil(std::log10(visibleLength / (0.025 * width))), 0.01));
}

double BarTrack::secondsRulerStep(double visibleLength, int width)
{
    // The same target rounded up to a power of two, never below 1 s: 3 s gives log2 1.58, rounded
    // up to 2, so the step is 4 s.
    return std::pow(2.0, std::max(std::ceil(std::log2(visibleLength / (0.025 * width))), 0.0));
}

void BarTrack::resized()
{
    // The upper zone, 60% of the height minus 4 px, holds bar numbers; lines and the playhead sit
    // below it. At height 30, b is 26 and the zone 15, so the playhead sits at y 17, 16 px wide
    // and 16 px high.
    const int b = std::max(getHeight() - 4, 0);
    m_barZoneHeight = static_cast<int>(0.6 * b);
    m_playhead.setBounds(-1, std::min(b, m_barZoneHeight) + 2,
                         std::max(0, static_cast<int>(std::lround(0.9 * (getHeight() - m_barZoneHeight - 1)))) + 3,
                         getHeight() - m_barZoneHeight + 1);
}

void BarTrack::paint(juce::Graphics& g)
{
    const auto base = findColour(ThemeColours::timeBarBg);
    const auto bright = base.brighter(0.4f);
    const auto dark = base.darker(0.4f);
    fillVerticalGradient(g, getLocalBounds(), bright, dark);
    g.setColour(bright);
    g.fillRect(0, 0, getWidth(), 1);
    g.setColour(dark);
    g.fillRect(0, 1, getWidth(), 1);

    // Ruler lines and labels dim to alpha 0x66 while the track is disabled.
    const auto ruler
        = findColour(ThemeColours::barLineColour).withAlpha(static_cast<juce::uint8>(isEnabled() ? 0xff : 0x66));
    const auto bars = m_beats.GetBeatTimings();
    if (!m_beatsReceived)
        paintMinutesRuler(g, ruler);
    else if (bars == nullptr || bars->empty())
        paintSecondsRuler(g, ruler);
    else
        paintBars(g, *bars);
}

void BarTrack::drawRulerLabel(juce::Graphics& g, float x, const juce::String& text)
{
    const int top = std::min(getHeight(), m_barZoneHeight);
    // Each label sits 3 px right of its line in the band below the bar zone, 37 px wide; abs keeps
    // the height non-negative.
    g.drawText(text, juce::roundToInt(x) + 3, top, 37, std::abs(getHeight() - m_barZoneHeight),
               juce::Justification::centredLeft, false);
}

void BarTrack::paintMinutesRuler(juce::Graphics& g, juce::Colour colour)
{
    const auto visible = m_viewArea.visibleRange().get();
    if (getWidth() < 1 || !(visible.getLength() > 0.0))
        return;
    const double step = minutesRulerStep(visible.getLength(), getWidth());
    g.setColour(colour);
    // Starts at the step multiple at or before the visible start, so a label cut by the left edge
    // is still drawn. Labels read m:ss, so 75 s gives 1:15.
    for (double t = std::floor(visible.getStart() / step) * step; t < visible.getEnd(); t += step)
    {
        const float x = timeToX(t);
        const int seconds = static_cast<int>(t);
        drawRulerLabel(g, x, juce::String(seconds / 60) + ":" + juce::String(seconds % 60).paddedLeft('0', 2));
        g.fillRect(juce::roundToInt(x), m_barZoneHeight + 2, 1, std::max(0, getHeight() - m_barZoneHeight - 2));
    }
}

void BarTrack::paintSecondsRuler(juce::Graphics& g, juce::Colour colour)
{
    const auto visible = m_viewArea.visibleRange().get();
    if (getWidth() < 1 || !(visible.getLength() > 0.0))
        return;
    const double step = std::pow(2.0, std::max(std::ceil(std::log2(visible.getLength() / (0.025 * getWidth()))), 0.0));
    g.setColour(colour);
    for (double t = std::floor(visible.getStart() / step) * step; t < visible.getEnd(); t += step)
    {
        const float x = timeToX(t);
        drawRulerLabel(g, x, juce::String(juce::roundToInt(t)));
        g.fillRect(juce::roundToInt(x), m_barZoneHeight + 2, 1, std::max(0, getHeight() - m_barZoneHeight - 4));
    }
}

void BarTrack::paintBars(juce::Graphics& g, const BeatTimings& bars)
{
    const auto visible = m_viewArea.visibleRange().get();
    if (getWidth() < 1 || !(visible.getLength() > 0.0))
        return;
    const auto begin = bars.begin();
    const auto end = bars.end();
    // p and q bracket the visible bars. The mean seconds per bar number between them gives the
    // pixels per bar, falling back to 1 s when they coincide or share a bar number.
    auto p = barLineAtOrBefore(begin, end, visible.getStart());
    auto q = nextBarLine(begin, end, barLineAtOrBefore(begin, end, visible.getEnd()));
    const double barLength = (q != p && q->bar != p->bar) ? (q->time - p->time) / (q->bar - p->bar) : 1.0;
    const double barPixels = barLength * getWidth() / visible.getLength();
    // Label step: the smallest power of two that keeps labels at least 30 px apart. A 12 px bar
    // gives 30/12 = 2.5; log2 gives 1.32, rounded up to 2, so every 4th bar is labelled.
    m_labelStep = barPixels > 0.0
        ? static_cast<int>(std::pow(2.0, std::max(std::ceil(std::log2(minimumLabelSpacing / barPixels)), 0.0)))
        : 1;
    const auto floor = barLineAtOrBefore(begin, end, 0.0);
    // Labelled bars are 1, 1 + step, 1 + 2·step and so on. The double modulo keeps bar numbers
    // below 1 in phase, so bar -3 with step 4 is labelled.
    const auto isLabelled
        = [this](const BarBeat& b) { return ((b.bar - 1) % m_labelStep + m_labelStep) % m_labelStep == 0; };
    // Walks back to a labelled bar so labels keep their phase while scrolling; the walk stops at
    // the first entry or at the bar at or before time 0.
    while (p != begin && p > floor && !isLabelled(*p))
        --p;
    // BarLineDrawer reads this index back through the bar track, together with m_labelStep, and
    // starts its lines there.
    m_firstLabelledBar = static_cast<int>(p - begin);

    const bool inMode = m_editState.barEditMode || m_editState.fixedBpmEditMode;
    auto lineColour = getLineColour();
    // In an edit mode the numbers take the edit line colour; a disabled track halves both alphas.
    auto labelColour = inMode ? lineColour : findColour(ThemeColours::onTimeBar);
    if (!isEnabled())
    {
        lineColour = lineColour.withAlpha(static_cast<juce::uint8>(0x80));
        labelColour = labelColour.withAlpha(static_cast<juce::uint8>(0x80));
    }
    const auto tickColour = lineColour.brighter(0.4f);
    const auto* signatures = m_beats.GetTimeSignatureModel();
    const auto numeratorAt
        = [&](double t) { return signatures != nullptr ? m_beats.GetTimeSignatureAtTime(t).numerator : 4; };

    bool ticks = false;
    // Beat ticks need every bar labelled and at least one visible bar with 11.25 px per beat. A 60
    // px bar in 4/4 gives 15 px, which turns ticks on for all bars.
    if (m_labelStep == 1)
        for (auto b = p; b != end && b->time < visible.getEnd() && !ticks; ++b)
            if (b + 1 != end)
            {
                const double width = timeToX((b + 1)->time) - timeToX(b->time);
                ticks = width / std::max(1, numeratorAt(b->time)) >= beatTickSpacing;
            }

    m_drewBeatTicks = ticks;
    // min and max keep the label box height non-negative on short components.
    const int labelTop = std::min(getHeight() - 5, m_barZoneHeight - 2);
    const int labelBottom = std::max(getHeight() - 5, m_barZoneHeight - 2);
    const float lineTop = static_cast<float>(m_barZoneHeight + 2);
    const float lineHeight = static_cast<float>(getHeight()) - lineTop;
    // Advances by the label step, capped at the entries left, so b stops at end rather than
    // running past it.
    for (auto b = p; b < end && b->time < visible.getEnd(); b += std::min<ptrdiff_t>(m_labelStep, end - b))
    {
        const float x = timeToX(b->time);
        const int index = static_cast<int>(b - begin);
        // Entries whose beat is not 1 get only a line, one pixel shorter, and no number.
        if (b->beat != 1)
        {
            g.setColour(lineColour);
            g.fillRect(x, lineTop, 1.0f, static_cast<float>(getHeight() - 1) - lineTop);
            continue;
        }
        g.setColour(labelColour);
        g.drawText(juce::String(b->bar), static_cast<int>(x) + 3, labelTop, 27, labelBottom - labelTop,
                   juce::Justification::bottomLeft, false);
        const bool selected
            = m_selectedBars.first >= 0 && index >= m_selectedBars.first && index <= m_selectedBars.last;
        g.setColour(lineColour);
        g.fillRect(x, lineTop, selected ? 2.0f : 1.0f, lineHeight);
        const int n = numeratorAt(b->time);
        // n - 1 ticks divide the bar evenly in the lower half of the line area.
        if (ticks && n >= 2 && b + 1 != end)
        {
            const float next = timeToX((b + 1)->time);
            const float tickTop = static_cast<float>(m_barZoneHeight + (getHeight() - m_barZoneHeight) / 2 + 2);
            g.setColour(tickColour);
            for (int i = 1; i < n; ++i)
                g.fillRect(x + (next - x) * i / n, tickTop, 1.0f, static_cast<float>(getHeight()) - tickTop);
        }
    }
}

// ---- Menu

bool BarTrack::canHalveBpm() const
{
    const auto* signatures = m_beats.GetTimeSignatureModel();
    // Halving needs an average of at least 40 BPM and exactly one time signature marker, on top of
    // the track being idle.
    return isIdle() && m_beats.GetAverageBpm() >= 40.0f && signatures != nullptr && signatures->GetNumMarkers() == 1;
}

bool BarTrack::canDoubleBpm() const
{
    return isIdle() && m_beats.GetAverageBpm() < 150.0f;
}

juce::PopupMenu BarTrack::buildContextMenu(juce::Point<int> pressPosition)
{
    // Saved for addBarAtPress and deleteBarAtPress, which run after the asynchronous menu closes.
    m_pressPosition = pressPosition;
    const bool idle = isIdle();
    const auto bars = m_beats.GetBeatTimings();
    bool farFromBarLine = true;
    if (bars != nullptr && !bars->empty())
    {
        const auto nearest
            = findNearestDownbeat(bars->begin(), bars->end(), xToTime(static_cast<float>(pressPosition.x)));
        // Add a bar is disabled within 5 px of the nearest downbeat; with no bars this test does
        // not block it.
        farFromBarLine
            = std::abs(timeToX(nearest->time) - static_cast<float>(pressPosition.x)) >= addBarMinimumDistance;
    }
    juce::PopupMenu menu;
    menu.addItem(halveBpmItem, "Halve BPM", canHalveBpm());
    menu.addItem(doubleBpmItem, "Double BPM", canDoubleBpm());
    menu.addItem(shiftBeatsLeftItem, "Shift Beats Left", idle && bars != nullptr && bars->size() >= 2);
    menu.addItem(shiftBeatsRightItem, "Shift Beats Right", idle && bars != nullptr && bars->size() >= 2);
    menu.addSeparator();
    menu.addItem(barEditorItem, "Modify bars in loop region...", idle && m_transport.IsLooping());
    menu.addSeparator();
    // Each edit item is ticked while its mode is on.
    menu.addItem(editBarTimesItem, "Edit bar times", idle, m_editState.barEditMode);
    const auto* signatures = m_beats.GetTimeSignatureModel();
    menu.addItem(editFixedBpmItem, "Edit as fixed BPM",
                 idle && signatures != nullptr && signatures->GetNumMarkers() == 1, m_editState.fixedBpmEditMode);
    menu.addSeparator();
    menu.addItem(addBarItem, "Add a bar", idle && farFromBarLine);
    menu.addItem(deleteBarItem, "Delete bar", idle);
    menu.addSeparator();
    menu.addItem(saveBeatsFileItem, "Save to beats file", idle);
    return menu;
}

void BarTrack::runGridEdit(const juce::String& name, const std::function<bool(juce::UndoManager*)>& edit)
{
    // A named transaction before the edit and a fresh one after keep it as one undo step that
    // later changes don't join. Without an undo manager the edit still runs. The edit's bool
    // result is not used here.
    if (m_undoManager != nullptr)
        m_undoManager->beginNewTransaction(name);
    edit(m_undoManager);
    if (m_undoManager != nullptr)
        m_undoManager->beginNewTransaction();
}

void BarTrack::handleMenuResult(int result)
{
    // Conditions are checked again because the model may have changed while the menu was open.
    switch (result)
    {
    case halveBpmItem:
        if (canHalveBpm())
            runGridEdit("Halve BPM", [this](juce::UndoManager* u) { return m_beats.HalveBpm(u); });
        break;
    case doubleBpmItem:
        if (canDoubleBpm())
            runGridEdit("Double BPM", [this](juce::UndoManager* u) { return m_beats.DoubleBpm(u); });
        break;
    case shiftBeatsLeftItem:
    case shiftBeatsRightItem:
        if (isIdle())
            runGridEdit(result == shiftBeatsLeftItem ? "Shift Beats Left" : "Shift Beats Right",
                        [this, result](juce::UndoManager* u)
                        { return m_beats.ShiftBeats(result == shiftBeatsLeftItem ? -1 : 1, u); });
        break;
    case barEditorItem:
        if (onShowBarEditor)
            onShowBarEditor();
        break;
    case editBarTimesItem:
        // Turning bar edit on also turns fixed-BPM edit off and marks an edit mode as entered;
        // turning it off leaves editModeEntered as it was.
        m_editState.barEditMode = !m_editState.barEditMode;
        if (m_editState.barEditMode)
        {
            m_editState.fixedBpmEditMode = false;
            m_editState.editModeEntered = true;
        }
        m_selectedBars = {};
        repaint();
        m_beats.NotifyBeatTimingsChanged();
        break;
    case editFixedBpmItem:
    {
        m_editState.barEditMode = false;
        const auto bars = m_beats.GetBeatTimings();
        // Picking the item again turns the mode off, and it turns on only with at least two
        // entries. Here editModeEntered can only become true, never false.
        m_editState.fixedBpmEditMode = !m_editState.fixedBpmEditMode && bars != nullptr && bars->size() >= 2;
        m_editState.editModeEntered |= m_editState.fixedBpmEditMode;
        m_selectedBars = {};
        repaint();
        m_beats.NotifyBeatTimingsChanged();
        break;
    }
    case addBarItem:
        addBarAtPress();
        break;
    case deleteBarItem:
        deleteBarAtPress();
        break;
    case saveBeatsFileItem:
        saveBeatsFile();
        break;
    default:
        break;
    }
}

bool BarTrack::addBarAtPress()
{
    const auto bars = m_beats.GetBeatTimings();
    const float x = static_cast<float>(m_pressPosition.x);
    const double time = xToTime(x);
    // Refuses while busy, without timings, or within 5 px of a downbeat, matching the menu's
    // enable test; otherwise it returns true once the edit has run.
    if (!isIdle() || bars == nullptr)
        return false;
    if (!bars->empty())
    {
        const auto nearest = findNearestDownbeat(bars->begin(), bars->end(), time);
        if (std::abs(timeToX(nearest->time) - x) < addBarMinimumDistance)
            return false;
    }
    runGridEdit("Insert bar",
                [this, time](juce::UndoManager* u)
                {
                    // The model is changed in place first; then a copy of the resulting timings
                    // goes to ReplaceBeatTimings together with the undo manager.
                    if (!m_beats.InsertBarAt(false, static_cast<float>(time)))
                        return false;
                    m_beats.ReplaceBeatTimings(std::make_shared<BeatTimings>(*m_beats.GetBeatTimings()), false, u,
                                               true);
                    return true;
                });
    return true;
}

void BarTrack::deleteBarAtPress()
{
    const auto bars = m_beats.GetBeatTimings();
    if (!isIdle() || bars == nullptr || bars->empty())
        return;
    // Targets the entry at or before the pressed time.
    const auto start = barLineAtOrBefore(bars->begin(), bars->end(), xToTime(static_cast<float>(m_pressPosition.x)));
    const int index = static_cast<int>(start - bars->begin());
    runGridEdit("Delete bar",
                [this, index](juce::UndoManager* u)
                {
                    if (!m_beats.RemoveBeatAt(index))
                        return false;
                    m_beats.ReplaceBeatTimings(std::make_shared<BeatTimings>(*m_beats.GetBeatTimings()), false, u,
                                               true);
                    return true;
                });
}

void BarTrack::saveBeatsFile()
{
    // The callback captures the chooser's own shared_ptr so the chooser lives until it runs;
    // SafePointer skips the save if this track is gone by then.
    auto chooser = std::make_shared<juce::FileChooser>("Save to beats file", lastBeatsFile(), "*.txt;*.bars.txt");
    juce::Component::SafePointer<BarTrack> safeThis(this);
    chooser->launchAsync(
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
            | juce::FileBrowserComponent::warnAboutOverwriting,
        [safeThis, chooser](const juce::FileChooser& fc)
        {
            // An empty result means the dialog was cancelled.
            if (safeThis == nullptr || fc.getResult() == juce::File())
                return;
            const auto chosen = fc.getResult();
            const auto target = BeatsFile::withDefaultExtension(chosen);
            const auto writeIt = [safeThis, target]
            {
                if (safeThis == nullptr)
                    return;
                // Recorded before writing, so even a failed save sets the next dialog's starting
                // file.
                lastBeatsFile() = target;
                const auto result = BeatsFile::write(target, safeThis->m_beats);
                if (result.failed())
                    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Save to beats file",
                                                           result.getErrorMessage() + "\n" + target.getFullPathName());
            };
            // withDefaultExtension can change the name, and the chooser warned only about the
            // chosen name, so an existing adjusted file gets its own confirmation before writing.
            if (target != chosen && target.existsAsFile())
            {
                const auto options = juce::MessageBoxOptions()
                                         .withIconType(juce::MessageBoxIconType::WarningIcon)
                                         .withTitle("File already exists")
                                         .withMessage("There's already a file called: " + target.getFullPathName()
                                                      + "\n\nAre you sure you want to overwrite it?")
                                         .withButton("Overwrite")
                                         .withButton("Cancel");
                juce::AlertWindow::showAsync(options,
                                             [writeIt](int button)
                                             {
                                                 if (button == 1)
                                                     writeIt();
                                             });
                return;
            }
            writeIt();
        });
}

void BarTrack::mouseDown(const juce::MouseEvent& event)
{
    // Every press records its position; only popup-menu clicks open the menu.
    m_pressPosition = event.getPosition();
    if (!event.mods.isPopupMenu())
        return;
    auto menu = buildContextMenu(event.getPosition());
    juce::Component::SafePointer<BarTrack> safeThis(this);
    menu.setLookAndFeel(&getLookAndFeel());
    // Result 0 means the menu was dismissed; SafePointer covers the track being deleted while the
    // menu is open.
    menu.showMenuAsync({},
                       [safeThis](int result)
                       {
                           if (safeThis != nullptr && result != 0)
                               safeThis->handleMenuResult(result);
                       });
}

// ---- Model callbacks

void BarTrack::visibleRangeChanged(const juce::Range<double>&)
{
    // The playhead's x depends on the visible range, so it is placed again as well.
    m_playhead.placeAt(m_transport.GetPlayheadTime());
    repaint();
}

void BarTrack::selectedRangeChanged(const juce::Range<float>& range)
{
    m_selectionRange = range;
    repaint();
}

void BarTrack::beatTimingsChanged(const BeatsDataModel::BeatTimingsPtr&, bool, bool)
{
    // Any notification, even one with an empty list, leaves the minutes ruler for good.
    m_beatsReceived = true;
    repaint();
}
