#pragma once

// Private to the markup layer: the memory of the nodes one parse makes, taken in large blocks and
// given back all at once. Each node made in it holds it (as does the parse while it runs); the last
// to let go frees the blocks. A node freed early leaves its memory unused until then.
// Thread: allocate on the one thread building the tree; retain and release from any thread.
#include <atomic>
#include <cstddef>

class ZUMLArena
{
public:
    // A new arena, held once by the caller.
    static ZUMLArena* create();
    ZUMLArena(const ZUMLArena&) = delete;
    ZUMLArena& operator=(const ZUMLArena&) = delete;

    // `size` bytes aligned for any node member; valid until the arena is freed.
    void* allocate(std::size_t size);
    void retain() noexcept { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy();
    }


private:
    ZUMLArena() = default;
    ~ZUMLArena();
    void destroy() noexcept;
    void* allocateBlock(std::size_t size);

    struct Block;
    Block* m_blocks = nullptr;
    char* m_cursor = nullptr;
    char* m_end = nullptr;
    std::size_t m_nextBlockSize;
    std::atomic<int> m_refs{1};
};
