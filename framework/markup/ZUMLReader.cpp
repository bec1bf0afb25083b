// The markup reader: one line at a time, two blanks per level.
#include <framework/markup/ZUMLArena.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLWriter.h>

#include <algorithm>
#include <climits>
#include <istream>
#include <iterator>
#include <memory>
#include <string_view>

namespace {

constexpr std::string_view blanks = " \t\n\v\f\r";

bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r'); // the characters of `blanks`
}

// Every line passes here, most more than once: a plain loop rather than a search for a set.
std::string_view trimmed(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

// Works on the whole text held in memory; a "line" is what std::getline would give, so a text
// ending in a line feed has one more, empty line, and an empty text has one empty line. The nodes are
// made in one arena.
class ZUMLReader
{
public:
    ZUMLReader(const ZUMLDocumentPtr& doc, std::string_view text)
        : m_doc(doc), m_source(ZUMLNode::internedSource(doc->source())), m_text(text), m_arena(ZUMLArena::create())
    {
        m_parents.push_back(doc.get());
    }
    ~ZUMLReader() { m_arena->release(); }
    ZUMLReader(const ZUMLReader&) = delete;
    ZUMLReader& operator=(const ZUMLReader&) = delete;

    void read()
    {
        do
            parseLine(nextLine());
        while (!m_eof);
    }

private:
    std::string_view nextLine()
    {
        ++m_currentLine;
        const size_t end = m_text.find('\n', m_pos);
        std::string_view line;
        if (end == std::string::npos) {
            line = std::string_view(m_text).substr(m_pos);
            m_pos = m_text.size();
            m_eof = true;
        } else {
            line = std::string_view(m_text).substr(m_pos, end - m_pos);
            m_pos = end + 1;
        }
        return line;
    }

    [[noreturn]] void fail(const std::string& error) const { throw ZUMLException(m_doc, error, m_currentLine); }

    int lineDepth(std::string_view line, bool inBlock) const
    {
        const size_t spaces = std::min(line.find_first_not_of(' '), line.size());
        const int depth = static_cast<int>(std::min<size_t>(spaces / 2, INT_MAX));
        if (inBlock && depth > m_currentDepth)
            return depth;
        if (spaces < line.size() && line[spaces] == '\t')
            fail("indentation with tabs are not allowed");
        if (spaces % 2 != 0)
            fail("must indent every 2 spaces");
        return depth;
    }

    void parseLine(std::string_view line)
    {
        // The depth comes first: a blank or comment line with bad indentation is an error too.
        const int depth = lineDepth(line, false);
        line = trimmed(line);
        if (line.empty() || line.substr(0, 2) == "//")
            return;

        if (depth == m_currentDepth + 1) {
            // A first line indented one level has no node to nest under.
            if (!m_previous)
                fail("invalid indentation depth, are you indenting correctly?");
            m_parents.push_back(m_previous);
        } else if (depth < m_currentDepth) {
            m_parents.resize(m_parents.size() - static_cast<size_t>(m_currentDepth - depth));
        } else if (depth > m_currentDepth + 1)
            fail("invalid indentation depth, are you indenting correctly?");

        m_currentDepth = depth;
        parseNode(line);
    }

    void parseNode(std::string_view line)
    {
        const int startLine = m_currentLine;
        std::string quotedTag;
        std::string_view tag;
        std::string_view valueText;
        bool hasColon = false;
        if (readQuotedTag(line, quotedTag, valueText, hasColon)) {
            tag = quotedTag;
        } else {
            const size_t colon = line.find(':');
            hasColon = colon != std::string_view::npos;
            if (line.front() == '-')
                valueText = line.substr(1);
            else if (!hasColon)
                tag = trimmed(line);
            else {
                tag = trimmed(line.substr(0, colon));
                valueText = line.substr(colon + 1);
            }
        }
        valueText = trimmed(valueText);

        std::string block;
        if (valueText == "|" || valueText == "|-" || valueText == "|+") {
            block = readBlock(valueText);
            valueText = block;
        }

        ZUMLNodePtr node = ZUMLNode::createParsed(*m_arena, tag, hasColon, m_source, startLine);

        if (valueText == "~")
            node->setNull(true);
        else if (valueText.size() >= 2 && valueText.front() == '[' && valueText.back() == ']')
            readInlineList(valueText.substr(1, valueText.size() - 2), node);
        else if (valueText.data() == block.data())
            node->m_value = std::move(block);
        else
            node->m_value.assign(valueText);

        // From here the parent holds the node; the stacks only point at it.
        m_previous = node.get();
        m_parents.back()->adoptChild(std::move(node));
    }

    // A tag the writer quoted (one it could not write as it stands): '"', the tag with the escapes of
    // zuml::kTagEscaped, '"', then blanks and a ':' or the end of the line. False for any
    // other line, which is read the plain way (so a tag that merely starts with '"' still reads).
    static bool readQuotedTag(std::string_view line, std::string& tag, std::string_view& rest, bool& hasColon)
    {
        if (line.front() != '"') return false;
        std::string text;
        size_t i = 1;
        for (; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] != '\\') {
                text += line[i];
                continue;
            }
            if (++i == line.size()) return false;
            const size_t escape = zuml::kTagEscapeLetters.find(line[i]);
            if (escape == std::string_view::npos) return false;
            text += zuml::kTagEscaped[escape];
        }
        if (i == line.size()) return false;
        std::string_view after = line.substr(i + 1);
        after.remove_prefix(std::min(after.find_first_not_of(blanks), after.size()));
        if (!after.empty() && after.front() != ':') return false;
        hasColon = !after.empty();
        rest = hasColon ? after.substr(1) : after;
        tag = std::move(text);
        return true;
    }

    std::string readBlock(std::string_view marker)
    {
        std::string block;
        const size_t cut = 2 * static_cast<size_t>(m_currentDepth + 1);
        while (!m_eof) {
            const size_t savedPos = m_pos;
            std::string_view line = nextLine();
            const int depth = lineDepth(line, true);
            if (depth > m_currentDepth)
                block.append(line.substr(cut));
            else if (!trimmed(line).empty()) {
                // The block is over: this line is read again as a node line (also when it was the last one).
                m_pos = savedPos;
                m_eof = false;
                --m_currentLine;
                break;
            }
            block += '\n';
        }

        if (marker != "|+") {
            while (!block.empty() && block.back() == '\n')
                block.pop_back();
            if (marker == "|")
                block += '\n';
        }
        return block;
    }

    // [a, "b, c", d]: ',' separates, '"' quotes, '\' escapes '\', ',', '"' and 'n'.
    void readInlineList(std::string_view text, const ZUMLNodePtr& node)
    {
        if (text.empty())
            return;
        std::string item;
        bool quoted = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\\') {
                if (++i == text.size())
                    fail("cannot end with escape");
                const char e = text[i];
                if (e == 'n')
                    item += '\n';
                else if (e == '"' || e == ',' || e == '\\')
                    item += e;
                else
                    fail("unknown escaped character");
            } else if (c == ',' && !quoted) {
                addListItem(node, trimmed(item));
                item.clear();
            } else if (c == '"')
                quoted = !quoted;
            else
                item += c;
        }
        addListItem(node, trimmed(item));
    }

    // As ZUMLNode::writeIn, in the arena.
    void addListItem(const ZUMLNodePtr& node, std::string_view text)
    {
        ZUMLNodePtr item = ZUMLNode::createParsed(*m_arena, {}, false, nullptr, -1);
        item->m_value.assign(text);
        node->adoptChild(std::move(item));
    }

    ZUMLDocumentPtr m_doc;
    const std::string* m_source; // the document's name, kept for the process
    std::string_view m_text;
    ZUMLArena* m_arena;
    size_t m_pos = 0;
    bool m_eof = false;
    int m_currentDepth = 0;
    int m_currentLine = 0;
    // m_parents.back() receives the nodes of the current depth; m_parents[0] is the document. Nodes
    // held by their parents: a node only leaves its parent when a later sibling replaces it, after
    // its lines.
    std::vector<ZUMLNode*> m_parents;
    ZUMLNode* m_previous = nullptr;
};

ZUMLDocumentPtr ZUMLDocument::parse(std::istream& in, const std::string& source)
{
    ZUMLDocumentPtr doc(new ZUMLDocument);
    doc->setSource(source);
    if (!in.good())
        throw ZUMLException(doc, "cannot read from input stream", -1);

    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ZUMLReader reader(doc, text);
    reader.read();
    return doc;
}

ZUMLDocumentPtr ZUMLDocument::parseString(const std::string& text, const std::string& source)
{
    ZUMLDocumentPtr doc(new ZUMLDocument);
    doc->setSource(source);
    ZUMLReader reader(doc, text);
    reader.read();
    return doc;
}
