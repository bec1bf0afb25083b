/*
 * Implements the byte-string helpers: case mapping, trimming, matching, splitting, path resolution
 * and hexadecimal reading. The case functions and trim edit the caller's string in place, with the
 * whole-string versions built on lochar and upchar. The others return new values, apart from
 * replace_all, which also edits in place. Nothing here looks at multi-byte sequences.
 */
#include <framework/stdext/text.h>

#include <cstring>
#include <framework/stdext/format.h>

namespace stdext {

char lochar(char c)
{
    // Plain char may be signed, which would make 0xC0 negative and break the range tests.
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 0xC0 && b <= 0xDF)) return static_cast<char>(b + 32);
    return c;
}

char upchar(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || b >= 0xE0) return static_cast<char>(b - 32);
    return c;
}

void tolower(std::string& str)
{
    for (char& c : str)
        c = lochar(c);
}

void toupper(std::string& str)
{
    for (char& c : str)
        c = upchar(c);
}

void ucwords(std::string& str)
{
    for (size_t i = 0; i < str.size(); ++i) {
        if (i == 0 || str[i - 1] == ' ') str[i] = upchar(str[i]);
    }
}

void trim(std::string& str)
{
    static constexpr const char* blanks = " \t\n\v\f\r";
    const size_t last = str.find_last_not_of(blanks);
    if (last == std::string::npos) {
        str.clear();
        return;
    }
    // The tail goes first; a non-blank byte is known to exist, so the search for the front cannot
    // fail.
    str.erase(last + 1);
    str.erase(0, str.find_first_not_of(blanks));
}

bool starts_with(const std::string& str, const std::string& prefix)
{
    return str.size() >= prefix.size() && str.compare(0, prefix.size(), prefix) == 0;
}

bool ends_with(const std::string& str, const std::string& suffix)
{
    return str.size() >= suffix.size() && str.compare(str.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void replace_all(std::string& str, const std::string& search, const std::string& replacement)
{
    if (search.empty()) return;
    size_t pos = 0;
    while ((pos = str.find(search, pos)) != std::string::npos) {
        str.replace(pos, search.size(), replacement);
        // Stepping over the inserted text keeps a replacement that contains the search, such as
        // "a" to "aa", from looping forever.
        pos += replacement.size();
    }
}

std::vector<std::string> split_pieces(const std::string& str, const std::string& separators)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        const size_t end = str.find_first_of(separators, start);
        if (end == std::string::npos) {
            // A separator at the very end leaves start equal to the size, which yields the last
            // empty piece: "a," gives "a" and "".
            pieces.emplace_back(str, start);
            return pieces;
        }
        pieces.emplace_back(str, start, end - start);
        start = end + 1;
    }
}

std::string resolve_path(const std::string& filePath, std::string sourcePath)
{
    if (filePath.empty()) return {};
    if (filePath[0] == '/') return filePath;
    // Without a trailing slash the last component is taken as a file name and cut: "c.txt" against
    // "a/b.txt" gives "a/c.txt".
    if (sourcePath.empty() || sourcePath.back() != '/') {
        const size_t slash = sourcePath.rfind('/');
        if (slash == std::string::npos)
            throw exception(format("invalid source path '%s', for file '%s'", sourcePath, filePath));
        sourcePath.erase(slash + 1);
    }
    return sourcePath + filePath;
}

uint64 hex_to_dec(const std::string& str)
{
    // The same reading as a hexadecimal stream extraction: blanks, optional sign, optional 0x.
    size_t i = 0;
    // strchr also matches the terminating zero of its list, so a zero byte in the text has to be
    // excluded separately.
    while (i < str.size() && std::strchr(" \t\n\v\f\r", str[i]) && str[i] != '\0')
        ++i;
    bool negative = false;
    if (i < str.size() && (str[i] == '+' || str[i] == '-')) negative = str[i++] == '-';
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (i + 1 < str.size() && str[i] == '0' && (str[i + 1] == 'x' || str[i + 1] == 'X')) i += 2;
    uint64 value = 0;
    bool any = false, overflow = false;
    for (; i < str.size(); ++i) {
        const int d = digit(str[i]);
        if (d < 0) break;
        // Tested before the multiplication: a value with any of its top four bits set would lose
        // them. Digits are still consumed, and the result becomes the maximum whatever the sign.
        if (value > (~uint64(0) >> 4)) overflow = true;
        value = value * 16 + static_cast<uint64>(d);
        any = true;
    }
    if (!any) return 0;
    if (overflow) return ~uint64(0);
    // Two's complement negation, so "-1" gives the largest uint64.
    return negative ? ~value + 1 : value;
}

} // namespace stdext
