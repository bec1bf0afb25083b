#pragma once

// The pieces the map's path searches share: the open list, the table from squares to their nodes, and
// the step directions. Internal to client/world; each search owns its own and frees them on return,
// so the asynchronous search may use them on the worker thread.
#include <client/world/Position.h>
#include <cstdint>
#include <vector>

namespace pathsearch {

// A bound on a search's node table whatever the caller asks: with unseen squares allowed the plane is
// open for ever, and a script's huge limit would otherwise take every byte of memory.
constexpr int kMaxSquares = 1000000;

// Binary min-heap on the total cost, in an array. The sift rules decide between equal keys, and so
// which of two equally cheap paths a search returns: a push moves up while the parent's key is
// strictly greater; a pop lets the root's hole descend to a leaf (towards the right child unless its
// key is strictly greater than the left's), then moves the last entry into it and up. Entries are
// never updated in place; a node that gets cheaper is pushed again.
class OpenList
{
public:
    void push(float key, int32 node);
    // The node of the top entry; the list must not be empty.
    int32 pop();
    bool empty() const { return m_heap.empty(); }
    // Empties the list; one that grew past `keep` entries gives its memory back.
    void clear(size_t keep = size_t(1) << 20)
    {
        if (m_heap.capacity() > keep) std::vector<Entry>().swap(m_heap);
        m_heap.clear();
    }

private:
    struct Entry
    {
        float key;
        int32 node;
    };
    void siftUp(size_t hole, Entry entry);

    std::vector<Entry> m_heap;
};

// Open addressing from a position to a value, keyed by the position hash. clear() is constant time
// (slots carry the generation that filled them), so one table serves search after search without
// touching fresh memory.
class PositionHash
{
public:
    explicit PositionHash(size_t expected = 16);

    // The value stored for the position, null when it has none.
    int32* find(const Position& pos);
    // Stores a value for a position that has none.
    void insert(const Position& pos, int32 value);
    size_t size() const { return m_size; }
    // Empties the table; one that grew past `keep` slots gives its memory back.
    void clear(size_t keep);

private:
    struct Slot
    {
        int32 x, y, z;
        int32 value;
        uint32 generation; // the slot is free unless it equals the table's
    };

    size_t slotOf(const Position& pos) const;
    void grow();
    void allocate(size_t capacity);

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
    size_t m_size = 0;
    int m_shift = 0;
    uint32 m_generation = 1;
};

// The node table: from a square to a value (a node's index, or a negative mark for a square judged
// blocked). Squares live in pages of 32 x 32, found through a PositionHash of the page's corner, so
// that the neighbours of a square, looked up over and over, mostly cost an array read.
class SquareTable
{
public:
    // The value stored for the square, null when it has none.
    int32* find(const Position& pos)
    {
        int32* page = pageOf(pos, false);
        if (!page) return nullptr;
        int32& value = page[cellOf(pos)];
        return value == kNone ? nullptr : &value;
    }
    // Stores a value for a square that has none.
    void insert(const Position& pos, int32 value)
    {
        pageOf(pos, true)[cellOf(pos)] = value;
        ++m_size;
    }
    size_t size() const { return m_size; }
    // Empties the table; one that grew past `keep` squares gives its memory back.
    void clear(size_t keep = size_t(1) << 20);

    static constexpr int kShift = 5;
    static constexpr int kSide = 1 << kShift;
    // The value of a square that has none.
    static constexpr int32 kNone = INT32_MIN;

    // The square's cell, made when missing and holding kNone until written. Values written here are
    // not counted by size(). The reference holds until the next call that makes a page.
    int32& cell(const Position& pos) { return pageOf(pos, true)[cellOf(pos)]; }
    // Whether the eight neighbours of the square share its page: their cells then lie at fixed
    // offsets (dy * kSide + dx) from its own.
    static bool innerSquare(const Position& pos)
    {
        return pos.x > 0 && pos.y > 0 && unsigned((pos.x & (kSide - 1)) - 1) < unsigned(kSide - 2) &&
               unsigned((pos.y & (kSide - 1)) - 1) < unsigned(kSide - 2);
    }
    // The page of the square last given to cell(), insert() or a find() that found its page: pages
    // are numbered 0, 1, 2... in the order they are made, from the last clear().
    int32 lastPage() const { return m_last; }

private:

    static int cellOf(const Position& pos) { return (pos.y & (kSide - 1)) * kSide + (pos.x & (kSide - 1)); }
    int32* pageOf(const Position& pos, bool create)
    {
        const Position corner(pos.x >> kShift, pos.y >> kShift, pos.z);
        // The neighbours of a square on a page's edge lie on up to four pages, one of each parity
        // of column and row: recent pages kept by the column and row modulo 4 spare their look-ups.
        Recent& recent = m_recent[(corner.x & 3) | (corner.y & 3) << 2];
        if (recent.page >= 0 && corner == recent.corner) {
            m_last = recent.page;
            return &m_cells[size_t(m_last) * kSide * kSide];
        }
        int32* page = lookUp(corner, create);
        if (page) recent = {corner, m_last};
        return page;
    }
    int32* lookUp(const Position& corner, bool create);

    struct Recent
    {
        Position corner;
        int32 page = -1;
    };

    PositionHash m_pages;
    std::vector<int32> m_cells; // page after page; only the pages in use are kept filled
    size_t m_pagesUsed = 0;
    size_t m_size = 0;
    int32 m_last = -1;
    Recent m_recent[16];
};

// The total of a node not yet reached.
constexpr float kUnreached = 10000000.0f;
// The node table's mark for a square judged blocked.
constexpr int32 kBlocked = -1;

// A node of the asynchronous search and of the reachable-squares search.
struct Node
{
    float cost = 0;  // the square's own step cost
    float total = 0; // the accumulated cost that orders the search
    Position pos;
    int32 previous = -1; // index of the node it was reached from
    int32 distance = 0;  // steps from the start
    int32 unseen = 0;    // unseen squares in a row up to this one, 0 for a known square
    // The total with which the node's neighbours were last looked at: a later pop at the same total
    // (an outdated entry of the open list) would find nothing to change.
    float expandedTotal = -1;
};

// A search's tables, kept between the searches of one thread (thread_local): fresh memory is slow
// to fault in, and a search over a screen's distance costs less than bringing in its pages. A search
// clears them when it starts and when it ends; one that grew large gives its memory back then.
template<class N> struct Scratch
{
    static constexpr size_t kKeptNodes = size_t(1) << 18;

    std::vector<N> nodes;
    SquareTable table;
    OpenList open;

    void clear()
    {
        if (nodes.capacity() > kKeptNodes)
            std::vector<N>().swap(nodes);
        else
            nodes.clear();
        table.clear(kKeptNodes * 4);
        open.clear(kKeptNodes);
    }
};

// The direction of a step of dx, dy (each -1..1, not both 0), as Position::getDirectionFromPos
// gives it.
Kav::Direction stepDirection(int dx, int dy);

// Each neighbour of a square in the order every search expands them: dx outer, dy inner, -1..1,
// skipping the square itself and squares with a negative x or y. The square is a copy: f may add
// nodes to the vector that holds it.
template<class F> void forEachNeighbour(const Position pos, F&& f)
{
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0) continue;
            // Wrapping like Position::translated.
            const Position n(int32(uint32(pos.x) + uint32(dx)), int32(uint32(pos.y) + uint32(dy)), pos.z);
            if (n.x < 0 || n.y < 0) continue;
            f(n, dx, dy);
        }
}

} // namespace pathsearch
