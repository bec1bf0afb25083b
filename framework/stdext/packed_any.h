#pragma once

// stdext::packed_any: a 9-byte value (8-byte payload + 1-byte flag, no padding) for the attribute
// lists of objects that exist by the million. Integers, enums and floats of up to 8 bytes sit in
// the payload (flag 1); anything else lives in a heap holder the payload points at (flag 0).
// Not synchronised. A read with the wrong kind of type throws stdext::cast_exception.
#include <cstring>
#include <framework/stdext/any.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/types.h>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace stdext {

template<typename T>
inline constexpr bool is_packed_scalar_v = (std::is_arithmetic_v<T> || std::is_enum_v<T>)&&sizeof(T) <= sizeof(uint64);

#pragma pack(push, 1)
class packed_any
{
public:
    // A value that is no scalar lives in stdext::any's heap holder, declared outside the packing: its
    // members keep their alignment and can be referenced safely.
    using placeholder = any::placeholder;
    template<typename T> using holder = any::holder<T>;

    packed_any() noexcept = default;
    template<typename T, typename = std::enable_if_t<!std::is_same_v<std::decay_t<T>, packed_any>>>
    packed_any(const T& value)
    {
        assign(value);
    }
    packed_any(const packed_any& other) : m_payload(other.m_payload), m_scalar(other.m_scalar)
    {
        if (!other.m_scalar && other.m_payload) m_payload = reinterpret_cast<uint64>(other.content()->clone());
    }
    packed_any(packed_any&& other) noexcept : m_payload(other.m_payload), m_scalar(other.m_scalar)
    {
        other.m_payload = 0;
        other.m_scalar = 0;
    }
    ~packed_any() { release(); }

    packed_any& operator=(const packed_any& other)
    {
        packed_any(other).swap(*this);
        return *this;
    }
    packed_any& operator=(packed_any&& other) noexcept
    {
        packed_any(std::move(other)).swap(*this);
        return *this;
    }

    // Replaces the value in place; a previous holder is deleted after the new value is stored.
    template<typename T> void assign(const T& value)
    {
        using V = std::decay_t<T>;
        if constexpr (std::is_same_v<V, packed_any>) {
            *this = value;
        } else {
            const uint64 oldPayload = m_payload;
            const bool oldHolder = !m_scalar && m_payload;
            if constexpr (is_packed_scalar_v<V>) {
                m_payload = to_bits(value);
                m_scalar = 1;
            } else {
                m_payload = reinterpret_cast<uint64>(static_cast<placeholder*>(new holder<V>(value)));
                m_scalar = 0;
            }
            if (oldHolder) delete reinterpret_cast<placeholder*>(oldPayload);
        }
    }

    void swap(packed_any& other) noexcept
    {
        // Through locals: references to packed members may be misaligned.
        const uint64 payload = m_payload;
        const uint8 scalar = m_scalar;
        m_payload = other.m_payload;
        m_scalar = other.m_scalar;
        other.m_payload = payload;
        other.m_scalar = scalar;
    }
    void reset() noexcept { packed_any().swap(*this); }

    bool empty() const noexcept { return !m_scalar && !m_payload; }
    bool is_scalar() const noexcept { return m_scalar; }
    // The held type; for an inline scalar the type it is read as is up to the reader.
    const std::type_info& type() const
    {
        if (m_scalar) return typeid(uint64);
        return m_payload ? content()->type() : typeid(void);
    }

    // An inline payload narrowed to T, or a copy of the holder's value.
    template<typename T> T get() const
    {
        if constexpr (is_packed_scalar_v<T>) {
            if (!m_scalar) throw_bad_read<T>();
            if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
                return static_cast<T>(m_payload);
            } else {
                T value;
                const uint64 bits = m_payload;
                std::memcpy(&value, &bits, sizeof(T));
                return value;
            }
        } else {
            if (m_scalar || !m_payload || content()->type() != typeid(T)) throw_bad_read<T>();
            return static_cast<const holder<T>*>(content())->held;
        }
    }

private:
    // Integers zero-extended from their unsigned form; floats bit-copied.
    template<typename V> static uint64 to_bits(const V& value)
    {
        if constexpr (std::is_same_v<V, bool>) {
            return value ? 1 : 0;
        } else if constexpr (std::is_enum_v<V>) {
            return static_cast<std::make_unsigned_t<std::underlying_type_t<V>>>(value);
        } else if constexpr (std::is_integral_v<V>) {
            return static_cast<std::make_unsigned_t<V>>(value);
        } else {
            uint64 bits = 0;
            std::memcpy(&bits, &value, sizeof(V));
            return bits;
        }
    }
    placeholder* content() const { return reinterpret_cast<placeholder*>(m_payload); }
    void release() noexcept
    {
        if (!m_scalar && m_payload) delete content();
    }
    template<typename T> [[noreturn]] void throw_bad_read() const
    {
        throw cast_exception(std::string("failed to cast value of type '") + demangle_name(type().name()) +
                             "' to type '" + demangle_type<T>() + "'");
    }

    uint64 m_payload = 0;
    uint8 m_scalar = 0;
};
#pragma pack(pop)

static_assert(sizeof(packed_any) == 9, "packed_any must be 8 bytes of payload and a 1-byte flag");

template<typename T> T packed_any_cast(const packed_any& value)
{
    return value.get<T>();
}

} // namespace stdext
