/*
 * Makes empty documents, loads them from files and writes them back as text. Loading resolves the
 * name, reads the whole file into a stream and parses it; saving emits the tree and hands the text
 * on. Both reach files through one process-wide pointer, s_files, which is never null: with
 * nothing installed it points to an object that opens and writes nothing.
 */
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <framework/markup/ZUMLWriter.h>

#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <istream>
#include <iterator>
#include <sstream>

namespace {

class NoFiles final : public ZUMLFiles
{
public:
    std::string resolvePath(const std::string& fileName) override { return fileName; }
    void read(const std::string& path, std::iostream&) override
    {
        stdext::throw_exception(stdext::format("unable to open file '%s': no file system", path));
    }
    bool write(const std::string&, const std::string&) override { return false; }
};

NoFiles s_noFiles;
// Set at compile time, so an install made by another file's static initialiser is not overwritten
// later.
constinit ZUMLFiles* s_files = &s_noFiles;

} // namespace

ZUMLDocument::~ZUMLDocument() = default;

void ZUMLDocument::setFiles(ZUMLFiles* files) { s_files = files ? files : &s_noFiles; }

ZUMLDocumentPtr ZUMLDocument::create()
{
    ZUMLDocumentPtr doc(new ZUMLDocument);
    doc->setTag("doc");
    return doc;
}

ZUMLDocumentPtr ZUMLDocument::parseFile(const std::string& fileName)
{
    const std::string path = s_files->resolvePath(fileName);
    std::stringstream in;
    s_files->read(path, in);
    return parse(in, path);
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
    return s_files->write(fileName, emit());
}
