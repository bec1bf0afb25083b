#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLWriter.h>

#include <framework/resources/ResourceManager.h>

#include <istream>
#include <iterator>
#include <sstream>

ZUMLDocument::~ZUMLDocument() = default;

ZUMLDocumentPtr ZUMLDocument::create()
{
    ZUMLDocumentPtr doc(new ZUMLDocument);
    doc->setTag("doc");
    return doc;
}

ZUMLDocumentPtr ZUMLDocument::parseFile(const std::string& fileName)
{
    const std::string path = g_resources.resolvePath(fileName);
    std::stringstream in;
    g_resources.readFileStream(path, in);
    return parse(in, path);
}

ZUMLDocumentPtr ZUMLDocument::parseString(const std::string& text, const std::string& source)
{
    std::istringstream in(text);
    return parse(in, source);
}

std::string ZUMLDocument::emit()
{
    std::string out;
    zuml::emitNode(*this, -1, true, out);
    out += '\n';
    return out;
}

bool ZUMLDocument::save(const std::string& fileName)
{
    setSource(fileName);
    return g_resources.writeFileContents(fileName, emit());
}
