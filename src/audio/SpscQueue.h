#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

/** A bounded lock-free queue for exactly one producer thread and one consumer thread.

    The queue is a fixed circle of blocks, each a ring buffer of slots. Everything is allocated
    by the constructor: tryEnqueue and tryDequeue never allocate, free or block, so either end
    may sit on the audio thread. A block holds blockSize - 1 elements; the producer moves on to
    the next block only when the consumer is not reading it, so between
    (numBlocks - 1) * (blockSize - 1) and numBlocks * (blockSize - 1) elements fit.

    Indices of a block are split over cache lines by who writes them: the consumer's front and
    its private copy of tail, then the producer's tail and its private copy of front. The private
    copies let each side skip the other side's cache line while it knows there is room or data.
*/
template <typename T, size_t blockSize = 512, size_t numBlocks = 4> class SpscQueue
{
    static_assert(blockSize >= 2 && (blockSize & (blockSize - 1)) == 0, "block size must be a power of two");
    static_assert(numBlocks >= 2, "the producer needs a block to move on to");

public:
    static constexpr size_t cacheLineSize = 64;
    static constexpr size_t minCapacity = (numBlocks - 1) * (blockSize - 1);
    static constexpr size_t maxCapacity = numBlocks * (blockSize - 1);

    SpscQueue()
    {
        for (auto& block : m_blocks)
            block = std::make_unique<Block>();
        for (size_t i = 0; i < numBlocks; ++i)
            m_blocks[i]->next = m_blocks[(i + 1) % numBlocks].get();
        m_frontBlock.store(m_blocks[0].get(), std::memory_order_relaxed);
        m_tailBlock.store(m_blocks[0].get(), std::memory_order_relaxed);
    }

    // Destroys every element still queued. Neither end may be in use any more.
    ~SpscQueue()
    {
        for (auto& block : m_blocks)
        {
            size_t index = block->front.load(std::memory_order_relaxed);
            const size_t tail = block->tail.load(std::memory_order_relaxed);
            for (; index != tail; index = (index + 1) & mask)
                block->slot(index)->~T();
        }
    }

    /** Producer only. Copies the element in; false, with nothing changed, when the queue is full. */
    bool tryEnqueue(const T& element) { return enqueue(element); }

    /** Producer only. Moves the element in; when the queue is full it returns false and leaves
        the element as it was. */
    bool tryEnqueue(T&& element) { return enqueue(std::move(element)); }

    /** Consumer only. Moves the oldest element into `out` and leaves its slot empty; false, with
        `out` untouched, when the queue is empty. Whatever `out` held before is released by the
        assignment, so a real-time caller passes an empty `out`. */
    bool tryDequeue(T& out)
    {
        Block* block = m_frontBlock.load(std::memory_order_relaxed);
        if (takeFrom(*block, out))
            return true;

        // The producer may have moved on: everything it wrote here before switching blocks is
        // visible once its newer tail block is, so look once more before leaving this block.
        if (block == m_tailBlock.load(std::memory_order_acquire))
            return false;
        if (takeFrom(*block, out))
            return true;

        // This block is drained; the producer wrote at least one element into the next one
        // before it published that block as its tail.
        Block* next = block->next;
        m_frontBlock.store(next, std::memory_order_release);
        return takeFrom(*next, out);
    }

    /** Either thread, as an estimate only: the other side may change it at any moment. */
    size_t sizeApprox() const
    {
        size_t count = 0;
        for (const auto& block : m_blocks)
            count
                += (block->tail.load(std::memory_order_acquire) - block->front.load(std::memory_order_acquire)) & mask;
        return count;
    }

private:
    static constexpr size_t mask = blockSize - 1;

    struct alignas(cacheLineSize) Block
    {
        // Written by the consumer.
        alignas(cacheLineSize) std::atomic<size_t> front { 0 };
        size_t consumerTailCopy = 0;

        // Written by the producer.
        alignas(cacheLineSize) std::atomic<size_t> tail { 0 };
        size_t producerFrontCopy = 0;

        alignas(cacheLineSize) Block* next = nullptr;
        alignas(T) std::byte storage[sizeof(T) * blockSize];

        T* slot(size_t index) { return std::launder(reinterpret_cast<T*>(storage + index * sizeof(T))); }
        void* rawSlot(size_t index) { return storage + index * sizeof(T); }
    };

    template <typename U> bool enqueue(U&& element)
    {
        Block* block = m_tailBlock.load(std::memory_order_relaxed);
        const size_t tail = block->tail.load(std::memory_order_relaxed);
        const size_t nextTail = (tail + 1) & mask;
        if (nextTail != block->producerFrontCopy
            || nextTail != (block->producerFrontCopy = block->front.load(std::memory_order_acquire)))
        {
            ::new (block->rawSlot(tail)) T(std::forward<U>(element));
            block->tail.store(nextTail, std::memory_order_release);
            return true;
        }

        Block* next = block->next;
        if (next == m_frontBlock.load(std::memory_order_acquire))
            return false;

        // The consumer has left that block, so it is drained: front equals tail there.
        next->producerFrontCopy = next->front.load(std::memory_order_acquire);
        const size_t nextBlockTail = next->tail.load(std::memory_order_relaxed);
        ::new (next->rawSlot(nextBlockTail)) T(std::forward<U>(element));
        next->tail.store((nextBlockTail + 1) & mask, std::memory_order_release);
        m_tailBlock.store(next, std::memory_order_release);
        return true;
    }

    static bool takeFrom(Block& block, T& out)
    {
        const size_t front = block.front.load(std::memory_order_relaxed);
        if (front == block.consumerTailCopy
            && front == (block.consumerTailCopy = block.tail.load(std::memory_order_acquire)))
            return false;

        T* element = block.slot(front);
        out = std::move(*element);
        element->~T();
        block.front.store((front + 1) & mask, std::memory_order_release);
        return true;
    }

    std::array<std::unique_ptr<Block>, numBlocks> m_blocks;
    alignas(cacheLineSize) std::atomic<Block*> m_frontBlock { nullptr };
    alignas(cacheLineSize) std::atomic<Block*> m_tailBlock { nullptr };

    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;
};
