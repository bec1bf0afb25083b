#pragma once

// Root of a markup tree, with the parser (parse*), the emitter (emit) and save.
// One thread at a time, like every markup tree. parse* throw ZUMLException on bad markup;
// parseFile and save go through the installed ZUMLFiles (its read errors pass through as stdext::exception).
#include <framework/markup/ZUMLNode.h>

#include <iosfwd>

// Where parseFile and save reach files. The resource layer sits above the markup: it implements this
// and installs it during static initialisation. Until then every file is missing and nothing saves.
class ZUMLFiles
{
public:
    // The path a file name stands for (a relative name resolves against the calling script's directory).
    virtual std::string resolvePath(const std::string& fileName) = 0;
    // The whole file into `out`, eof set when it is empty; throws stdext::exception when it cannot be read.
    virtual void read(const std::string& path, std::iostream& out) = 0;
    virtual bool write(const std::string& fileName, const std::string& text) = 0;

protected:
    ~ZUMLFiles() = default;
};

class ZUMLDocument : public ZUMLNode
{
public:
    ~ZUMLDocument() override;

    static void setFiles(ZUMLFiles* files);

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
