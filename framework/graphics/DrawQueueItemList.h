#pragma once

// A draw queue's item entries (addresses, see DrawQueue): a plain growable array rather than a
// vector, so that a run of items is appended by writing its entries after one check of the room,
// without a call or a capacity check per entry. Growing keeps the entries, like a vector's.
#include <cstddef>
#include <cstdint>
#include <utility>

class DrawQueueItemList
{
public:
    DrawQueueItemList() = default;
    DrawQueueItemList(const DrawQueueItemList&) = delete;
    DrawQueueItemList& operator=(const DrawQueueItemList&) = delete;
    DrawQueueItemList(DrawQueueItemList&& other) noexcept
        : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0))
    {
    }
    DrawQueueItemList& operator=(DrawQueueItemList&& other) noexcept
    {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    ~DrawQueueItemList();

    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    bool empty() const { return m_size == 0; }
    const uintptr_t* data() const { return m_data; }
    uintptr_t operator[](size_t index) const { return m_data[index]; }
    void clear() { m_size = 0; }

    void push_back(uintptr_t entry)
    {
        if (m_size == m_capacity) [[unlikely]]
            grow(1);
        m_data[m_size++] = entry;
    }
    // Room for count more entries, grown as push_back grows (runs come one after another); where the
    // next entry goes. The caller writes them and then calls added(count).
    uintptr_t* makeRoom(size_t count)
    {
        if (m_capacity - m_size < count) [[unlikely]]
            grow(count);
        return m_data + m_size;
    }
    void added(size_t count) { m_size += count; }
    // How many entries fit before the list grows, and where the next one goes.
    size_t room() const { return m_capacity - m_size; }
    uintptr_t* next() { return m_data + m_size; }

private:
    // At least count more, and at least double.
    void grow(size_t count);

    uintptr_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};
