/*
 * Reads time-signature markers out of a value tree, caches their parsed records and answers which
 * signature holds at a given time. All marker text goes through readText, which turns any
 * hand-edited text into a numerator of 1..16 and a denominator of 2, 4, 8 or 16. Look-ups build
 * the marker cache on demand, and the tree listener callbacks and every editing method drop both
 * caches and bump the revision. SetTree repairs a newly loaded tree before listening to it;
 * AlignMarkersToBars and RestoreMarkers edit markers in place, then drop the caches.
 */
#include "models/TimeSignatureDataModel.h"

#include "core/Identifiers.h"
#include "core/StringHelpers.h"
#include "models/BeatTimings.h"
#include "models/BeatsDataModel.h"
#include "models/SongFileValues.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace
{

// Used for a missing, empty or unparsable piece, so a denominator never reads as zero.
constexpr int defaultPiece = 4;

// One piece of a "3/4" text. Hand-edited song files hold anything here; what is not
// a plain decimal number reads as 4 rather than as a 0 that someone divides by.
int readPiece(const std::vector<std::string>& pieces, std::size_t index)
{
    if (index >= pieces.size())
        return defaultPiece;
    // Surrounding spaces are dropped, so " 3 " reads as 3; from_chars takes no leading '+', so
    // "+3" reads as 4.
    const auto text = juce::String(pieces[index]).trim().toStdString();
    if (text.empty())
        return defaultPiece;

    int value = 0;
    const auto* end = text.data() + text.size();
    // Only a parse that consumes the whole text counts: "3.5" or "3x" stop early and read as 4.
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    // A whole integer too big for int saturates instead of falling back, so "99999999999" becomes
    // INT_MAX and the numerator clamp turns it into 16 rather than 4.
    if (ec == std::errc::result_out_of_range && ptr == end)
        return text.front() == '-' ? INT_MIN : INT_MAX;
    if (ec != std::errc() || ptr != end)
        return defaultPiece;
    return value;
}

void readText(const juce::ValueTree& marker, int& numerator, int& denominator)
{
    // Only the first two pieces are read, so any pieces after a second slash are ignored.
    const auto pieces = splitString(marker[IDs::markerText].toString().toStdString(), '/');
    numerator
        = std::clamp(readPiece(pieces, 0), TimeSignatureDataModel::minNumerator, TimeSignatureDataModel::maxNumerator);
    // The denominator is replaced, not clamped: "6/3" reads as 6/4 because 3 is no allowed value.
    denominator = readPiece(pieces, 1);
    if (!TimeSignatureDataModel::isAllowedDenominator(denominator))
        denominator = defaultPiece;
}

} // namespace

// std::to_string writes no leading zeros, so SetTree turns "03/04" into "3/4".
std::string timeSignatureToText(int numerator, int denominator)
{
    return std::to_string(numerator) + "/" + std::to_string(denominator);
}

TimeSignatureDataModel::TimeSignatureDataModel()
    : m_tree(IDs::TimeSigs)
{
    // Listening from construction on means edits made on the tree itself, undo and redo among
    // them, reach the caches.
    m_tree.addListener(this);
}

TimeSignatureDataModel::~TimeSignatureDataModel()
{
    m_tree.removeListener(this);
    // A beats model still listening would keep a dangling pointer to us.
    if (m_beatsModel != nullptr && m_beatsModel->GetTimeSignatureModel() == this)
        m_beatsModel->SetTimeSignatureModel(nullptr);
}

bool TimeSignatureDataModel::isAllowedDenominator(int denominator)
{
    return denominator == 2 || denominator == 4 || denominator == 8 || denominator == 16;
}

void TimeSignatureDataModel::SetBeatsModel(BeatsDataModel* beatsModel)
{
    // Sets only this side; the destructor clears the beats model's pointer back only when it
    // points here.
    m_beatsModel = beatsModel;
}

void TimeSignatureDataModel::invalidateCaches()
{
    // The marker cache is flagged rather than cleared, so the next look-up rebuilds it; the record
    // cache is emptied because emptiness is what GetTimeSignatures checks.
    m_markerCacheValid = false;
    m_recordCache.clear();
    // Bumped on every invalidation, even when no value changed, so a new revision means only that
    // a change may have happened.
    ++m_revision;
}

void TimeSignatureDataModel::ensureMarkerCache() const
{
    if (m_markerCacheValid)
        return;
    m_markerCache.clear();
    m_markerCache.reserve(static_cast<std::size_t>(m_tree.getNumChildren()));
    // Records are kept in tree order, which the look-ups by time treat as ascending start order.
    for (const auto& marker : m_tree)
        m_markerCache.push_back(ReadTimeSignature(marker));
    m_markerCacheValid = true;
}

