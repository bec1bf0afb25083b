#pragma once

// A small world for the tile, effect, missile and text tests: a thing-type file of item types with one
// attribute each that the tiles read, two creature types, 34 effects and two missiles, over one fully
// opaque sprite, loaded under client version 860 (an attribute's code in the file is its own number);
// a metrics-only "verdana-11px-rounded" font (every glyph 10 x 10); the clock set to a fixed start and
// a fresh draw queue. What a frame drew reads back as the thing types whose textures it used.
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <framework/app/AdaptiveRenderer.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/FontManager.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/stdext/timing.h>
#include <map>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/NameFont.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>
#include <tuple>

namespace worldtiles {

enum : uint16
{
    Ground = 100, // ground, speed 150, minimap colour 0x1208
    FullGround,   // ground, full ground, speed 0
    Border,       // ground border, minimap colour 0x0421
    Wall,         // on bottom, hook south
    Window,       // on bottom, blocks projectiles, hook east
    Top,          // on top
    Plain,
    Table,      // not moveable
    Splash,     // splash
    Lever,      // force use
    Dust,       // ignore look
    Pillar,     // not walkable, not pathable
    Glass,      // translucent
    Lens,       // lens help
    Corpse,     // lying corpse, 2 x 2 squares
    Crate,      // elevation 8
    SeeThrough, // ground, don't hide
    Hanger,     // hangable, 3 x patterns
    Last = Hanger
};

// Creature look types 1 and 2; effects 1 to 34 (2: top effect; 5: 4 phases; 7 and 33: 10 phases);
// missiles 1 (3 x 3 direction patterns) and 2.
constexpr int kCreatureTypes = 2, kEffects = 34, kMissiles = 2;
constexpr uint16 TopEffect = 2, FourPhases = 5, TenPhases = 7, SlowEffect = 33, Arrow = 1;

// The clock's start in the tests: far from 0, so that "now minus" never goes below it.
constexpr ticks_t kStartMillis = 1000000;

inline std::vector<std::string> records()
{
    using namespace datfile;
    const auto grid = [](const std::string& attrs, int w, int h, int px, int py, int phases) {
        Group g;
        g.width = w, g.height = h, g.patternX = px, g.patternY = py, g.phases = phases;
        g.sprites.assign(size_t(w * h * px * py * phases), 1);
        return record(attrs, {g});
    };
    std::vector<std::string> out = {
        plain(u8(0) + u16(150) + u8(28) + u16(0x1208), 1),
        plain(u8(0) + u16(0) + u8(30), 1),
        plain(u8(1) + u8(28) + u16(0x0421), 1),
        plain(u8(2) + u8(18), 1),
        plain(u8(2) + u8(14) + u8(19), 1),
        plain(u8(3), 1),
        plain("", 1),
        plain(u8(13), 1),
        plain(u8(11), 1),
        plain(u8(6), 1),
        plain(u8(31), 1),
        plain(u8(12) + u8(15), 1),
        plain(u8(23), 1),
        plain(u8(29) + u16(1), 1),
        grid(u8(26), 2, 2, 1, 1, 1),
        plain(u8(25) + u16(8), 1),
        plain(u8(0) + u16(100) + u8(22), 1),
        grid(u8(17), 1, 1, 3, 1, 1),
    };
    for (int id = 1; id <= kCreatureTypes; ++id)
        out.push_back(plain("", 1));
    for (int id = 1; id <= kEffects; ++id) {
        const int phases = id == FourPhases ? 4 : (id == TenPhases || id == SlowEffect) ? 10 : 1;
        out.push_back(grid(id == TopEffect ? u8(37) : "", 1, 1, 1, 1, phases));
    }
    out.push_back(grid("", 1, 1, 3, 3, 1));
    out.push_back(plain("", 1));
    return out;
}

// Everything a thing type draws is this one opaque 32 x 32 sprite.
inline std::string spriteFile()
{
    return sprfile::classic(0x5151,
                            {sprfile::pixelRun(0, 1024, sprfile::repeat(std::string("\x40\x80\xC0", 3), 1024))});
}

// One frame item of a recorded queue: the thing type whose texture it used, its phase and the
// top-left corner of its rectangle.
struct Drawn
{
    ThingCategory category;
    int id;
    int phase;
    Point at;
    bool operator==(const Drawn&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Drawn& d)
{
    return out << "{" << int(d.category) << "/" << d.id << " phase " << d.phase << " at " << d.at.x << "," << d.at.y
               << "}";
}

inline Drawn itemAt(int id, Point at)
{
    return {ThingCategory::Item, id, 0, at};
}

inline std::vector<Drawn> drawnFrames(const DrawQueue& queue)
{
    std::map<const Texture*, std::tuple<ThingCategory, int, int>> owners;
    for (const ThingCategory category :
         {ThingCategory::Item, ThingCategory::Creature, ThingCategory::Effect, ThingCategory::Missile}) {
        const ThingTypeList& types = g_things.getThingTypes(category);
        for (size_t id = 1; id < types.size(); ++id) {
            if (!types[id]->hasTexturesLoaded()) continue;
            for (int phase = 0; phase < types[id]->getAnimationPhases(); ++phase)
                owners[types[id]->getTexture(phase).get()] = {category, int(id), phase};
        }
    }
    std::vector<Drawn> drawn;
    for (size_t i = 0; i < queue.size(); ++i) {
        const auto* rect = dynamic_cast<const DrawQueueItemTexturedRect*>(queue.getItem(i));
        if (!rect) continue;
        const auto owner = owners.find(rect->getTexture().get());
        if (owner == owners.end()) continue;
        const auto& [category, id, phase] = owner->second;
        drawn.push_back({category, id, phase, rect->getDest().topLeft()});
    }
    return drawn;
}

// The world loaded on a Lua state with the framework's and the client's names (the loaders tell
// scripts of each load, widgets and things reach scripts), with the tests' clock, a fresh draw queue
// and an empty map; afterwards every pending event has run and the map, the features and the adaptive
// level are back at their start.
class WorldTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        luaapi::registerFramework();
        Client::registerLuaFunctions();
        ASSERT_TRUE(m_sandbox.ok());
        g_clock.updateTo(kStartMillis * 1000);
        datfile::use(860);
        g_things.init();
        writeFile(m_sandbox.writeDir() / "world.dat",
                  datfile::file(0x4343, {Last, kCreatureTypes, kEffects, kMissiles}, records()));
        writeFile(m_sandbox.writeDir() / "world.spr", spriteFile());
        ASSERT_TRUE(g_things.loadDat("/world.dat"));
        ASSERT_TRUE(g_sprites.loadSpr("/world.spr"));
        importNameFont(m_sandbox.writeDir());
        ASSERT_TRUE(g_fonts.fontExists("verdana-11px-rounded"));
        g_drawQueue = DrawQueuePtr(new DrawQueue);
    }
    void TearDown() override
    {
        // First, for its periodic check would keep the dispatcher busy for ever.
        g_things.terminate();
        runUntilIdle();
        g_map.clean();
        g_drawQueue = nullptr;
        g_fonts.clearFonts();
        setRenderLevel(0);
        g_adaptiveRenderer.setLevel(-1);
        g_sprites.unload();
        g_game.resetFeatures();
        g_game.setClientVersion(0);
        g_game.enableTileThingLuaCallback(false);
        g_clock.update();
        OpenLuaTest::TearDown();
    }

