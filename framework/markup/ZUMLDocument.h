#pragma once

// Root of a markup tree, with the parser (parse*), the emitter (emit) and save.
// One thread at a time, like every markup tree. parse* throw ZUMLException on bad markup;
// parseFile and save go through g_resources (its read errors pass through as stdext::exception).
#include <framework/markup/ZUMLNode.h>

#include <iosfwd>

class ZUMLDocument : public ZUMLNode
{
public:
    ~ZUMLDocument() override;

    // An empty document tagged "doc".
    static ZUMLDocumentPtr create();
    static ZUMLDocumentPtr parse(std::istream& in, const std::string& source);
    static ZUMLDocumentPtr parseFile(const std::string& fileName);
    static ZUMLDocumentPtr parseString(const std::string& text, const std::string& source = std::string());

    // The children at depth 0 and one final line feed.
    std::string emit() override;
    // Sets the source to the file name and writes the emitted text there.
    bool save(const std::string& fileName);

private:
    ZUMLDocument() = default;
};
