#pragma once

// The world the map and creature messages are read against, and the pieces of those messages. The
// thing-type file (client version 860) holds items from 100: a ground of speed 150, a stackable item, a
// fluid container, a splash, a container, an item of two animation phases and a plain item; three
// creature looks (look 2 the one the scenario's creatures wear), thirteen effects and two missiles.
// Header-only and free of the test framework: the fuzz target and the benchmark build on it too.
#include <client/data/ThingTypeManager.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <support/DatFiles.h>
#include <support/LittleEndian.h>

namespace mapmsg {

enum : uint16_t
{
    Ground = 100,
    Stack,
    Fluid,
    Splash,
    Box,
    Animated,
    Plain,
    kLastItem = Plain
};
constexpr int kCreatureLooks = 3, kEffects = 13, kMissiles = 2;
// The look the scenario's creatures wear.
constexpr int kLook = 2;

// `moreItems` are item records that follow Plain, from kLastItem + 1 on.
inline std::string thingFile(const std::vector<std::string>& moreItems = {})
{
    using namespace datfile;
    datfile::Group twoPhases;
    twoPhases.phases = 2;
    twoPhases.sprites = {1, 1};
    std::vector<std::string> records = {
        plain(u8(0) + u16(150), 1), plain(u8(5), 1),  plain(u8(10), 1), plain(u8(11), 1),
        plain(u8(4), 1),            record("", {twoPhases}), plain("", 1),
    };
    records.insert(records.end(), moreItems.begin(), moreItems.end());
    for (int i = 0; i < kCreatureLooks + kEffects + kMissiles; ++i)
        records.push_back(plain("", 1));
    const int lastItem = kLastItem + int(moreItems.size());
    return file(0x4D41, {lastItem, kCreatureLooks, kEffects, kMissiles}, records);
}

// Writes the file into the write directory and loads it into g_things (initialised by the caller). The
// reader goes by client version 860 and no features: set the session's own afterwards.
inline bool loadThings(const std::filesystem::path& writeDir, const std::vector<std::string>& moreItems = {})
{
    datfile::use(860);
    std::ofstream(writeDir / "mapmsg.dat", std::ios::binary) << thingFile(moreItems);
    return g_things.loadDat("/mapmsg.dat");
}

// ---------------------------------------------------------------- message pieces (version 860)

inline std::string u8(uint32_t v)
{
    return standin::le(v, 1);
}
inline std::string u16(uint32_t v)
{
    return standin::le(v, 2);
}
inline std::string u32(uint32_t v)
{
    return standin::le(v, 4);
}
inline std::string u64(uint64_t v)
{
    return u32(uint32_t(v)) + u32(uint32_t(v >> 32));
}
inline std::string str(const std::string& text)
{
    return u16(uint32_t(text.size())) + text;
}
inline std::string pos(int x, int y, int z)
{
    return u16(x) + u16(y) + u8(z);
}
// A skip marker: this tile ends and `count` empty tiles follow.
inline std::string skip(int count)
{
    return u16(0xFF00 + count);
}
// An item record as a thing of a tile: the id and the rarity (no count or sub-type for these).
inline std::string item(int id = Ground)
{
    return u16(id) + u32(0);
}

// The common part of a creature record at version 860 with features 1, 2, 24 and 63.
inline std::string creatureCommon(int health = 100, int direction = 2, int look = kLook, int speed = 300)
{
    return u8(health) + u8(direction) + u8(look) + std::string(4, '\0') + u8(0) + u8(0) + u16(speed) + u8(0) +
           u8(0) + u8(1);
}
// A new-creature record; ids 0x10000000 to 0x3FFFFFFF are players, whose record holds two more strings.
inline std::string newCreature(uint32_t forgetId, uint32_t id, const std::string& name,
                               const std::string& common = creatureCommon())
{
    const bool player = id >= 0x10000000 && id < 0x40000000;
    return u16(0x61) + u32(forgetId) + u32(id) + (player ? str("") + str("") : "") + str(name) + common;
}

// A world-light message of intensity 7: read after a message, it shows the message was read exactly.
inline std::string lightMark()
{
    return u8(0x82) + u8(7) + u8(215);
}
// The tile-add message at (50, 50, 7).
inline std::string addAt(const std::string& thing)
{
    return u8(0x6A) + pos(50, 50, 7) + thing;
}

// The scenario's full map description around (100, 100, 7): 3,168 tiles, a ground with the player
// (id 0x10000001, "Bob") on tile 188 of floor 7 and a ground with the monster (0x40000000, "Rat") on tile 224.
inline std::string scenarioMapBody()
{
    std::string body = skip(0xBB) + item() + newCreature(0, 0x10000001, "Bob") + skip(0x23) + item() +
                       newCreature(0, 0x40000000, "Rat");
    for (int i = 0; i < 11; ++i)
        body += skip(0xFF);
    return body + skip(0x7F);
}

} // namespace mapmsg
