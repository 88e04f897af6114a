/*
 * Keeps the open song's playhead, play state, selected span, loop and looper settings as
 * properties of one value tree, each bound to a cached value, and turns each change on that tree
 * into a typed Listener call, except while a song binding is in progress. Seeks are clamped to the
 * audio length and announced even when the time is unchanged. A loop move first computes a new
 * inner span by percent, beats, bar, marker or section. SetLoopRegionSnapped then places it,
 * snapping and clamping to the audio and carrying the outer span's lead-in and lead-out along. A
 * lost device may be reported off the message thread, so that path sets only atomic flags and
 * defers the play-state write, which a shared alive flag guards.
 */
#include "models/TransportModel.h"

#include "core/Identifiers.h"
#include "core/RefreshAndNotify.h"
#include "models/BeatsDataModel.h"
#include "models/NotesDataModel.h"
#include "models/SectionsDataModel.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>

// The stored int play state is handed out through TransportStateInterface and compared there
// against these constants, so the two numberings must stay equal.
static_assert(static_cast<int>(TransportModel::PlayState::NoAudio) == TransportStateInterface::noAudio);
static_assert(static_cast<int>(TransportModel::PlayState::Playing) == TransportStateInterface::playing);
static_assert(static_cast<int>(TransportModel::PlayState::Paused) == TransportStateInterface::paused);
static_assert(static_cast<int>(TransportModel::PlayState::DeviceLost) == TransportStateInterface::deviceLost);

namespace
{

// The span moved by d, its end never before its start.
juce::Range<float> shifted(juce::Range<float> span, float d)
{
    // The start is not clamped here: {1,4} moved by -2 gives {-1,2}, and SetLoopRegionSnapped
    // later shifts such a span back to start at 0.
    const float start = span.getStart() + d;
    return { start, std::max(start, span.getEnd() + d) };
}

} // namespace

double clampTimeToAudioLength(double seconds, double audioLength)
{
    if (audioLength == 0.0)
        return seconds;
    // With a length of 60, -2 gives 0, 75 gives 60 and 30 stays 30.
    if (seconds < 0.0)
        return 0.0;
    return std::min(seconds, audioLength);
}

// The defaults hold until the binding writes the song's values: current loop 1, 8 beats to move,
// 100 percent, no looping, mode DontMove.
TransportModel::TransportModel()
    : m_tree(IDs::Transport)
    , m_alive(std::make_shared<bool>(true))
{
    m_playheadTime.referTo(m_tree, IDs::playheadTime, nullptr, 0.0);
    m_playheadJumpedToTime.referTo(m_tree, IDs::playheadJumpedToTime, nullptr, 0.0);
    m_lastPlayheadStartTime.referTo(m_tree, IDs::lastPlayheadStartTime, nullptr, 0.0);
    m_selectedRange.referTo(m_tree, IDs::selectedRange, nullptr, {});
    m_playState.referTo(m_tree, IDs::playState, nullptr, static_cast<int>(PlayState::NoAudio));
    m_loopRegion.referTo(m_tree, IDs::loopRegion, nullptr, {});
    m_loopInnerRegion.referTo(m_tree, IDs::loopInnerRegion, nullptr, {});
    m_isLooping.referTo(m_tree, IDs::isLooping, nullptr, false);
    m_looperCurrentLoop.referTo(m_tree, IDs::LooperCurrentLoop, nullptr, 1);
    m_looperNumRepeats.referTo(m_tree, IDs::LooperNumRepeats, nullptr, 0);
    m_loopMode.referTo(m_tree, IDs::loopMode, nullptr, static_cast<int>(LoopMode::DontMove));
    m_looperBeatsToMove.referTo(m_tree, IDs::LooperBeatsToMove, nullptr, 8);
    m_looperPercentOfLoop.referTo(m_tree, IDs::LooperPercentOfLoop, nullptr, 100);
    // Registered after every referTo, so the model hears its own tree and valueTreePropertyChanged
    // can turn each change into a Listener call.
    m_tree.addListener(this);
}

// Cleared first: a play-state write queued by OnAudioDeviceChanged holds its own copy of this
// pointer and then does nothing.
TransportModel::~TransportModel()
{
    *m_alive = false;
    m_tree.removeListener(this);
    m_listeners.clear();
}

