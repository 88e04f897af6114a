#pragma once

// Counts heap allocations, frees and mutex locks made by the calling thread while a
// HeapAndLockCounter is alive, to show that real-time code does none of them. The test binary
// replaces the C allocation functions and pthread_mutex_lock with thin forwarders to the C
// library, so calls made inside shared libraries (Rubber Band, libstdc++'s operator new) count
// too. Other threads, and this thread outside a counter's lifetime, are never counted.
class HeapAndLockCounter
{
public:
    struct Counts
    {
        long allocations = 0;
        long frees = 0;
        long locks = 0;
    };

    /** False in sanitizer builds, whose run-time owns the allocator: nothing is counted there. */
    static bool isAvailable();

    HeapAndLockCounter();
    ~HeapAndLockCounter();

    Counts getCounts() const;

private:
    HeapAndLockCounter(const HeapAndLockCounter&) = delete;
    HeapAndLockCounter& operator=(const HeapAndLockCounter&) = delete;
};
