#pragma once

// Thing types made for the outfit cases, loaded into g_things as the program loads them: a thing-type
// file of creatures (frame groups and animation timings), effects and one item, and a sprite file,
// both written into a private write directory. Every sprite slot of the file uses sprite 1; the
// "masked" creature uses sprite 1 as its picture and sprite 2 as its colour mask.
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/LuaTest.h>
#include <support/PngFiles.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

namespace outfittest {

// Creature look types of the file.
enum Look : int
{
    Plain = 1,  // 1 layer, 4 x 3 x 1 patterns, 1 phase
    Layered,    // 2 layers, 4 x 3 x 2 patterns, displacement (2, 3)
    Walker,     // 3 phases
    Always,     // animate-always, 4 phases
    Idle,       // an idle group of 2 phases and a moving group of 3
    Wings,      // 2 x 1 cells, 2 z patterns, direction offsets
    WingedBody, // direction offsets, 2 z patterns
    Mount,      // displacement (8, 6)
    Aura,       // 2 x 2 cells, 2 layers, 2 z patterns
    Birds,      // animate-always, 3 phases
    NoPhases,   // an empty record: 0 phases, animate-always
    Masked,     // 2 layers: sprite 1 and its mask, sprite 2
    LastLook = Masked,
};
enum EffectLook : int
{
    ThreePhases = 1,
    SixPhases,
    NoPhaseEffect,
    OnePhase,
};
constexpr int kItem = 100;        // 4 x patterns
constexpr int kLayeredItem = 101; // 2 layers, drawn over each other

// Where the look types' direction offsets lie, in the file's order north, south, east, west.
inline const Point kWingsOffsets[4] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}};
inline const Point kBodyOffsets[4] = {{20, 21}, {24, 25}, {22, 23}, {26, 27}};

// Looks past LastLook up to `creatures` are plain fillers, for tests that wear the high looks of real
// data files.
inline std::string thingsFile(int creatures = LastLook)
{
    using namespace datfile;
    const Layout groups{.groupBytes = true};
    const auto group = [](int type, int layers, int nx, int ny, int nz, int phases, int width = 1, int height = 1) {
        Group g;
        g.type = type;
        g.width = width;
        g.height = height;
        g.layers = layers;
        g.patternX = nx;
        g.patternY = ny;
        g.patternZ = nz;
        g.phases = phases;
        if (phases > 1) g.animator = animatorBlock(1, 0, 0, std::vector<Durations>(size_t(phases), {100, 100}));
        g.sprites.assign(size_t(phases) * width * height * layers * nx * ny * nz, 1);
        return g;
    };
    const auto offsets = [](const Point(&points)[4]) {
        std::string out = u8(38);
        for (const Point& p : points)
            out += u16(uint32_t(p.x)) + u16(uint32_t(p.y));
        return out;
    };
    const std::string always = u8(27);
    const auto displaced = [](int x, int y) { return u8(24) + u16(uint32_t(x)) + u16(uint32_t(y)); };
    constexpr int Moving = 1;

    Group masked = group(Moving, 2, 1, 1, 1, 1);
    masked.sprites = {1, 2};
    std::vector<std::string> records = {
        // Items 100 and 101.
        record("", {group(0, 1, 4, 1, 1, 1)}),
        record("", {group(0, 2, 1, 1, 1, 1)}),
        // Creatures.
        record("", {group(Moving, 1, 4, 3, 1, 1)}, groups),
        record(displaced(2, 3), {group(Moving, 2, 4, 3, 2, 1)}, groups),
        record("", {group(Moving, 1, 4, 1, 1, 3)}, groups),
        record(always, {group(Moving, 1, 4, 1, 1, 4)}, groups),
        record("", {group(0, 1, 4, 1, 1, 2), group(Moving, 1, 4, 1, 1, 3)}, groups),
        record(offsets(kWingsOffsets), {group(Moving, 1, 4, 1, 2, 1, 2, 1)}, groups),
        record(offsets(kBodyOffsets), {group(Moving, 1, 4, 1, 2, 1)}, groups),
        record(displaced(8, 6), {group(Moving, 1, 4, 1, 1, 1)}, groups),
        record("", {group(Moving, 2, 4, 1, 2, 1, 2, 2)}, groups),
        record(always, {group(Moving, 1, 4, 1, 1, 3)}, groups),
        record(always, {group(Moving, 1, 4, 1, 1, 0)}, groups),
        record("", {masked}, groups),
    };
    for (int look = LastLook + 1; look <= creatures; ++look)
        records.push_back(record("", {group(Moving, 1, 4, 1, 1, 1)}, groups));
    // Effects.
    for (const int phases : {3, 6, 0, 1})
        records.push_back(record("", {group(0, 1, 1, 1, 1, phases)}));
    creatures = std::max<int>(creatures, LastLook);
    return file(0x4321, {.items = kLayeredItem, .creatures = creatures, .effects = OnePhase, .missiles = 0}, records);
}