int TimeSignatureDataModel::GetMarkerIndexAtTime(double time) const
{
    ensureMarkerCache();
    const auto count = static_cast<int>(m_markerCache.size());
    // With no markers firstStart is 0, so a time at or before 0 still yields 0 and a later time
    // yields -1 from the empty search below.
    const double firstStart = count > 0 ? m_markerCache.front().startTime : 0.0;
    if (time <= firstStart)
        return 0;

    // Markers are in ascending order, so the first one at or after the time (within
    // the tolerance) is a partition point.
    const auto stops = [time](const TimeSignature& s)
    { return s.startTime > time || std::abs(s.startTime - time) < barTimeTolerance; };
    // Markers at 0, 10 and 20 s with time 15: the partition point is the marker at 20, not within
    // tolerance, so index 1 is returned; at time 10 the marker at 10 is within tolerance and its
    // own index 1 is returned.
    const auto it = std::partition_point(m_markerCache.begin(), m_markerCache.end(),
                                         [&stops](const TimeSignature& s) { return !stops(s); });
    // Past every marker the last one is in effect; with an empty cache this gives -1.
    if (it == m_markerCache.end())
        return count - 1;
    const auto index = static_cast<int>(it - m_markerCache.begin());
    return std::abs(it->startTime - time) < barTimeTolerance ? index : index - 1;
}

TimeSignature TimeSignatureDataModel::ReadTimeSignature(const juce::ValueTree& marker)
{
    TimeSignature record;
    // A missing start time converts to 0.
    record.startTime = marker[IDs::startTime];
    readText(marker, record.numerator, record.denominator);
    // A missing bar number reads as 0 here, not as the struct's -1.
    record.barNumber = marker.getProperty(IDs::barNumber, 0);
    record.addedBar = marker.getProperty(IDs::addedBar, false);
    return record;
}

std::vector<TimeSignature> TimeSignatureDataModel::GetTimeSignatures() const
{
    if (m_recordCache.empty())
    {
        ensureMarkerCache();
        for (const auto& own : m_markerCache)
        {
            // Looking each marker up by its own start time maps a marker within tolerance after an
            // earlier one onto the earlier index, so the later one takes the earlier values.
            const int index = GetMarkerIndexAtTime(own.startTime);
            const bool valid = index >= 0 && index < static_cast<int>(m_markerCache.size());
            m_recordCache.push_back(valid ? m_markerCache[static_cast<std::size_t>(index)] : own);
        }
    }
    // Returned by value, so callers hold a copy that later invalidation does not touch.
    return m_recordCache;
}

TimeSignature TimeSignatureDataModel::GetTimeSignatureAtTime(double time) const
{
    const int index = GetMarkerIndexAtTime(time);
    // Checked after the look-up because the look-up is what builds the cache.
    if (m_markerCache.empty())
        return { 0.0, 4, 4, 1, false };
    // With markers the index always names one of them.
    return m_markerCache[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(m_markerCache.size()) - 1))];
}

int TimeSignatureDataModel::GetBeatsPerBarAtTime(double time) const
{
    const int index = GetMarkerIndexAtTime(time);
    // Only -1 from an empty cache falls outside, and then 4 beats per bar is assumed.
    if (index < 0 || index >= static_cast<int>(m_markerCache.size()))
        return 4;
    return m_markerCache[static_cast<std::size_t>(index)].numerator;
}

double TimeSignatureDataModel::GetNextChangeTime(double time) const
{
    const int index = GetMarkerIndexAtTime(time);
    // Also taken when the index names the last marker; without a beats model the answer is 0.
    if (index < 0 || index >= static_cast<int>(m_markerCache.size()) - 1)
        return m_beatsModel != nullptr ? m_beatsModel->GetAudioLength() : 0.0;
    return m_markerCache[static_cast<std::size_t>(index) + 1].startTime;
}

juce::ValueTree TimeSignatureDataModel::CreateMarkerTree(const TimeSignature& record)
{
    // Written without undo and attached to no tree; the caller decides where it goes.
    juce::ValueTree marker(IDs::Marker);
    marker.setProperty(IDs::markerText, juce::String(timeSignatureToText(record.numerator, record.denominator)),
                       nullptr);
    marker.setProperty(IDs::startTime, record.startTime, nullptr);
    marker.setProperty(IDs::barNumber, record.barNumber, nullptr);
    marker.setProperty(IDs::addedBar, record.addedBar, nullptr);
    return marker;
}

