#pragma once

// The benchmarks' game data: a write directory of their own with a Lua state bound as the program's
// (so the loaders' and the protocol's script look-ups run as in the program), and synthetic files as large as a real client's: sprites of a
// filled disc with a transparent margin, and a thing-type file of 40,000 items and 1,500 outfits.
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/session/Game.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <string>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>
#include <vector>

namespace benchdata {

constexpr int kSprites = 2000;
constexpr int kItems = 40000;
constexpr int kOutfits = 1500;

inline void openBoundLua()
{
    g_lua.init();
    luaapi::registerFramework();
    Client::registerLuaFunctions();
}

inline WriteDirSandbox& sandbox()
{
    static WriteDirSandbox box("benchdata");
    static const bool ready = [] {
        openBoundLua();
        datfile::use(860);
        return true;
    }();
    (void)ready;
    if (!g_lua.getState()) openBoundLua(); // a benchmark run before may have closed it
    return box;
}

inline void put(const std::string& name, const std::string& bytes)
{
    writeFile(sandbox().writeDir() / name, bytes);
}

// Sprite id's pixels (32 x 32 RGBA): a disc of radius 13 in a colour of its own, transparent around.
inline std::vector<uint8_t> spritePixels(int id)
{
    std::vector<uint8_t> rgba(32 * 32 * 4, 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const int dx = x - 16, dy = y - 18;
            if (dx * dx + dy * dy > 13 * 13) continue;
            uint8_t* p = &rgba[size_t(y * 32 + x) * 4];
            p[0] = uint8_t(id * 37 + x * 5);
            p[1] = uint8_t(id * 11 + y * 7);
            p[2] = uint8_t(x * y);
            p[3] = 255;
        }
    return rgba;
}

// The classic file's pixel data of those pixels: runs of transparent and coloured RGB pixels.
inline std::string classicPixelData(const std::vector<uint8_t>& rgba)
{
    std::string out;
    size_t i = 0;
    const size_t count = rgba.size() / 4;
    while (i < count) {
        size_t transparent = 0, colored = 0;
        while (i + transparent < count && rgba[(i + transparent) * 4 + 3] == 0)
            ++transparent;
        std::string pixels;
        while (i + transparent + colored < count && rgba[(i + transparent + colored) * 4 + 3] != 0) {
            const uint8_t* p = &rgba[(i + transparent + colored) * 4];
            pixels.append(reinterpret_cast<const char*>(p), 3);
            ++colored;
        }
        out += sprfile::pixelRun(int(transparent), int(colored), pixels);
        i += transparent + colored;
    }
    return out;
}

// "/bench.spr" (classic) and "/bench.cwm" (the same sprites as PNG images).
inline void putSpriteFiles()
{
    std::vector<std::optional<std::string>> classic;
    std::vector<sprfile::CwmEntry> cwm;
    for (int id = 1; id <= kSprites; ++id) {
        const std::vector<uint8_t> rgba = spritePixels(id);
        classic.emplace_back(classicPixelData(rgba));
        cwm.push_back({std::to_string(id), pngtest::makePng(32, 32, 8, 6, pngtest::rgbaRows(32, rgba))});
    }
    put("bench.spr", sprfile::classic(0x4C5A1234, classic));
    put("bench.cwm", sprfile::cwm(1, 32, cwm));
}

// A creature of 4 directions, 3 addon rows and 2 mount rows, 2 layers (the outfit and its colour
// mask) and 3 phases; `size` cells a side.
inline std::string outfitRecord(int size, int firstSprite)
{
    datfile::Group group;
    group.width = group.height = size;
    group.realSize = 32 * size;
    group.layers = 2;
    group.patternX = 4;
    group.patternY = 3;
    group.patternZ = 2;
    group.phases = 3;
    const int count = size * size * 2 * 4 * 3 * 2 * 3;
    for (int i = 0; i < count; ++i)
        group.sprites.push_back(uint32_t(1 + (firstSprite + i) % kSprites));
    return datfile::record("", {group});
}

// 40,000 items with the attributes of a real file's mix (grounds, stackables, containers, market
// entries, lights) and 1,500 outfits, half of them 2 x 2 cells.
inline std::string thingTypeFile()
{
    using namespace datfile;
    std::vector<std::string> records;
    records.reserve(kItems + kOutfits);
    for (int i = 0; i < kItems; ++i) {
        std::string attrs;
        switch (i % 8) {
        case 0:
            attrs = u8(0) + u16(150) + u8(28) + u16(129); // ground with speed, minimap colour
            break;
        case 1:
            attrs = u8(5) + u8(16) + u8(33) + u16(3) + u16(100 + i) + u16(100 + i) + u16(6) + "sample" + u16(0) +
                    u16(8); // stackable, pickupable, market
            break;
        case 2:
            attrs = u8(4) + u8(16) + u8(21) + u16(3) + u16(215); // container with light
            break;
        default:
            attrs = u8(16) + u8(7) + u8(20); // pickupable, multi-use, rotateable
            break;
        }
        records.push_back(plain(attrs, uint32_t(1 + i % kSprites)));
    }
    for (int i = 0; i < kOutfits; ++i)
        records.push_back(outfitRecord(i % 2 ? 2 : 1, i * 7));
    return file(0x4C5A0860, {.items = kItems + 99, .creatures = kOutfits}, records);
}

} // namespace benchdata