// ---------------------------------------------------------------------------------------------------------------
// Wiring and binding

void TransportModel::LoadSettings(juce::ValueTree appSettingsTree)
{
    m_settingsTree = std::move(appSettingsTree);
    // A missing property reads as false; the flag is read once here and later changes go through
    // SetSpacebarPlaysFromLast.
    m_spacebarPlaysFromLast = static_cast<bool>(m_settingsTree.getProperty(IDs::SpacebarPlaysFromLast, false));
}

void TransportModel::EndBinding(juce::ValueTree& songTransportTree)
{
    // Cleared before the replay below, which valueTreePropertyChanged would otherwise drop.
    m_bindingInProgress = false;
    // The working copies restart from the bound song's spans, so the next snapped move takes its
    // lead-in and lead-out from this song's loop and not from the previous one.
    m_lastLoopRegion = m_loopRegion.get();
    m_lastLoopInnerRegion = m_loopInnerRegion.get();
    m_listeners.call([&songTransportTree](Listener& l) { l.transportTreeRebound(songTransportTree); });

    // Each property is replayed once so that listeners pick up every bound value.
    for (int i = 0; i < m_tree.getNumProperties(); ++i)
        valueTreePropertyChanged(m_tree, m_tree.getPropertyName(i));
}

double TransportModel::GetAudioLength() const
{
    // Without a source the length is 0, which clampTimeToAudioLength reads as no audio, so seeks
    // are then not clamped from above.
    return m_audioLengthSource ? m_audioLengthSource() : 0.0;
}

juce::Range<double> TransportModel::getTransportLoopRegion() const
{
    const auto loop = m_loopRegion.get();
    return { static_cast<double>(loop.getStart()), static_cast<double>(loop.getEnd()) };
}

// ---------------------------------------------------------------------------------------------------------------
// Helpers

float TransportModel::loopAudioLength() const
{
    // The loop is kept inside the beats model's audio length, not the length from the audio-length
    // source; without a beats model it is 0.
    return m_beatsModel != nullptr ? static_cast<float>(m_beatsModel->GetAudioLength()) : 0.0f;
}

float TransportModel::snap(float time) const
{
    // Without a beats model the time comes back unsnapped.
    return m_beatsModel != nullptr ? m_beatsModel->SnapTime(SnappingValue::Current, time, 0.0) : time;
}

bool TransportModel::isPlayheadInside(juce::Range<float> outer) const
{
    const double playhead = m_playheadTime.get();
    // Half-open, and the last timeTolerance before the end also counts as outside: with outer
    // {2,4}, a playhead at 3.999995 is outside.
    return outer.getStart() <= playhead && playhead < outer.getEnd()
        && std::abs(outer.getEnd() - playhead) >= timeTolerance;
}

void TransportModel::pause()
{
    SetPlayState(PlayState::Paused);
}

juce::Range<float> TransportModel::clampedToAudio(juce::Range<float> region) const
{
    // Only the start is floored at 0 and the end is never before it: with length 10, {-1,12} gives
    // {0,10}, and with no beats model (length 0), {3,7} collapses to {3,3}.
    const float start = std::max(region.getStart(), 0.0f);
    return { start, std::max(start, std::min(loopAudioLength(), region.getEnd())) };
}

// ---------------------------------------------------------------------------------------------------------------
// Playhead and play state

void TransportModel::SetPlayheadTime(bool alsoSetStartTime, double seconds)
{
    // A NaN would reach the audio chain and the song file.
    if (!std::isfinite(seconds))
        return;
    // While a loop plays, a seek past its end would be wrapped back at once.
    if (m_isLooping.get() && GetPlayState() == PlayState::Playing && seconds > m_loopRegion.get().getEnd())
        return;

    // The playhead gets the time clamped to the audio length, while the jumped-to and start times
    // below get t, which is only floored at 0.
    const double t = std::max(seconds, 0.0);
    m_playheadTime = clampTimeToAudioLength(t, GetAudioLength());

    // Every seek must reach the audio chain, also one to where the playhead last
    // jumped to; a changed value announces itself, an unchanged one is announced
    // here (once, so a seek is never sent twice).
    if (t != m_playheadJumpedToTime.get() || !m_tree.hasProperty(IDs::playheadJumpedToTime))
        m_playheadJumpedToTime = t;
    else
        m_tree.sendPropertyChangeMessage(IDs::playheadJumpedToTime);

    if (alsoSetStartTime)
        m_lastPlayheadStartTime = t;
}

