/*
 * Composes the one text a markup error carries from the source name, the line and the error, and
 * passes it to the base exception.
 */
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLDocument.h>

namespace {

std::string compose(const std::string& source, const std::string& error, int line)
{
    std::string text = "ZUML error";
    if (!source.empty()) {
        text += " in '";
        text += source;
        text += '\'';
    }
    // Also for a text without a name: the line is all that tells where the error is.
    if (line >= 0) {
        text += " at line ";
        text += std::to_string(line);
    }
    text += ": ";
    text += error;
    return text;
}

} // namespace

// No line is passed, since source() already ends in a colon and the line for a node that has one.
ZUMLException::ZUMLException(const ZUMLNode* node, const std::string& error)
    : stdext::exception(compose(node ? node->source() : std::string(), error, -1))
{}

ZUMLException::ZUMLException(const ZUMLNodePtr& node, const std::string& error) : ZUMLException(node.get(), error) {}

ZUMLException::ZUMLException(const ZUMLDocument* doc, const std::string& error, int line)
    : stdext::exception(compose(doc ? doc->source() : std::string(), error, line))
{}

ZUMLException::ZUMLException(const ZUMLDocumentPtr& doc, const std::string& error, int line)
    : ZUMLException(doc.get(), error, line)
{}
