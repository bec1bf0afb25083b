// The game data as scripts reach it: g_things and g_sprites loading files the test writes, thing types
// and item types answering through their Lua names and tables, and every name taking bad arguments
// with the cast error or its own answer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/ClientApiTest.h>
#include <support/DatFiles.h>
#include <support/ItemFiles.h>
#include <support/LogLines.h>
#include <support/SpriteFiles.h>

using namespace datfile;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Runs Lua chunks against g_things and g_sprites and compares the strings they return. Each test
// picks a client version with use before it loads anything, because the attribute codes in the
// files it writes belong to that version. Results stored by run in Lua globals such as t and r are
// read by later eval calls of the same test. The last test builds its calls from the names found
// in the Lua tables, so it depends on what is registered.
class DataApiTest : public ClientApiTest
{
protected:
    // Items 100 (2 x 2 cells, 2 layers, 3 phases) and 101 (market, light, Flag253), creature 1; the
    // attribute codes of client versions from 1000.
    void putThings()
    {
        // 2 x 2 cells, 2 layers and 3 phases need 24 ids. They run from 10 to 33, so a script that
        // reads the first and last entries checks the length and the order at once.
        std::vector<uint32_t> sprites(2 * 2 * 2 * 3);
        for (size_t i = 0; i < sprites.size(); ++i)
            sprites[i] = uint32_t(10 + i);
        // The fields stand in file order: code, category, tradeAs, showAs, name, vocation, level.
        // The u16(4) is the byte length of "rope" and has to change with the name, or the fields
        // after it are read from the wrong place.
        const std::string market = u8(34) + u16(7) + u16(2000) + u16(2001) + u16(4) + "rope" + u16(3) + u16(25);
        // Item ids start at 100, so a last id of 101 means two item records, followed by one
        // creature record. In the light attribute, code 22, the intensity 6 comes before the
        // colour 180.
        put("things/t.dat", file(0xABCD1234, {.items = 101, .creatures = 1},
                                 {record(u8(0) + u16(150), {{0, 2, 2, 64, 2, 1, 1, 1, 3, {}, sprites}}),
                                  plain(market + u8(22) + u16(6) + u16(180) + u8(16), 1), plain("", 2)}));
    }
};

