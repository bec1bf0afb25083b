// Bad arguments to the client's Lua names as a started client meets them: nil or another value where
// a position or an outfit is expected is the cast error naming the record; extra arguments are dropped;
// a missing trailing text reads as ""; the game protocol's readers and writer refuse a nil message.
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <filesystem>
#include <framework/core/EventDispatcher.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/ClientApiTest.h>

using ::testing::HasSubstr;

namespace {

class BadArgumentsTest : public ClientApiTest
{
};

TEST_F(BadArgumentsTest, NonTablesForPositionsAndOutfitsAreCastErrors)
{
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"g_map.setCentralPosition(nil)", "attempt to cast a 'nil' lua value to 'Position'"},
        {"getDirectionFromPos({x = 1, y = 1, z = 7}, nil)", "attempt to cast a 'nil' lua value to 'Position'"},
        {"Missile.create():setPath({x = 1, y = 1, z = 7}, nil)", "attempt to cast a 'nil' lua value to 'Position'"},
        {"Town.create():setPos()", "attempt to cast a 'nil' lua value to 'Position'"},
        {"Town.create():setPos(7)", "attempt to cast a 'number' lua value to 'Position'"},
        {"Creature.create():setOutfit(nil)", "attempt to cast a 'nil' lua value to 'Outfit'"},
        {"CreatureType.create():setOutfit()", "attempt to cast a 'nil' lua value to 'Outfit'"},
        {"UICreature.create():setOutfit(nil)", "attempt to cast a 'nil' lua value to 'Outfit'"},
        {"g_game.changeOutfit(nil)", "attempt to cast a 'nil' lua value to 'Outfit'"},
        {"Creature.create():setOutfit('128')", "attempt to cast a 'string' lua value to 'Outfit'"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(errorOf(c.call), HasSubstr(c.error)) << c.call;
}

TEST_F(BadArgumentsTest, ExtraArgumentsAreDropped)
{
    const struct
    {
        const char* body;
        const char* result;
    } cases[] = {
        {"return Town.create('name'):getName() == ''", "true"},
        {"return getDirectionFromPos({x = 100, y = 100, z = 7}, {x = 101, y = 100, z = 7}, 1, 'two', {})", "1"},
        {"local c = CreatureType.create() c:setOutfit({type = 5}, 'extra', 3) return c:getOutfit().type", "5"},
        {"local h = House.create() h:setName('first', 'second') return h:getName()", "first"},
        {"local t = Town.create() t:setPos({x = 1, y = 2, z = 3}, {x = 4, y = 5, z = 6}) return t:getPos().x", "1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.body), c.result) << c.body;
}

TEST_F(BadArgumentsTest, MissingTrailingTextsReadAsEmpty)
{
    for (const char* owner : {"Town", "House", "Creature", "CreatureType"}) {
        const std::string body = std::string("local o = ") + owner +
                                 ".create() o:setName('named') o:setName() return '[' .. o:getName() .. ']'";
        EXPECT_EQ(eval(body), "[]") << owner;
    }
    EXPECT_EQ(eval("local t = StaticText.create() t:setText('said') t:setText() return '[' .. t:getText() .. ']'"),
              "[]");
}

TEST_F(BadArgumentsTest, RecordTablesWithAnIndexAreReadThroughIt)
{
    const struct
    {
        const char* body;
        const char* result;
    } cases[] = {
        {"local t = Town.create() t:setPos(setmetatable({y = 2}, {__index = function() return 5 end})) "
         "local p = t:getPos() return p.x .. ',' .. p.y .. ',' .. p.z",
         "5,2,5"},
        {"local c = CreatureType.create() c:setOutfit(setmetatable({}, {__index = {type = 9, head = 3}})) "
         "local o = c:getOutfit() return o.type .. ',' .. o.head .. ',' .. o.body",
         "9,3,0"},
        {"local ok, err = pcall(function() Town.create():setPos(setmetatable({}, {__index = function() error('no') "
         "end})) end) return tostring(ok) .. ' ' .. tostring(err:find('unable to read the field') ~= nil)",
         "false true"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.body), c.result) << c.body;
}

TEST_F(BadArgumentsTest, AnEmptyRecordNameNamesTheRecordsDirectoryAndPlaysNothing)
{
    // The records directory itself opened as a record: its size was read as a huge length.
    std::filesystem::create_directories("records");
    g_game.setProtocolVersion(860);
    EXPECT_EQ(errorOf("g_game.playRecord('')"), "ok");
    // The replay it started ends here, not in the next test that this program runs.
    g_game.cancelLogin();
    g_dispatcher.poll();
    EXPECT_FALSE(g_game.getProtocolGame());
    g_game.setProtocolVersion(0);
}

TEST_F(BadArgumentsTest, ProtocolReadersAndWriterRefuseANilMessage)
{
    const struct
    {
        const char* call;
        const char* error;
    } cases[] = {
        {"ProtocolGame.create():addPosition(nil, {x = 1, y = 2, z = 7})", "no message to write"},
        {"ProtocolGame.create():getPosition(nil)", "no message to read"},
        {"ProtocolGame.create():getThing(nil)", "no message to read"},
        {"ProtocolGame.create():getItem(nil, 100)", "no message to read"},
        {"ProtocolGame.create():getOutfit(nil)", "no message to read"},
        {"ProtocolGame.create():getCreature(nil, 97)", "no message to read"},
        {"ProtocolGame.create():setTileDescription(nil, {x = 1, y = 2, z = 7})", "no message to read"},
        {"ProtocolGame.create():setFloorDescription(nil, 1, 2, 7, 18, 14, 0, 0)", "no message to read"},
        {"ProtocolGame.create():setMapDescription(nil, 1, 2, 7, 18, 14)", "no message to read"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(errorOf(c.call), HasSubstr(c.error)) << c.call;
}

// A script's position may sit at the integers' edge: the square after it wraps as positions do, without
// overflowing (which the sanitizer build reports).
TEST_F(BadArgumentsTest, ATileDescriptionAtTheIntegersEdgeReadsItsSquare)
{
    EXPECT_EQ(eval("local m = InputMessage.create() m:setBuffer(string.char(0, 255, 3, 255)) "
                   "local p = ProtocolGame.create() "
                   "return p:setTileDescription(m, {x = 2147483647, y = 1, z = 7}) .. ' ' .. "
                   "p:setTileDescription(m, {x = 1, y = 2147483647, z = 7})"),
              "0 3");
}

// A script's coordinates, offset and floor may sit at the integers' edge too: a floor's squares wrap at
// 65536 as positions do, and a centre far above or below the floors reads the floors the rule gives,
// without overflowing (which the sanitizer build reports). Each answers the skip left and the bytes
// left unread.
TEST_F(BadArgumentsTest, FloorAndMapDescriptionsAtTheIntegersEdgeReadTheirSquares)
{
    run("function described(bytes, f) local m = InputMessage.create() m:setBuffer(bytes) "
        "local left = f(ProtocolGame.create(), m) return tostring(left) .. ' ' .. m:getUnreadSize() end");
    const struct
    {
        const char* bytes; // a marker: its first byte counts the empty squares after the first
        const char* call;
        const char* result;
    } cases[] = {
        {"'\\3\\255'", "p:setFloorDescription(m, 2147483647, 1, 7, 2, 2, 1, 0)", "0 0"},
        {"'\\3\\255'", "p:setFloorDescription(m, -2147483648, 1, 7, 2, 2, -1, 0)", "0 0"},
        {"'\\2\\255'", "p:setFloorDescription(m, 1, 2147483647, 7, 3, 1, 1, 0)", "0 0"},
        {"'\\0\\255'", "p:setFloorDescription(m, 1, 1, 7, 1, 1, 2147483647, 5)", "4 2"},
        {"''", "p:setMapDescription(m, 1, 1, 2147483647, 1, 1)", "nil 0"},
        {"'\\7\\255'", "p:setMapDescription(m, 1, 1, -2147483648, 1, 1)", "nil 0"},
        {"'\\15\\255'", "p:setMapDescription(m, 2147483647, 1, 7, 2, 1)", "nil 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(std::string("return described(") + c.bytes + ", function(p, m) return " + c.call + " end)"),
                  c.result)
            << c.call;
}

} // namespace
