// Latin-1, UTF-8 and UTF-16 conversions with the byte rules of the engine's text handling.
#include <framework/stdext/text.h>

namespace stdext {

namespace {

constexpr size_t kMaxUnits = 65536; // result plus its terminator must fit
constexpr char32_t kReplacement = 0xFFFD;

bool is_cont(unsigned char c)
{
    return c >= 0x80 && c <= 0xBF;
}

// Length of the well-formed UTF-8 sequence at p (lead byte included), or 0. For an ill-formed
// sequence 'consumed' is the maximal valid prefix (at least 1 byte), which becomes one U+FFFD.
size_t decode_utf8(const unsigned char* p, size_t avail, char32_t& cp, size_t& consumed)
{
    const unsigned char c = p[0];
    consumed = 1;
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    // need counts the bytes after the lead. lo and hi narrow only the first of them: 0xA0 after E0
    // and 0x90 after F0 shut out overlong forms, 0x9F after ED shuts out surrogates, and 0x8F
    // after F4 stops at U+10FFFF.
    size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        need = 1, cp = c & 0x1F;
    else if (c == 0xE0)
        need = 2, lo = 0xA0, cp = c & 0x0F;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF)
        need = 2, cp = c & 0x0F;
    else if (c == 0xED)
        need = 2, hi = 0x9F, cp = c & 0x0F;
    else if (c == 0xF0)
        need = 3, lo = 0x90, cp = c & 0x07;
    else if (c >= 0xF1 && c <= 0xF3)
        need = 3, cp = c & 0x07;
    else if (c == 0xF4)
        need = 3, hi = 0x8F, cp = c & 0x07;
    else
        return 0;
    // Each follower adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC. consumed grows only
    // after a byte is accepted, so in E2 82 41 it stays 2 and the 41 is decoded afresh. On failure
    // cp may hold a partial value.
    for (size_t k = 1; k <= need; ++k) {
        if (k >= avail) return 0;
        const unsigned char d = p[k];
        if (k == 1 ? (d < lo || d > hi) : !is_cont(d)) return 0;
        cp = (cp << 6) | (d & 0x3F);
        consumed = k + 1;
    }
    return need + 1;
}

size_t zero_terminated_length(const std::string& str)
{
    const size_t zero = str.find('\0');
    return zero == std::string::npos ? str.size() : zero;
}

} // namespace

// Encodes cp without checking it, so callers must keep out surrogates and values above 0x10FFFF,
// as utf16_to_utf8 does by substituting U+FFFD.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

size_t decode_utf8_at(const std::string& str, size_t pos, char32_t& cp)
{
    if (pos >= str.size()) return 0;
    size_t consumed;
    return decode_utf8(reinterpret_cast<const unsigned char*>(str.data()) + pos, str.size() - pos, cp, consumed);
}

bool is_valid_utf8(const std::string& str)
{
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    const size_t n = zero_terminated_length(str);
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7E)) {
            ++i;
            continue;
        }
        // What remains below 0x80 is a control character or 0x7F, both refused.
        if (c < 0x80) return false;
        char32_t cp;
        size_t consumed;
        const size_t len = decode_utf8(p + i, n - i, cp, consumed);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string latin1_to_utf8(const std::string& str)
{
    std::string out;
    // No byte expands to more than two, so the appends need no further allocation.
    out.reserve(str.size() * 2);
    for (const char ch : str) {
        const auto b = static_cast<unsigned char>(ch);
        if (b == '\t' || b == '\n' || b == '\r' || (b >= 0x20 && b <= 0x7F)) {
            out += ch;
        } else {
            // For the upper half the lead byte selects the block and the follower keeps the low
            // six bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(b <= 0xBF ? 0xC2 : 0xC3);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(const std::string& str)
{
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    const size_t n = str.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c <= 0x7F)) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == 0xC2 || c == 0xC3) {
            // A lead byte at the very end has no follower: drop it.
            if (i + 1 < n) {
                const unsigned char d = p[i + 1];
                // Adding 0x40 undoes the C3 lead: C3 A9 gives 0xE9.
                if (c == 0xC3)
                    out += static_cast<char>(d + 0x40);
                else if (d >= 0xA2 && d <= 0xBA)
                    out += static_cast<char>(d);
            }
            i += 2;
        } else if (c >= 0xC4 && c <= 0xDF) {
            // Leads from C4 up encode code points beyond 0xFF, so the sequence is skipped by the
            // length its lead implies, without looking at the followers. The step may carry i past
            // n, which simply ends the loop.
            i += 2;
        } else if (c >= 0xE0 && c <= 0xED) {
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            i += 4;
        } else {
            // Drops one byte. Leads EE and EF also come here, and their followers are then dropped
            // singly.
            ++i;
        }
    }
    return out;
}

std::wstring utf8_to_utf16(const std::string& str)
{
    std::wstring out;
    const auto* p = reinterpret_cast<const unsigned char*>(str.data());
    const size_t n = zero_terminated_length(str);
    for (size_t i = 0; i < n;) {
        char32_t cp;
        size_t consumed;
        const size_t len = decode_utf8(p + i, n - i, cp, consumed);
        if (len == 0) {
            cp = kReplacement;
            // consumed is at least 1, so malformed input still moves the loop forward.
            i += consumed;
        } else {
            i += len;
        }
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction into two units: 0x1F600 becomes
            // 0xF600, giving D83D and DE00.
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<wchar_t>(cp);
        }
        // Leaves room for the terminator: 65535 units is the longest result. Testing inside the
        // loop also stops oversized input early.
        if (out.size() >= kMaxUnits) return {};
    }
    return out;
}

std::string utf16_to_utf8(const std::wstring& str)
{
    std::string out;
    const size_t n = str.size();
    for (size_t i = 0; i < n; ++i) {
        auto unit = static_cast<char32_t>(str[i]);
        if (unit == 0) break;
        char32_t cp = unit;
        // wchar_t can be wider than 16 bits, so an element may hold a value no UTF-16 unit has.
        if (unit > 0xFFFF) {
            cp = kReplacement; // not a UTF-16 unit
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            // At the end of the text next is 0, which is no low surrogate, so a lone high one is
            // replaced.
            const char32_t next = i + 1 < n ? static_cast<char32_t>(str[i + 1]) : 0;
            if (next >= 0xDC00 && next <= 0xDFFF) {
                cp = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                // The low unit is used up only when the pair is complete; otherwise the next pass
                // judges it by itself.
                ++i;
            } else {
                cp = kReplacement;
            }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            cp = kReplacement;
        }
        append_utf8(out, cp);
        if (out.size() >= kMaxUnits) return {};
    }
    return out;
}

// Each Latin-1 byte ends up as one unit, so 65536 bytes or more give the empty text.
std::wstring latin1_to_utf16(const std::string& str)
{
    return utf8_to_utf16(latin1_to_utf8(str));
}

// The size limit applies to the intermediate UTF-8: 40000 units of 0xE9 need 80000 bytes there and
// give the empty text. Units replaced by U+FFFD disappear in the second step.
std::string utf16_to_latin1(const std::wstring& str)
{
    return utf8_to_latin1(utf16_to_utf8(str));
}

} // namespace stdext