TEST_F(DataApiTest, ScriptsLoadThingTypesAndReadTheirRecords)
{
    use(1000);
    putThings();
    run("g_things.onLoadDat = function(name) loadedName = name end");
    EXPECT_EQ(eval("return g_things.isDatLoaded()"), "false");
    EXPECT_EQ(eval("return g_things.loadDat('/things/t')"), "true");
    EXPECT_EQ(eval("return g_things.isDatLoaded()"), "true");
    EXPECT_EQ(eval("return loadedName"), "/things/t.dat");
    // The content revision equals the low 16 bits of the signature: 0xABCD1234 gives 0x1234, which
    // is 4660. The signature is above 2^31, so this also shows that it reaches Lua without turning
    // negative.
    EXPECT_EQ(eval("return g_things.getDatSignature() .. ' ' .. g_things.getContentRevision()"),
              std::to_string(0xABCD1234u) + " " + std::to_string(0x1234));

    run("t = g_things.getThingType(100, 0)");
    EXPECT_EQ(eval("local s = t:getSize() return s.width .. 'x' .. s.height"), "2x2");
    EXPECT_EQ(eval("return t:getAnimationPhases() .. ' ' .. t:getLayers() .. ' ' .. t:getRealSize()"), "3 2 64");
    EXPECT_EQ(eval("local s = t:getSprites() return #s .. ' ' .. s[1] .. ' ' .. s[24]"), "24 10 33");
    EXPECT_EQ(eval("return t:getGroundSpeed() .. ' ' .. tostring(t:isGround()) .. ' ' .. t:getCategory()"),
              "150 true 0");
    // No light: colour 215, intensity 0; no market: an empty record.
    EXPECT_EQ(eval("local l = t:getLight() return l.color .. ' ' .. l.intensity"), "215 0");
    EXPECT_EQ(eval("local m = t:getMarketData() return m.name .. '|' .. m.category .. '|' .. m.tradeAs"), "|0|0");

    run("r = g_things.getThingType(101, 0)");
    EXPECT_EQ(eval("local m = r:getMarketData() return table.concat({m.name, m.category, m.tradeAs, m.showAs, "
                   "m.restrictVocation, m.requiredLevel}, ',')"),
              "rope,7,2000,2001,3,25");
    EXPECT_EQ(eval("local l = r:getLight() return l.color .. ' ' .. l.intensity"), "180 6");
    // Code 16 of this version is Flag253; the attribute number is taken modulo 256.
    EXPECT_EQ(eval("return tostring(r:hasAttribute(253)) .. tostring(r:hasAttribute(509)) .. "
                   "tostring(r:hasAttribute(-3)) .. tostring(r:hasAttribute(254)) .. tostring(t:hasAttribute(256))"),
              "truetruetruefalsetrue");
    // The list counts from id 0, not from 100: a last item id of 101 gives 102 entries, and one
    // creature gives 2.
    EXPECT_EQ(eval("return #g_things.getThingTypes(0) .. ' ' .. #g_things.getThingTypes(1)"), "102 2");
    EXPECT_EQ(eval("return g_things.getMarketCategories()[1]"), "7");
    // Scripts use the translated attribute numbers, not the codes of the file: the market code 34
    // written by putThings is found here as 33.
    EXPECT_EQ(eval("local f = g_things.findThingTypeByAttr(33, 0) return #f .. ' ' .. f[1]:getId()"), "1 101");

    // A new type from scripts: the defaults of an empty record.
    EXPECT_EQ(eval("local n = ThingType.create() local s = n:getSize() "
                   "return n:getCategory() .. ' ' .. n:getId() .. ' ' .. s.width .. ' ' .. tostring(n:isGround())"),
              "4 0 -1 false");
}

TEST_F(DataApiTest, ARecordWithTooManyAttributeCodesFailsTheLoad)
{
    use(860);
    std::string codes;
    // None of these codes ends the list, so the reader gives up after 255 of them. The log line
    // expected below repeats that count and the last code, 10.
    for (int i = 0; i < 255; ++i)
        codes += u8(10);
    put("things/bad.dat", file(1, {.items = 100}, {plain(codes, 1)}));
    run("called = false g_things.onLoadDat = function() called = true end");
    LogLines log;
    EXPECT_EQ(eval("return g_things.loadDat('/things/bad')"), "false");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Failed to read dat '/things/bad.dat': corrupt data (id: "
                                                    "100, category: 0, count: 255, lastAttr: 10)'"});
    // A failed load neither sets the loaded flag nor calls the hook.
    EXPECT_EQ(eval("return tostring(g_things.isDatLoaded()) .. tostring(called)"), "falsefalse");
}

