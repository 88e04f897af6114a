/*
 * Lays out the audio track's header; in stem-mix mode it stacks one StemTrackHeader row per stem
 * inside the name label, each with solo and mute buttons. Rows forward edge drags and middle drags
 * to the parent header, which resizes neighbours or reorders rows. Heights are kept as per-channel
 * scales and order as StemOrder in the stems tree, so rebuilds restore them. Each layout change
 * reaches the waveform view through lanesChanged, and the view reads rows back with getStemLanes.
 */
#include "ui/timeline/AudioTrackHeader.h"

#include "audio/MultiMixer.h"
#include "core/Identifiers.h"
#include "models/MarkerLabelSet.h"
#include "ui/look/ThemeColours.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int minimumRowHeight = 15;
// Pixels at the top and bottom edge that show the resize cursor; a press in the bottom band starts
// an edge resize.
constexpr int edgeGrip = 4;
// Vertical pixels a press must move before it becomes a resize or a reorder.
constexpr int dragThreshold = 4;

// Moves each colour channel toward 255, keeping factor of its distance from white: at 5/6, 0
// becomes 42; alpha is kept.
juce::Colour towardsWhite(juce::Colour c, float factor)
{
    const auto lift = [factor](juce::uint8 v) { return static_cast<juce::uint8>(255 - (255 - v) * factor); };
    return juce::Colour::fromRGBA(lift(c.getRed()), lift(c.getGreen()), lift(c.getBlue()), c.getAlpha());
}
} // namespace

// ---- StemTrackHeader

StemTrackHeader::StemTrackHeader(StemsDataModel& stems, int index, int firstChannel, const juce::String& name,
                                 juce::Colour colour, int numChannels, bool solo, bool mute)
    : m_stems(stems)
    , m_index(index)
    , m_firstChannel(firstChannel)
    , m_numChannels(numChannels)
    , m_colour(colour)
{
    m_label.setText(name, juce::dontSendNotification);
    m_label.setJustificationType(juce::Justification::centredLeft);
    m_label.setColour(juce::Label::textColourId, colour);
    m_label.setInterceptsMouseClicks(false, false);
    addAndMakeVisible(m_label);

    m_solo.setClickingTogglesState(true);
    m_solo.setColour(ThemeColours::controlPrimary, juce::Colour(0xff14b031));
    m_solo.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xff14b031));
    m_solo.setToggleState(solo, juce::dontSendNotification);
    addAndMakeVisible(m_solo);
    m_mute.setClickingTogglesState(true);
    m_mute.setColour(ThemeColours::controlPrimary, juce::Colour(0xffce2d25));
    m_mute.setColour(juce::TextButton::buttonOnColourId, juce::Colour(0xffce2d25));
    m_mute.setToggleState(mute, juce::dontSendNotification);
    addAndMakeVisible(m_mute);
    // Switching solo on soloes this stem; switching it off passes -1, clearing the solo.
    m_solo.onClick = [this] { m_stems.setSoloTrack(m_solo.getToggleState() ? m_index : -1); };
    m_mute.onClick = [this] { m_stems.setTrackMute(m_index, m_mute.getToggleState(), true); };
}

void StemTrackHeader::setColour(juce::Colour colour)
{
    m_colour = colour;
    m_label.setColour(juce::Label::textColourId, colour);
}

AudioTrackHeader* StemTrackHeader::getAudioHeader() const
{
    return dynamic_cast<AudioTrackHeader*>(getParentComponent());
}

void StemTrackHeader::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    // Buttons show only with at least 10 px per channel: a 30 px row of two channels has 15 and
    // shows them.
    const int perChannel = m_numChannels > 0 ? h / m_numChannels : 0;
    const bool buttons = perChannel >= 10;
    m_solo.setVisible(buttons);
    m_mute.setVisible(buttons);
    if (!buttons)
        return;
    // Button size is half the row less a pixel, at most 20: 40 px gives 19 and the stacked layout,
    // while 30 px gives 14 and the side-by-side one.
    const int s = h < 6 ? 2 : std::min((h - 2) / 2, 20);
    const int avail = w;
    if (s >= 16)
    {
        // Stacked: solo over mute in a right-hand column, with the label narrowed by s - 4.
        const int cell = std::min(avail, s);
        const int x = avail - cell;
        const int rowH = std::min(std::max(0, h - 4), s);
        m_solo.setBounds(x + 1, 3, std::max(0, cell - 2), std::max(0, rowH - 2));
        m_mute.setBounds(x + 1, rowH + 3, std::max(0, cell - 2),
                         std::max(std::min(std::max(0, h - 4) - rowH, s), 2) - 2);
        m_label.setBounds(0, 0, w - std::min(w, s - 4), h);
        return;
    }
    // Side by side: mute at the right edge and solo to its left, each up to 16 px wide; the label
    // keeps its full width under them.
    const int s2 = std::min(std::max(h, 10), 16);
    const int cell = std::min(avail, s2);
    const int x = avail - cell;
    const int bh = std::max(0, std::min(std::max(0, h - 4), s2) - 2);
    m_mute.setBounds(x + 1, 3, std::max(0, cell - 2), bh);
    const int cell2 = std::min(x, s2);
    m_solo.setBounds(x - cell2 + 1, 3, std::max(cell2, 2) - 2, bh);
    m_label.setBounds(0, 0, w, h);
}