void TransportModel::SetPlayState(PlayState state)
{
    // The device flag starts false, so until the first device report any requested state, also
    // Playing, is stored as DeviceLost.
    if (!m_hasAudioDevice.load())
        state = PlayState::DeviceLost;
    m_playState = static_cast<int>(state);
}

void TransportModel::OnAudioDeviceChanged(juce::AudioIODevice* device)
{
    // Set first, so SetPlayState and the deferred write below see the new device state.
    m_hasAudioDevice = device != nullptr;

    if (device != nullptr)
    {
        // A returning device gives NoAudio when the song player is not ready; otherwise a
        // DeviceLost state goes back to Playing or Paused as it was before the loss, and any other
        // state is kept.
        const bool songReady = m_songReadyCheck && m_songReadyCheck();
        if (!songReady)
            m_playState = static_cast<int>(PlayState::NoAudio);
        else if (GetPlayState() == PlayState::DeviceLost)
            m_playState = static_cast<int>(m_wasPlayingWhenDeviceLost.load() ? PlayState::Playing : PlayState::Paused);
        // The remembered state is used once; the next loss records it again.
        m_wasPlayingWhenDeviceLost = false;
        return;
    }

    // Possibly on the device's thread: only the flags here, the tree on the message thread.
    const int state = m_playStateMirror.load();
    // On a repeated loss report the state is already DeviceLost, so the earlier record is kept and
    // a lost Playing is not turned into Paused.
    if (state != static_cast<int>(PlayState::DeviceLost))
        m_wasPlayingWhenDeviceLost = state == static_cast<int>(PlayState::Playing);

    // this is captured raw; the copied alive pointer is what tells the lambda whether the model
    // still exists.
    juce::MessageManager::callAsync(
        [this, alive = m_alive]
        {
            // A device that came back before this ran has already set the state;
            // marking it lost now would leave it lost with a working device.
            if (*alive && !m_hasAudioDevice.load())
                m_playState = static_cast<int>(PlayState::DeviceLost);
        });
}

void TransportModel::NotifyLoopRestarted()
{
    m_listeners.call([](Listener& l) { l.loopRestarted(); });
}

void TransportModel::NotifyLoopCountChanged(int count)
{
    m_listeners.call([count](Listener& l) { l.loopCountChanged(count); });
}

void TransportModel::SetSpacebarPlaysFromLast(bool playsFromLast)
{
    m_spacebarPlaysFromLast = playsFromLast;
    // Without a settings tree from LoadSettings the choice is kept in memory only.
    if (m_settingsTree.isValid())
        m_settingsTree.setProperty(IDs::SpacebarPlaysFromLast, playsFromLast, nullptr);
}

// ---------------------------------------------------------------------------------------------------------------
// Loop

void TransportModel::SetLooping(bool looping)
{
    // Stored before the pause check, so listeners hear the looping change before the play-state
    // change.
    m_isLooping = looping;
    // Looping over nothing while playing would spin on one spot.
    if (looping && m_loopInnerRegion.get().isEmpty() && GetPlayState() == PlayState::Playing)
        pause();
}

void TransportModel::SetLoopRegion(juce::Range<float> region, juce::UndoManager* undoManager)
{
    // The undo manager passed decides whether the edit can be undone; null makes it a plain
    // change.
    m_loopRegion.setValue(clampedToAudio(region), undoManager);
    // The working copy follows the stored span, so the next snapped move starts from it.
    m_lastLoopRegion = m_loopRegion.get();
}

void TransportModel::SetLoopInnerRegion(const juce::Range<float>& region, juce::UndoManager* undoManager)
{
    m_loopInnerRegion.setValue(clampedToAudio(region), undoManager);
    m_lastLoopInnerRegion = m_loopInnerRegion.get();
    // The pause test reads the region as passed in, not the clamped one.
    if (region.isEmpty() && GetPlayState() == PlayState::Playing && m_isLooping.get())
        pause();
}

