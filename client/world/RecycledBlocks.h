#pragma once

// Blocks of one size kept for reuse by the thread that freed them: a map description makes and drops
// thousands of items and tiles, and the general heap's free path costs more than building the object.
// Each thread keeps at most Keep blocks; its blocks go back to the heap when it ends, and blocks freed
// after that (by objects destroyed at exit) go straight to the heap.
#include <cstddef>
#include <cstdlib>
#include <new>

// While one lives on a thread, that thread's pools keep every block freed, beyond their limits: a map
// cleaned before a load hands its tiles and items straight to the load, instead of to the heap and
// back a million times. trimSurplus gives back to the heap what is kept beyond the limits.
class RecycledBlocksHold
{
public:
    RecycledBlocksHold() { ++t_depth; }
    ~RecycledBlocksHold() { --t_depth; }
    RecycledBlocksHold(const RecycledBlocksHold&) = delete;
    RecycledBlocksHold& operator=(const RecycledBlocksHold&) = delete;

    static bool active() noexcept { return t_depth > 0; }
    static void trimSurplus() noexcept
    {
        for (int i = 0; i < t_trimmerCount; ++i)
            t_trimmers[i]();
    }
    // A pool holding more than its limit asks once to be trimmed.
    static void addTrimmer(void (*trim)()) noexcept
    {
        for (int i = 0; i < t_trimmerCount; ++i)
            if (t_trimmers[i] == trim) return;
        if (t_trimmerCount < kMaxTrimmers) t_trimmers[t_trimmerCount++] = trim;
    }

private:
    static constexpr int kMaxTrimmers = 8;
    static inline thread_local int t_depth = 0;
    static inline thread_local void (*t_trimmers[kMaxTrimmers])() = {};
    static inline thread_local int t_trimmerCount = 0;
};

// Under AddressSanitizer every block goes to the heap, so a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define VELORIX_RECYCLE_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELORIX_RECYCLE_BLOCKS 0
#endif
#endif
#ifndef VELORIX_RECYCLE_BLOCKS
#define VELORIX_RECYCLE_BLOCKS 1
#endif

template<std::size_t Size, std::size_t Keep> class RecycledBlocks
{
public:
    static void* take()
    {
        if (!VELORIX_RECYCLE_BLOCKS || t_kept == 0) return ::operator new(Size);
        void* block = t_blocks[--t_kept];
        // The kept blocks are listed apart from their memory, so a run of takes (a map load) asks for
        // the blocks it will take next instead of waiting for each in turn.
        if (t_kept >= kAhead) __builtin_prefetch(t_blocks[t_kept - kAhead], 1);
        return block;
    }

    static void give(void* p) noexcept
    {
        if (!VELORIX_RECYCLE_BLOCKS || (t_state != Open && !open())) {
            ::operator delete(p);
            return;
        }
        if (t_kept >= Keep) {
            if (!RecycledBlocksHold::active()) {
                ::operator delete(p);
                return;
            }
            if (!t_trimmable) {
                RecycledBlocksHold::addTrimmer(&trimSurplus);
                t_trimmable = true;
            }
        }
        if (t_kept == t_capacity && !grow()) {
            ::operator delete(p);
            return;
        }
        t_blocks[t_kept++] = p;
    }

    // For a class's own operator new and delete: a larger subclass takes the heap.
    static void* allocate(std::size_t size) { return size == Size ? take() : ::operator new(size); }
    static void release(void* p, std::size_t size) noexcept
    {
        if (size == Size)
            give(p);
        else
            ::operator delete(p);
    }

private:
    static constexpr std::size_t kAhead = 16;
    static constexpr std::size_t kFirstCapacity = 256;
    enum State : unsigned char
    {
        Fresh,
        Open,
        Closed
    };
    // Hands the kept blocks back when the thread ends; registered on the thread's first kept block.
    struct Drain
    {
        ~Drain()
        {
            t_state = Closed;
            while (t_kept > 0)
                ::operator delete(t_blocks[--t_kept]);
            std::free(t_blocks);
            t_blocks = nullptr;
            t_capacity = 0;
        }
    };
    static bool grow() noexcept
    {
        const std::size_t capacity = t_capacity ? t_capacity * 2 : kFirstCapacity;
        void** blocks = static_cast<void**>(std::realloc(t_blocks, capacity * sizeof(void*)));
        if (!blocks) return false;
        t_blocks = blocks;
        t_capacity = capacity;
        return true;
    }
    static void trimSurplus() noexcept
    {
        while (t_kept > Keep)
            ::operator delete(t_blocks[--t_kept]);
        // The list itself shrinks back too, to what the limit needs.
        if (t_capacity > 2 * Keep) {
            if (void** blocks = static_cast<void**>(std::realloc(t_blocks, Keep * sizeof(void*)))) {
                t_blocks = blocks;
                t_capacity = Keep;
            }
        }
    }
    static bool open() noexcept
    {
        if (t_state == Closed) return false;
        static thread_local Drain drain;
        (void)drain;
        t_state = Open;
        return true;
    }

    // Plain values: they outlive the drain, so frees during the thread's exit still find them.
    static inline thread_local void** t_blocks = nullptr;
    static inline thread_local std::size_t t_kept = 0;
    static inline thread_local std::size_t t_capacity = 0;
    static inline thread_local State t_state = Fresh;
    static inline thread_local bool t_trimmable = false;
};
