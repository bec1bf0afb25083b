#pragma once

// The sprite ids of a thing type, kept at the width the ids need: 16 bits while every id fits them
// (every id of a file with 16-bit ids), else 32 bits. Up to four 16-bit ids or two 32-bit ones stay in
// the list itself (most items have one). Tens of thousands of lists are filled at each load of the
// thing-type file, so a file's 16-bit ids are taken over as they are. Owner's thread only.
#include <cstring>
#include <framework/stdext/types.h>
#include <new>
#include <vector>

class ThingTypeSprites
{
public:
    ThingTypeSprites() noexcept {}
    ThingTypeSprites(const ThingTypeSprites&) = delete;
    ThingTypeSprites& operator=(const ThingTypeSprites&) = delete;
    ~ThingTypeSprites()
    {
        if (onHeap()) ::operator delete(m_heap);
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    int operator[](size_t i) const
    {
        if (m_wide) {
            uint32 id;
            std::memcpy(&id, bytes() + i * 4, 4);
            return static_cast<int>(id);
        }
        uint16 id;
        std::memcpy(&id, bytes() + i * 2, 2);
        return id;
    }

    // Empty, the memory kept.
    void clear()
    {
        m_size = 0;
        m_wide = false;
    }
    void push_back(int id)
    {
        if (!m_wide && static_cast<uint32>(id) > 0xFFFF) widen();
        uint8* at = extend(1);
        if (m_wide) {
            const auto wide = static_cast<uint32>(id);
            std::memcpy(at, &wide, 4);
        } else {
            const auto narrow = static_cast<uint16>(id);
            std::memcpy(at, &narrow, 2);
        }
    }
    // The list of the one id, the memory kept: most items have one sprite.
    void assignOne(uint32 id)
    {
        // Mostly over a list of 16-bit ids kept in place. The capacity is never below the local bytes:
        // equal to them and narrow is one test of the word both share.
        if (id <= 0xFFFF && m_capacity == kLocalBytes && !m_wide) {
            const auto narrow = static_cast<uint16>(id);
            std::memcpy(m_local, &narrow, 2);
            m_size = 1;
            return;
        }
        if (id > 0xFFFF) {
            clear();
            push_back(static_cast<int>(id));
            return;
        }
        const auto narrow = static_cast<uint16>(id);
        std::memcpy(bytes(), &narrow, 2);
        m_size = 1;
        m_wide = false;
    }
    // `count` little-endian ids of 4 bytes (u32) or 2 bytes each. 32-bit ids make the list wide.
    void append(const uint8* from, size_t count, bool u32)
    {
        // Mostly ids of the list's own width (a list cleared for reading is narrow), taken as they are.
        if (u32 == bool(m_wide)) {
            uint8* at = extend(count);
            std::memcpy(at, from, count * width());
            return;
        }
        appendOtherWidth(from, count, u32);
    }
    // The same ids as append to an empty list would give. A reload mostly finds the ids it already
    // holds: they are compared rather than written again, which leaves their memory unchanged (a
    // file's outfits hold about a megabyte of ids).
    void assign(const uint8* from, size_t count, bool u32)
    {
        if (u32 == bool(m_wide) && count == m_size && std::memcmp(bytes(), from, count * width()) == 0) return;
        clear();
        append(from, count, u32);
    }
    template<typename It> void assign(It first, It last)
    {
        clear();
        for (; first != last; ++first)
            push_back(static_cast<int>(*first));
    }
    std::vector<int> to_vector() const
    {
        std::vector<int> ids(m_size);
        for (size_t i = 0; i < m_size; ++i)
            ids[i] = (*this)[i];
        return ids;
    }

private:
    static constexpr uint32 kLocalBytes = 8;
    bool onHeap() const { return m_capacity > kLocalBytes; }
    uint8* bytes() { return onHeap() ? m_heap : m_local; }
    const uint8* bytes() const { return onHeap() ? m_heap : m_local; }
    size_t width() const { return m_wide ? 4 : 2; }
    // Room for `count` more ids, counted in; returns where the first of them goes.
    uint8* extend(size_t count)
    {
        const size_t used = size_t(m_size) * width();
        const size_t needed = used + count * width();
        if (needed > m_capacity) grow(needed);
        m_size += uint32(count);
        return bytes() + used;
    }
    void grow(size_t needed);
    // append of ids of the other width.
    void appendOtherWidth(const uint8* from, size_t count, bool u32);
    // Every id to 32 bits.
    void widen();

    union {
        uint8* m_heap;
        uint8 m_local[kLocalBytes];
    };
    uint32 m_size = 0;
    uint32 m_capacity : 31 = kLocalBytes; // in bytes
    uint32 m_wide : 1 = 0;
};
