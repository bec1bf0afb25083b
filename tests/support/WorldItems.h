#pragma once

// A small set of item types for the world-model tests: a thing-type file, a ZUB item file and a sprite
// file of one sprite, written byte by byte into a sandbox and loaded through g_things and g_sprites
// under client version 860 (where an attribute's code in the file is its own number). Server ids are
// the client ids plus 100. Needs an open Lua state (the loaders tell scripts of each load).
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/ItemFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

namespace worlditems {

enum : uint16
{
    Plain = 100,
    Ground,   // ground speed 150
    Border,   // ground border
    Bottom,   // on bottom
    Top,      // on top
    Splash,   // splash, 4 x 2 patterns
    Coins,    // stackable, 4 x 2 patterns
    Fluid,    // fluid container, 4 x 2 patterns
    Hanger,   // hangable, 3 x patterns
    Animated, // 3 phases, 2 x 2 x 2 patterns
    Box,      // container, pickupable, cloth slot 8, market record "box" in category 5
    Board,    // writable (its item type too)
    Last = Board
};

constexpr uint16 serverId(uint16 clientId)
{
    return clientId + 100;
}

// The attribute bytes of each item type, from Plain on.
inline std::vector<std::string> records()
{
    using namespace datfile;
    const auto grid = [](const std::string& attrs, int px, int py, int pz = 1, int phases = 1) {
        Group g;
        g.patternX = px, g.patternY = py, g.patternZ = pz, g.phases = phases;
        g.sprites.assign(size_t(px * py * pz * phases), 1);
        return record(attrs, {g});
    };
    const std::string market = u8(33) + u16(5) + u16(0) + u16(0) + u16(3) + "box" + u16(0) + u16(0);
    return {plain("", 1),
            plain(u8(0) + u16(150), 1),
            plain(u8(1), 1),
            plain(u8(2), 1),
            plain(u8(3), 1),
            grid(u8(11), 4, 2),
            grid(u8(5), 4, 2),
            grid(u8(10), 4, 2),
            grid(u8(17), 3, 1),
            grid("", 2, 2, 2, 3),
            plain(u8(4) + u8(16) + u8(32) + u16(8) + market, 1),
            plain(u8(8) + u16(100), 1)};
}

// Client version 860, g_things started and the three files loaded; false when a load failed.
inline bool load(const WriteDirSandbox& sandbox)
{
    datfile::use(860);
    g_things.init();
    writeFile(sandbox.writeDir() / "world.dat", datfile::file(0x4242, {.items = Last}, records()));
    std::vector<std::string> items;
    for (uint16 id = Plain; id <= Last; ++id) {
        std::string attrs = zubfile::serverId(serverId(id)) + zubfile::clientId(id);
        if (id == Board) attrs += zubfile::attr(29, "");
        items.push_back(zubfile::item(1, attrs + zubfile::name("item " + std::to_string(id))));
    }
    writeFile(sandbox.writeDir() / "world.zub", zubfile::file(zubfile::versionAttr(3, 57), items));
    writeFile(sandbox.writeDir() / "world.spr",
              sprfile::classic(0x5151, {sprfile::pixelRun(0, 4, std::string(12, '\x40'))}));
    if (!g_things.loadDat("/world.dat")) return false;
    g_things.loadZub("/world.zub");
    return g_things.isZubLoaded() && g_sprites.loadSpr("/world.spr");
}

inline void unload()
{
    g_sprites.unload();
    g_things.terminate();
    g_game.resetFeatures();
    g_game.setClientVersion(0);
}

} // namespace worlditems
