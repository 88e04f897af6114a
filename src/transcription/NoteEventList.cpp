/*
 * Keeps one group's notes in two sorted orders under a one-byte spin lock. m_byStart owns the
 * notes and m_byEnd holds raw pointers to the same objects. Single changes update both orders and
 * count a change. Bulk fills append to m_byStart alone and finish with sortAll or rebuildEndIndex.
 * The lookups in take and eraseFromEndOrder binary-search with the same comparators the sorts use.
 */
#include "transcription/NoteEventList.h"

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <thread>

namespace
{
// Releases the list's lock on every way out, a throwing allocation included.
struct HeldLock
{
    // Spins in lock(), so it suits the message thread and workers, not the audio thread, which
    // only tries.
    explicit HeldLock(NoteEventList& list)
        : m_list(list)
    {
        m_list.lock();
    }
    ~HeldLock() { m_list.unlock(); }

    NoteEventList& m_list;
};

// std::less gives a total order even for pointers into unrelated allocations, where built-in < on
// such pointers is not guaranteed one.
bool isLowerAddress(const NoteEvent& a, const NoteEvent& b)
{
    return std::less<const NoteEvent*>()(&a, &b);
}
} // namespace

// Example: two notes both start at 1.0 with pitch 60, one ending at 2.0 and one at 3.0; the one
// ending at 3.0 sorts first.
bool NoteEventList::isBeforeInStartOrder(const NoteEvent& a, const NoteEvent& b)
{
    if (a.startTime != b.startTime)
        return a.startTime < b.startTime;
    if (a.pitch != b.pitch)
        return a.pitch < b.pitch;
    if (a.endTime != b.endTime)
        return a.endTime > b.endTime; // the longer note first
    // With the address last, two distinct notes never compare equal, so a lower_bound for a note
    // lands on that very object if it is present.
    return isLowerAddress(a, b);
}

bool NoteEventList::isBeforeInEndOrder(const NoteEvent& a, const NoteEvent& b)
{
    if (a.endTime != b.endTime)
        return a.endTime < b.endTime;
    if (a.pitch != b.pitch)
        return a.pitch < b.pitch;
    return isLowerAddress(a, b);
}

void NoteEventList::lock()
{
    while (!tryLock())
        std::this_thread::yield();
}

bool NoteEventList::tryLock()
{
    // exchange returns the previous value, so true means another holder had the lock and nothing
    // changed.
    return !m_locked.exchange(true, std::memory_order_acquire);
}

void NoteEventList::unlock()
{
    m_locked.store(false, std::memory_order_release);
}

void NoteEventList::countChange()
{
    m_modificationCount.fetch_add(1, std::memory_order_acq_rel);
}

int NoteEventList::insert(std::unique_ptr<NoteEvent> note)
{
    jassert(note != nullptr);
    HeldLock held(*this);
    countChange();

    auto* raw = note.get();
    const auto startPlace = std::lower_bound(m_byStart.begin(), m_byStart.end(), raw,
                                             [](const std::unique_ptr<NoteEvent>& entry, const NoteEvent* n)
                                             { return isBeforeInStartOrder(*entry, *n); });
    const auto endPlace
        = std::lower_bound(m_byEnd.begin(), m_byEnd.end(), raw,
                           [](const NoteEvent* entry, const NoteEvent* n) { return isBeforeInEndOrder(*entry, *n); });

    // Room in the end order first: should that fail, the note is in neither order.
    m_byEnd.insert(endPlace, raw);
    // The index is taken before m_byStart changes, while startPlace is still valid.
    const auto index = static_cast<int>(std::distance(m_byStart.begin(), startPlace));
    try
    {
        // A single move-only insert either succeeds or leaves the vector as it was, so undoing the
        // end-order insert restores the list before rethrowing.
        m_byStart.insert(m_byStart.begin() + index, std::move(note));
    }
    catch (...)
    {
        m_byEnd.erase(std::find(m_byEnd.begin(), m_byEnd.end(), raw));
        throw;
    }
    return index;
}

void NoteEventList::append(std::unique_ptr<NoteEvent> note)
{
    jassert(note != nullptr);
    HeldLock held(*this);
    // No change is counted and m_byEnd is not touched, so the two sizes differ until sortAll runs.
    m_byStart.push_back(std::move(note));
}

