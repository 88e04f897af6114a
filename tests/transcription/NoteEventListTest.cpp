/*
 * Tests a note container that keeps the same notes in two orders, one by start and one by end, and
 * the note clipboard of a pitch model. expectConsistent checks that both orders have equal size,
 * are sorted by the list's own comparators, and that every end-order pointer is owned by the start
 * order. The tests cover single inserts and removals, moving a note by taking it out and inserting
 * it again, a bulk append followed by one sort, the locked variants of these calls, and a
 * modification count that rises on every change but not on a failed removal.
 */
#include "transcription/NoteEventList.h"
#include "transcription/PitchDataModel.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
std::unique_ptr<NoteEvent> note(float start, float end, int pitch)
{
    auto n = std::make_unique<NoteEvent>();
    n->startTime = start;
    n->endTime = end;
    n->pitch = pitch;
    return n;
}

// Both orders hold the same notes, each sorted.
void expectConsistent(const NoteEventList& list)
{
    // byStart holds the owning unique_ptrs and byEnd holds raw pointers, so the membership search
    // below compares by get().
    ASSERT_EQ(list.byEnd().size(), list.byStart().size());
    for (size_t i = 1; i < list.byStart().size(); ++i)
    {
        EXPECT_TRUE(NoteEventList::isBeforeInStartOrder(*list.byStart()[i - 1], *list.byStart()[i]));
        EXPECT_TRUE(NoteEventList::isBeforeInEndOrder(*list.byEnd()[i - 1], *list.byEnd()[i]));
    }
    for (const auto* n : list.byEnd())
        EXPECT_NE(std::find_if(list.byStart().begin(), list.byStart().end(),
                               [n](const std::unique_ptr<NoteEvent>& s) { return s.get() == n; }),
                  list.byStart().end());
}
} // namespace

TEST(NoteEventListTest, RemovingAndTakingNotesKeepsBothOrders)
{
    NoteEventList list;
    // insert returns the note's index in start order, so the first note goes to 0.
    EXPECT_EQ(list.insert(note(1.0f, 2.0f, 60)), 0);
    list.insert(note(1.0f, 3.0f, 60)); // same start and pitch, longer: first
    list.insert(note(0.5f, 4.0f, 62));
    list.insert(note(2.0f, 2.5f, 50));
    expectConsistent(list);
    // The start order is 0.5 s, then 1.0 to 3.0 s, then 1.0 to 2.0 s, then 2.0 s, so the longer of
    // the tied notes sits at index 1.
    EXPECT_EQ(list.byStart()[1]->endTime, 3.0f);

    const auto before = list.getModificationCount();
    // size() is one past the last index, so removeAt throws, and the checks below show that
    // neither the list nor its count changed.
    EXPECT_THROW(list.removeAt(list.size()), std::out_of_range);
    EXPECT_EQ(list.size(), 4);
    EXPECT_EQ(list.getModificationCount(), before);

    auto removed = list.removeAt(0);
    EXPECT_EQ(removed->pitch, 62);
    EXPECT_EQ(list.size(), 3);
    expectConsistent(list);
    EXPECT_GT(list.getModificationCount(), before);

    // Moving a note: take it out, change it, insert it again.
    auto* moving = list.byStart()[0].get();
    // take finds the note by pointer and returns its owner, or nullptr for a note not in the list.
    auto taken = list.take(moving);
    ASSERT_EQ(taken.get(), moving);
    EXPECT_EQ(list.take(removed.get()), nullptr); // not in the list
    taken->startTime = 5.0f;
    taken->endTime = 6.0f;
    // At 5.0 s the note now starts after the notes at 1.0, 1.0 and 2.0 s, so insert reports index
    // 2, and its end of 6.0 s puts it last in end order.
    EXPECT_EQ(list.insert(std::move(taken)), 2);
    EXPECT_EQ(list.byEnd().back(), moving);
    expectConsistent(list);
}

TEST(NoteEventListTest, ABulkFillIsSortedOnce)
{
    NoteEventList list;
    for (const auto& [start, end, pitch] : { std::tuple { 3.0f, 3.5f, 60 }, { 1.0f, 9.0f, 40 }, { 2.0f, 2.1f, 70 } })
        list.append(note(start, end, pitch));
    list.sortAll();
    expectConsistent(list);

    // takeAtLocked(0) removes the 1.0 s note of pitch 40, appendLocked adds it back unsorted, and
    // sortAllLocked returns it to the front.
    list.lock();
    list.appendLocked(list.takeAtLocked(0));
    list.sortAllLocked();
    list.unlock();
    expectConsistent(list);
    EXPECT_EQ(list.byStart()[0]->pitch, 40);

    const auto stamp = list.getModificationCount();
    list.rebuildEndIndex();
    expectConsistent(list);
    EXPECT_GT(list.getModificationCount(), stamp);
}

TEST(NoteEventListTest, TheNoteClipboardHoldsDeepCopies)
{
    PitchDataModel model;
    auto original = note(1.0f, 2.0f, 64);
    original->pitchBends = { 1, -2, 3 };
    original->confidence = 0.7f;
    // The clipboard is given raw pointers, but the checks below show it stores copies: clearing
    // the original's bends afterwards leaves the stored bends intact.
    model.setNoteClipboard({ original.get() });
    original->pitchBends.clear();
    ASSERT_EQ(model.getNoteClipboard().size(), 1u);
    EXPECT_EQ(model.getNoteClipboard()[0].pitchBends, (std::vector<int8_t> { 1, -2, 3 }));
    EXPECT_EQ(model.getNoteClipboard()[0].confidence, 0.7f);
    model.clearNoteClipboard();
    EXPECT_TRUE(model.getNoteClipboard().empty());
}
