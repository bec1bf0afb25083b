/*
 * Converts text between UTF-8 and the one-byte encodings Windows-1252 and Latin-1. Decoding goes
 * through stdext::decode_utf8_at, where a length of 0 marks a malformed sequence, and each caller
 * reacts in its own way: reject the text, skip one byte or keep the byte. One constant table
 * serves both directions, by index from byte to code point and by search the other way.
 */
#include <framework/platform/TextCodec.h>
#include <framework/stdext/text.h>

namespace TextCodec {

namespace {

// Code points of the bytes 0x80..0x9F in Windows-1252; 0 marks the unassigned ones.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

} // namespace

bool isValidUtf8(const std::string& text)
{
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t len = stdext::decode_utf8_at(text, i, cp);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

std::string latin1ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text)
        stdext::append_utf8(out, c);
    return out;
}

// One malformed sequence sends the whole text through Latin-1, so a valid two-byte character
// elsewhere in it comes out as two characters.
std::string toDisplayUtf8(const std::string& text) { return isValidUtf8(text) ? text : latin1ToUtf8(text); }

std::vector<char32_t> decodeUtf8(const std::string& text)
{
    std::vector<char32_t> out;
    char32_t cp;
    for (size_t i = 0; i < text.size();) {
        size_t len = stdext::decode_utf8_at(text, i, cp);
        if (len == 0) {
            // Moves a single byte, so a valid sequence right after the bad byte is still found.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

int codePointToCp1252(char32_t cp)
{
    if (cp < 0x20)
        return -1;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    // The index is the byte's distance from 0x80: 0x2122 sits at index 25 and gives 0x99.
    for (int k = 0; k < 32; ++k) {
        if (kCp1252High[k] != 0 && kCp1252High[k] == cp)
            return 0x80 + k;
    }
    return -1;
}

std::string utf8ToCp1252(const std::string& text)
{
    std::string out;
    char32_t cp;
    for (size_t i = 0, len = 0; i < text.size(); i += len) {
        len = stdext::decode_utf8_at(text, i, cp);
        // 8-bit text of an older program: its bytes are already ours.
        if (len == 0) {
            out += text[i];
            len = 1;
            continue;
        }
        int byte = codePointToCp1252(cp);
        // The control characters and the five unassigned bytes come back as cp1252ToUtf8 sent them.
        if (byte < 0 && (cp < 0x20 || (cp >= 0x80 && cp <= 0x9F && kCp1252High[cp - 0x80] == 0)))
            byte = static_cast<int>(cp);
        // Still negative means no byte stands for the character. U+0080 is dropped too, because
        // byte 0x80 already belongs to 0x20AC.
        if (byte >= 0)
            out += static_cast<char>(byte);
    }
    return out;
}

std::string cp1252ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        char32_t cp = c;
        if (c >= 0x80 && c <= 0x9F && kCp1252High[c - 0x80] != 0)
            cp = kCp1252High[c - 0x80];
        stdext::append_utf8(out, cp);
    }
    return out;
}

} // namespace TextCodec
