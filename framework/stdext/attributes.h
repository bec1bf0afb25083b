#pragma once

// Attribute vectors: optional attributes of data records kept in a std::vector<stdext::any>
// indexed directly by a small attribute id; a slot never set is an empty any. Owner's thread only.
// compact_attributes: the same for records that exist by the ten thousand and use ids up to 255.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <framework/stdext/any.h>
#include <framework/stdext/types.h>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace stdext {

using attribute_vector = std::vector<any>;

// Grows the vector to id + 1 slots when needed; replaces (and frees) what slot id held.
template<typename T> void set_attribute(attribute_vector& attributes, size_t id, const T& value)
{
    if (attributes.size() <= id) attributes.resize(id + 1);
    attributes[id] = any(value);
}

// The value in slot id, or def when the slot does not exist or is empty.
template<typename T> T get_attribute(const attribute_vector& attributes, size_t id, const T& def = T())
{
    if (id < attributes.size() && !attributes[id].empty()) return attributes[id].get<T>();
    return def;
}

inline bool has_attribute(const attribute_vector& attributes, size_t id)
{
    return id < attributes.size() && !attributes[id].empty();
}

// Attributes keyed by an 8-bit id. Presence is one bit per id, so a test costs one bit whatever the
// id and a record carrying id 254 costs no more than one carrying id 1 (an attribute vector would
// grow to 255 slots). Only values other than the flag `true` are stored, each with its id and type:
// a flag costs its bit alone; a small trivially copyable value (an integer, a pair of bytes) is kept
// in place, and the first two values in the object itself; any other value lives in a heap holder.
// A value reads back only as the type it was stored as.
class compact_attributes
{
public:
    compact_attributes() noexcept {}
    compact_attributes(const compact_attributes& other);
    compact_attributes& operator=(const compact_attributes& other);
    ~compact_attributes() { clear_values(); }

    bool has(uint8 id) const { return (m_present[id >> 6] >> (id & 63)) & 1u; }
    // The value stored under id if it is a T; null for an absent id, a flag and a value of another type.
    template<typename T> const T* find(uint8 id) const
    {
        const int i = index_of(id);
        if (i < 0) return nullptr;
        const slot& s = slots()[i];
        if (!s.type) {
            const any& boxed = *std::launder(reinterpret_cast<const any*>(s.bytes));
            return boxed.type() == typeid(T) ? &boxed.get<T>() : nullptr;
        }
        if constexpr (kept_in_place<T>) {
            if (*s.type == typeid(T)) return std::launder(reinterpret_cast<const T*>(s.bytes));
        }
        return nullptr;
    }
    // Replaces what id held with the flag: the bit alone.
    void set_flag(uint8 id)
    {
        if (m_count) drop_value(id);
        m_present[id >> 6] |= uint64(1) << (id & 63);
    }
    // Replaces what id held; the value `true` is the flag.
    template<typename T> void set(uint8 id, const T& value)
    {
        if constexpr (std::is_same_v<T, bool>) {
            if (value) return set_flag(id);
        }
        // Copied first: the value may be one this store holds.
        if constexpr (kept_in_place<T>) {
            const T copy = value;
            slot& s = value_slot(id);
            s.type = &typeid(T);
            new (s.bytes) T(copy);
        } else {
            any boxed(value);
            slot& s = value_slot(id);
            s.type = nullptr;
            new (s.bytes) any(std::move(boxed));
        }
        m_present[id >> 6] |= uint64(1) << (id & 63);
    }
    // The value the any holds, in a holder of its own.
    void set(uint8 id, const any& value)
    {
        if (value.type() == typeid(bool) && value.get<bool>()) return set_flag(id);
        any boxed(value);
        slot& s = value_slot(id);
        s.type = nullptr;
        new (s.bytes) any(std::move(boxed));
        m_present[id >> 6] |= uint64(1) << (id & 63);
    }
    void remove(uint8 id)
    {
        if (m_count) drop_value(id);
        m_present[id >> 6] &= ~(uint64(1) << (id & 63));
    }
    // Whether any id holds a value other than the flag.
    bool has_values() const { return m_count != 0; }
    // Ors in the flags of the 64 ids from 64 * word on: for a reader that gathers flags in a word
    // first. Only for a store without values, where setting a flag drops nothing.
    void add_flags(int word, uint64 bits) { m_present[size_t(word)] |= bits; }
    // Empty again, as new.
    void clear()
    {
        if (m_count || on_heap()) clear_values();
        m_present = {};
    }
    // Calls visit(id) for every id present, in ascending order.
    template<typename F> void for_each_id(F visit) const
    {
        for (int id = 0; id < 256; ++id)
            if (has(uint8(id))) visit(uint8(id));
    }

private:
    template<typename T>
    static constexpr bool kept_in_place = std::is_trivially_copyable_v<T> && sizeof(T) <= 8 && alignof(T) <= 8;
    static constexpr uint16 kLocalSlots = 2;
    // The ids are kept apart from the slots, after them on the heap: a slot is 16 bytes.
    struct slot
    {
        const std::type_info* type; // of a value kept in place; null: the bytes hold an any
        alignas(8) unsigned char bytes[8];
    };
    static_assert(sizeof(any) <= 8 && alignof(any) <= 8);

