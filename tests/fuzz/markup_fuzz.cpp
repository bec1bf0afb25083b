// Markup text from files and scripts: any bytes either parse or raise ZUMLException, and what
// parses emits text that parses again.
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ZUMLDocumentPtr doc;
    try {
        doc = ZUMLDocument::parseString(text, "fuzz");
    } catch (const stdext::exception&) {
        return 0;
    }
    try {
        ZUMLDocument::parseString(doc->emit(), "fuzz-again");
    } catch (const stdext::exception&) {
        std::abort(); // emitted text must read back
    }
    return 0;
}
