#pragma once

// ZUB item files written byte by byte for the item-type tests and the fuzz seeds: node-tree nodes with
// their escapes, the root with its version attribute, item nodes and their attributes.
#include <cstdint>
#include <string>
#include <support/LittleEndian.h>
#include <vector>

namespace zubfile {

using standin::le;

// A node: 0xFE, its content with 0xFD, 0xFE and 0xFF escaped, its children, 0xFF.
inline std::string node(const std::string& content, const std::vector<std::string>& children = {})
{
    std::string out = "\xFE";
    for (const char ch : content) {
        if (static_cast<uint8_t>(ch) >= 0xFD) out += '\xFD';
        out += ch;
    }
    for (const auto& child : children)
        out += child;
    return out + "\xFF";
}

inline std::string attr(int code, const std::string& data)
{
    return le(code, 1) + le(data.size(), 2) + data;
}

inline std::string serverId(int id)
{
    return attr(16, le(id, 2));
}

inline std::string clientId(int id)
{
    return attr(17, le(id, 2));
}

inline std::string name(const std::string& text)
{
    return attr(18, text);
}

// An item node: its group, the flags, then the attributes as given.
inline std::string item(int group, const std::string& attrs)
{
    return node(le(group, 1) + le(0, 4) + attrs);
}

inline std::string versionAttr(uint32_t major, uint32_t minor, int size = 140)
{
    return le(1, 1) + le(size, 2) + le(major, 4) + le(minor, 4) + le(77, 4) + std::string(128, 'd');
}

// The root's attribute byte when it carries no version.
inline std::string noVersion()
{
    return le(0, 1);
}

inline std::string file(const std::string& rootAttrs, const std::vector<std::string>& items, uint32_t identifier = 0,
                        uint32_t flags = 0)
{
    return le(identifier, 4) + node(le(0, 1) + le(flags, 4) + rootAttrs, items);
}

} // namespace zubfile
