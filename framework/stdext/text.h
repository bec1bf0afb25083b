#pragma once

// Byte-string utilities: case mapping over the Latin-1 range, trimming, splitting, path
// resolution, hexadecimal, and Latin-1 / UTF-8 / UTF-16 conversions. Any thread; no shared state.
// UTF-16 text is a std::wstring holding one UTF-16 code unit per element.
#include <framework/stdext/cast.h>
#include <framework/stdext/types.h>
#include <string>
#include <type_traits>
#include <vector>

namespace stdext {

// 'A'..'Z' and 0xC0..0xDF gain 32 (0xD7 and 0xDF included); other bytes stay.
char lochar(char c);
// 'a'..'z' and 0xE0..0xFF lose 32; other bytes stay.
char upchar(char c);
void tolower(std::string& str);
void toupper(std::string& str);
// Upper-cases the first byte and every byte after a blank.
void ucwords(std::string& str);
// Removes " \t\n\v\f\r" from both ends.
void trim(std::string& str);
bool starts_with(const std::string& str, const std::string& prefix);
bool ends_with(const std::string& str, const std::string& suffix);
// Non-overlapping, left to right, resuming after each replacement; an empty search changes nothing.
void replace_all(std::string& str, const std::string& search, const std::string& replacement);

// Every byte of separators ends a piece; empty pieces are kept, the empty text gives one empty piece.
std::vector<std::string> split_pieces(const std::string& str, const std::string& separators);

// With T other than std::string each piece goes through from_string<T> (throws cast_exception).
template<typename T = std::string> std::vector<T> split(const std::string& str, const std::string& separators = " ")
{
    std::vector<std::string> pieces = split_pieces(str, separators);
    if constexpr (std::is_same_v<T, std::string>) {
        return pieces;
    } else {
        std::vector<T> result;
        result.reserve(pieces.size());
        for (const auto& piece : pieces)
            result.push_back(from_string<T>(piece));
        return result;
    }
}

// A relative file path is resolved against the directory of sourcePath; throws stdext::exception
// when sourcePath holds no '/'.
std::string resolve_path(const std::string& filePath, std::string sourcePath);

// Zero-filled lower-case hexadecimal: 8 digits for types up to 32 bits, 16 for 64 bits.
template<typename T, typename = std::enable_if_t<std::is_integral_v<T>>> std::string dec_to_hex(T value)
{
    constexpr int digits = sizeof(T) <= 4 ? 8 : 16;
    using U = std::conditional_t<(sizeof(T) <= 4), uint32, uint64>;
    U v = static_cast<U>(value);
    std::string out(digits, '0');
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        out[i] = "0123456789abcdef"[v & 0xF];
    return out;
}
// Leading blanks skipped, stops at the first non-hex character; no digit gives 0.
uint64 hex_to_dec(const std::string& str);

// Checks the text up to its first zero byte: printable ASCII, tab, LF, CR and well-formed UTF-8.
bool is_valid_utf8(const std::string& str);
// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t cp);
// Decodes the well-formed UTF-8 sequence at str[pos]: its length, or 0 when it is malformed
// (overlong forms, surrogates and truncated sequences included).
size_t decode_utf8_at(const std::string& str, size_t pos, char32_t& cp);
std::string latin1_to_utf8(const std::string& str);
// Keeps what Latin-1 can show; never reads past the end of a truncated sequence.
std::string utf8_to_latin1(const std::string& str);
// Both stop at the first zero; invalid input becomes U+FFFD; a result that needs 65536 units
// (bytes) or more with its terminator gives the empty text.
std::wstring utf8_to_utf16(const std::string& str);
std::string utf16_to_utf8(const std::wstring& str);
std::wstring latin1_to_utf16(const std::string& str);
std::string utf16_to_latin1(const std::wstring& str);

} // namespace stdext