    bool on_heap() const { return m_capacity > kLocalSlots; }
    slot* slots() { return on_heap() ? m_heap : m_local; }
    const slot* slots() const { return on_heap() ? m_heap : m_local; }
    uint8* ids() { return on_heap() ? reinterpret_cast<uint8*>(m_heap + m_capacity) : m_local_ids; }
    const uint8* ids() const { return on_heap() ? reinterpret_cast<const uint8*>(m_heap + m_capacity) : m_local_ids; }
    int index_of(uint8 id) const
    {
        const uint8* all = ids();
        for (uint16 i = 0; i < m_count; ++i)
            if (all[i] == id) return i;
        return -1;
    }
    static slot* allocate(uint16 capacity) { return static_cast<slot*>(::operator new((sizeof(slot) + 1) * capacity)); }
    // id's slot with its old value destroyed, or a new slot for it.
    slot& value_slot(uint8 id)
    {
        // An absent id holds no value: a new slot without a search while there is room (a reader
        // sets the values of a new record).
        if (!has(id) && m_count < m_capacity) {
            ids()[m_count] = id;
            return slots()[m_count++];
        }
        return searched_value_slot(id);
    }
    slot& searched_value_slot(uint8 id);
    // Out of line: flags are set by the ten thousand on records that hold no values.
    void drop_value(uint8 id);
    void clear_values();
    static void destroy(slot& s)
    {
        if (!s.type) std::launder(reinterpret_cast<any*>(s.bytes))->~any();
    }
    // Moves the value into raw slot `to`, leaving `from` raw.
    static void relocate(slot& to, slot& from);
    static void copy(slot& to, const slot& from);

    std::array<uint64, 4> m_present{};
    union {
        slot m_local[kLocalSlots];
        slot* m_heap;
    };
    uint16 m_count = 0;
    uint16 m_capacity = kLocalSlots;
    uint8 m_local_ids[kLocalSlots];
};

inline void compact_attributes::relocate(slot& to, slot& from)
{
    to.type = from.type;
    if (from.type) {
        std::memcpy(to.bytes, from.bytes, sizeof to.bytes);
    } else {
        any& held = *std::launder(reinterpret_cast<any*>(from.bytes));
        new (to.bytes) any(std::move(held));
        held.~any();
    }
}

inline void compact_attributes::copy(slot& to, const slot& from)
{
    to.type = from.type;
    if (from.type)
        std::memcpy(to.bytes, from.bytes, sizeof to.bytes);
    else
        new (to.bytes) any(*std::launder(reinterpret_cast<const any*>(from.bytes)));
}

inline compact_attributes::compact_attributes(const compact_attributes& other) : m_present(other.m_present)
{
    if (other.m_count > kLocalSlots) {
        m_heap = allocate(other.m_count);
        m_capacity = other.m_count;
    }
    for (; m_count < other.m_count; ++m_count) {
        copy(slots()[m_count], other.slots()[m_count]);
        ids()[m_count] = other.ids()[m_count];
    }
}

inline compact_attributes& compact_attributes::operator=(const compact_attributes& other)
{
    if (this != &other) {
        compact_attributes fresh(other);
        clear_values();
        m_present = fresh.m_present;
        if (fresh.on_heap()) {
            m_heap = std::exchange(fresh.m_heap, nullptr);
            m_capacity = std::exchange(fresh.m_capacity, kLocalSlots);
        } else {
            for (uint16 i = 0; i < fresh.m_count; ++i) {
                relocate(m_local[i], fresh.m_local[i]);
                m_local_ids[i] = fresh.m_local_ids[i];
            }
        }
        m_count = std::exchange(fresh.m_count, 0);
    }
    return *this;
}

inline compact_attributes::slot& compact_attributes::searched_value_slot(uint8 id)
{
    const int i = index_of(id);
    if (i >= 0) {
        destroy(slots()[i]);
        return slots()[i];
    }
    if (m_count == m_capacity) { // at most 256 ids
        const uint16 capacity = uint16(std::min(m_capacity * 2, 256));
        slot* grown = allocate(capacity);
        slot* old = slots();
        const uint8* oldIds = ids();
        for (uint16 k = 0; k < m_count; ++k) {
            relocate(grown[k], old[k]);
            reinterpret_cast<uint8*>(grown + capacity)[k] = oldIds[k];
        }
        if (on_heap()) ::operator delete(m_heap);
        m_heap = grown;
        m_capacity = capacity;
    }
    ids()[m_count] = id;
    return slots()[m_count++];
}

[[gnu::noinline]] inline void compact_attributes::drop_value(uint8 id)
{
    const int i = index_of(id);
    if (i < 0) return;
    slot* all = slots();
    destroy(all[i]);
    // The order of the values is nobody's business: the last one fills the gap.
    const uint16 last = uint16(m_count - 1);
    if (i != last) {
        relocate(all[i], all[last]);
        ids()[i] = ids()[last];
    }
    m_count = last;
    if (m_count == 0 && on_heap()) {
        ::operator delete(m_heap);
        m_capacity = kLocalSlots;
    }
}

inline void compact_attributes::clear_values()
{
    slot* all = slots();
    for (uint16 i = 0; i < m_count; ++i)
        destroy(all[i]);
    if (on_heap()) ::operator delete(m_heap);
    m_count = 0;
    m_capacity = kLocalSlots;
}

} // namespace stdext
