#pragma once

// Markup errors: the text names the node's or document's source and, for documents, the line.
// Thrown by the parser, the typed reads and ZUMLNode::at; any thread that owns the tree may throw it.
// The exception keeps no reference to the node or document.
#include <framework/markup/declarations.h>
#include <framework/stdext/exception.h>

#include <string>

class ZUMLException : public stdext::exception
{
public:
    // Node form: "ZUML error[ in '<source>']: <error>".
    ZUMLException(const ZUMLNode* node, const std::string& error);
    ZUMLException(const ZUMLNodePtr& node, const std::string& error);
    // Document form: "ZUML error[ in '<source>'][ at line N]: <error>"; the line is shown when >= 0.
    ZUMLException(const ZUMLDocument* doc, const std::string& error, int line);
    ZUMLException(const ZUMLDocumentPtr& doc, const std::string& error, int line);
    ~ZUMLException() noexcept override = default;
};