void TimeSignatureDataModel::SetTimeSignature(const TimeSignature& record, bool notify, juce::UndoManager* undoManager)
{
    // The index comes from the cache but addresses m_tree, which works because the cache is built
    // in tree order.
    const int index = GetMarkerIndexAtTime(record.startTime);
    // With no markers nothing is written, yet the caches are still dropped and listeners still
    // told when asked.
    if (index >= 0 && index < m_tree.getNumChildren())
    {
        auto marker = m_tree.getChild(index);
        marker.setProperty(IDs::markerText, juce::String(timeSignatureToText(record.numerator, record.denominator)),
                           undoManager);
        marker.setProperty(IDs::startTime, record.startTime, undoManager);
        marker.setProperty(IDs::barNumber, record.barNumber, undoManager);
        marker.setProperty(IDs::addedBar, record.addedBar, undoManager);
    }
    invalidateCaches();
    if (notify)
        m_listeners.call([this](Listener& l) { l.timeSignaturesChanged(m_tree, nullptr); });
}

void TimeSignatureDataModel::NotifyTimeSignaturesChanged()
{
    invalidateCaches();
    m_listeners.call([this](Listener& l) { l.timeSignaturesChanged(m_tree, nullptr); });
}

void TimeSignatureDataModel::SetTree(juce::ValueTree tree, juce::UndoManager* undoManager)
{
    // Dropped before the swap so no look-up during it sees records from the old tree.
    invalidateCaches();
    // Detached while swapping and repairing, so the repairs raise no callbacks; the
    // invalidateCaches after reattaching covers them.
    m_tree.removeListener(this);
    m_tree = tree;

    // Bring every marker into the accepted range once, so the song file holds what
    // the model reads. A marker whose time is no number a float can hold is
    // dropped; the first one, the song's opening signature, starts at 0 instead.
    for (int i = m_tree.getNumChildren(); --i >= 0;)
    {
        // Walking backwards keeps a removal from shifting a marker not yet visited. Repairs are
        // written without undo.
        auto marker = m_tree.getChild(i);
        // A start time that is not finite as a float, such as "1e308", fails; a marker with no
        // start time is left as it is.
        if (marker.hasProperty(IDs::startTime) && !SongFileValues::toFiniteFloat(marker[IDs::startTime]).has_value())
        {
            if (i > 0)
            {
                m_tree.removeChild(i, nullptr);
                continue;
            }
            marker.setProperty(IDs::startTime, 0.0, nullptr);
        }
        // A broken previous time takes the start time, which the step above has already repaired.
        if (marker.hasProperty(IDs::prevTime) && !SongFileValues::toFiniteFloat(marker[IDs::prevTime]).has_value())
            marker.setProperty(IDs::prevTime, marker[IDs::startTime], nullptr);
        // Written back only when the stored number differs from the clamped one: -5 becomes 0,
        // text that is no number fails the comparison and becomes 0, and 12 is left alone.
        if (marker.hasProperty(IDs::barNumber))
            if (const int bar = SongFileValues::clampedInt(marker, IDs::barNumber, 0, 0,
                                                           static_cast<int>(BeatsDataModel::maximumBarCount));
                SongFileValues::toFiniteDouble(marker[IDs::barNumber]) != static_cast<double>(bar))
                marker.setProperty(IDs::barNumber, bar, nullptr);
    }

    // Rewritten in canonical form only when different, so " 3 / 4 " becomes "3/4", "0/5" becomes
    // "1/4" and a missing text becomes "4/4".
    for (auto marker : m_tree)
    {
        int numerator = 4;
        int denominator = 4;
        readText(marker, numerator, denominator);
        const juce::String text(timeSignatureToText(numerator, denominator));
        if (marker[IDs::markerText].toString() != text)
            marker.setProperty(IDs::markerText, text, nullptr);
    }

    m_tree.addListener(this);
    invalidateCaches();
    // Unlike the other notifications, this one passes the caller's undo manager on.
    m_listeners.call([this, undoManager](Listener& l) { l.timeSignaturesChanged(m_tree, undoManager); });
}

