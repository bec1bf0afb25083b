/*
 * Does component-wise arithmetic on an x, y pair of a numeric T. The const operators build a new
 * point and the compound ones assign that result back, so both forms round alike. TSize is only
 * declared up front, because toSize needs its full definition no earlier than its body; that body
 * therefore follows the include of size.h at the end.
 */
#pragma once

// 2-D point of the screen and widget geometry. Plain value type, any thread.
// Text form: "x y" (decimal, one blank between).
#include <cmath>
#include <istream>
#include <ostream>

template<typename T> class TSize;

template<typename T> class TPoint
{
public:
    constexpr TPoint() = default;
    constexpr TPoint(T x, T y) : x(x), y(y) {}

    constexpr bool isNull() const { return x == 0 && y == 0; }
    constexpr TSize<T> toSize() const;
    T manhattanLength() const { return std::abs(x) + std::abs(y); }
    // The squares are summed in T and cast afterwards, so the sum must fit T: (3, 4) gives 25,
    // then 5.0.
    float length() const { return std::sqrt(static_cast<float>(x * x + y * y)); }
    float distanceFrom(const TPoint& other) const { return TPoint(x - other.x, y - other.y).length(); }
    TPoint translated(T dx, T dy) const { return TPoint(x + dx, y + dy); }

    constexpr TPoint operator-() const { return TPoint(-x, -y); }
    constexpr TPoint operator+(const TPoint& o) const { return TPoint(x + o.x, y + o.y); }
    constexpr TPoint operator-(const TPoint& o) const { return TPoint(x - o.x, y - o.y); }
    constexpr TPoint operator*(const TPoint& o) const { return TPoint(x * o.x, y * o.y); }
    // With an integer T each quotient is cut towards zero, (7, -7) / (2, 2) giving (3, -3), and
    // neither component of o may be 0.
    constexpr TPoint operator/(const TPoint& o) const { return TPoint(x / o.x, y / o.y); }
    constexpr TPoint operator+(T v) const { return TPoint(x + v, y + v); }
    constexpr TPoint operator-(T v) const { return TPoint(x - v, y - v); }
    // Multiplied as float, then for an integer T cut towards zero, not rounded: (5, -5) * 0.5f
    // gives (2, -2).
    constexpr TPoint operator*(float v) const { return TPoint(static_cast<T>(x * v), static_cast<T>(y * v)); }
    constexpr TPoint operator/(float v) const { return TPoint(static_cast<T>(x / v), static_cast<T>(y / v)); }
    TPoint& operator+=(const TPoint& o) { return *this = *this + o; }
    TPoint& operator-=(const TPoint& o) { return *this = *this - o; }
    TPoint& operator*=(const TPoint& o) { return *this = *this * o; }
    TPoint& operator/=(const TPoint& o) { return *this = *this / o; }
    TPoint& operator+=(T v) { return *this = *this + v; }
    TPoint& operator-=(T v) { return *this = *this - v; }
    TPoint& operator*=(float v) { return *this = *this * v; }
    TPoint& operator/=(float v) { return *this = *this / v; }

    constexpr bool operator==(const TPoint& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const TPoint& o) const { return !(*this == o); }
    // Row-major order, so points can key ordered containers.
    constexpr bool operator<(const TPoint& o) const { return y < o.y || (y == o.y && x < o.x); }

    T x{};
    T y{};
};

template<typename T> std::ostream& operator<<(std::ostream& out, const TPoint<T>& point)
{
    return out << point.x << " " << point.y;
}

template<typename T> std::istream& operator>>(std::istream& in, TPoint<T>& point)
{
    // Read into locals first: "3 x" fails at the second number and leaves point as it was.
    T x{}, y{};
    if (in >> x >> y) point = TPoint<T>(x, y);
    return in;
}

using Point = TPoint<int>;
using PointF = TPoint<float>;

#include <framework/stdext/size.h>

template<typename T> constexpr TSize<T> TPoint<T>::toSize() const
{
    return TSize<T>(x, y);
}
