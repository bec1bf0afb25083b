#pragma once

// stdext::packed_storage<Key>: a short list of (key, packed_any) entries that costs 9 bytes in its
// owner (array pointer + 8-bit count, no padding) and nothing on the heap until the first entry.
// Entries are 10 bytes (8-bit keys) or 11 bytes (16-bit keys), kept in the order their keys were
// first set; every insert and remove reallocates to the exact size. At most 255 entries: a new
// key beyond that throws stdext::exception. Not synchronised; the owner's thread only.
#include <framework/stdext/exception.h>
#include <framework/stdext/packed_any.h>
#include <framework/stdext/types.h>
#include <type_traits>
#include <utility>

namespace stdext {

#pragma pack(push, 1)
template<typename Key> class packed_storage
{
    static_assert(std::is_same_v<Key, uint8> || std::is_same_v<Key, uint16>, "keys are 8 or 16 bits");

public:
    struct entry
    {
        Key key{};
        packed_any value;
    };
    static constexpr int max_entries = 255;

    packed_storage() noexcept = default;
    packed_storage(const packed_storage& other) : m_entries(nullptr), m_count(0)
    {
        if (other.m_count) {
            m_entries = new entry[other.m_count];
            for (int i = 0; i < other.m_count; ++i) {
                m_entries[i].key = other.m_entries[i].key;
                m_entries[i].value = other.m_entries[i].value; // clones holders
            }
            m_count = other.m_count;
        }
    }
    packed_storage(packed_storage&& other) noexcept : m_entries(other.m_entries), m_count(other.m_count)
    {
        other.m_entries = nullptr;
        other.m_count = 0;
    }
    ~packed_storage() { delete[] m_entries; }

    packed_storage& operator=(const packed_storage& other)
    {
        packed_storage(other).swap(*this);
        return *this;
    }
    packed_storage& operator=(packed_storage&& other) noexcept
    {
        packed_storage(std::move(other)).swap(*this);
        return *this;
    }
    void swap(packed_storage& other) noexcept
    {
        entry* e = m_entries;
        m_entries = other.m_entries;
        other.m_entries = e;
        const uint8 c = m_count;
        m_count = other.m_count;
        other.m_count = c;
    }

    template<typename T> void set(Key key, const T& value)
    {
        if (entry* e = find(key)) {
            e->value.assign(value);
            return;
        }
        if (m_count >= max_entries) throw exception("attribute storage is full: at most 255 attributes per object");
        packed_any fresh(value); // may throw; nothing has changed yet
        entry* grown = new entry[m_count + 1];
        for (int i = 0; i < m_count; ++i) {
            grown[i].key = m_entries[i].key;
            grown[i].value.swap(m_entries[i].value); // hands the holders over
        }
        grown[m_count].key = key;
        grown[m_count].value.swap(fresh);
        delete[] m_entries;
        m_entries = grown;
        ++m_count;
    }

    // The value stored under key, or def when there is none.
    template<typename T> T get(Key key, const T& def = T()) const
    {
        if (const entry* e = find(key)) return e->value.template get<T>();
        return def;
    }

    bool has(Key key) const { return find(key) != nullptr; }

    void remove(Key key)
    {
        const entry* e = find(key);
        if (!e) return;
        const int at = static_cast<int>(e - m_entries);
        entry* shrunk = m_count > 1 ? new entry[m_count - 1] : nullptr;
        for (int i = 0, j = 0; i < m_count; ++i) {
            if (i == at) continue;
            shrunk[j].key = m_entries[i].key;
            shrunk[j].value.swap(m_entries[i].value);
            ++j;
        }
        delete[] m_entries;
        m_entries = shrunk;
        --m_count;
    }

    void clear()
    {
        delete[] m_entries;
        m_entries = nullptr;
        m_count = 0;
    }

    int size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Entries in insertion order.
    const entry* begin() const { return m_entries; }
    const entry* end() const { return m_entries + m_count; }

private:
    entry* find(Key key) const
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_entries[i].key == key) return &m_entries[i];
        }
        return nullptr;
    }

    entry* m_entries = nullptr;
    uint8 m_count = 0;
};
#pragma pack(pop)

static_assert(sizeof(packed_storage<uint8>) == 9, "a storage costs 9 bytes in its owner");
static_assert(sizeof(packed_storage<uint16>) == 9, "a storage costs 9 bytes in its owner");
static_assert(sizeof(packed_storage<uint8>::entry) == 10, "8-bit-key entries are 10 bytes");
static_assert(sizeof(packed_storage<uint16>::entry) == 11, "16-bit-key entries are 11 bytes");

} // namespace stdext