void StemTrackHeader::mouseMove(const juce::MouseEvent& event)
{
    if (m_dragMode == pressedMiddle || m_dragMode == reordering)
        setMouseCursor(juce::MouseCursor::DraggingHandCursor);
    else if (event.y < edgeGrip || event.y > getHeight() - edgeGrip)
        setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor(juce::MouseCursor::NormalCursor);
}

void StemTrackHeader::mouseDown(const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
        return;
    m_heightAtDown = getHeight();
    // The top band is y <= 3 and the bottom band the last edgeGrip pixels; popup-menu clicks leave
    // the mode as it was.
    m_dragMode = event.y <= 3 ? pressedTop : (event.y > getHeight() - edgeGrip ? pressedBottom : pressedMiddle);
}

void StemTrackHeader::mouseDrag(const juce::MouseEvent& event)
{
    if (!event.mods.isLeftButtonDown())
        return;
    auto* header = getAudioHeader();
    if (header == nullptr)
        return;
    // Positive when the mouse has moved up from where it was pressed.
    const int d = juce::roundToInt(event.getMouseDownY()) - event.y;
    switch (m_dragMode)
    {
    case pressedTop:
    case pressedBottom:
        if (std::abs(d) >= dragThreshold)
        {
            m_dragMode = m_dragMode == pressedTop ? resizingTop : resizingBottom;
            // Starting from the current height makes the first resize step include the movement
            // that crossed the threshold.
            m_dragReference = getHeight();
        }
        break;
    case resizingTop:
    case resizingBottom:
        // The delta is the movement since the last step. With the height still H as at the press,
        // d = -8 grows the row by 8 and sets the reference to H - 8; then d = -10 adds 2.
        header->resizeStemHeader(*this, m_dragReference - m_heightAtDown - d, m_dragMode == resizingTop);
        m_dragReference = d + m_heightAtDown;
        break;
    case pressedMiddle:
        if (std::abs(d) >= dragThreshold)
        {
            m_dragMode = reordering;
            header->beginRowDrag(*this);
        }
        break;
    case reordering:
        header->updateDropIndex(event.getEventRelativeTo(header).getPosition());
        break;
    default:
        break;
    }
}

void StemTrackHeader::mouseUp(const juce::MouseEvent&)
{
    // Every drag ends here; with no dragged row or no drop slot, endRowDrag only clears the
    // marker.
    m_dragMode = idle;
    if (auto* header = getAudioHeader())
        header->endRowDrag();
}

// ---- AudioTrackHeader

AudioTrackHeader::AudioTrackHeader(StemsDataModel& stems, std::shared_ptr<MarkerLabelSet> stemLabelSet,
                                   WaveformView* view)
    : TrackHeader("Audio", nullptr)
    , m_stems(stems)
    , m_stemLabelSet(std::move(stemLabelSet))
    , m_view(view)
{
    // The view reads lanes from this header; the destructor unhooks the view before leaving the
    // stems model.
    m_stems.addListener(this);
    if (m_view != nullptr)
        m_view->setStemLaneSource(this);
}

AudioTrackHeader::~AudioTrackHeader()
{
    if (m_view != nullptr)
        m_view->setStemLaneSource(nullptr);
    m_stems.removeListener(this);
}

void AudioTrackHeader::setPlaybackSource(const std::shared_ptr<MultiMixer>& mixer, bool isStemMix)
{
    // In stem mix the track name moves to the top so the rows fit beneath it; otherwise every row
    // is removed.
    getNameLabel().setJustificationType(isStemMix ? juce::Justification::topLeft : juce::Justification::centredLeft);
    m_stemMode = isStemMix;
    m_mixer = mixer;
    if (isStemMix && mixer != nullptr)
        buildStemHeaders(*mixer);
    else
    {
        m_rows.clear();
        m_totalChannels = 0;
    }
    resized();
    if (m_view != nullptr)
        m_view->playbackSourceChanged(isStemMix);
    lanesChanged();
}

