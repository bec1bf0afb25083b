#pragma once

// Blocks of one size kept for reuse by the thread that freed them: a map description makes and drops
// thousands of items and tiles, and the general heap's free path costs more than building the object.
// New blocks are cut in a row from slabs of 2 MiB: a map's million tiles and items then lie side by
// side, each on whole cache lines (sizes that are multiples of 64 start on a line), without the heap's
// header between them. Each thread keeps about Keep blocks: a trim hands back to the heap every slab
// whose blocks all wait in the thread's list, when the list holds more. A thread's free slabs go when
// it ends; blocks freed after that (by objects destroyed at exit) stay where they are.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
        if (!VELORIX_RECYCLE_BLOCKS) return ::operator new(Size);
        if (t_kept == 0) return cut();
        void* block = t_blocks[--t_kept];
        // The kept blocks are listed apart from their memory, so a run of takes (a map load) asks for
        // the blocks it will take next instead of waiting for each in turn.
        // Every line of it: a tile spans two, and a load writes them all at once.
        if (t_kept >= kAhead) {
            const char* ahead = static_cast<const char*>(t_blocks[t_kept - kAhead]);
            for (std::size_t line = 0; line < Size; line += kLine)
                __builtin_prefetch(ahead + line, 1);
        }
        return block;
    }

    static void give(void* p) noexcept
    {
        if (!VELORIX_RECYCLE_BLOCKS) {
            ::operator delete(p);
            return;
        }
        // After the thread's end, and should the list fail to grow, the block stays unused in its slab.
        if ((t_state != Open && !open()) || (t_kept == t_capacity && !grow())) return;
        t_blocks[t_kept++] = p;
        if (t_kept <= Keep) return;
        if (!t_trimmable) {
            RecycledBlocksHold::addTrimmer(&trimSurplus);
            t_trimmable = true;
        }
        // Outside a hold the list trims itself once it holds twice what the last trim left.
        if (t_kept >= t_trimAt && !RecycledBlocksHold::active()) trimSurplus();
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
    static constexpr std::size_t kLine = 64;
    static constexpr std::size_t kFirstCapacity = 256;
    static constexpr std::size_t kSlab = std::size_t(2) << 20;
    static constexpr std::size_t kPerSlab = kSlab / Size;
    static constexpr std::size_t kFirstTrimAt = 2 * (Keep + kPerSlab);
    static_assert(Size % alignof(std::max_align_t) == 0 && kPerSlab > 1);
    enum State : unsigned char
    {
        Fresh,
        Open,
        Closed
    };
    // Frees the thread's free slabs when it ends; registered on the thread's first kept block.
    struct Drain
    {
        ~Drain()
        {
            t_state = Closed;
            freeSlabs(0);
            std::free(t_blocks);
            t_blocks = nullptr;
            t_kept = t_capacity = 0;
        }
    };

    // The next block of the current slab, a new slab when it is used up.
    static void* cut()
    {
        if (t_next == t_end) {
            void* slab = std::aligned_alloc(kSlab, kSlab);
            if (!slab) throw std::bad_alloc();
            t_next = static_cast<char*>(slab);
            t_end = t_next + kPerSlab * Size;
        }
        void* block = t_next;
        t_next += Size;
        return block;
    }
    static bool grow() noexcept
    {
        const std::size_t capacity = t_capacity ? t_capacity * 2 : kFirstCapacity;
        void** blocks = static_cast<void**>(std::realloc(t_blocks, capacity * sizeof(void*)));
        if (!blocks) return false;
        t_blocks = blocks;
        t_capacity = capacity;
        return true;
    }
    static std::uintptr_t slabOf(const void* block) { return reinterpret_cast<std::uintptr_t>(block) & ~(kSlab - 1); }
    // Frees, while the list holds more than `keep` blocks, the slabs all of whose blocks it holds (the
    // slab being cut excepted); the list comes out in address order.
    static void freeSlabs(std::size_t keep) noexcept
    {
        std::sort(t_blocks, t_blocks + t_kept);
        const std::uintptr_t current = t_next != t_end ? slabOf(t_next) : 0;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < t_kept;) {
            const std::uintptr_t slab = slabOf(t_blocks[i]);
            std::size_t j = i;
            while (j < t_kept && slabOf(t_blocks[j]) == slab)
                ++j;
            const std::size_t left = kept + (t_kept - j);
            if (j - i == kPerSlab && slab != current && left >= keep) {
                std::free(reinterpret_cast<void*>(slab));
            } else {
                std::copy(t_blocks + i, t_blocks + j, t_blocks + kept);
                kept += j - i;
            }
            i = j;
        }
        t_kept = kept;
    }
    static void trimSurplus() noexcept
    {
        if (t_kept > Keep) freeSlabs(Keep);
        t_trimAt = std::max(kFirstTrimAt, 2 * t_kept);
        // The list itself shrinks back too, to what the blocks left need.
        const std::size_t room = std::max(t_kept, Keep);
        if (t_capacity > 2 * room) {
            if (void** blocks = static_cast<void**>(std::realloc(t_blocks, room * sizeof(void*)))) {
                t_blocks = blocks;
                t_capacity = room;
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
    static inline thread_local std::size_t t_trimAt = kFirstTrimAt;
    static inline thread_local char* t_next = nullptr;
    static inline thread_local char* t_end = nullptr;
    static inline thread_local State t_state = Fresh;
    static inline thread_local bool t_trimmable = false;
};
