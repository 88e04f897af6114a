/*
 * Replaces the C allocation functions and pthread_mutex_lock and pthread_mutex_trylock in the test
 * binary with forwarders to the C library's own entry points. Each forwarder bumps a thread-local
 * counter when the calling thread has switched counting on. A HeapAndLockCounter's constructor
 * zeroes the counters and switches counting on, its destructor switches it off, and getCounts
 * reads them. The replacements exist only on glibc x86-64 without a sanitizer; in other builds the
 * class reports itself unavailable and returns zero counts.
 */
#include "audio/HeapAndLockCounter.h"

#include <cerrno>
#include <cstddef>
#include <pthread.h>
#include <unistd.h>

// The replacements forward to glibc's x86-64 entry points; sanitizer run-times own the allocator.
#if !defined(__GLIBC__) || !defined(__x86_64__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)       \
    || defined(__SANITIZE_MEMORY__)
#define CADENZO_COUNT_HEAP_AND_LOCKS 0
#else
// Set to 0 in other builds, which then compile only the stubs at the end.
#define CADENZO_COUNT_HEAP_AND_LOCKS 1
#endif

#if CADENZO_COUNT_HEAP_AND_LOCKS

namespace
{
// Plain thread-local words, so touching them from inside malloc needs no allocation and no
// initialisation call.
thread_local bool t_counting __attribute__((tls_model("initial-exec"))) = false;
// Counts are kept per thread, so work on another thread never reaches them.
thread_local long t_allocations __attribute__((tls_model("initial-exec"))) = 0;
thread_local long t_frees __attribute__((tls_model("initial-exec"))) = 0;
thread_local long t_locks __attribute__((tls_model("initial-exec"))) = 0;

// Every allocating replacement goes through here, so all of them count alike.
inline void countAllocation()
{
    if (t_counting)
        ++t_allocations;
}
} // namespace

// The C library's own entry points, which the replacements below forward to.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* pointer);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);
extern "C" void* __libc_memalign(size_t alignment, size_t size);

// pthread_mutex_lock under the older name that the C library still exports for this purpose.
__asm__(".symver cadenzo_libc_mutex_lock,__pthread_mutex_lock@GLIBC_2.2.5");
// Binding these names to the versioned library symbols lets the replacements below lock for real
// without calling themselves.
__asm__(".symver cadenzo_libc_mutex_trylock,__pthread_mutex_trylock@GLIBC_2.2.5");
extern "C" int cadenzo_libc_mutex_lock(pthread_mutex_t* mutex);
extern "C" int cadenzo_libc_mutex_trylock(pthread_mutex_t* mutex);

extern "C"
{
    void* malloc(size_t size)
    {
        countAllocation();
        return __libc_malloc(size);
    }

    // Freeing a null pointer does nothing, so it is left out of the count.
    void free(void* pointer)
    {
        if (pointer != nullptr && t_counting)
            ++t_frees;
        __libc_free(pointer);
    }

    void* calloc(size_t count, size_t size)
    {
        countAllocation();
        return __libc_calloc(count, size);
    }

    // Counted as one allocation even when the pointer is null or the block shrinks.
    void* realloc(void* pointer, size_t size)
    {
        countAllocation();
        return __libc_realloc(pointer, size);
    }

    void* memalign(size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        countAllocation();
        return __libc_memalign(alignment, size);
    }

    void* valloc(size_t size)
    {
        countAllocation();
        // valloc's alignment is the page size, read at each call.
        return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
    }

    int posix_memalign(void** result, size_t alignment, size_t size)
    {
        countAllocation();
        // The alignment must be a power of two and a multiple of 8 here. For example 24 is a
        // multiple of 8, but 24 & 23 is 16, so it is refused. The call is counted even when
        // refused.
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* pointer = __libc_memalign(alignment, size);
        // On failure *result is left as it was.
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }

    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        // Counted before the lock is taken, whether or not the call succeeds.
        if (t_counting)
            ++t_locks;
        return cadenzo_libc_mutex_lock(mutex);
    }

    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        // A try counts even when the mutex is busy and the call fails.
        if (t_counting)
            ++t_locks;
        return cadenzo_libc_mutex_trylock(mutex);
    }
}

bool HeapAndLockCounter::isAvailable()
{
    return true;
}

// Constructing a second counter on the same thread zeroes the first one's counts too, and
// whichever is destroyed first stops counting for both.
HeapAndLockCounter::HeapAndLockCounter()
{
    t_allocations = t_frees = t_locks = 0;
    t_counting = true;
}

HeapAndLockCounter::~HeapAndLockCounter()
{
    t_counting = false;
}

// Reads the calling thread's counters, which are only this counter's when it is read on the thread
// that made it.
HeapAndLockCounter::Counts HeapAndLockCounter::getCounts() const
{
    return { t_allocations, t_frees, t_locks };
}

#else

bool HeapAndLockCounter::isAvailable()
{
    return false;
}

HeapAndLockCounter::HeapAndLockCounter() = default;
HeapAndLockCounter::~HeapAndLockCounter() = default;

// Zero counts here mean nothing was measured, so callers check isAvailable first.
HeapAndLockCounter::Counts HeapAndLockCounter::getCounts() const
{
    return {};
}

#endif
