/*
 * Stores a value behind a base class pointer, so that the any needs no knowledge of its type. The
 * typed constructor wraps the value in a holder; copying goes through the virtual clone, moving
 * hands over the pointer, and get checks the type before it casts back.
 */
#pragma once

// stdext::any: one copyable value of any type, held on the heap (or nothing). Not synchronised;
// the owner's thread only. Reading with the wrong type throws stdext::cast_exception naming both
// types instead of reading foreign memory.
#include <framework/stdext/cast.h>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace stdext {

class any
{
public:
    class placeholder
    {
    public:
        virtual ~placeholder() = default;
        virtual const std::type_info& type() const = 0;
        // Returns a new holder that the caller owns.
        virtual placeholder* clone() const = 0;
    };

    template<typename T> class holder final : public placeholder
    {
    public:
        explicit holder(const T& value) : held(value) {}
        const std::type_info& type() const override { return typeid(T); }
        placeholder* clone() const override { return new holder(held); }
        T held;
    };

    any() noexcept = default;
    template<typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any>>>
    any(const T& value) : m_content(new holder<std::decay_t<T>>(value))
    {
    }
    any(const any& other) : m_content(other.m_content ? other.m_content->clone() : nullptr) {}
    // The source is left empty, so only one of the two deletes the holder.
    any(any&& other) noexcept : m_content(std::exchange(other.m_content, nullptr)) {}
    ~any() { delete m_content; }

    any& operator=(const any& other)
    {
        // The copy is made before anything changes: if it throws, the old value stays. The
        // temporary then frees the old value, and self-assignment works too.
        any(other).swap(*this);
        return *this;
    }
    any& operator=(any&& other) noexcept
    {
        any(std::move(other)).swap(*this);
        return *this;
    }

    void swap(any& other) noexcept { std::swap(m_content, other.m_content); }
    void reset() noexcept { any().swap(*this); }
    bool empty() const noexcept { return m_content == nullptr; }
    const std::type_info& type() const { return m_content ? m_content->type() : typeid(void); }

    template<typename T> const T& get() const
    {
        // The type must match exactly, with no conversion: a stored int read as long throws, and
        // so does an empty any, whose type is void.
        if (!m_content || m_content->type() != typeid(T))
            throw cast_exception(std::string("failed to cast value of type '") + demangle_name(type().name()) +
                                 "' to type '" + demangle_type<T>() + "'");
        // The reference points into the holder and ends with it.
        return static_cast<const holder<T>*>(m_content)->held;
    }

private:
    placeholder* m_content = nullptr;
};

template<typename T> const T& any_cast(const any& value)
{
    return value.get<T>();
}

} // namespace stdext
