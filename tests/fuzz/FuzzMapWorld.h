#pragma once

// The small world the map-file fuzz targets load into: a write directory, a thing-type file of five
// item types (client ids 100 to 104: ground, on top, common, not moveable, stackable) under client
// version 860, and a ZUB item file (major 10, minor 57) giving them server ids 200 to 204.
#include "FuzzWriteDir.h"

#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Map.h>
#include <cstdlib>
#include <framework/resources/ResourceManager.h>
#include <string>
#include <support/DatFiles.h>
#include <support/ItemFiles.h>
#include <vector>

inline void setUpFuzzMapWorld(const std::string& tag)
{
    using namespace datfile;
    setUpFuzzWriteDir(tag, [] {
        g_map.clean();
        g_things.terminate();
    });
    use(860);
    g_things.init();
    const std::vector<std::string> records = {plain(u8(0) + u16(150), 1), plain(u8(3), 1), plain("", 1),
                                              plain(u8(13), 1), plain(u8(5), 1)};
    std::vector<std::string> items;
    for (int id = 100; id <= 104; ++id)
        items.push_back(zubfile::item(1, zubfile::serverId(id + 100) + zubfile::clientId(id)));
    if (!g_resources.writeFileContents("world.dat", file(0x4343, {.items = 104}, records)) ||
        !g_resources.writeFileContents("world.zub", zubfile::file(zubfile::versionAttr(10, 57), items)) ||
        !g_things.loadDat("/world.dat"))
        std::abort();
    g_things.loadZub("/world.zub");
    if (!g_things.isZubLoaded()) std::abort();
}
