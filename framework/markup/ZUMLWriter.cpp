#include <framework/markup/ZUMLWriter.h>
#include <framework/markup/ZUMLNode.h>

#include <string_view>

namespace zuml {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Would "tag: value" on one line read back as this very value?
bool readsBackPlain(const std::string& v)
{
    if (v.empty())
        return true;
    if (isBlank(v.front()) || isBlank(v.back()))
        return false; // the reader trims
    if (v == "~" || v == "|" || v == "|-" || v == "|+")
        return false; // null marker and block markers
    if (v.size() >= 2 && v.front() == '[' && v.back() == ']')
        return false; // inline list
    if (v.front() == '"' && v.back() == '"')
        return false; // would be unquoted
    return true;
}

// Would the reader take this tag as it stands? It splits at the first ':', trims the line, takes
// "-" for a list item, "//" for a comment and a leading '"' for a quoted tag.
bool readsBackAsTag(const std::string& tag)
{
    return tag.find_first_of(":\n\r") == std::string::npos && !isBlank(tag.front()) && !isBlank(tag.back()) &&
           tag.front() != '-' && tag.front() != '"' && tag.compare(0, 2, "//") != 0;
}

// "..." with the characters of kTagEscaped escaped.
std::string quotedTag(const std::string& tag)
{
    std::string out = "\"";
    for (const char c : tag) {
        const size_t escape = kTagEscaped.find(c);
        if (escape != std::string_view::npos) {
            out += '\\';
            out += kTagEscapeLetters[escape];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Quoted form whose unquoting gives the value back. The unquoting runs five replace-alls one after
// another, so not every text has such a form; try the plain escape of line feeds first, then a full
// escape, and keep the one that reads back (the full escape when neither does).
std::string quoted(const std::string& v)
{
    std::string light = "\"";
    std::string full = "\"";
    for (const char c : v) {
        switch (c) {
        case '\n': light += "\\n"; full += "\\n"; break;
        case '\\': light += c; full += "\\\\"; break;
        case '"': light += c; full += "\\\""; break;
        case '\t': light += c; full += "\\t"; break;
        case '\'': light += c; full += "\\'"; break;
        default: light += c; full += c; break;
        }
    }
    light += '"';
    full += '"';
    if (unquote(light) == v)
        return light;
    return full;
}

// keepAll: "|+" whatever the text's end.
void writeBlock(const std::string& v, int depth, std::string& out, bool keepAll = false)
{
    const bool endsWithOne = !v.empty() && v.back() == '\n';
    const bool endsWithTwo = endsWithOne && v.size() >= 2 && v[v.size() - 2] == '\n';
    out += keepAll || endsWithTwo ? "|+" : (endsWithOne ? "|" : "|-");
    const std::string indent(2 * static_cast<size_t>(depth + 1), ' ');
    size_t start = 0;
    while (start < v.size()) {
        size_t end = v.find('\n', start);
        if (end == std::string::npos)
            end = v.size();
        out += '\n';
        out += indent;
        out.append(v, start, end - start);
        start = end + 1;
    }
}

void writeValue(const std::string& v, int depth, bool blockAllowed, bool atEnd, std::string& out)
{
    const bool multiLine = v.find('\n') != std::string::npos;
    if (!multiLine && readsBackPlain(v)) {
        out += v;
        return;
    }
    // A block would swallow following child lines, and "|+" at the very end keeps the final line feed.
    // A "|-" block reads back as the text itself, so one in brackets would become an inline list and
    // one in quotes would lose them.
    const bool endsWithTwo = v.size() >= 2 && v.compare(v.size() - 2, 2, "\n\n") == 0;
    const bool wrapped =
        v.size() >= 2 && ((v.front() == '[' && v.back() == ']') || (v.front() == '"' && v.back() == '"'));
    const bool blockFits = blockAllowed && !(endsWithTwo && atEnd) && !wrapped;
    if (multiLine && blockFits) {
        writeBlock(v, depth, out);
        return;
    }
    // The block keeps every character, where no quoted form reads back (a literal "\t" with a
    // leading blank, say).
    const std::string text = quoted(v);
    if (unquote(text) == v)
        out += text;
    else if (blockFits)
        writeBlock(v, depth, out);
    else if (blockAllowed && endsWithTwo && atEnd && !wrapped)
        writeBlock(v.substr(0, v.size() - 1), depth, out, true); // the end of the text gives the last line feed
    else
        out += text;
}

} // namespace

std::string unquote(const std::string& raw)
{
    if (raw.empty() || raw.front() != '"' || raw.back() != '"')
        return raw;
    std::string text = raw.size() >= 2 ? raw.substr(1, raw.size() - 2) : std::string();
    static constexpr std::string_view passes[][2] = {
        {"\\\\", "\\"}, {"\\\"", "\""}, {"\\t", "\t"}, {"\\n", "\n"}, {"\\'", "'"}};
    for (const auto& [search, replacement] : passes) {
        size_t pos = 0;
        while ((pos = text.find(search, pos)) != std::string::npos) {
            text.replace(pos, search.size(), replacement);
            pos += replacement.size();
        }
    }
    return text;
}

void emitNode(const ZUMLNode& node, int depth, bool atEnd, std::string& out)
{
    const std::vector<ZUMLNodePtr> children = node.children();

    if (depth >= 0) {
        out.append(2 * static_cast<size_t>(depth), ' ');
        bool writeRest = true;
        if (node.hasTag()) {
            out += readsBackAsTag(node.tag()) ? node.tag() : quotedTag(node.tag());
            if (node.hasValue() || node.isUnique() || node.isNull())
                out += ':';
            else
                writeRest = false;
        } else
            out += '-';

        if (writeRest) {
            if (node.isNull())
                out += " ~";
            else if (node.hasValue()) {
                out += ' ';
                writeValue(unquote(node.rawValue()), depth, children.empty(), atEnd && children.empty(), out);
            }
        }
    }

    for (size_t i = 0; i < children.size(); ++i) {
        if (i > 0 || depth >= 0)
            out += '\n';
        emitNode(*children[i], depth + 1, atEnd && i + 1 == children.size(), out);
    }
}

} // namespace zuml
