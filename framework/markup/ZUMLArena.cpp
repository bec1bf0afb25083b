#include <framework/markup/ZUMLArena.h>

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {
// A small file takes one small block; a large one grows them up to the largest size.
constexpr std::size_t kFirstBlock = 8 * 1024;
constexpr std::size_t kLargestBlock = 1024 * 1024;
constexpr std::size_t kAlignment = alignof(std::max_align_t);
constexpr std::size_t kPrefetchAhead = 512;

constexpr std::size_t aligned(std::size_t size)
{
    return (size + kAlignment - 1) & ~(kAlignment - 1);
}
} // namespace

struct ZUMLArena::Block
{
    Block* next;
};

ZUMLArena* ZUMLArena::create()
{
    auto* arena = new ZUMLArena;
    arena->m_nextBlockSize = kFirstBlock;
    return arena;
}

ZUMLArena::~ZUMLArena()
{
    while (m_blocks) {
        Block* next = m_blocks->next;
        std::free(m_blocks);
        m_blocks = next;
    }
}

void ZUMLArena::destroy() noexcept
{
    delete this;
}

void* ZUMLArena::allocate(std::size_t size)
{
    size = aligned(size);
    if (static_cast<std::size_t>(m_end - m_cursor) < size) [[unlikely]]
        return allocateBlock(size);
    void* memory = m_cursor;
    m_cursor += size;
    // The nodes of a parse fill the arena in order: have the memory a few nodes ahead on its way.
    __builtin_prefetch(m_cursor + kPrefetchAhead, 1);
    return memory;
}

void* ZUMLArena::allocateBlock(std::size_t size)
{
    const std::size_t header = aligned(sizeof(Block));
    const std::size_t blockSize = std::max(m_nextBlockSize, header + size);
    auto* block = static_cast<Block*>(std::malloc(blockSize));
    if (!block)
        throw std::bad_alloc();
    block->next = m_blocks;
    m_blocks = block;
    m_nextBlockSize = std::min(m_nextBlockSize * 2, kLargestBlock);
    char* memory = reinterpret_cast<char*>(block) + header;
    m_cursor = memory + size;
    m_end = reinterpret_cast<char*>(block) + blockSize;
    return memory;
}
