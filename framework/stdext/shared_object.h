#pragma once

// Intrusive reference counting: the count lives in the object, a pointer is 8 bytes.
// A new object has count 0; the last release deletes it on that thread (a sole holder skips the atomic).
#include <atomic>
#include <cstddef>
#include <functional>
#include <utility>

namespace stdext {

class shared_object
{
public:
    shared_object() = default;
    shared_object(const shared_object&) : m_refs(0) {}
    shared_object& operator=(const shared_object&) { return *this; }
    // Classes with their own operator delete (pooled tiles and items) are deleted through it. GCC's
    // speculative devirtualisation of `delete this` pairs their operator new with the global delete
    // of this class's own destructor, a path no such object takes.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
    virtual ~shared_object() = default;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

    void add_ref() noexcept { m_refs.fetch_add(1); }
    void dec_ref() noexcept
    {
        if (m_refs.load(std::memory_order_acquire) == 1 || m_refs.fetch_sub(1) == 1) delete this;
    }
    int ref_count() const noexcept { return m_refs.load(); }

private:
    template<class T> friend class shared_object_ptr;
    // Only for an object that no other thread can see yet, whose count is 0.
    void adopt_first_ref() noexcept { m_refs.store(1, std::memory_order_relaxed); }

    std::atomic<int> m_refs{0};
};

// Tag of a pointer that takes over a reference counted elsewhere: constructing adds none, and its owner
// makes sure it is never destroyed while it points (see DrawQueue's storage).
struct no_add_ref_t
{
};
inline constexpr no_add_ref_t no_add_ref{};

template<class T> class shared_object_ptr
{
public:
    using element_type = T;

    shared_object_ptr() noexcept = default;
    shared_object_ptr(std::nullptr_t) noexcept {}
    shared_object_ptr(T* p, no_add_ref_t) noexcept : m_px(p) {}
    shared_object_ptr(T* p) noexcept : m_px(p)
    {
        if (m_px) add(m_px);
    }
    shared_object_ptr(const shared_object_ptr& rhs) noexcept : shared_object_ptr(rhs.m_px) {}
    template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_object_ptr(const shared_object_ptr<U>& rhs) noexcept : shared_object_ptr(static_cast<T*>(rhs.get()))
    {
    }
    shared_object_ptr(shared_object_ptr&& rhs) noexcept : m_px(rhs.m_px) { rhs.m_px = nullptr; }
    template<class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    shared_object_ptr(shared_object_ptr<U>&& rhs) noexcept : m_px(rhs.release_no_dec())
    {
    }
    ~shared_object_ptr()
    {
        if (m_px) release(m_px);
    }

    // Add to the new object first, then release the old one: self-assignment is safe.
    shared_object_ptr& operator=(const shared_object_ptr& rhs) noexcept
    {
        shared_object_ptr(rhs).swap(*this);
        return *this;
    }
    shared_object_ptr& operator=(shared_object_ptr&& rhs) noexcept
    {
        shared_object_ptr(std::move(rhs)).swap(*this);
        return *this;
    }
    shared_object_ptr& operator=(T* rhs) noexcept
    {
        shared_object_ptr(rhs).swap(*this);
        return *this;
    }

    void reset() noexcept { shared_object_ptr().swap(*this); }
    void reset(T* rhs) noexcept { shared_object_ptr(rhs).swap(*this); }
    void swap(shared_object_ptr& rhs) noexcept { std::swap(m_px, rhs.m_px); }

    T* get() const noexcept { return m_px; }
    T& operator*() const noexcept { return *m_px; }
    T* operator->() const noexcept { return m_px; }
    explicit operator bool() const noexcept { return m_px != nullptr; }
    bool operator!() const noexcept { return m_px == nullptr; }

    // The first reference to an object just made, that no other thread can see yet: taken without an
    // atomic operation, for makers of objects by the ten thousand.
    static shared_object_ptr adopt_new(T* p) noexcept
    {
        shared_object_ptr first;
        static_cast<shared_object*>(p)->adopt_first_ref();
        first.m_px = p;
        return first;
    }

    // Hands the raw pointer over without releasing it (used by converting moves).
    T* release_no_dec() noexcept { return std::exchange(m_px, nullptr); }

private:
    // shared_object may be a base of T through several paths of user classes; go through it explicitly.
    static void add(T* p) noexcept { static_cast<shared_object*>(p)->add_ref(); }
    static void release(T* p) noexcept { static_cast<shared_object*>(p)->dec_ref(); }

    T* m_px = nullptr;
};

template<class T, class U> bool operator==(const shared_object_ptr<T>& a, const shared_object_ptr<U>& b) noexcept
{
    return a.get() == b.get();
}
template<class T> bool operator==(const shared_object_ptr<T>& a, std::nullptr_t) noexcept
{
    return !a;
}
template<class T, class U> bool operator<(const shared_object_ptr<T>& a, const shared_object_ptr<U>& b) noexcept
{
    return std::less<const void*>()(a.get(), b.get());
}

template<class T, class U> shared_object_ptr<T> static_pointer_cast(const shared_object_ptr<U>& p) noexcept
{
    return shared_object_ptr<T>(static_cast<T*>(p.get()));
}
// Checked conversion: null when the object is not a T.
template<class T, class U> shared_object_ptr<T> dynamic_pointer_cast(const shared_object_ptr<U>& p) noexcept
{
    return shared_object_ptr<T>(dynamic_cast<T*>(p.get()));
}

template<class T, class... Args> shared_object_ptr<T> make_shared_object(Args&&... args)
{
    return shared_object_ptr<T>(new T(std::forward<Args>(args)...));
}

} // namespace stdext

template<class T> struct std::hash<stdext::shared_object_ptr<T>>
{
    size_t operator()(const stdext::shared_object_ptr<T>& p) const noexcept { return std::hash<T*>()(p.get()); }
};