void AudioTrackHeader::buildStemHeaders(const MultiMixer& mixer)
{
    // Tree child i describes mixer track i. A track gets a row only if it is not marked
    // StemIgnore, exists in the mixer and has channels.
    const auto tree = m_stems.GetTree();
    const auto& channels = mixer.getChannelsPerTrack();
    std::vector<int> candidates;
    for (int i = 0; i < mixer.getNumTracks(); ++i)
    {
        const auto child = tree.getChild(i);
        const int count = i < static_cast<int>(channels.size()) ? channels[static_cast<size_t>(i)] : 0;
        if (!static_cast<bool>(child.getProperty(IDs::StemIgnore, false)) && mixer.getTrack(i) != nullptr && count > 0)
            candidates.push_back(i);
    }
    const auto orderOf = [&tree](int i)
    {
        const auto child = tree.getChild(i);
        return child.isValid() ? static_cast<int>(child.getProperty(IDs::StemOrder, 0)) : 0;
    };
    // Sorted by StemOrder, with ties broken by track index; a track with no tree child counts as
    // order 0.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](int a, int b) { return orderOf(a) != orderOf(b) ? orderOf(a) < orderOf(b) : a < b; });

    // Solo buttons come from mute state: a row shows as soloed only when its track is the single
    // unmuted one.
    int soloIndex = -1;
    int unmuted = 0;
    for (int i = 0; i < mixer.getNumTracks(); ++i)
        if (mixer.getTrack(i) != nullptr && !mixer.isTrackMuted(i))
        {
            ++unmuted;
            soloIndex = i;
        }
    if (unmuted != 1)
        soloIndex = -1;

    m_rows.clear();
    m_totalChannels = 0;
    const auto fallback = findColour(ThemeColours::audioWaveform);
    for (const int i : candidates)
    {
        // The first channel sums the channel counts of every earlier mixer track, ignored ones
        // included: counts 2, 1, 2 put track 2 at channel 3.
        int first = 0;
        for (int k = 0; k < i && k < static_cast<int>(channels.size()); ++k)
            first += channels[static_cast<size_t>(k)];
        const int count = channels[static_cast<size_t>(i)];
        m_totalChannels += count;
        const auto child = tree.getChild(i);
        const auto name = child.getProperty(IDs::StemDisplayName).toString();
        const auto colour = m_stemLabelSet != nullptr ? m_stemLabelSet->findColourForText(name, fallback) : fallback;
        auto row = std::make_unique<StemTrackHeader>(m_stems, i, first, name, colour, count, i == soloIndex,
                                                     mixer.isTrackMuted(i));
        const double scale = child.isValid() ? static_cast<double>(child.getProperty(IDs::StemHeightScale, 1.0)) : 20.0;
        // Scales are limited to 0.01 to 100, and a non-finite one falls back to 1.
        row->setHeightScale(std::isfinite(scale) ? juce::jlimit(0.01, 100.0, scale) : 1.0);
        addAndMakeVisible(*row);
        m_rows.push_back(std::move(row));
    }
}

void AudioTrackHeader::refreshStemHeaders()
{
    if (!m_stemMode)
        return;
    // Each shown row's scale is reset to 1 in the tree before rebuilding, so heights return to
    // proportion with channel counts.
    auto tree = m_stems.GetTree();
    for (const auto& row : m_rows)
        if (auto child = tree.getChild(row->getIndex()); child.isValid())
            child.setProperty(IDs::StemHeightScale, 1.0, nullptr);
    if (m_mixer != nullptr)
        buildStemHeaders(*m_mixer);
    resized();
    lanesChanged();
}

// Must match the layout in resized. A 100 px label with 2 px borders loses a 15 px name band, 4 px
// of border and 12 px below, leaving 69; three channels get 23 each.
int AudioTrackHeader::perChannelHeight() const
{
    const auto label = getNameLabel().getBounds();
    const auto border = getNameLabel().getBorderSize();
    const int lh = label.getHeight();
    const int band = std::min(lh, 15);
    const int available = lh - band - border.getTop() - border.getBottom() - std::min(lh - band, 12);
    return m_totalChannels > 0 ? available / m_totalChannels : 0;
}

