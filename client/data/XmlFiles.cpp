#include <algorithm>
#include <cerrno>
#include <charconv>
#include <client/data/XmlFiles.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>
#include <iterator>

namespace xmlfiles {

namespace {

// More than the parser's longest step (a four-byte character).
constexpr size_t kParserOverrun = 8;

// Passes over the tag at `at` (quoted values may hold '>'); false for an empty-element tag.
bool openTag(const std::string& text, size_t& at)
{
    char quote = 0;
    size_t end = at + 1;
    for (; end < text.size(); ++end) {
        const char ch = text[end];
        if (quote) {
            if (ch == quote) quote = 0;
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '>') {
            break;
        }
    }
    at = std::min(end, text.size() - 1);
    return end >= text.size() || text[end - 1] != '/';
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

} // namespace

int depthOf(const std::string& text)
{
    int depth = 0, deepest = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        const auto skipTo = [&](const char* end) { at = std::min(text.find(end, at), text.size() - 1); };
        if (text.compare(at, 4, "<!--") == 0)
            skipTo("-->");
        else if (text.compare(at, 9, "<![CDATA[") == 0)
            skipTo("]]>");
        else if (text.compare(at, 2, "<!") == 0 || text.compare(at, 2, "<?") == 0)
            skipTo(">");
        else if (text.compare(at, 2, "</") == 0)
            --depth;
        else
            deepest = std::max(deepest, openTag(text, at) ? ++depth : depth);
    }
    return deepest;
}

bool parse(TiXmlDocument& doc, const std::string& text, std::string& error)
{
    // TinyXML reads a C string, and a multi-byte character's lead byte just before its end makes it step
    // up to three bytes past the terminator and read on from there: it gets the text up to the first zero
    // byte followed by zeros, which stop it wherever it lands.
    std::string bounded(text.c_str());
    bounded.append(kParserOverrun, '\0');
    if (depthOf(bounded) > kMaxDepth) {
        error = kTooDeep;
        return false;
    }
    // Under a UTF-8 declaration TinyXML takes a Latin-1 letter for the lead of a longer character and
    // swallows the bytes after it, a value's closing quote among them: text that is not UTF-8 is read
    // byte by byte, which keeps every byte as it stands.
    const char* start = bounded.c_str();
    TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING;
    if (!wellFormedUtf8(bounded)) { // its padding zeros are plain ASCII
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
    const std::string path = dataFilePath(name);
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) throw stdext::exception(stdext::format(what, name, std::string(std::strerror(errno))));
    doc.SaveFile(file);
    const bool written = !std::ferror(file);
    const int savedErrno = errno;
    if (std::fclose(file) != 0 || !written)
        throw stdext::exception(stdext::format(what, name, std::string(std::strerror(written ? errno : savedErrno))));
}

} // namespace xmlfiles