void NoteEventList::reserve(int numNotes)
{
    HeldLock held(*this);
    m_byStart.reserve(static_cast<size_t>(std::max(0, numNotes)));
    m_byEnd.reserve(static_cast<size_t>(std::max(0, numNotes)));
}

void NoteEventList::sortAll()
{
    HeldLock held(*this);
    sortAllLocked();
}

void NoteEventList::sortAllLocked()
{
    // Sizes differ after append; when they match, the existing pointers are reused and only
    // re-sorted.
    if (m_byEnd.size() != m_byStart.size())
    {
        m_byEnd.clear();
        for (const auto& note : m_byStart)
            m_byEnd.push_back(note.get());
    }
    std::sort(m_byStart.begin(), m_byStart.end(),
              [](const std::unique_ptr<NoteEvent>& a, const std::unique_ptr<NoteEvent>& b)
              { return isBeforeInStartOrder(*a, *b); });
    std::sort(m_byEnd.begin(), m_byEnd.end(),
              [](const NoteEvent* a, const NoteEvent* b) { return isBeforeInEndOrder(*a, *b); });
    countChange();
}

std::unique_ptr<NoteEvent> NoteEventList::removeAt(int index)
{
    HeldLock held(*this);
    // The index is checked before counting, so a bad index leaves the count unchanged as well.
    if (index < 0 || index >= size())
        throw std::out_of_range("NoteEventList::removeAt: index outside the list");
    countChange();
    auto note = std::move(m_byStart[static_cast<size_t>(index)]);
    m_byStart.erase(m_byStart.begin() + index);
    eraseFromEndOrder(note.get());
    return note;
}

std::unique_ptr<NoteEvent> NoteEventList::take(const NoteEvent* note)
{
    if (note == nullptr)
        return nullptr;
    HeldLock held(*this);
    // The search uses the note's current times and pitch; a note whose keys were edited after
    // insertion may not be found and then yields null.
    const auto place = std::lower_bound(m_byStart.begin(), m_byStart.end(), note,
                                        [](const std::unique_ptr<NoteEvent>& entry, const NoteEvent* n)
                                        { return isBeforeInStartOrder(*entry, *n); });
    if (place == m_byStart.end() || place->get() != note)
        return nullptr;
    countChange();
    auto taken = std::move(*place);
    m_byStart.erase(place);
    eraseFromEndOrder(taken.get());
    return taken;
}

void NoteEventList::eraseFromEndOrder(const NoteEvent* note)
{
    const auto place
        = std::lower_bound(m_byEnd.begin(), m_byEnd.end(), note,
                           [](const NoteEvent* entry, const NoteEvent* n) { return isBeforeInEndOrder(*entry, *n); });
    // The binary search is tried first; the linear scan covers an end order that no longer matches
    // the keys.
    if (place != m_byEnd.end() && *place == note)
        m_byEnd.erase(place);
    else if (const auto found = std::find(m_byEnd.begin(), m_byEnd.end(), note); found != m_byEnd.end())
        m_byEnd.erase(found); // a list that lost its order still loses the note
}

void NoteEventList::rebuildEndIndex()
{
    HeldLock held(*this);
    rebuildEndIndexLocked();
}

void NoteEventList::rebuildEndIndexLocked()
{
    m_byEnd.clear();
    m_byEnd.reserve(m_byStart.size());
    for (const auto& note : m_byStart)
        m_byEnd.push_back(note.get());
    std::sort(m_byEnd.begin(), m_byEnd.end(),
              [](const NoteEvent* a, const NoteEvent* b) { return isBeforeInEndOrder(*a, *b); });
    countChange();
}

void NoteEventList::appendLocked(std::unique_ptr<NoteEvent> note)
{
    jassert(note != nullptr);
    m_byStart.push_back(std::move(note));
}

std::unique_ptr<NoteEvent> NoteEventList::takeAtLocked(int index)
{
    // Neither the end order nor the count is touched: m_byEnd keeps pointing at the taken note
    // until rebuildEndIndexLocked runs. That call must come before the returned note is released
    // or byEnd is read.
    if (index < 0 || index >= size())
        throw std::out_of_range("NoteEventList::takeAtLocked: index outside the list");
    auto note = std::move(m_byStart[static_cast<size_t>(index)]);
    m_byStart.erase(m_byStart.begin() + index);
    return note;
}
