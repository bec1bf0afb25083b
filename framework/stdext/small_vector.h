#pragma once

// stdext::small_vector<T, N>: a vector of trivially copyable values that keeps up to N of them in
// itself and only goes to the heap beyond that, for lists that are short in nearly every one of
// tens of thousands of records. It is no larger than a std::vector where N * sizeof(T) <= 16.
// Growing, like std::vector's, may move every element. Owner's thread only.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <framework/stdext/types.h>
#include <new>
#include <type_traits>
#include <vector>

namespace stdext {

template<typename T, uint32 N> class small_vector
{
    static_assert(std::is_trivially_copyable_v<T>, "the elements are copied as bytes");
    static_assert(N > 0);

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    small_vector() noexcept = default;
    small_vector(const small_vector& other) { assign(other.begin(), other.end()); }
    small_vector& operator=(const small_vector& other)
    {
        if (this != &other) assign(other.begin(), other.end());
        return *this;
    }
    ~small_vector()
    {
        if (onHeap()) ::operator delete(m_storage.heap);
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    size_t capacity() const { return m_capacity; }
    T* data() { return onHeap() ? m_storage.heap : m_storage.local; }
    const T* data() const { return onHeap() ? m_storage.heap : m_storage.local; }
    T* begin() { return data(); }
    T* end() { return data() + m_size; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_size; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }

    void reserve(size_t count)
    {
        if (count > m_capacity) grow(count);
    }
    // New elements are value-initialised.
    void resize(size_t count)
    {
        reserve(count);
        if (count > m_size) std::fill(data() + m_size, data() + count, T());
        m_size = uint32(count);
    }
    // Adds count elements left unset, for the caller to fill at once; returns the first of them.
    T* append_unset(size_t count)
    {
        reserve(size_t(m_size) + count);
        T* first = data() + m_size;
        m_size += uint32(count);
        return first;
    }
    void push_back(const T& value)
    {
        if (m_size == m_capacity) {
            const T copy = value; // the value may live in this vector
            grow(std::max<size_t>(size_t(m_capacity) * 2, 1));
            data()[m_size++] = copy;
            return;
        }
        data()[m_size++] = value;
    }
    void clear() { m_size = 0; }
    template<typename It> void assign(It first, It last)
    {
        const size_t count = size_t(std::distance(first, last));
        m_size = 0;
        reserve(count);
        std::copy(first, last, data());
        m_size = uint32(count);
    }
    std::vector<T> to_vector() const { return std::vector<T>(begin(), end()); }

private:
    bool onHeap() const { return m_capacity > N; }
    void grow(size_t count)
    {
        if (count > UINT32_MAX) throw std::bad_alloc();
        T* fresh = static_cast<T*>(::operator new(count * sizeof(T)));
        // grow only runs for count > capacity >= size; the min says so to GCC, which otherwise warns
        // of an overflow when it inlines a resize.
        if (m_size) std::memcpy(fresh, data(), std::min<size_t>(m_size, count) * sizeof(T));
        if (onHeap()) ::operator delete(m_storage.heap);
        m_storage.heap = fresh;
        m_capacity = uint32(count);
    }

    // Named, with a constructor that sets nothing: values with default member initialisers (Rect)
    // would otherwise leave the union without one.
    union Storage {
        Storage() noexcept {}
        T* heap;
        T local[N];
    } m_storage;
    uint32 m_size = 0;
    uint32 m_capacity = N;
};

} // namespace stdext