void AudioTrackHeader::resized()
{
    TrackHeader::resized();
    if (!m_stemMode || m_mixer == nullptr || m_totalChannels <= 0)
        return;
    auto& label = getNameLabel();
    const auto bounds = label.getBounds();
    const auto border = label.getBorderSize();
    const int lh = bounds.getHeight();
    const int band = std::min(lh, 15);
    const int available = lh - band - border.getTop() - border.getBottom() - std::min(lh - band, 12);
    const int perChannel = available / m_totalChannels;
    if (perChannel <= 0)
        return;
    int y = bounds.getY() + border.getTop() + band;
    const int end = y + available;
    const int inset = std::min(bounds.getWidth(), 2) + border.getLeft();
    const int x = bounds.getX() + inset;
    const int width = bounds.getWidth() - border.getRight() - inset;
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        auto& row = *m_rows[i];
        int height = juce::roundToInt(row.getNumChannels() * perChannel * row.getHeightScale());
        // The last row takes whatever is left, so the rows always reach the end of the area, or it
        // gets zero height if earlier rows overran.
        if (i + 1 == m_rows.size())
        {
            y = std::min(end, y);
            height = end - y;
        }
        row.setBounds(x, y, width, height);
        y += height;
    }
}

void AudioTrackHeader::resizeStemHeader(StemTrackHeader& row, int delta, bool fromTop)
{
    const auto it = std::find_if(m_rows.begin(), m_rows.end(), [&row](const auto& r) { return r.get() == &row; });
    if (it == m_rows.end())
        return;
    const auto p = static_cast<size_t>(it - m_rows.begin());
    StemTrackHeader* upper = nullptr;
    StemTrackHeader* lower = nullptr;
    if (fromTop)
    {
        if (p == 0)
            return;
        upper = m_rows[p - 1].get();
        lower = &row;
    }
    else
    {
        upper = &row;
        lower = p + 1 < m_rows.size() ? m_rows[p + 1].get() : nullptr;
    }
    const int hu = upper->getHeight();
    // Dragging the last row's bottom resizes only that row, never below the minimum.
    if (lower == nullptr)
        upper->setSize(upper->getWidth(), std::max(hu + delta, minimumRowHeight));
    else
    {
        const int hl = lower->getHeight();
        int t = delta;
        // The delta is clamped so neither neighbour drops below the minimum: heights 40 and 20
        // with delta 10 give t = 5, so 45 and 15.
        if (hu + delta < minimumRowHeight)
            t = minimumRowHeight - hu;
        else if (hl - delta < minimumRowHeight)
            t = hl - minimumRowHeight;
        upper->setSize(upper->getWidth(), hu + t);
        // The lower row keeps its bottom edge by moving down as it shrinks.
        lower->setBounds(lower->getX(), lower->getY() + t, lower->getWidth(), std::max(0, hl - t));
    }
    const int perChannel = perChannelHeight();
    if (m_totalChannels >= 1 && perChannel >= 1)
    {
        auto tree = m_stems.GetTree();
        for (const auto& r : m_rows)
        {
            // Each scale is recomputed from the row's actual height and stored in the tree, so
            // later layouts keep the sizes: a two-channel row of 50 px at 23 px per channel gets
            // about 1.087.
            const double scale = static_cast<double>(r->getHeight()) / (r->getNumChannels() * perChannel);
            r->setHeightScale(scale);
            if (auto child = tree.getChild(r->getIndex()); child.isValid())
                child.setProperty(IDs::StemHeightScale, scale, nullptr);
        }
        lanesChanged();
    }
}

void AudioTrackHeader::beginRowDrag(StemTrackHeader& row)
{
    m_draggedRow = &row;
    m_dropIndex = -1;
}

void AudioTrackHeader::updateDropIndex(juce::Point<int> position)
{
    if (m_draggedRow == nullptr)
        return;
    int index = -1;
    if (m_stemMode && getLocalBounds().contains(position))
        for (size_t i = 0; i < m_rows.size(); ++i)
        {
            const auto bounds = m_rows[i]->getBounds();
            if (bounds.contains(position))
            {
                // The slot is the row's index over its upper half and the next index over its
                // lower half; outside every row it stays -1, meaning no drop.
                index = static_cast<int>(i) + (position.y <= bounds.getY() + bounds.getHeight() / 2 ? 0 : 1);
                break;
            }
        }
    if (index != m_dropIndex)
    {
        m_dropIndex = index;
        repaint();
    }
}

