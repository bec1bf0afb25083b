#pragma once

// Attribute vectors: optional attributes of data records kept in a std::vector<stdext::any>
// indexed directly by a small attribute id; a slot never set is an empty any. Owner's thread only.
// compact_attributes: the same for records that exist by the ten thousand and use ids up to 255.
#include <array>
#include <cstddef>
#include <framework/stdext/any.h>
#include <framework/stdext/types.h>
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
// grow to 255 slots). Only values other than the flag `true` are stored, in a list of exactly their
// count: a flag costs its bit alone.
class compact_attributes
{
public:
    bool has(uint8 id) const { return (m_present[id >> 6] >> (id & 63)) & 1u; }
    // The value stored under id; null for an absent id and for a flag.
    const any* find(uint8 id) const
    {
        for (const auto& [key, value] : m_values)
            if (key == id) return &value;
        return nullptr;
    }
    // Replaces what id held with the flag: the bit alone.
    void set_flag(uint8 id)
    {
        dropValue(id);
        m_present[id >> 6] |= uint64(1) << (id & 63);
    }
    // Replaces what id held.
    void set(uint8 id, const any& value)
    {
        if (value.type() == typeid(bool) && value.get<bool>()) {
            set_flag(id);
            return;
        }
        if (any* held = findValue(id)) {
            *held = value;
        } else {
            m_values.reserve(m_values.size() + 1); // exactly one more
            m_values.emplace_back(id, value);
        }
        m_present[id >> 6] |= uint64(1) << (id & 63);
    }
    void remove(uint8 id)
    {
        dropValue(id);
        m_present[id >> 6] &= ~(uint64(1) << (id & 63));
    }
    // Calls visit(id) for every id present, in ascending order.
    template<typename F> void for_each_id(F visit) const
    {
        for (int id = 0; id < 256; ++id)
            if (has(uint8(id))) visit(uint8(id));
    }

private:
    any* findValue(uint8 id) { return const_cast<any*>(std::as_const(*this).find(id)); }
    void dropValue(uint8 id)
    {
        for (auto it = m_values.begin(); it != m_values.end(); ++it) {
            if (it->first != id) continue;
            m_values.erase(it);
            if (m_values.empty()) m_values.shrink_to_fit();
            return;
        }
    }

    std::array<uint64, 4> m_present{};
    std::vector<std::pair<uint8, any>> m_values;
};

} // namespace stdext
