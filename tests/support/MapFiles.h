#pragma once

// KAVM and ZUBM map files written byte by byte, and the node tree of a written ZUBM file taken apart,
// for the map-file tests, their fuzz seeds and the benchmarks. Written apart from the client's code.
#include <cstdint>
#include <string>
#include <support/ItemFiles.h>
#include <support/LittleEndian.h>
#include <vector>

namespace kavm {

using standin::le;

inline std::string str(const std::string& text)
{
    return le(uint32_t(text.size()), 2) + text;
}

// The header as the writer makes it (data start right after it), or with the fields given.
inline std::string header(uint32_t signature, int version = 1, const std::string& world = "World", int dataStart = -1)
{
    const std::string rest = le(0, 4) + str("KAVM 1.0") + le(signature, 4) + le(860, 2) + str(world);
    const int start = dataStart >= 0 ? dataStart : int(8 + rest.size());
    return "KAVM" + le(uint32_t(start), 2) + le(uint32_t(version), 2) + rest;
}

struct ItemRecord
{
    int id;
    int count;
};

inline std::string tile(int x, int y, int z, const std::vector<ItemRecord>& items)
{
    std::string out = le(uint32_t(x), 2) + le(uint32_t(y), 2) + le(uint32_t(z), 1);
    for (const auto& [id, count] : items)
        out += le(uint32_t(id), 2) + le(uint32_t(count), 1);
    return out + le(0xFFFF, 2);
}

inline std::string end()
{
    return le(0xFFFF, 2) + le(0xFFFF, 2) + le(0xFF, 1);
}

} // namespace kavm

namespace zubm {

using standin::le;
using zubfile::node;

inline std::string str(const std::string& text)
{
    return le(uint32_t(text.size()), 2) + text;
}

inline std::string pos(int x, int y, int z)
{
    return le(uint32_t(x), 2) + le(uint32_t(y), 2) + le(uint32_t(z), 1);
}

// The identifier, then the root node with its header and children.
inline std::string file(const std::vector<std::string>& children, uint32_t version = 2, uint32_t major = 3,
                        uint32_t minor = 57, const std::string& identifier = std::string(4, '\0'))
{
    return identifier +
           node(le(0, 1) + le(version, 4) + le(100, 2) + le(200, 2) + le(major, 4) + le(minor, 4), children);
}

// The map data node with its attribute records (id and string, as given).
inline std::string mapData(const std::string& attributes, const std::vector<std::string>& children)
{
    return node(le(2, 1) + attributes, children);
}

inline std::string attr(int id, const std::string& value)
{
    return le(uint32_t(id), 1) + str(value);
}

inline std::string area(int x, int y, int z, const std::vector<std::string>& tiles)
{
    return node(le(4, 1) + pos(x, y, z), tiles);
}

// A tile node; its records follow the offsets (flags: 3 + U32, ground: 9 + U16).
inline std::string tile(int dx, int dy, const std::string& records, const std::vector<std::string>& items = {})
{
    return node(le(5, 1) + le(uint32_t(dx), 1) + le(uint32_t(dy), 1) + records, items);
}

inline std::string houseTile(int dx, int dy, uint32_t house, const std::string& records,
                             const std::vector<std::string>& items = {})
{
    return node(le(14, 1) + le(uint32_t(dx), 1) + le(uint32_t(dy), 1) + le(house, 4) + records, items);
}

inline std::string flags(uint32_t value)
{
    return le(3, 1) + le(value, 4);
}

inline std::string ground(int serverId)
{
    return le(9, 1) + le(uint32_t(serverId), 2);
}

inline std::string item(int serverId, const std::string& records = "", const std::vector<std::string>& inside = {})
{
    return node(le(6, 1) + le(uint32_t(serverId), 2) + records, inside);
}

inline std::string towns(const std::vector<std::string>& list)
{
    return node(le(12, 1), list);
}

inline std::string town(uint32_t id, const std::string& name, int x, int y, int z)
{
    return node(le(13, 1) + le(id, 4) + str(name) + pos(x, y, z));
}

inline std::string waypoints(const std::vector<std::string>& list)
{
    return node(le(15, 1), list);
}

inline std::string waypoint(const std::string& name, int x, int y, int z)
{
    return node(le(16, 1) + str(name) + pos(x, y, z));
}

// A node of a written tree: its type, its unescaped content after the type, its children.
struct Node
{
    int type = -1;
    std::string content;
    std::vector<Node> children;
};

// The tree starting at `at` (a 0xFE); empty type on a malformed tree. Recursive: small files only.
inline Node parse(const std::string& bytes, size_t& at)
{
    Node n;
    if (at >= bytes.size() || uint8_t(bytes[at]) != 0xFE) return n;
    ++at;
    std::string content;
    while (at < bytes.size()) {
        const uint8_t byte = uint8_t(bytes[at]);
        if (byte == 0xFE) {
            n.children.push_back(parse(bytes, at));
        } else if (byte == 0xFF) {
            ++at;
            if (content.empty()) return n;
            n.type = uint8_t(content[0]);
            n.content = content.substr(1);
            return n;
        } else {
            if (byte == 0xFD) ++at;
            if (at < bytes.size()) content += bytes[at];
            ++at;
        }
    }
    return Node();
}

// The root node of a whole file (after its four identifier bytes).
inline Node parseFile(const std::string& bytes)
{
    size_t at = 4;
    return parse(bytes, at);
}

} // namespace zubm
