#pragma once

// stdext::recent_pairs<Key, Value, N>: the last N keys remembered with their values, searched in
// order before a hash map. Objects of a handful of classes raise events in turn (a player and the
// monsters around it), which a single remembered pair misses every time. Keys are pointers or other
// values compared with ==; a key equal to Key{} must not be remembered. Owner's thread only.
#include <cstddef>

namespace stdext {

template<typename Key, typename Value, std::size_t N = 4> class recent_pairs
{
public:
    // The value remembered for key, or null.
    const Value* find(const Key& key) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (m_keys[i] == key) return &m_values[i];
        return nullptr;
    }
    // Takes the place of the pair remembered longest ago.
    void remember(const Key& key, const Value& value)
    {
        m_keys[m_next] = key;
        m_values[m_next] = value;
        m_next = (m_next + 1) % N;
    }
    void clear() { *this = recent_pairs(); }

private:
    Key m_keys[N]{};
    Value m_values[N]{};
    std::size_t m_next = 0;
};

} // namespace stdext
