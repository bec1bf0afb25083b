#pragma once

// The fuzz input read as a markup document, null when it does not parse.
#include <cstdint>
#include <framework/markup/ZUMLDocument.h>
#include <framework/stdext/exception.h>
#include <string>

inline ZUMLDocumentPtr parseFuzzMarkup(const uint8_t* data, size_t size, const std::string& name)
{
    try {
        return ZUMLDocument::parseString(std::string(reinterpret_cast<const char*>(data), size), name);
    } catch (const stdext::exception&) {
        return nullptr;
    }
}
