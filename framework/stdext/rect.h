#pragma once

// Rectangle with inclusive corners (x1, y1)-(x2, y2): width = x2 - x1 + 1. Plain value type, any thread.
// Made without arguments it is the null rectangle (0, 0, -1, -1). Text form: "x y width height".
#include <algorithm>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>
#include <istream>
#include <limits>
#include <ostream>
#include <type_traits>
#include <utility>

template<typename T> class TRect
{
public:
    constexpr TRect() = default;
    constexpr TRect(T x, T y, T width, T height) : m_x1(x), m_y1(y), m_x2(x + width - 1), m_y2(y + height - 1) {}
    constexpr TRect(const TPoint<T>& topLeft, const TPoint<T>& bottomRight)
        : m_x1(topLeft.x), m_y1(topLeft.y), m_x2(bottomRight.x), m_y2(bottomRight.y)
    {
    }
    constexpr TRect(const TPoint<T>& topLeft, const TSize<T>& size)
        : TRect(topLeft.x, topLeft.y, size.width(), size.height())
    {
    }
    static constexpr TRect fromCorners(T x1, T y1, T x2, T y2) { return TRect(TPoint<T>(x1, y1), TPoint<T>(x2, y2)); }

    constexpr T left() const { return m_x1; }
    constexpr T top() const { return m_y1; }
    constexpr T right() const { return m_x2; }
    constexpr T bottom() const { return m_y2; }
    constexpr T x() const { return m_x1; }
    constexpr T y() const { return m_y1; }
    constexpr T width() const { return m_x2 - m_x1 + 1; }
    constexpr T height() const { return m_y2 - m_y1 + 1; }
    constexpr TSize<T> size() const { return TSize<T>(width(), height()); }
    constexpr TPoint<T> topLeft() const { return TPoint<T>(m_x1, m_y1); }
    constexpr TPoint<T> topRight() const { return TPoint<T>(m_x2, m_y1); }
    constexpr TPoint<T> bottomLeft() const { return TPoint<T>(m_x1, m_y2); }
    constexpr TPoint<T> bottomRight() const { return TPoint<T>(m_x2, m_y2); }
    constexpr T horizontalCenter() const { return m_x1 + (m_x2 - m_x1) / 2; }
    constexpr T verticalCenter() const { return m_y1 + (m_y2 - m_y1) / 2; }
    constexpr TPoint<T> center() const { return TPoint<T>(horizontalCenter(), verticalCenter()); }

    // Corner setters move one edge only; the move* and translate functions keep the size.
    void setLeft(T v) { m_x1 = v; }
    void setTop(T v) { m_y1 = v; }
    void setRight(T v) { m_x2 = v; }
    void setBottom(T v) { m_y2 = v; }
    void setX(T v) { m_x1 = v; }
    void setY(T v) { m_y1 = v; }
    void setTopLeft(const TPoint<T>& p) { m_x1 = p.x, m_y1 = p.y; }
    void setTopRight(const TPoint<T>& p) { m_x2 = p.x, m_y1 = p.y; }
    void setBottomLeft(const TPoint<T>& p) { m_x1 = p.x, m_y2 = p.y; }
    void setBottomRight(const TPoint<T>& p) { m_x2 = p.x, m_y2 = p.y; }
    void setWidth(T w) { m_x2 = m_x1 + w - 1; }
    void setHeight(T h) { m_y2 = m_y1 + h - 1; }
    void setSize(const TSize<T>& s) { setWidth(s.width()), setHeight(s.height()); }
    void resize(T w, T h) { setWidth(w), setHeight(h); }
    void setRect(T x, T y, T w, T h) { *this = TRect(x, y, w, h); }
    void setCoords(T x1, T y1, T x2, T y2) { *this = fromCorners(x1, y1, x2, y2); }

    void translate(T dx, T dy) { m_x1 += dx, m_y1 += dy, m_x2 += dx, m_y2 += dy; }
    void translate(const TPoint<T>& d) { translate(d.x, d.y); }
    void moveTo(T x, T y) { translate(x - m_x1, y - m_y1); }
    void moveTo(const TPoint<T>& p) { moveTo(p.x, p.y); }
    void moveLeft(T x) { translate(x - m_x1, 0); }
    void moveTop(T y) { translate(0, y - m_y1); }
    void moveRight(T x) { translate(x - m_x2, 0); }
    void moveBottom(T y) { translate(0, y - m_y2); }
    void moveCenter(const TPoint<T>& p) { translate(p - center()); }
    // Grows every edge outwards (negative values shrink).
    void expand(T top, T right, T bottom, T left) { m_x1 -= left, m_y1 -= top, m_x2 += right, m_y2 += bottom; }
    void expand(T add) { expand(add, add, add, add); }
    TRect translated(T dx, T dy) const
    {
        return TRect(topLeft() + TPoint<T>(dx, dy), bottomRight() + TPoint<T>(dx, dy));
    }
    TRect translated(const TPoint<T>& d) const { return translated(d.x, d.y); }
    TRect expanded(T add) const
    {
        TRect r = *this;
        r.expand(add);
        return r;
    }

    constexpr bool isValid() const { return m_x1 <= m_x2 && m_y1 <= m_y2; }
    constexpr bool isNull() const { return m_x2 < m_x1 && m_x2 + 1 == m_x1 && m_y2 < m_y1 && m_y2 + 1 == m_y1; }
    constexpr bool isEmpty() const { return m_x1 > m_x2 || m_y1 > m_y2; }

    // Swaps the corners of an axis whose width (height) is negative; a width of 0 stays.
    constexpr TRect normalized() const
    {
        TRect r = *this;
        // Compared, not subtracted: the corners of a wide rectangle may lie at both ends of the int range.
        if (r.m_x2 < r.m_x1 && r.m_x2 + 1 < r.m_x1) std::swap(r.m_x1, r.m_x2);
        if (r.m_y2 < r.m_y1 && r.m_y2 + 1 < r.m_y1) std::swap(r.m_y1, r.m_y2);
        return r;
    }

    // Not checked: rectangles that do not overlap give an invalid result, callers test isValid().
    constexpr TRect intersection(const TRect& other) const
    {
        if (isNull()) return other;
        if (other.isNull()) return *this;
        const TRect a = normalized(), b = other.normalized();
        return fromCorners(std::max(a.m_x1, b.m_x1), std::max(a.m_y1, b.m_y1), std::min(a.m_x2, b.m_x2),
                           std::min(a.m_y2, b.m_y2));
    }

    // The covering rectangle: an invalid side is replaced by the other.
    constexpr TRect united(const TRect& other) const
    {
        if (!other.isValid()) return *this;
        if (!isValid()) return other;
        return fromCorners(std::min(m_x1, other.m_x1), std::min(m_y1, other.m_y1), std::max(m_x2, other.m_x2),
                           std::max(m_y2, other.m_y2));
    }

    constexpr bool intersects(const TRect& other) const
    {
        if (isEmpty() || other.isEmpty()) return false;
        const TRect a = normalized(), b = other.normalized();
        return a.m_x1 <= b.m_x2 && b.m_x1 <= a.m_x2 && a.m_y1 <= b.m_y2 && b.m_y1 <= a.m_y2;
    }

    // With insideOnly the edges themselves do not count.
    constexpr bool contains(const TPoint<T>& p, bool insideOnly = false) const
    {
        const TRect r = normalized();
        if (insideOnly) return r.m_x1 < p.x && p.x < r.m_x2 && r.m_y1 < p.y && p.y < r.m_y2;
        return r.m_x1 <= p.x && p.x <= r.m_x2 && r.m_y1 <= p.y && p.y <= r.m_y2;
    }
    constexpr bool contains(const TRect& other, bool insideOnly = false) const
    {
        return contains(other.topLeft(), insideOnly) && contains(other.bottomRight(), insideOnly);
    }

    constexpr bool operator==(const TRect& o) const
    {
        return m_x1 == o.m_x1 && m_y1 == o.m_y1 && m_x2 == o.m_x2 && m_y2 == o.m_y2;
    }
    constexpr bool operator!=(const TRect& o) const { return !(*this == o); }
    TRect& operator|=(const TRect& o) { return *this = united(o); }
    TRect& operator&=(const TRect& o) { return *this = intersection(o); }

private:
    T m_x1 = 0;
    T m_y1 = 0;
    T m_x2 = -1;
    T m_y2 = -1;
};

