// Markup text from files and scripts: any bytes either parse or raise ZUMLException, and what
// parses emits text that parses again.
#include "FuzzMarkup.h"

#include <cstdint>
#include <cstdlib>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLException.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ZUMLDocumentPtr doc = parseFuzzMarkup(data, size, "fuzz");
    if (!doc) return 0;
    try {
        ZUMLDocument::parseString(doc->emit(), "fuzz-again");
    } catch (const stdext::exception&) {
        std::abort(); // emitted text must read back
    }
    return 0;
}
