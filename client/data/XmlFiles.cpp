#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <client/data/XmlFiles.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>
#include <iterator>
#include <string_view>

namespace xmlfiles {

namespace {

// More than the parser's longest step (a four-byte character).
constexpr size_t kParserOverrun = 8;

constexpr size_t kStop = std::string::npos;

bool isHexDigit(char ch)
{
    return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

// Where the parser reads on after the '&' at `at` in an element's text or a quoted value. It takes a
// "&#" or "&#x" to run to the first ';' after it when digits (hex digits) stand before that ';' back
// to a '#' (an 'x'), whatever comes between: a '<' or a quote there is part of the reference. kStop
// where the parser fails on the reference and reads no further.
size_t afterReference(const std::string& text, size_t at)
{
    if (text.compare(at, 2, "&#") != 0 || at + 2 >= text.size() || text[at + 2] == '\0') return at + 1;
    const bool hex = text[at + 2] == 'x';
    const size_t semicolon = text.find_first_of(std::string_view(";\0", 2), at + (hex ? 3 : 2));
    if (semicolon == std::string::npos || text[semicolon] != ';') return kStop;
    for (size_t digit = semicolon - 1; text[digit] != (hex ? 'x' : '#'); --digit) {
        if (hex ? !isHexDigit(text[digit]) : (text[digit] < '0' || text[digit] > '9')) return kStop;
    }
    return semicolon + 1;
}

// The quote closing the value whose opening quote is at `at`, or kStop.
size_t closingQuote(const std::string& text, size_t at)
{
    const char quote = text[at];
    for (size_t next = text.find_first_of(std::string_view("&\"'", 3), at + 1); next != std::string::npos;
         next = text.find_first_of(std::string_view("&\"'", 3), next)) {
        if (text[next] == quote) return next;
        next = text[next] == '&' ? afterReference(text, next) : next + 1;
        if (next == kStop) return kStop;
    }
    return kStop;
}

// The next '<' the parser meets in an element's text from `at` on, or kStop.
size_t nextTag(const std::string& text, size_t at)
{
    for (at = text.find_first_of("<&", at); at != std::string::npos; at = text.find_first_of("<&", at)) {
        if (text[at] == '<') return at;
        at = afterReference(text, at);
        if (at == kStop) return kStop;
    }
    return kStop;
}

// Passes over the tag at `at` (quoted values may hold '>'); false for an empty-element tag.
bool openTag(const std::string& text, size_t& at)
{
    size_t end = at + 1;
    for (; end < text.size(); ++end) {
        const char ch = text[end];
        if (ch == '"' || ch == '\'') {
            end = closingQuote(text, end);
            if (end == kStop) break;
        } else if (ch == '>') {
            break;
        }
    }
    at = std::min(end, text.size() - 1);
    return end >= text.size() || text[end - 1] != '/';
}

bool startsWithIgnoringCase(const std::string& text, size_t at, std::string_view word)
{
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    }
    return true;
}

// What may start an element's name: a letter, '_' or any byte of a multi-byte character.
bool startsName(char ch)
{
    const auto byte = static_cast<unsigned char>(ch);
    return byte >= 127 || std::isalpha(byte) || ch == '_';
}

bool continuesName(char ch)
{
    return startsName(ch) || std::isdigit(static_cast<unsigned char>(ch)) || ch == '-' || ch == '.' || ch == ':';
}

bool isSpace(char ch)
{
    return std::isspace(static_cast<unsigned char>(ch)) != 0;
}

// Once the parser reads the text as UTF-8, it passes over byte-order marks (and U+FFFE and
// U+FFFF) wherever it passes over blanks.
bool isMark(const std::string& text, size_t at)
{
    return text.compare(at, 3, "\xEF\xBB\xBF") == 0 || text.compare(at, 3, "\xEF\xBF\xBE") == 0 ||
           text.compare(at, 3, "\xEF\xBF\xBF") == 0;
}

size_t skipBlanks(const std::string& text, size_t at, bool marksAreBlanks)
{
    while (at < text.size()) {
        if (marksAreBlanks && isMark(text, at))
            at += 3;
        else if (isSpace(text[at]))
            ++at;
        else
            break;
    }
    return at;
}

// Where the declaration whose "<?xml" ends just before `at` ends: its '>', or text.size() where the
// parser stops reading altogether. Only the values of "version", "encoding" and "standalone" are
// read as values (their quotes may hold a '>'); anything else is passed over up to a blank or a '>'.
size_t declarationEnd(const std::string& text, size_t at, bool marksAreBlanks)
{
    const size_t none = text.size();
    while (at < text.size() && text[at] != '\0') {
        if (text[at] == '>') return at;
        at = skipBlanks(text, at, marksAreBlanks);
        if (startsWithIgnoringCase(text, at, "version") || startsWithIgnoringCase(text, at, "encoding") ||
            startsWithIgnoringCase(text, at, "standalone")) {
            while (at < text.size() && continuesName(text[at]))
                ++at;
            at = skipBlanks(text, at, marksAreBlanks);
            if (at == text.size() || text[at] != '=') return none;
            at = skipBlanks(text, at + 1, marksAreBlanks);
            if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
                const size_t close = closingQuote(text, at);
                if (close == kStop) return none;
                at = close + 1;
            } else {
                for (; at < text.size() && text[at] != '\0' && !isSpace(text[at]) && text[at] != '/' && text[at] != '>';
                     ++at)
                    if (text[at] == '"' || text[at] == '\'') return none;
            }
        } else {
            while (at < text.size() && text[at] != '\0' && text[at] != '>' && !isSpace(text[at]))
                ++at;
        }
    }
    return none;
}

// Only the encoding decides how TinyXML steps through the text: unlike stdext::is_valid_utf8, control
// bytes pass.
bool wellFormedUtf8(const std::string& text)
{
    char32_t cp;
    for (size_t at = 0; at < text.size();) {
        const size_t length = stdext::decode_utf8_at(text, at, cp);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

template<typename T> bool readNumber(const TiXmlElement* element, const char* name, T& out)
{
    const char* value = element->Attribute(name);
    if (!value || !*value) return false;
    const char* end = value + std::strlen(value);
    const auto [at, error] = std::from_chars(value, end, out);
    return error == std::errc() && at == end;
}

enum class Marks
{
    Kept,           // never read as UTF-8
    Blank,          // read as UTF-8 from the start (the text begins with a mark)
    BlankAfterFirst // read as UTF-8 once the first declaration outside the elements named no other encoding
};

int depthWith(const std::string& text, Marks marks)
{
    bool declared = false;
    // Each '<' is taken for what the parser takes it, so that what it passes over without nesting
    // (end tags before the root, unknown tags, a declaration's values) hides no elements from the count.
    int depth = 0, deepest = 0;
    for (size_t at = nextTag(text, 0); at != kStop; at = nextTag(text, at + 1)) {
        // Searched for past the opening, as the parser does ("<!-->" opens a comment that goes on).
        const auto skipTo = [&](const char* end, size_t opening) {
            at = std::min(text.find(end, at + opening), text.size() - 1);
        };
        if (startsWithIgnoringCase(text, at, "<?xml")) {
            at = declarationEnd(text, at + 5, marks == Marks::Blank || (marks == Marks::BlankAfterFirst && declared));
            if (at >= text.size()) break;
            declared = declared || depth == 0;
        } else if (text.compare(at, 4, "<!--") == 0)
            skipTo("-->", 4);
        else if (text.compare(at, 9, "<![CDATA[") == 0)
            skipTo("]]>", 9);
        else if (text.compare(at, 2, "<!") == 0)
            skipTo(">", 1);
        else if (text.compare(at, 2, "</") == 0 && depth > 0)
            --depth;
        else if (at + 1 < text.size() && startsName(text[at + 1]))
            deepest = std::max(deepest, openTag(text, at) ? ++depth : depth);
        else
            skipTo(">", 1); // an unknown tag ("<?", "< ", an end tag outside any element) ends at the first '>'
    }
    return deepest;
}

} // namespace

int depthOf(const std::string& text, bool utf8)
{
    // Every mark starts with the byte 0xEF: without one the readings agree, and one pass does.
    if (!utf8 || text.find('\xEF') == std::string::npos) return depthWith(text, Marks::Kept);
    if (text.starts_with("\xEF\xBB\xBF")) return depthWith(text, Marks::Blank);
    // Which encoding the first declaration names is not worked out here: both readings are counted.
    return std::max(depthWith(text, Marks::Kept), depthWith(text, Marks::BlankAfterFirst));
}

bool parse(TiXmlDocument& doc, const std::string& text, std::string& error)
{
    // TinyXML reads a C string, and a multi-byte character's lead byte just before its end makes it step
    // up to three bytes past the terminator and read on from there: it gets the text up to the first zero
    // byte followed by zeros, which stop it wherever it lands.
    std::string bounded(text.c_str());
    bounded.append(kParserOverrun, '\0');
    // Under a UTF-8 declaration TinyXML takes a Latin-1 letter for the lead of a longer character and
    // swallows the bytes after it, a value's closing quote among them: text that is not UTF-8 is read
    // byte by byte, which keeps every byte as it stands.
    const bool utf8 = wellFormedUtf8(bounded); // its padding zeros are plain ASCII
    if (depthOf(bounded, utf8) > kMaxDepth) {
        error = kTooDeep;
        return false;
    }
    const char* start = bounded.c_str();
    TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING;
    if (!utf8) {
        encoding = TIXML_ENCODING_LEGACY;
        if (std::strncmp(start, "\xEF\xBB\xBF", 3) == 0) start += 3; // read byte by byte, a mark is no blank
    }
    doc.Parse(start, nullptr, encoding);
    if (!doc.Error()) return true;
    error = doc.ErrorDesc();
    return false;
}

std::string text(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? value : "";
}

std::string wholeText(const TiXmlElement* element, const char* name)
{
    const std::string* value = element->Attribute(std::string(name));
    return value ? *value : "";
}

bool readInt(const TiXmlElement* element, const char* name, int& out)
{
    return readNumber(element, name, out);
}

int toInt(const TiXmlElement* element, const char* name)
{
    int value = 0;
    return readNumber(element, name, value) ? value : 0;
}

uint32 toUInt32(const TiXmlElement* element, const char* name)
{
    uint32 value = 0;
    return readNumber(element, name, value) ? value : 0;
}

void setInt(TiXmlElement* element, const char* name, int64 value)
{
    // As text: TinyXML's own integer setter takes an int, which would turn large unsigned values negative.
    element->SetAttribute(name, std::to_string(value));
}

std::string dataFilePath(const std::string& name)
{
    namespace fs = std::filesystem;
    const std::string path = "data" + name;
    bool climbs = name.find('\0') != std::string::npos;
    for (const fs::path& part : fs::path(name))
        climbs = climbs || part == "..";
    const fs::path normal = fs::path(path).lexically_normal();
    const auto first = normal.begin();
    if (climbs || first == normal.end() || *first != "data" || std::next(first) == normal.end() ||
        normal.filename().empty())
        throw stdext::exception(stdext::format("'%s' is no file name inside the data folder", name));
    return path;
}

void saveDocument(const TiXmlDocument& doc, const std::string& name, const char* what)
{
    // Written beside the file and moved over it once whole: a save failing midway (a full disk) keeps
    // the file saved before.
    const std::string path = dataFilePath(name);
    const std::string temporary = path + ".tmp";
    // A file made read-only does not open for writing in place, so it is not replaced either.
    if (ResourceManager::refusesWritingAt(path))
        throw stdext::exception(stdext::format(what, name, std::string(std::strerror(EACCES))));
    FILE* file = std::fopen(temporary.c_str(), "w");
    if (!file) throw stdext::exception(stdext::format(what, name, std::string(std::strerror(errno))));
    doc.SaveFile(file);
    int error = std::ferror(file) ? (errno ? errno : EIO) : 0;
    if (std::fclose(file) != 0 && error == 0) error = errno;
    // Written in place, the file kept its permissions: its replacement takes them over.
    if (error == 0) ResourceManager::copyFileMode(path, temporary);
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        std::remove(temporary.c_str());
        throw stdext::exception(stdext::format(what, name, std::string(std::strerror(error))));
    }
}

} // namespace xmlfiles