void TransportModel::SetLoopRegionSnapped(bool snapping, float a, float b)
{
    const float audioLength = loopAudioLength();
    // Measured against the previous working outer span before anything below changes it.
    const bool wasInside = isPlayheadInside(m_lastLoopRegion);
    const auto oldInner = m_lastLoopInnerRegion;
    const auto oldOuter = m_lastLoopRegion;

    // With an old inner span of {4,6} and a=10, b becomes 12.
    if (b == -1.0f)
        b = a + oldInner.getLength();
    // The working inner span is the request before clamping and snapping; a reversed request, a=8
    // and b=5, collapses to {5,5}.
    m_lastLoopInnerRegion = b < a ? juce::Range<float>(b, b) : juce::Range<float>(a, b);

    // The audible span.
    float s = m_lastLoopInnerRegion.getStart();
    float e = m_lastLoopInnerRegion.getEnd();
    if (s < 0.0f)
    {
        // A negative start moves the whole span right, keeping its length: {-1,3} becomes {0,4}.
        e = std::max(e - s, 0.0f);
        s = 0.0f;
    }
    else if (snapping)
    {
        const float length = e - s;
        s = snap(s);
        // Only the start is snapped here; the end moves with it, so the length is kept.
        e = std::max(s, s + length);
    }
    // With a length of 10, {9.9,10.4} moves to {9.8,10.3}, and the end clamp below then gives
    // {9.8,10}.
    if (s > audioLength - minimumLoopStartBeforeEnd)
    {
        // In a song shorter than the margin the loop stays at 0 rather than
        // starting before the song.
        const float length = e - s;
        s = std::max(0.0f, audioLength - minimumLoopStartBeforeEnd);
        e = s + length;
    }
    if (e > audioLength)
    {
        e = audioLength;
        if (s > audioLength)
            s = audioLength;
    }
    else if (snapping)
    {
        // The end is snapped only when it lies inside the audio; if snapping puts it before the
        // start, the start is pulled back to it.
        e = snap(e);
        if (e < s)
            s = e;
    }
    m_loopInnerRegion = juce::Range<float>(s, e);

    // The lead-in and lead-out travel with the loop.
    const float lead = oldOuter.getStart() - oldInner.getStart();
    const float tail = oldOuter.getEnd() - oldInner.getEnd();
    const float lastOuterStart = m_lastLoopInnerRegion.getStart() + lead;
    // The end uses the larger of lead and tail: with the values above, a working inner span of
    // {10,14} gives a working outer span of {9,15}.
    m_lastLoopRegion
        = { lastOuterStart, std::max(lastOuterStart, m_lastLoopInnerRegion.getEnd() + std::max(lead, tail)) };

    // The whole span, around the audible one.
    const auto inner = m_loopInnerRegion.get();
    float start = inner.getStart() + lead;
    if (start < 0.0f)
        start = 0.0f;
    else if (snapping)
        start = snap(start);
    // The added amount is the working outer span's tail, max(lead, tail) from above.
    float end = inner.getEnd() + (m_lastLoopRegion.getEnd() - m_lastLoopInnerRegion.getEnd());
    if (end < start)
        start = end;
    if (end > audioLength)
    {
        end = audioLength;
        if (start > audioLength)
            start = audioLength;
    }
    else if (snapping)
    {
        end = snap(end);
        if (end < start)
            start = end;
    }
    // The outer span never starts after the inner one, and its end is not left before that start.
    if (start > inner.getStart())
    {
        start = inner.getStart();
        if (end < inner.getStart())
            end = inner.getStart();
    }
    m_loopRegion = juce::Range<float>(start, end);

    // The playhead jumps to the loop start when it was outside the old working outer span or now
    // lies past the new one's end; this seek does not set the start time.
    if (!wasInside || m_playheadTime.get() > m_lastLoopRegion.getEnd())
        SetPlayheadTime(false, m_loopRegion.get().getStart());
    // Set directly in every case, so the next play-from-last starts at the loop even when the
    // playhead stayed.
    m_lastPlayheadStartTime = static_cast<double>(m_loopRegion.get().getStart());
}

