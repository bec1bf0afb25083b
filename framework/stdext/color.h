#pragma once

// RGBA colour: four floats, nominally 0..1 and never clamped. Plain value type, any thread.
// An 8-bit channel reads as int(channel * 255) cut to 8 bits and is set as value * 0.003921
// (so 255 becomes 0.999855). Equality allows 0.001 per channel. Made without arguments: opaque white.
// Text form: "#rrggbb", "#rrggbbaa" or a colour name; written as "#rrggbbaa".
#include <framework/stdext/types.h>
#include <iosfwd>
#include <string>

class Color
{
public:
    static constexpr float byteFactor = 0.003921f;

    constexpr Color() = default;
    constexpr Color(float r, float g, float b, float a = 1.0f) : m_r(r), m_g(g), m_b(b), m_a(a) {}
    // From 8-bit channels, with the 0.003921 factor.
    static Color fromRGBA8(uint8 r, uint8 g, uint8 b, uint8 a = 255);
    // Reads the text form; a text the reader does not understand gives opaque white.
    static Color fromString(const std::string& text);
    // The 6x6x6 colour cube; index 0 and anything outside 1..215 give opaque black.
    static Color fromCubeIndex(int index);

    constexpr float rF() const { return m_r; }
    constexpr float gF() const { return m_g; }
    constexpr float bF() const { return m_b; }
    constexpr float aF() const { return m_a; }
    void setRedF(float v) { m_r = v; }
    void setGreenF(float v) { m_g = v; }
    void setBlueF(float v) { m_b = v; }
    void setAlphaF(float v) { m_a = v; }

    // 8-bit channels.
    uint8 r() const { return toByte(m_r); }
    uint8 g() const { return toByte(m_g); }
    uint8 b() const { return toByte(m_b); }
    uint8 a() const { return toByte(m_a); }
    void setRed(int v) { m_r = fromByte(v); }
    void setGreen(int v) { m_g = fromByte(v); }
    void setBlue(int v) { m_b = fromByte(v); }
    void setAlpha(int v) { m_a = fromByte(v); }
    // r in the lowest byte, then g, b and a.
    uint32 rgba() const { return r() | (g() << 8) | (b() << 16) | (static_cast<uint32>(a()) << 24); }

    std::string toHexString() const;
    int toCubeIndex() const;

    bool operator==(const Color& other) const;
    bool operator!=(const Color& other) const { return !(*this == other); }

    static uint8 toByte(float channel);
    static float fromByte(int v) { return static_cast<float>(static_cast<uint8>(v)) * byteFactor; }

    static const Color alpha, black, white, red, darkRed, green, darkGreen, blue, darkBlue, pink, darkPink, yellow,
        darkYellow, teal, darkTeal, gray, darkGray, lightGray, orange;

private:
    float m_r = 1.0f;
    float m_g = 1.0f;
    float m_b = 1.0f;
    float m_a = 1.0f;
};

inline constexpr Color Color::alpha{0.0f, 0.0f, 0.0f, 0.0f};
inline constexpr Color Color::black{0.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::white{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::red{1.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::darkRed{128 / 255.0f, 0.0f, 0.0f, 1.0f};
inline constexpr Color Color::green{0.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color Color::darkGreen{0.0f, 128 / 255.0f, 0.0f, 1.0f};
inline constexpr Color Color::blue{0.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::darkBlue{0.0f, 0.0f, 128 / 255.0f, 1.0f};
inline constexpr Color Color::pink{1.0f, 0.0f, 1.0f, 1.0f};
inline constexpr Color Color::darkPink{128 / 255.0f, 0.0f, 128 / 255.0f, 1.0f};
inline constexpr Color Color::yellow{1.0f, 1.0f, 0.0f, 1.0f};
inline constexpr Color Color::darkYellow{128 / 255.0f, 128 / 255.0f, 0.0f, 1.0f};
inline constexpr Color Color::teal{0.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Color Color::darkTeal{0.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
inline constexpr Color Color::gray{160 / 255.0f, 160 / 255.0f, 160 / 255.0f, 1.0f};
inline constexpr Color Color::darkGray{128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1.0f};
inline constexpr Color Color::lightGray{192 / 255.0f, 192 / 255.0f, 192 / 255.0f, 1.0f};
inline constexpr Color Color::orange{1.0f, 140 / 255.0f, 0.0f, 1.0f};

// Text form; the reader leaves the colour unchanged and the stream short of its end (so casts
// fail) when it does not understand the word.
std::ostream& operator<<(std::ostream& out, const Color& color);
std::istream& operator>>(std::istream& in, Color& color);
