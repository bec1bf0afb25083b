/*
 * Holds a width and height pair as a template and gives it tests, clamping, arithmetic and stream
 * input and output. Apart from the setters, resize and the compound assignments, the methods leave
 * the object alone and return a new value. Conversion to a point needs the full TPoint, so toPoint
 * is only declared in the class and gets its body once point.h has been included below the
 * aliases.
 */
#pragma once

// 2-D size of the screen and widget geometry. Plain value type, any thread.
// A size made without arguments is the invalid size (-1, -1). Text form: "width height".
#include <algorithm>
#include <istream>
#include <ostream>

template<typename T> class TPoint;

template<typename T> class TSize
{
public:
    constexpr TSize() = default;
    constexpr TSize(T width, T height) : m_width(width), m_height(height) {}

    constexpr T width() const { return m_width; }
    constexpr T height() const { return m_height; }
    void setWidth(T w) { m_width = w; }
    void setHeight(T h) { m_height = h; }
    void resize(T w, T h)
    {
        m_width = w;
        m_height = h;
    }

    // The three tests overlap: (0, 0) is null, empty and valid, (0, 5) is empty and valid but not
    // null, and (-1, -1) is empty and not valid.
    constexpr bool isNull() const { return m_width == 0 && m_height == 0; }
    constexpr bool isEmpty() const { return m_width < 1 || m_height < 1; }
    constexpr bool isValid() const { return m_width >= 0 && m_height >= 0; }
    constexpr T area() const { return m_width * m_height; }
    constexpr float ratio() const { return static_cast<float>(m_width) / static_cast<float>(m_height); }
    constexpr T smaller() const { return std::min(m_width, m_height); }
    constexpr T bigger() const { return std::max(m_width, m_height); }
    constexpr TPoint<T> toPoint() const;

    // Works on each side separately, so an invalid size gives way here: (-1, -1) expanded to (10,
    // 5) is (10, 5), while boundedTo would keep (-1, -1).
    constexpr TSize expandedTo(const TSize& o) const
    {
        return TSize(std::max(m_width, o.m_width), std::max(m_height, o.m_height));
    }
    constexpr TSize boundedTo(const TSize& o) const
    {
        return TSize(std::min(m_width, o.m_width), std::min(m_height, o.m_height));
    }

    constexpr TSize operator-() const { return TSize(-m_width, -m_height); }
    constexpr TSize operator+(const TSize& o) const { return TSize(m_width + o.m_width, m_height + o.m_height); }
    constexpr TSize operator-(const TSize& o) const { return TSize(m_width - o.m_width, m_height - o.m_height); }
    constexpr TSize operator*(const TSize& o) const { return TSize(m_width * o.m_width, m_height * o.m_height); }
    // With an integer T neither side of o may be 0.
    constexpr TSize operator/(const TSize& o) const { return TSize(m_width / o.m_width, m_height / o.m_height); }
    constexpr TSize operator+(T v) const { return TSize(m_width + v, m_height + v); }
    constexpr TSize operator-(T v) const { return TSize(m_width - v, m_height - v); }
    // The cast drops the fraction for an integer T: (5, 3) * 0.5f gives (2, 1).
    constexpr TSize operator*(float v) const
    {
        return TSize(static_cast<T>(m_width * v), static_cast<T>(m_height * v));
    }
    constexpr TSize operator/(float v) const
    {
        return TSize(static_cast<T>(m_width / v), static_cast<T>(m_height / v));
    }
    // The compound forms reuse the binary operators and so truncate at every step: 5 scaled twice
    // by 0.5f becomes 2, then 1.
    TSize& operator+=(const TSize& o) { return *this = *this + o; }
    TSize& operator-=(const TSize& o) { return *this = *this - o; }
    TSize& operator*=(const TSize& o) { return *this = *this * o; }
    TSize& operator/=(const TSize& o) { return *this = *this / o; }
    TSize& operator*=(float v) { return *this = *this * v; }
    TSize& operator/=(float v) { return *this = *this / v; }

    constexpr bool operator==(const TSize& o) const { return m_width == o.m_width && m_height == o.m_height; }
    constexpr bool operator!=(const TSize& o) const { return !(*this == o); }

private:
    T m_width = -1;
    T m_height = -1;
};

template<typename T> std::ostream& operator<<(std::ostream& out, const TSize<T>& size)
{
    return out << size.width() << " " << size.height();
}

template<typename T> std::istream& operator>>(std::istream& in, TSize<T>& size)
{
    // Reads into locals so that a failed extraction leaves size as it was.
    T w{}, h{};
    if (in >> w >> h) size = TSize<T>(w, h);
    return in;
}

using Size = TSize<int>;
using SizeF = TSize<float>;

#include <framework/stdext/point.h>

template<typename T> constexpr TPoint<T> TSize<T>::toPoint() const
{
    return TPoint<T>(m_width, m_height);
}
