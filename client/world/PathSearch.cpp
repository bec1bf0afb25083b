/*
 * Storage and step directions for path searches: a binary heap yields the cheapest queued node,
 * and pages of cells map squares to values. A square missed by the recent pages goes through
 * lookUp to the position hash, which gives its page's number in one flat cell array. Clearing
 * keeps buffers for the next search unless they outgrew the caller's limit.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <client/world/PathSearch.h>

namespace pathsearch {

// --- open list ---

void OpenList::push(float key, int32 node)
{
    m_heap.push_back({key, node});
    siftUp(m_heap.size() - 1, {key, node});
}

void OpenList::siftUp(size_t hole, Entry entry)
{
    while (hole > 0) {
        const size_t parent = (hole - 1) / 2;
        if (!(m_heap[parent].key > entry.key)) break;
        m_heap[hole] = m_heap[parent];
        hole = parent;
    }
    m_heap[hole] = entry;
}

int32 OpenList::pop()
{
    const int32 top = m_heap.front().node;
    const Entry last = m_heap.back();
    m_heap.pop_back();
    const size_t n = m_heap.size();
    if (n == 0) return top;
    size_t hole = 0;
    for (;;) {
        const size_t left = 2 * hole + 1, right = left + 1;
        size_t child;
        if (right < n)
            child = m_heap[right].key > m_heap[left].key ? left : right;
        else if (left < n)
            child = left;
        else
            break;
        m_heap[hole] = m_heap[child];
        hole = child;
    }
    // The descent never compared the last entry with the entries moved up, so it may be smaller
    // than its new parent and have to rise.
    siftUp(hole, last);
    return top;
}

// --- position hash ---

PositionHash::PositionHash(size_t expected)
{
    size_t capacity = 16;
    while (capacity < expected * 2)
        capacity *= 2;
    allocate(capacity);
}

// The capacity must be a power of two: 16 slots give mask 15 and shift 60, leaving the product's
// top four bits as a slot from 0 to 15. Slots start at generation 0 and the table at 1, so all
// read as free.
void PositionHash::allocate(size_t capacity)
{
    m_slots.assign(capacity, Slot{0, 0, 0, 0, 0});
    m_mask = capacity - 1;
    m_shift = 64 - std::countr_zero(capacity);
    m_generation = 1;
    m_size = 0;
}

size_t PositionHash::slotOf(const Position& pos) const
{
    // The position hash spreads neighbours 16 apart; a Fibonacci multiply mixes it over the slots.
    const uint64_t hash = std::hash<Position>()(pos);
    return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> m_shift);
}

int32* PositionHash::find(const Position& pos)
{
    // Entries are never removed singly, so the first free slot proves absence; insert keeps at
    // least half the slots free, so the probe ends.
    for (size_t i = slotOf(pos);; i = (i + 1) & m_mask) {
        Slot& slot = m_slots[i];
        if (slot.generation != m_generation) return nullptr;
        if (slot.x == pos.x && slot.y == pos.y && slot.z == pos.z) return &slot.value;
    }
}

void PositionHash::insert(const Position& pos, int32 value)
{
    if ((m_size + 1) * 2 > m_slots.size()) grow();
    size_t i = slotOf(pos);
    while (m_slots[i].generation == m_generation)
        i = (i + 1) & m_mask;
    m_slots[i] = {pos.x, pos.y, pos.z, value, m_generation};
    ++m_size;
}

void PositionHash::grow()
{
    const std::vector<Slot> old = std::move(m_slots);
    // Saved first because allocate resets the generation that tells live slots from leftovers.
    const uint32 live = m_generation;
    allocate(old.size() * 2);
    for (const Slot& slot : old)
        if (slot.generation == live) insert(Position(slot.x, slot.y, int16(slot.z)), slot.value);
}

void PositionHash::clear(size_t keep)
{
    if (m_slots.size() > keep) {
        std::vector<Slot>().swap(m_slots);
        allocate(16);
        return;
    }
    m_size = 0;
    if (++m_generation == 0) allocate(m_slots.size()); // wrapped: every slot must read as free again
}

// --- square table ---

int32* SquareTable::lookUp(const Position& corner, bool create)
{
    constexpr size_t kCells = kSide * kSide;
    int32 page;
    if (const int32* known = m_pages.find(corner)) {
        page = *known;
    } else {
        if (!create) return nullptr;
        page = int32(m_pagesUsed++);
        if (m_cells.size() < m_pagesUsed * kCells) m_cells.resize(m_pagesUsed * kCells);
        // Filled even without a resize, as the cells may hold values from before a clear.
        std::fill_n(m_cells.begin() + std::ptrdiff_t(size_t(page) * kCells), kCells, kNone);
        m_pages.insert(corner, page);
    }
    m_last = page;
    return &m_cells[size_t(page) * kCells];
}

void SquareTable::clear(size_t keep)
{
    if (m_cells.size() > keep) std::vector<int32>().swap(m_cells);
    // Two slots per kept page, matching the half-full limit: a keep of 1048576 cells allows 2048
    // slots.
    m_pages.clear(keep / (kSide * kSide) * 2);
    m_pagesUsed = 0;
    m_size = 0;
    m_last = -1;
    // Page numbers restart at 0, so a remembered corner would otherwise lead to another corner's
    // page.
    for (Recent& recent : m_recent)
        recent.page = -1;
}

// --- directions ---

Kav::Direction stepDirection(int dx, int dy)
{
    // Worked out once by the angle rule, so that a step agrees with getDirectionFromPos.
    static const std::array<Kav::Direction, 9> table = [] {
        std::array<Kav::Direction, 9> t{};
        const Position origin(1000, 1000, 7);
        for (int x = -1; x <= 1; ++x)
            for (int y = -1; y <= 1; ++y)
                t[(y + 1) * 3 + (x + 1)] = Position::getDirectionFromPos(origin, Position(1000 + x, 1000 + y, 7));
        return t;
    }();
    // A step of dx 1, dy -1 reads entry 2; values outside -1..1 would pick a wrong entry or leave
    // the table.
    return table[(dy + 1) * 3 + (dx + 1)];
}

} // namespace pathsearch