void TimeSignatureDataModel::AlignMarkersToBars(bool byBarNumber, juce::UndoManager* undoManager)
{
    if (m_beatsModel == nullptr || !m_tree.isValid())
        return;
    const auto bars = m_beatsModel->GetBeatTimings();
    const auto count = static_cast<int>(bars->size());
    // With no bar lines there is nothing to align to, and every marker stays as it is.
    if (count <= 0)
        return;
    const double songLength = m_beatsModel->GetAudioLength();

    // Backwards, so removing a marker leaves the indices still to visit unchanged.
    for (int i = m_tree.getNumChildren() - 1; i >= 0; --i)
    {
        auto marker = m_tree.getChild(i);
        // -1 stands for a missing bar number.
        const int barNumber = marker.getProperty(IDs::barNumber, -1);
        const double startTime = marker[IDs::startTime];

        const BarBeat* target = nullptr;
        // An opening marker with no bar number or one below 1 always goes to the first bar line
        // and is never removed.
        if (i == 0 && barNumber < 1)
            target = &bars->front();
        else if (byBarNumber)
        {
            // The bar list is indexed by bar number: a number past the list removes the marker and
            // a negative one clamps to the first entry.
            if (barNumber < count)
                target = &(*bars)[static_cast<std::size_t>(std::clamp(barNumber, 0, count - 1))];
        }
        else if (songLength > startTime)
        {
            // Reached only for a marker starting before the song length; a later one gets no
            // target and is removed.
            const auto nearest = findNearestDownbeat(bars->begin(), bars->end(), startTime);
            if (nearest != bars->end())
                target = &*nearest;
        }

        if (target == nullptr)
        {
            m_tree.removeChild(i, undoManager);
            continue;
        }
        if (target->bar != barNumber)
            marker.setProperty(IDs::barNumber, target->bar, undoManager);
        const double barTime = target->time;
        // Compared exactly, so a marker off by any amount moves, and its previous time moves with
        // it.
        if (barTime != startTime)
        {
            marker.setProperty(IDs::startTime, barTime, undoManager);
            marker.setProperty(IDs::prevTime, barTime, undoManager);
        }
    }
    // Listeners are not told; only the caches are dropped.
    invalidateCaches();
}

namespace
{

void restoreProperties(juce::ValueTree& live, const juce::ValueTree& saved)
{
    // Names are compared by position, so the same names in another order count as different and
    // are rewritten in the saved order.
    bool sameNames = live.getNumProperties() == saved.getNumProperties();
    for (int i = 0; sameNames && i < saved.getNumProperties(); ++i)
        sameNames = live.getPropertyName(i) == saved.getPropertyName(i);
    // Keep the property order of the copy, so the song file reads as before.
    if (!sameNames)
        live.removeAllProperties(nullptr);
    for (int i = 0; i < saved.getNumProperties(); ++i)
    {
        const auto name = saved.getPropertyName(i);
        live.setProperty(name, saved[name], nullptr);
    }
}

} // namespace

void TimeSignatureDataModel::RestoreMarkers(const juce::ValueTree& savedCopy)
{
    // An invalid copy, as when no perform ever saved one, leaves the markers untouched.
    if (!savedCopy.isValid() || !m_tree.isValid())
        return;
    restoreProperties(m_tree, savedCopy);
    const int savedCount = savedCopy.getNumChildren();
    // Surplus live markers are removed from the end.
    while (m_tree.getNumChildren() > savedCount)
        m_tree.removeChild(m_tree.getNumChildren() - 1, nullptr);
    for (int i = 0; i < savedCount; ++i)
    {
        const auto saved = savedCopy.getChild(i);
        // A childless marker of the same type is updated in place so its object survives; anything
        // else is replaced by a copy at the same index.
        if (i < m_tree.getNumChildren() && m_tree.getChild(i).getType() == saved.getType()
            && m_tree.getChild(i).getNumChildren() == 0 && saved.getNumChildren() == 0)
        {
            auto live = m_tree.getChild(i);
            restoreProperties(live, saved);
        }
        else if (i < m_tree.getNumChildren())
        {
            m_tree.removeChild(i, nullptr);
            m_tree.addChild(saved.createCopy(), i, nullptr);
        }
        else
            m_tree.addChild(saved.createCopy(), -1, nullptr);
    }
    // Also covers a restore that changed nothing, so the revision still moves on.
    invalidateCaches();
}

void TimeSignatureDataModel::valueTreePropertyChanged(juce::ValueTree&, const juce::Identifier&)
{
    // Any property change, on any property, drops both caches.
    invalidateCaches();
}

void TimeSignatureDataModel::valueTreeChildAdded(juce::ValueTree&, juce::ValueTree&)
{
    invalidateCaches();
}

void TimeSignatureDataModel::valueTreeChildRemoved(juce::ValueTree&, juce::ValueTree&, int)
{
    invalidateCaches();
}

void TimeSignatureDataModel::valueTreeChildOrderChanged(juce::ValueTree&, int, int)
{
    invalidateCaches();
}

void TimeSignatureDataModel::valueTreeRedirected(juce::ValueTree&)
{
    invalidateCaches();
}