// A CWM file of side s whose sprite 1 is one opaque white pixel at the top left.
inline std::string onePixelSprites(int s)
{
    const std::string png = pngtest::makePng(1, 1, 8, 6, pngtest::rgbaRows(1, {255, 255, 255, 255}));
    return sprfile::cwm(1, s, {{"1", png}});
}

// The base picture and its colour mask: sprite 1 all `base`, sprite 2 yellow, red, green and blue
// quarters (top left, top right, bottom left, bottom right).
inline std::string maskSprites(const std::string& base)
{
    using sprfile::repeat;
    const std::string yellow("\xFF\xFF\x00", 3), red("\xFF\x00\x00", 3), green("\x00\xFF\x00", 3),
        blue("\x00\x00\xFF", 3);
    std::string mask;
    for (int y = 0; y < 32; ++y)
        mask += y < 16 ? repeat(yellow, 16) + repeat(red, 16) : repeat(green, 16) + repeat(blue, 16);
    return sprfile::classic(0x99, {sprfile::pixelRun(0, 1024, repeat(base, 1024)), sprfile::pixelRun(0, 1024, mask)});
}

// The frame clock at chosen milliseconds since its start point, so that phases counted by the clock
// start from 0; the real clock comes back at the end.
class FrameMillis
{
public:
    FrameMillis() = default;
    FrameMillis(const FrameMillis&) = delete;
    FrameMillis& operator=(const FrameMillis&) = delete;
    ~FrameMillis() { g_clock.update(); }
    void at(int64 millis) { g_clock.updateTo(millis * 1000); }
};

// g_things holding the file and g_sprites the one-pixel sprites of side 32, an empty g_drawQueue and
// no game features; everything back to its start afterwards.
class OutfitTypesTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        loadTypes();
    }
    void TearDown() override
    {
        g_drawQueue = nullptr;
        g_things.terminate();
        g_sprites.unload();
        g_game.resetFeatures();
        g_game.setClientVersion(0);
        OpenLuaTest::TearDown();
    }

    // Again after something started g_things anew.
    void loadTypes(int creatures = LastLook)
    {
        g_things.init();
        put("things.dat", thingsFile(creatures));
        datfile::use(860, {Kav::GameAnimationTimings, Kav::GameCreatureFrameGroups});
        ASSERT_TRUE(g_things.loadDat("/things"));
        g_game.resetFeatures();
        useSprites("sprites.cwm", onePixelSprites(32));
        g_drawQueue = DrawQueuePtr(new DrawQueue);
    }

    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    // Before anything is drawn: textures are made from the sprites loaded at the time.
    // The name's extension tells the format.
    void useSprites(const std::string& name, const std::string& file)
    {
        put(name, file);
        ASSERT_TRUE(g_sprites.loadSpr("/" + name.substr(0, name.rfind('.'))));
    }
    static void enable(std::initializer_list<Kav::GameFeature> features)
    {
        for (const auto feature : features)
            g_game.enableFeature(feature);
    }
    static const ThingTypePtr& creature(int look) { return g_things.getThingTypes(ThingCategory::Creature)[look]; }

    WriteDirSandbox m_sandbox{"outfit"};
};

} // namespace outfittest