bool TransportModel::nextInnerByBeats(bool forward, juce::Range<float> inner, juce::Range<float>& result)
{
    // An empty timing list stands in when there is no beats model; the beats model is read at 336
    // only when bars exist, which needs that model.
    static const BeatTimings noBars;
    const auto& bars = m_beatsModel != nullptr ? *m_beatsModel->GetBeatTimings() : noBars;

    double beatLength = 0.0;
    if (!bars.empty())
    {
        const auto p = barLineAtOrBefore(bars.begin(), bars.end(), inner.getStart());
        const auto q = nextBarLine(bars.begin(), bars.end(), p);
        const double barLength = static_cast<double>(q->time) - p->time;
        const auto signature = m_beatsModel->GetTimeSignatureAtTime(p->time + 0.5 * barLength);
        // The bar containing the inner start is split by the numerator read at the bar's middle: a
        // 2 s bar in 4/4 gives 0.5 s beats, so 8 beats to move shifts the loop by 4 s.
        beatLength = barLength / std::max(1, signature.numerator);
    }
    // The negated test also catches NaN; without bars or with a zero-length bar, playback pauses
    // and no move is made.
    if (!(beatLength > 0.0))
    {
        pause();
        return false;
    }

    const auto d = static_cast<float>(beatLength * m_looperBeatsToMove.get());
    result = shifted(inner, forward ? d : -d);
    return true;
}

bool TransportModel::nextInnerByBar(bool forward, juce::Range<float> inner, juce::Range<float>& result) const
{
    static const BeatTimings noBars;
    const auto& bars = m_beatsModel != nullptr ? *m_beatsModel->GetBeatTimings() : noBars;
    const float a = inner.getStart();

    float start = 0.0f;
    if (forward)
    {
        // Forward goes to the bar line after the one at or before the inner start; with no bars it
        // goes to 0. The inner length is kept.
        if (!bars.empty())
            start = nextBarLine(bars.begin(), bars.end(), barLineAtOrBefore(bars.begin(), bars.end(), a))->time;
    }
    else
    {
        start = static_cast<float>(findBarStartAtOrBefore(bars.begin(), bars.end(), a));
    }
    result = { start, start + inner.getLength() };
    // Always reports success; MoveLoopRegion then treats an unchanged span as no move.
    return true;
}

bool TransportModel::nextInnerByNoteMarker(bool forward, juce::Range<float> inner, juce::Range<float>& result) const
{
    const auto* notes = m_notesModel;
    if (notes == nullptr || notes->GetNumMarkers() == 0)
        return false;

    const double a = inner.getStart();
    const double s = forward ? notes->GetNextMarkerStart(a) : notes->GetPreviousMarkerStart(false, a);
    double e = notes->GetNextMarkerStart(s);
    // A following start equal to s, or 0, is taken as no later marker, so the loop runs to the end
    // of the audio.
    if (e == s || e == 0.0)
        e = GetAudioLength();
    // min keeps the start from passing the end.
    result = { static_cast<float>(std::min(s, e)), static_cast<float>(e) };
    return true;
}

bool TransportModel::nextInnerBySection(bool forward, juce::Range<float> inner, juce::Range<float>& result) const
{
    const auto* sections = m_sectionsModel;
    if (sections == nullptr || sections->GetSectionTimings().getNumChildren() == 0)
        return false;

    const double a = inner.getStart();
    const float s = forward ? sections->GetNextSectionStart(a) : sections->GetPreviousSectionStart(a);
    // -1 means there is no section in that direction, so the loop stays.
    if (s == -1.0f)
        return false;
    float e = sections->GetNextSectionStart(s);
    // No later section start: the loop runs to the end of the audio.
    if (e == s)
        e = static_cast<float>(GetAudioLength());
    result = { std::min(s, e), e };
    return true;
}

