#pragma once

// Value types of the game data: thing categories, thing-type attributes, market data and light.
// Plain values, any thread; their Lua tables (const.cpp) only on the thread that owns the Lua state.
#include <framework/stdext/types.h>
#include <string>

enum class ThingCategory : uint8
{
    Item = 0,
    Creature = 1,
    Effect = 2,
    Missile = 3,
    Invalid = 4,
};

// Indexes of a thing type's attribute slots. Most are flags (presence is the meaning); the
// comments name the value type the others hold.
enum class ThingAttr : uint8
{
    Ground = 0, // uint16 ground speed
    GroundBorder = 1,
    OnBottom = 2,
    OnTop = 3,
    Container = 4,
    Stackable = 5,
    ForceUse = 6,
    MultiUse = 7,
    Writable = 8,     // uint16 maximum text length
    WritableOnce = 9, // uint16 maximum text length
    FluidContainer = 10,
    Splash = 11,
    NotWalkable = 12,
    NotMoveable = 13,
    BlockProjectile = 14,
    NotPathable = 15,
    Pickupable = 16,
    Hangable = 17,
    HookSouth = 18,
    HookEast = 19,
    Rotateable = 20,
    Light = 21, // Light
    DontHide = 22,
    Translucent = 23,
    Displacement = 24, // the point itself is the thing type's displacement
    Elevation = 25,    // int, also kept as the thing type's elevation
    LyingCorpse = 26,
    AnimateAlways = 27,
    MinimapColor = 28, // uint16 colour index
    LensHelp = 29,     // uint16
    FullGround = 30,
    IgnoreLook = 31,
    Cloth = 32,  // uint16 cloth slot
    Market = 33, // MarketData
    Usable = 34, // uint16
    Wrapable = 35,
    Unwrapable = 36,
    TopEffect = 37,
    DirectionOffsets = 38, // the points are the thing type's direction offsets
    NotPreWalkable = 101,  // bool, may be false
    Flag252 = 252,
    Flag253 = 253,
    Chargeable = 254,
};

struct MarketData
{
    std::string name;
    int category = 0;
    uint16 requiredLevel = 0;
    uint16 restrictVocation = 0;
    uint16 showAs = 0;
    uint16 tradeAs = 0;

    bool operator==(const MarketData&) const = default;
};

// Light of a thing or a creature; 215 is the colour of a thing without light.
struct Light
{
    uint8 intensity = 0;
    uint8 color = 215;

    bool operator==(const Light&) const = default;
};

// Scripts get new tables: "name", "category", "requiredLevel", "restrictVocation", "showAs" and
// "tradeAs"; "color" and "intensity". Neither is read back from Lua.
int luavalue_push(const MarketData& market);
int luavalue_push(const Light& light);

// The item group of the server item file; the items XML sets the named ones. Other values pass
// through unchanged.
enum class ItemCategory : uint8
{
    None = 0,
    Weapon = 3,
    Ammunition = 4,
    Armor = 5,
    Charges = 6,
    Teleport = 7,
    MagicField = 8,
    Key = 10,
    Door = 13,
};

// Indexes of an item type's attribute slots: the attribute codes of the server item file.
enum class ItemAttr : uint8
{
    ServerId = 16,    // uint16
    ClientId = 17,    // uint16
    Name = 18,        // std::string
    Description = 19, // std::string
    Writable = 29,    // bool true
};
