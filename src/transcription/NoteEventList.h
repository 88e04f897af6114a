#pragma once

#include "transcription/NoteEvent.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// All notes of one instrument group, kept sorted twice: by start (start time,
// pitch, longer note first, address) and by end (end time, pitch, address), so
// readers find notes by either time with a binary search. The address as last
// key makes both orders total.
//
// Changes happen on the message thread, or on a worker before anyone else sees
// the list; the audio thread reads it. Both guard it with a one-byte spin lock
// that the audio thread only tries and never waits for. Every change counts up the
// list's modification count, so readers can tell whether to rebuild what they
// derived from it, however close together the changes come.
class NoteEventList
{
public:
    using Notes = std::vector<std::unique_ptr<NoteEvent>>;

    NoteEventList() = default;

    // Inserts the note at its place in both orders; returns its index in start order.
    int insert(std::unique_ptr<NoteEvent> note);
    // Adds the note at the end of the start order only, for filling a list
    // that nobody else sees yet; sortAll() puts both orders right afterwards.
    void append(std::unique_ptr<NoteEvent> note);
    void reserve(int numNotes);
    // After notes were appended in any order: rebuilds the end order when it
    // lost track, sorts both orders and counts the change.
    void sortAll();
    // Takes the note at the index of the start order out of both orders.
    // Throws std::out_of_range for an index outside the list, which is then
    // unchanged.
    std::unique_ptr<NoteEvent> removeAt(int index);
    // Takes a note of the list out of both orders, found by its keys as they
    // were when it was inserted; null for a note that is not in the list.
    std::unique_ptr<NoteEvent> take(const NoteEvent* note);
    // The end order anew from the start order; counts the change.
    void rebuildEndIndex();

    // ---- Bulk changes, made while the caller holds the lock: the start order
    // is changed alone, and one of the two calls at the end puts the list
    // right and counts the change.
    void appendLocked(std::unique_ptr<NoteEvent> note);
    std::unique_ptr<NoteEvent> takeAtLocked(int index);
    // The end order anew from the (still sorted) start order.
    void rebuildEndIndexLocked();
    // Both orders sorted anew, after notes were appended in any order.
    void sortAllLocked();

    // Read while holding the lock, or on the message thread, where all changes happen.
    const Notes& byStart() const { return m_byStart; }
    const std::vector<NoteEvent*>& byEnd() const { return m_byEnd; }
    int size() const { return static_cast<int>(m_byStart.size()); }

    // Changes made so far; 0 for a list never changed.
    juce::uint32 getModificationCount() const { return m_modificationCount.load(std::memory_order_acquire); }

    void lock();
    // True when the lock was free and is now held.
    bool tryLock();
    void unlock();

    static bool isBeforeInStartOrder(const NoteEvent& a, const NoteEvent& b);
    static bool isBeforeInEndOrder(const NoteEvent& a, const NoteEvent& b);

private:
    void countChange();
    void eraseFromEndOrder(const NoteEvent* note);

    Notes m_byStart;
    std::vector<NoteEvent*> m_byEnd;
    std::atomic<bool> m_locked { false };
    std::atomic<juce::uint32> m_modificationCount { 0 };

    JUCE_DECLARE_NON_COPYABLE(NoteEventList)
};