int TransportModel::MoveLoopRegion(bool forward, LoopMode step)
{
    const auto inner = m_loopInnerRegion.get();
    juce::Range<float> moved;
    bool snapping = false;

    switch (step)
    {
    case LoopMode::DontMove:
    case LoopMode::ByPercent:
    {
        // DontMove and ByPercent both shift by a percentage of the inner length: {4,8} at 50
        // percent moves by 2 to {6,10}.
        const float d = inner.getLength() * 0.01f * static_cast<float>(m_looperPercentOfLoop.get());
        moved = shifted(inner, forward ? d : -d);
        // Only percent moves are snapped; the other modes place the span exactly where they
        // computed it.
        snapping = true;
        break;
    }
    case LoopMode::ByBeats:
        if (!nextInnerByBeats(forward, inner, moved))
            return 0;
        break;
    case LoopMode::ToNextNoteMarker:
        if (!nextInnerByNoteMarker(forward, inner, moved))
            return 0;
        break;
    case LoopMode::ToNextSection:
        if (!nextInnerBySection(forward, inner, moved))
            return 0;
        break;
    case LoopMode::ByBar:
        if (!nextInnerByBar(forward, inner, moved))
            return 0;
        break;
    default:
        return 0;
    }

    // An unchanged span writes nothing and counts as no move.
    if (moved == inner)
        return 0;

    SetLoopRegionSnapped(snapping, moved.getStart(), moved.getEnd());
    // Checked again against the new working outer span, since SetLoopRegionSnapped tested the old
    // one.
    if (!isPlayheadInside(m_lastLoopRegion))
        SetPlayheadTime(false, m_loopRegion.get().getStart());
    return 1;
}

// ---------------------------------------------------------------------------------------------------------------
// Tree

void TransportModel::valueTreePropertyChanged(juce::ValueTree& tree, const juce::Identifier& property)
{
    // Changes on child trees arrive here too and are ignored.
    if (tree != m_tree)
        return;

    // Kept up to date during a binding too: the device report reads it.
    if (property == IDs::playState)
    {
        // Forced so that the mirror reads the new value even if this callback runs before the
        // cached value has updated itself.
        m_playState.forceUpdateOfCachedValue();
        // An atomic copy, because OnAudioDeviceChanged may read it on the device's thread.
        m_playStateMirror = m_playState.get();
    }
    if (m_bindingInProgress)
        return;

    // Properties without a branch here, such as beats to move and percent of loop, reach no
    // listener.
    if (property == IDs::playheadTime)
        refreshAndNotify(m_playheadTime, m_listeners, &Listener::playheadTimeChanged);
    else if (property == IDs::playheadJumpedToTime)
        refreshAndNotify(m_playheadJumpedToTime, m_listeners,
                         [](Listener& l, double seconds) { l.playheadJumpedToTimeChanged(false, seconds); });
    else if (property == IDs::lastPlayheadStartTime)
        refreshAndNotify(m_lastPlayheadStartTime, m_listeners, &Listener::lastPlayheadStartTimeChanged);
    else if (property == IDs::playState)
    {
        // Sent by hand because the stored int must become a PlayState, and the cached value was
        // already refreshed above.
        const auto value = GetPlayState();
        m_listeners.call([value](Listener& l) { l.playStateChanged(value); });
    }
    else if (property == IDs::isLooping)
        refreshAndNotify(m_isLooping, m_listeners, &Listener::isLoopingChanged);
    else if (property == IDs::LooperCurrentLoop)
        refreshAndNotify(m_looperCurrentLoop, m_listeners, &Listener::looperCurrentLoopChanged);
    else if (property == IDs::LooperNumRepeats)
        refreshAndNotify(m_looperNumRepeats, m_listeners, &Listener::looperNumRepeatsChanged);
    else if (property == IDs::loopRegion)
        refreshAndNotify(m_loopRegion, m_listeners, &Listener::loopRegionChanged);
    else if (property == IDs::loopInnerRegion)
        refreshAndNotify(m_loopInnerRegion, m_listeners, &Listener::loopInnerRegionChanged);
    else if (property == IDs::loopMode)
        refreshAndNotify<LoopMode>(m_loopMode, m_listeners, &Listener::loopModeChanged);
    else if (property == IDs::selectedRange)
        refreshAndNotify(m_selectedRange, m_listeners, &Listener::selectedRangeChanged);
}