template<typename T> std::ostream& operator<<(std::ostream& out, const TRect<T>& rect)
{
    if constexpr (std::is_integral_v<T> && sizeof(T) < sizeof(long long)) {
        // Sizes in 64 bits, as scripts get them: the corners may lie at both ends of the range.
        const auto size = [](T first, T last) { return static_cast<long long>(last) - first + 1; };
        return out << rect.x() << " " << rect.y() << " " << size(rect.left(), rect.right()) << " "
                   << size(rect.top(), rect.bottom());
    } else {
        return out << rect.x() << " " << rect.y() << " " << rect.width() << " " << rect.height();
    }
}

template<typename T> std::istream& operator>>(std::istream& in, TRect<T>& rect)
{
    T x{}, y{}, w{}, h{};
    if (!(in >> x >> y >> w >> h)) return in;
    if constexpr (std::is_integral_v<T>) {
        // A far edge past the end of the type stops there, as a widget's far edge does.
        const auto end = [](T start, T size) {
            return static_cast<T>(std::clamp<long long>(static_cast<long long>(start) + size - 1,
                                                        std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        };
        rect = TRect<T>::fromCorners(x, y, end(x, w), end(y, h));
    } else {
        rect = TRect<T>(x, y, w, h);
    }
    return in;
}

using Rect = TRect<int>;
using RectF = TRect<float>;
