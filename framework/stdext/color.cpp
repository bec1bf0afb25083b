/*
 * Converts colours between float channels, bytes, hexadecimal text, names and indices of a 6x6x6
 * cube. Text goes from fromString to the stream reader, which decodes digits after '#' or searches
 * the name table; text output takes its channels through toByte. Bytes are scaled by 0.003921 on
 * the way in and truncated on the way out, so 255 becomes 0.999855 and reads back as 254, while a
 * channel of 1.0 reads as 255.
 */
#include <framework/stdext/color.h>

#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>

namespace {

struct NamedColor
{
    const char* name;
    const Color* color;
};

// The reader compares the names in this order.
const NamedColor kNamedColors[] = {
    {"alpha", &Color::alpha},           {"black", &Color::black},
    {"white", &Color::white},           {"red", &Color::red},
    {"darkRed", &Color::darkRed},       {"green", &Color::green},
    {"darkGreen", &Color::darkGreen},   {"blue", &Color::blue},
    {"darkBlue", &Color::darkBlue},     {"pink", &Color::pink},
    {"darkPink", &Color::darkPink},     {"yellow", &Color::yellow},
    {"darkYellow", &Color::darkYellow}, {"teal", &Color::teal},
    {"darkTeal", &Color::darkTeal},     {"gray", &Color::gray},
    {"darkGray", &Color::darkGray},     {"lightGray", &Color::lightGray},
    {"orange", &Color::orange},
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Low 8 bits of a two-character hexadecimal stream extraction into an unsigned 64-bit integer:
// an optional sign, then the digits up to the first non-digit; no digit reads as 0.
uint8 readHexPair(const char* pair)
{
    int i = 0;
    bool negative = false;
    if (pair[0] == '+' || pair[0] == '-') {
        negative = pair[0] == '-';
        i = 1;
    }
    uint64 value = 0;
    int digits = 0;
    for (; i < 2; ++i) {
        const int d = hexDigit(pair[i]);
        if (d < 0) break;
        value = value * 16 + static_cast<uint64>(d);
        ++digits;
    }
    if (digits == 0) return 0;
    // Two's complement negation, of which the low byte is kept: "-1" gives 255 and "-f" gives 241.
    if (negative) value = ~value + 1;
    return static_cast<uint8>(value);
}

} // namespace

Color Color::fromRGBA8(uint8 r, uint8 g, uint8 b, uint8 a)
{
    return Color(fromByte(r), fromByte(g), fromByte(b), fromByte(a));
}

Color Color::fromString(const std::string& text)
{
    std::istringstream in(text);
    Color color;
    in >> color;
    return color;
}

uint8 Color::toByte(float channel)
{
    const float scaled = channel * 255.0f;
    // Out of the int range (or NaN) there is nothing sensible to wrap; read it as 0.
    if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
    // The cast to uint8 keeps the value modulo 256: 1.5 scales to 382 and gives 126.
    return static_cast<uint8>(static_cast<int>(scaled));
}

bool Color::operator==(const Color& other) const
{
    // The tolerance lets byte 255, stored as 0.999855, equal 1.0; a NaN channel makes the colours
    // unequal.
    return std::fabs(m_r - other.m_r) <= 0.001f && std::fabs(m_g - other.m_g) <= 0.001f &&
           std::fabs(m_b - other.m_b) <= 0.001f && std::fabs(m_a - other.m_a) <= 0.001f;
}

std::string Color::toHexString() const
{
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "#%02x%02x%02x%02x", r(), g(), b(), a());
    return buffer;
}

int Color::toCubeIndex() const
{
    // Each channel falls into a level from 0 to 5 and alpha is dropped; white gives 5 * 36 + 5 * 6
    // + 5 = 215.
    return (r() / 51) * 36 + (g() / 51) * 6 + b() / 51;
}

Color Color::fromCubeIndex(int index)
{
    if (index < 1 || index > 215) return black;
    // Divides by 255 instead of calling fromByte: level 1 must read back as 51, where fromByte(51)
    // would read as 50 and fall to level 0.
    return Color(static_cast<float>((index / 36) * 51) / 255.0f, static_cast<float>(((index / 6) % 6) * 51) / 255.0f,
                 static_cast<float>((index % 6) * 51) / 255.0f, 1.0f);
}

std::ostream& operator<<(std::ostream& out, const Color& color)
{
    return out << color.toHexString();
}

std::istream& operator>>(std::istream& in, Color& color)
{
    // One raw character: a blank before '#' is not skipped, so " #ff0000" fails, while a blank
    // before a name is skipped by the word extraction.
    char first;
    if (!in.get(first)) return in;

    std::string word;
    if (first == '#') {
        in >> word;
        if (word.size() == 6 || word.size() == 8) {
            const float r = Color::fromByte(readHexPair(&word[0]));
            const float g = Color::fromByte(readHexPair(&word[2]));
            const float b = Color::fromByte(readHexPair(&word[4]));
            const float a = word.size() == 8 ? Color::fromByte(readHexPair(&word[6])) : Color::fromByte(255);
            color = Color(r, g, b, a);
        } else {
            // Steps back over the word and its '#'. seekg also clears the end-of-file flag, so a
            // caller that checks for leftover text sees the rejection.
            in.seekg(-static_cast<std::streamoff>(word.size() + 1), std::ios_base::cur);
        }
        return in;
    }

    // The character may belong to a name, so it goes back before the word is read.
    in.unget();
    in >> word;
    for (const auto& named : kNamedColors) {
        if (word == named.name) {
            color = *named.color;
            return in;
        }
    }
    in.seekg(-static_cast<std::streamoff>(word.size()), std::ios_base::cur);
    return in;
}
