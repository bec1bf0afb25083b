#pragma once

// Blocks of one size kept for reuse by the thread that freed them: a map description makes and drops
// thousands of items and tiles, and the general heap's free path costs more than building the object.
// Each thread keeps at most Keep blocks; its blocks go back to the heap when it ends, and blocks freed
// after that (by objects destroyed at exit) go straight to the heap.
#include <cstddef>
#include <new>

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
        if (!VELORIX_RECYCLE_BLOCKS)
            return ::operator new(Size);
        if (Block* block = t_head) {
            t_head = block->next;
            --t_kept;
            return block;
        }
        return ::operator new(Size);
    }

    static void give(void* p) noexcept
    {
        if (!VELORIX_RECYCLE_BLOCKS || (t_state != Open && !open())) {
            ::operator delete(p);
            return;
        }
        if (t_kept >= Keep) {
            ::operator delete(p);
            return;
        }
        Block* block = static_cast<Block*>(p);
        block->next = t_head;
        t_head = block;
        ++t_kept;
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
    static_assert(Size >= sizeof(void*));
    struct Block
    {
        Block* next;
    };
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
            while (Block* block = t_head) {
                t_head = block->next;
                ::operator delete(block);
            }
            t_kept = 0;
        }
    };
    static bool open() noexcept
    {
        if (t_state == Closed) return false;
        static thread_local Drain drain;
        (void)drain;
        t_state = Open;
        return true;
    }

    // Plain values: they outlive the drain, so frees during the thread's exit still find them.
    static inline thread_local Block* t_head = nullptr;
    static inline thread_local std::size_t t_kept = 0;
    static inline thread_local State t_state = Fresh;
};
