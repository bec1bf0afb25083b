#pragma once

// A small world for the creature tests: a thing-type file of four creature looks, three grounds,
// thirteen effects and two missiles over two sprites, loaded under client version 860 (where an
// attribute's code in the file is its own number); the creatures' name font; a Lua state with the
// framework's and the client's names; the clock at a fixed start. Scripts' handlers recorded by `watch` read back as
// "name(arg,...)" lines. Afterwards every pending event has run and the map, the features and the
// game's state are back at their start.
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <initializer_list>
#include <string>
#include <support/DatFiles.h>
#include <support/Files.h>
#include <support/GameTestState.h>
#include <support/LuaTest.h>
#include <support/NameFont.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>
#include <vector>

namespace creatureworld {

// Creature looks: Plain (one phase), Walker (five phases), Horse (a mount of three phases, displaced
// 16, 16) and Dressed (four directions, two addon rows, a mounted row, displaced 8, 4; see records).
enum : uint16
{
    Plain = 1,
    Walker,
    Horse,
    Dressed,
    kCreatureTypes = Dressed
};
// Grounds of speed 150, 0 and 300.
enum : uint16
{
    Ground = 100,
    ZeroGround,
    SlowGround,
    kLastItem = SlowGround
};
constexpr int kEffects = 13, kMissiles = 2;
// The effect look that makes a creature invisible.
constexpr int kInvisible = 13;

// The clock's start in the tests: far from 0, so that "now minus" never goes below it.
constexpr ticks_t kStartMillis = 1000000;

// Sprite 1 is opaque all over (exact size 32), sprite 2 only in its bottom-right quarter (16).
inline std::string spriteFile()
{
    const std::string pixel("\x40\x80\xC0", 3);
    std::string small = sprfile::pixelRun(16 * 32 + 16, 16, sprfile::repeat(pixel, 16));
    for (int row = 1; row < 16; ++row)
        small += sprfile::pixelRun(16, 16, sprfile::repeat(pixel, 16));
    return sprfile::classic(0x5151, {sprfile::pixelRun(0, 1024, sprfile::repeat(pixel, 1024)), small});
}

inline std::vector<std::string> records()
{
    using namespace datfile;
    const auto grid = [](const std::string& attrs, int px, int py, int pz, int phases, std::vector<uint32_t> sprites) {
        Group g;
        g.patternX = px, g.patternY = py, g.patternZ = pz, g.phases = phases;
        if (sprites.empty()) sprites.assign(size_t(px * py * pz * phases), 1);
        g.sprites = sprites;
        return record(attrs, {g});
    };
    const auto displaced = [](int x, int y) { return u8(24) + u16(x) + u16(y); };
    // Dressed: sprite (z * 3 + y) * 4 + x; opaque only facing south (x 2) in addon row 2 and in the
    // mounted row 0, and facing north in row 0, so that every other frame measures 16.
    std::vector<uint32_t> dressed(24, 2);
    dressed[(0 * 3 + 2) * 4 + 2] = 1;
    dressed[(1 * 3 + 0) * 4 + 2] = 1;
    dressed[(0 * 3 + 0) * 4 + 0] = 1;
    std::vector<std::string> out = {
        plain(u8(0) + u16(150), 1),
        plain(u8(0) + u16(0), 1),
        plain(u8(0) + u16(300), 1),
        plain("", 1),
        grid("", 1, 1, 1, 5, {}),
        grid(displaced(16, 16), 1, 1, 1, 3, {}),
        grid(displaced(8, 4), 4, 3, 2, 1, dressed),
    };
    for (int id = 1; id <= kEffects; ++id)
        out.push_back(plain("", 1));
    for (int id = 1; id <= kMissiles; ++id)
        out.push_back(plain("", 1));
    return out;
}

class CreatureTest : public OpenLuaTest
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
        writeFile(m_sandbox.writeDir() / "creatures.dat",
                  datfile::file(0x4545, {kLastItem, kCreatureTypes, kEffects, kMissiles}, records()));
        writeFile(m_sandbox.writeDir() / "creatures.spr", spriteFile());
        ASSERT_TRUE(g_things.loadDat("/creatures.dat"));
        ASSERT_TRUE(g_sprites.loadSpr("/creatures.spr"));
        importNameFont(m_sandbox.writeDir());
        run(R"(
            events = {}
            local function show(v)
                if type(v) == 'table' then
                    if v.x then return '{' .. v.x .. ',' .. v.y .. ',' .. v.z .. '}' end
                    if v.type then return 'look ' .. v.type .. '/' .. v.auxType end
                end
                return tostring(v)
            end
            function watch(c, names)
                for _, name in ipairs(names) do
                    c[name] = function(self, ...)
                        local args = {}
                        for i = 1, select('#', ...) do args[i] = show(select(i, ...)) end
                        table.insert(events, name .. '(' .. table.concat(args, ',') .. ')')
                    end
                end
            end)");
    }
    void TearDown() override
    {
        // First, for its periodic check would keep the dispatcher busy for ever.
        g_things.terminate();
        runUntilIdle();
        g_map.clean();
        g_sprites.unload();
        g_fonts.clearFonts();
        Creature::setSpeedCoefficients(-1, -1, -1);
        GameTestState::restart(g_game);
        g_clock.update();
        OpenLuaTest::TearDown();
    }

    // A new creature of class C with the look and its handlers of these events recorded.
    template<class C = Creature>
    stdext::shared_object_ptr<C> watched(std::initializer_list<const char*> names, int look = Plain)
    {
        const stdext::shared_object_ptr<C> c(new C);
        Outfit outfit;
        outfit.setId(look);
        c->setOutfit(outfit);
        setGlobalObject("watched", c);
        std::string list;
        for (const char* name : names)
            list += std::string(list.empty() ? "'" : ", '") + name + "'";
        run("watch(watched, {" + list + "}) watched = nil");
        return c;
    }
    // The recorded events since the last look.
    std::vector<std::string> takeEvents()
    {
        run("taken = table.concat(events, '\\n') events = {}");
        g_lua.getGlobal("taken");
        const std::string all = g_lua.popString();
        std::vector<std::string> lines;
        size_t start = 0;
        while (start < all.size()) {
            const size_t end = all.find('\n', start);
            lines.push_back(all.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }

    // Runs what is queued now; an event scheduled at 0 ms by a running one waits for the next poll,
    // as it would for the next frame.
    static void settle() { g_dispatcher.poll(); }
    // Moves the clock on to each due time up to `millis` from now, running what fell due there.
    static void advance(ticks_t millis)
    {
        const ticks_t target = g_clock.millis() + millis;
        for (int round = 0; round < 100000; ++round) {
            g_dispatcher.poll();
            const ticks_t due = g_dispatcher.nextDueMillis();
            if ((due < 0 || due > target) && g_dispatcher.queuedCount() == 0) break;
            // Due again at once: the next frame comes a millisecond later.
            const ticks_t next = std::min(target, std::max(due, g_clock.millis() + 1));
            if (next == g_clock.millis()) break;
            g_clock.updateTo(next * 1000);
        }
        g_clock.updateTo(target * 1000);
        g_dispatcher.poll();
    }
    // Runs every pending event (the thing types' periodic check must be stopped).
    static void runUntilIdle()
    {
        for (int round = 0; round < 100000; ++round) {
            g_dispatcher.poll();
            const ticks_t due = g_dispatcher.nextDueMillis();
            if (due < 0 && g_dispatcher.queuedCount() == 0) return;
            g_clock.updateTo(std::max(due, g_clock.millis() + 1) * 1000);
        }
        ADD_FAILURE() << "the dispatcher never fell idle";
    }

    WriteDirSandbox m_sandbox{"creature-world"};
};

} // namespace creatureworld