    // Moves the clock on and runs what fell due.
    void advance(ticks_t millis)
    {
        g_clock.updateTo((g_clock.millis() + millis) * 1000);
        g_dispatcher.poll();
    }
    // Runs every pending event (the thing types' periodic check must be stopped): the clock moves to
    // the earliest due time until none is left.
    void runUntilIdle()
    {
        for (int round = 0; round < 1000; ++round) {
            g_dispatcher.poll();
            const ticks_t due = g_dispatcher.nextDueMillis();
            if (due < 0 && g_dispatcher.queuedCount() == 0) return;
            if (due > g_clock.millis()) g_clock.updateTo(due * 1000);
        }
        ADD_FAILURE() << "the dispatcher never fell idle";
    }

    // The adaptive renderer's level (and so its limits) from now on.
    static void setRenderLevel(int level)
    {
        g_adaptiveRenderer.setLevel(level);
        g_adaptiveRenderer.refreshAt(stdext::millis(), 100);
    }
    static ItemPtr item(uint16 id) { return Item::create(id, 1); }
    template<class C = Creature> static stdext::shared_object_ptr<C> creature(int lookType = 1)
    {
        const stdext::shared_object_ptr<C> c(new C);
        Outfit outfit;
        outfit.setId(lookType);
        c->setOutfit(outfit);
        return c;
    }
    // The frames the queue holds, and a fresh queue.
    std::vector<Drawn> takeFrames()
    {
        std::vector<Drawn> frames = drawnFrames(*g_drawQueue);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        return frames;
    }

    WriteDirSandbox m_sandbox{"world-tiles"};
};

} // namespace worldtiles