TEST_F(DataApiTest, ScriptsLoadSpritesAndItemTypes)
{
    use(860);
    // The explicit length 3 is needed: the colour contains zero bytes, and a string built from the
    // bare literal would stop after the first byte.
    const std::string red = sprfile::pixelRun(0, 1, std::string("\xFF\x00\x00", 3));
    put("things/t.spr", sprfile::classic(0x5150, {red, std::nullopt, red}));
    run("g_sprites.onLoadSpr = function(name) sprName = name end");
    EXPECT_EQ(eval("return g_sprites.loadSpr('/things/t')"), "true");
    EXPECT_EQ(eval("return g_sprites.getSpritesCount() .. ' ' .. g_sprites.getSprSignature() .. ' ' .. "
                   "tostring(g_sprites.isLoaded()) .. ' ' .. sprName"),
              "3 20816 true /things/t.spr");
    run("g_sprites.unload()");
    EXPECT_EQ(eval("return g_sprites.getSpritesCount() .. ' ' .. tostring(g_sprites.isLoaded())"), "0 true");

    using namespace zubfile;
    // Server ids jump from 101 to 105, which leaves a gap to look up. Item 101 has no name and
    // carries attribute 29 without data, which is enough for isWritable to answer true.
    put("things/items.zub",
        zubfile::file(noVersion(), {item(0, serverId(100) + clientId(200) + name("rope")),
                                    item(0, serverId(101) + clientId(201) + attr(29, "")), item(0, serverId(105))}));
    run("g_things.loadZub('/things/items.zub')");
    EXPECT_EQ(eval("return tostring(g_things.isZubLoaded())"), "true");
    // 103 lies between two items of the file: a filler, found without an error.
    LogLines log;
    EXPECT_EQ(eval("local i = g_things.getItemType(103) return i:getServerId() .. ' ' .. i:getClientId()"), "103 0");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(eval("local i = g_things.getItemType(101) return i:getClientId() .. ' ' .. tostring(i:isWritable())"),
              "201 true");
    EXPECT_EQ(
        eval("return g_things.findItemTypeByName('rope'):getServerId() .. ' ' .. "
             "g_things.findItemTypeByClientId(201):getServerId() .. ' ' .. #g_things.findItemTypesByString('op')"),
        "100 101 1");
}

TEST_F(DataApiTest, BadArgumentsGetTheCastErrorOrTheFunctionsOwnAnswer)
{
    use(1000);
    putThings();
    run("g_things.loadDat('/things/t') t = g_things.getThingType(100, 0)");
    // These are Lua expressions pasted into the call text, so the 1 MiB string is built by Lua and
    // takes up only 24 characters of the call.
    const std::vector<std::string> args = {"nil", "-1", "2^31", "string.rep('x', 1048576)", "{}"};
    // Every name of the tables and of a thing type and an item type, each argument in every position.
    run(R"(
        calls = {}
        for _, owner in ipairs({'g_things', 'g_sprites'}) do
            for name in pairs(_G[owner]) do
                if type(_G[owner][name]) == 'function' then table.insert(calls, owner .. '.' .. name .. '(%s, %s)') end
            end
        end
        for name in pairs(ThingType) do table.insert(calls, 'ThingType.' .. name .. '(t, %s, %s)') end
        for name in pairs(ItemType) do table.insert(calls, 'ItemType.' .. name .. '(g_things.getItemType(0), %s, %s)') end
        table.sort(calls))");
    const int count = std::stoi(eval("return #calls"));
    // The total is 100. Registering or removing a Lua name in one of the four tables changes the
    // count, and this sum has to follow.
    ASSERT_EQ(count, 21 + 9 + 67 + 3);
    for (int i = 1; i <= count; ++i) {
        const std::string pattern = eval("return calls[" + std::to_string(i) + "]");
        for (const std::string& arg : args) {
            char call[256];
            // The pattern itself is the format string. Its two %s take the same argument, so one
            // call puts the value in both positions.
            std::snprintf(call, sizeof call, pattern.c_str(), arg.c_str(), arg.c_str());
            const std::string outcome = errorOf(call);
            if (outcome == "ok") continue;
            EXPECT_THAT(outcome, ::testing::AnyOf(HasSubstr("attempt to cast"), HasSubstr("C++ call failed"))) << call;
        }
    }
    // The answers the functions give themselves.
    EXPECT_THAT(errorOf("g_things.getThingTypes(4)"), HasSubstr("C++ call failed: invalid thing type category 4"));
    // Category 4 raises an error in getThingTypes but gives an empty list here.
    EXPECT_EQ(eval("return #g_things.findThingTypeByAttr(0, 4)"), "0");
    EXPECT_EQ(eval("return g_things.getThingType(-1, 0):getCategory()"), "4"); // id 65535: the null thing type
    EXPECT_EQ(eval("return g_things.getItemType(2^31):getServerId()"), "0");
    EXPECT_THAT(errorOf("g_things.getThingType({}, 0)"), HasSubstr("attempt to cast a 'table' lua value to"));
    EXPECT_EQ(eval("return tostring(g_things.loadDat({}))"), "false");
}

} // namespace
