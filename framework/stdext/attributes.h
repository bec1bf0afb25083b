#pragma once

// Attribute vectors: optional attributes of data records kept in a std::vector<stdext::any>
// indexed directly by a small attribute id; a slot never set is an empty any. Owner's thread only.
#include <cstddef>
#include <framework/stdext/any.h>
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

} // namespace stdext