void AudioTrackHeader::endRowDrag()
{
    if (m_draggedRow != nullptr && m_dropIndex != -1)
    {
        const auto it
            = std::find_if(m_rows.begin(), m_rows.end(), [this](const auto& r) { return r.get() == m_draggedRow; });
        if (it != m_rows.end())
        {
            const int from = static_cast<int>(it - m_rows.begin());
            auto moved = std::move(*it);
            m_rows.erase(it);
            int to = m_dropIndex;
            // Erasing the row shifts later slots up by one. Of three rows, moving row 0 to slot 2
            // lands it at position 1; dropping into its own slot or the next one leaves the order
            // unchanged.
            if (from < to)
                --to;
            to = juce::jlimit(0, static_cast<int>(m_rows.size()), to);
            m_rows.insert(m_rows.begin() + to, std::move(moved));
            auto tree = m_stems.GetTree();
            // Each shown row's position becomes its StemOrder, so the next rebuild keeps this
            // order.
            for (size_t i = 0; i < m_rows.size(); ++i)
                if (auto child = tree.getChild(m_rows[i]->getIndex()); child.isValid())
                    child.setProperty(IDs::StemOrder, static_cast<int>(i), nullptr);
            resized();
            lanesChanged();
        }
    }
    m_draggedRow = nullptr;
    m_dropIndex = -1;
    repaint();
}

// One lane per row in display order, carrying the row's colour, channel range, current height and
// mute state.
std::vector<StemLane> AudioTrackHeader::getStemLanes() const
{
    std::vector<StemLane> lanes;
    lanes.reserve(m_rows.size());
    for (const auto& row : m_rows)
        lanes.push_back({ row->getColour(), row->getFirstChannel(), row->getNumChannels(), row->getHeight(),
                          row->getMuteButton().getToggleState() });
    return lanes;
}

void AudioTrackHeader::lanesChanged()
{
    if (m_view != nullptr)
        m_view->stemLanesChanged();
    repaint();
}

void AudioTrackHeader::refreshTrackColours()
{
    const auto fallback = findColour(ThemeColours::audioWaveform);
    for (const auto& row : m_rows)
        row->setColour(m_stemLabelSet != nullptr ? m_stemLabelSet->findColourForText(row->getStemName(), fallback)
                                                 : fallback);
    lanesChanged();
}

void AudioTrackHeader::paint(juce::Graphics& g)
{
    TrackHeader::paint(g);
    if (!m_stemMode || m_rows.empty())
        return;
    const auto lime = juce::Colour(0xff32cd32);
    const auto line = towardsWhite(getNameLabel().findColour(ThemeColours::surface2), 5.0f / 6.0f);
    // Slot 0 is drawn on top of the first row and slot k on the bottom of row k - 1, as a 2 px
    // lime line instead of the 1 px divider.
    if (m_dropIndex == 0)
    {
        const auto top = m_rows.front()->getBounds();
        g.setColour(lime);
        g.drawLine(static_cast<float>(top.getX()), static_cast<float>(top.getY()), static_cast<float>(top.getRight()),
                   static_cast<float>(top.getY()), 2.0f);
    }
    for (size_t i = 0; i < m_rows.size(); ++i)
    {
        const auto b = m_rows[i]->getBounds();
        const bool drop = static_cast<int>(i) + 1 == m_dropIndex;
        g.setColour(drop ? lime : line);
        g.drawLine(static_cast<float>(b.getX()), static_cast<float>(b.getBottom()), static_cast<float>(b.getRight()),
                   static_cast<float>(b.getBottom()), drop ? 2.0f : 1.0f);
    }
    g.setColour(findColour(ThemeColours::surface2));
    const int bottom = m_rows.back()->getBottom();
    g.fillRect(0, bottom, getWidth(), getHeight() - bottom);
}

void AudioTrackHeader::trackMuteChanged(int track, bool muted)
{
    // dontSendNotification keeps onClick from firing, so the change is not sent back to the model.
    for (const auto& row : m_rows)
        if (row->getIndex() == track)
            row->getMuteButton().setToggleState(muted, juce::dontSendNotification);
    lanesChanged();
}

void AudioTrackHeader::trackSoloChanged(int track, bool solo)
{
    // Solo changes skip lanesChanged, since lanes carry only the mute state.
    for (const auto& row : m_rows)
        if (row->getIndex() == track)
            row->getSoloButton().setToggleState(solo, juce::dontSendNotification);
}

void AudioTrackHeader::trackOrderChanged()
{
    if (m_stemMode && m_mixer != nullptr)
    {
        buildStemHeaders(*m_mixer);
        resized();
        lanesChanged();
    }
}
