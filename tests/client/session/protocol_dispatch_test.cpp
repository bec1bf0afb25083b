// The server-message loop, fed through g_game.playRecord as a recorded session is replayed: the
// script's "onOpcode" hook, the game start by the first opcode above 50, opcode 0's script text, the
// statistics sample of each opcode, and the report of a failing message (its log line and its dump in
// "packet.log"), after which the next message is handled.
#include <filesystem>
#include <framework/stdext/Stats.h>
#include <fstream>
#include <gmock/gmock.h>
#include <support/Files.h>
#include <support/GameSessionTest.h>
#include <support/LogLines.h>

using namespace std::string_literals;
using standin::str;
using standin::u8;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

namespace fs = std::filesystem;

// In a scratch current directory ("records" and "packet.log" live there).
class ProtocolDispatch : public GameSessionTest
{
protected:
    void SetUp() override
    {
        GameSessionTest::SetUp();
        useProfile(sessiontest::Legacy);
    }

    // Replays the messages as a record and returns the trace without the replay's end (the end of file
    // and, when the game started, its end).
    std::vector<std::string> replay(const std::vector<std::string>& messages)
    {
        std::string record;
        for (const std::string& message : messages)
            record += "< 0 " + standin::hex(message) + "\n";
        writeFile(m_dir.path() / "records" / "dispatch.rec", record);
        run("g_game.playRecord('dispatch.rec')");
        advance(50);
        pollLogicUntil([] { return !g_game.getProtocolGame(); });
        std::vector<std::string> trace = takeGameCallbacks();
        for (const char* last : {"onGameEnd()", "onConnectionError(End of file, 2)"})
            if (!trace.empty() && trace.back() == last) trace.pop_back();
        return trace;
    }

    // The hook each replay's protocol gets: the body of function(protocol, opcode, msg).
    void hook(const std::string& body)
    {
        run("hookBody = function(protocol, opcode, msg) " + body + " end");
        if (m_hooked) return;
        m_hooked = true;
        run(R"(local play = g_game.playRecord
               g_game.playRecord = function(file)
                 play(file)
                 g_game.getProtocolGame().onOpcode = hookBody
               end)");
    }

    static std::string packetLog() { return readFile("packet.log"); }

    const ScratchCurrentDir m_dir{"dispatch"};
    bool m_hooked = false;
};

TEST_F(ProtocolDispatch, HookHandlesObservesOrPassesTheOpcode)
{
    struct Case
    {
        const char* name;
        std::string hookBody;
        std::vector<std::string> messages;
        std::vector<std::string> trace;
    };
    const std::string note = "gameCallbacks[#gameCallbacks + 1] = ";
    const Case cases[] = {
        {"handled after reading its fields",
         "if opcode == 48 then " + note + "'read ' .. msg:getU16() return true end",
         {"\x30\x34\x12\x18\x00"s},
         {"read 4660", "onLoginToken(true)"}},
        {"observed", note + "'saw ' .. opcode", {"\x18\x01"s}, {"saw 24", "onLoginToken(false)"}},
        {"false after reading: the parser reads from the byte after the opcode",
         note + "'peeked ' .. msg:getU8() return false",
         {"\x18\x00"s},
         {"peeked 0", "onLoginToken(true)"}},
        {"true without reading: the next byte is read as an opcode",
         "return opcode == 0x16",
         {"\x16\x18\x00"s},
         {"onLoginToken(true)"}},
        {"an error in the hook counts as no result", "error('broken hook')", {"\x18\x01"s}, {"onLoginToken(false)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hook(c.hookBody);
        EXPECT_THAT(replay(c.messages), ElementsAreArray(c.trace));
    }
}

TEST_F(ProtocolDispatch, HookThatIsNoFunctionFailsTheMessage)
{
    hook("");
    run("hookBody = 5");
    LogLines log;
    EXPECT_THAT(replay({"\x18\x01"s, "\x18\x00"s}), IsEmpty());
    EXPECT_TRUE(log.contains("unread, last opcode is 0x18 (24), prev opcode is 0xffffffff (-1)): LUA ERROR: "
                             "attempt to call a non function value"));
}

// As any field call, a hook written on the class serves every protocol without one of its own, whether
// the protocol has other fields or none.
TEST_F(ProtocolDispatch, HookOnTheClassServesProtocolsWithoutTheirOwn)
{
    struct Case
    {
        const char* name;
        const char* setUp; // run on the replay's protocol
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"no fields", "", {"class 24", "onLoginToken(false)"}},
        {"other fields", "protocol.mark = true", {"class 24", "onLoginToken(false)"}},
        {"its own hook wins",
         "protocol.onOpcode = function(_, opcode) gameCallbacks[#gameCallbacks + 1] = 'own ' .. opcode end",
         {"own 24", "onLoginToken(false)"}},
    };
    run(R"(ProtocolGame.onOpcode = function(protocol, opcode, msg)
             gameCallbacks[#gameCallbacks + 1] = 'class ' .. opcode
           end
           local play = g_game.playRecord
           g_game.playRecord = function(file)
             play(file)
             setUpProtocol(g_game.getProtocolGame())
           end)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run("setUpProtocol = function(protocol) "s + c.setUp + " end");
        EXPECT_THAT(replay({"\x18\x01"s}), ElementsAreArray(c.trace));
    }
    run("ProtocolGame.onOpcode = nil");
}

// A protocol without a hook is known to have none at once, and that answer is kept from opcode to
// opcode; a hook set by a handler halfway through a message takes the message's next opcode, wherever
// a look-up finds it.
TEST_F(ProtocolDispatch, HookSetDuringAMessageTakesItsNextOpcode)
{
    struct Case
    {
        const char* name;
        const char* before;
        const char* set; // with `hook` the function to set
        const char* undo;
    };
    const Case cases[] = {
        {"on the protocol", "", "g_game.getProtocolGame().onOpcode = hook", ""},
        {"on its class", "", "ProtocolGame.onOpcode = hook", "ProtocolGame.onOpcode = nil"},
        // Tables the look-ups of creatures already watch: the protocol's are built anew from them
        // by the next index, every table among them unchanged.
        {"on a class the protocol's class is given to inherit from",
         "Thing.onOpcode = function(protocol, opcode) gameCallbacks[#gameCallbacks + 1] = 'hook ' .. opcode end "
         "local _ = Creature.create().getId",
         "classMetatable = getmetatable(ProtocolGame) setmetatable(ProtocolGame, getmetatable(Creature)) "
         "local _ = g_game.getProtocolGame().getFieldsTable",
         "setmetatable(ProtocolGame, classMetatable) Thing.onOpcode = nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run(c.before);
        run(std::string(R"(local tokens = 0
           g_game.onLoginToken = function(unknown)
             gameCallbacks[#gameCallbacks + 1] = 'token ' .. tostring(unknown)
             tokens = tokens + 1
             if tokens < 2 then return end
             local hook = function(protocol, opcode, msg)
               gameCallbacks[#gameCallbacks + 1] = 'hook ' .. opcode
             end
             )") + c.set + R"(
           end)");
        EXPECT_THAT(replay({"\x18\x01\x18\x01\x18\x00"s}),
                    ElementsAre("token false", "token false", "hook 24", "token true"));
        run(c.undo);
    }
}

TEST_F(ProtocolDispatch, FirstOpcodeAboveFiftyStartsTheGameBeforeTheHook)
{
    struct Case
    {
        const char* name;
        bool pending; // feature 35
        std::vector<std::string> messages;
        std::vector<std::string> trace;
    };
    const Case cases[] = {
        {"above 50", false, {"\x33\x33"s}, {"onGameStart()", "hook 51", "hook 51"}},
        {"50 never", false, {"\x32"s}, {"hook 50"}},
        {"with feature 35 only the enter-game message",
         true,
         {"\x64"s, "\x0f"s},
         {"hook 100", "hook 15", "onEnterGame()", "onGameStart()"}},
        {"enter-game after the start", false, {"\x64\x0f"s}, {"onGameStart()", "hook 100", "hook 15", "onEnterGame()"}},
        {"opcode 0 neither starts nor is offered", false, {u8(0) + str("return 1") + str("=server")}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.setFeature(Kav::GameLoginPending, c.pending);
        hook("gameCallbacks[#gameCallbacks + 1] = 'hook ' .. opcode return opcode ~= 15");
        EXPECT_THAT(replay(c.messages), ElementsAreArray(c.trace));
    }
}

// The hook is asked for from the message loop, outside any protected call: a script that gave the
// protocol's field table an __index that raises must see it logged and the message parsed as usual.
TEST_F(ProtocolDispatch, FieldTableWhoseIndexRaisesCountsAsNoHook)
{
    run(R"(local play = g_game.playRecord
           g_game.playRecord = function(file)
             play(file)
             local protocol = g_game.getProtocolGame()
             protocol.mark = true
             setmetatable(protocol:getFieldsTable(), {__index = function(_, k) error('no field ' .. k) end})
           end)");
    LogLines log;
    EXPECT_THAT(replay({"\x18\x01"s}), ElementsAre("onLoginToken(false)"));
    EXPECT_TRUE(log.contains("no field onOpcode"));
    EXPECT_EQ(g_lua.stackSize(), 0);
}

TEST_F(ProtocolDispatch, ScriptTextOfTheServerIsCompiledNeverRun)
{
    const std::string runs = "gameCallbacks[#gameCallbacks + 1] = 'ran'";
    LogLines log;
    const std::vector<std::string> messages = {
        u8(0) + str(runs) + str("=plain") + "\x18\x01"s,
        u8(0) + str("\xEF\xBB\xBF" + runs) + str("=bom"),
        u8(0) + str("this is not lua (") + str("=broken"),
        u8(0) + str("\xEF\xBB\xBF\x1BLuaQ\x00\x01\x04"s) + str("=bytecode"),
        "\x18\x00"s,
    };
    EXPECT_THAT(replay(messages), ElementsAre("onLoginToken(false)", "onLoginToken(true)"));
    EXPECT_EQ(g_lua.stackSize(), 0);
    EXPECT_TRUE(log.contains("refused a precompiled Lua chunk '=bytecode' from the server"));
    EXPECT_FALSE(log.contains("ProtocolGame parse message exception"));
}

TEST_F(ProtocolDispatch, EachOpcodeIsOneStatisticsSample)
{
    g_stats.clear(6);
    replay({"\x18\x01\x18\x00"s, "\x1e"s});
    g_stats.add(6, 1000000, "(padding)"); // a report needs some time recorded
    const std::string report = g_stats.get(6, 1000, false);
    EXPECT_THAT(report, HasSubstr("24|2|"));
    EXPECT_THAT(report, HasSubstr("30|1|"));
}

TEST_F(ProtocolDispatch, OpcodeSamplesAreNamedByTheNumberAlone)
{
    // One, two and three digits; the last opcode has no parser and is sampled all the same.
    struct Case
    {
        std::string message;
        std::string row; // how the opcode's row of the report starts
    };
    const Case cases[] = {
        {u8(0) + str("") + str("=empty"), "\n0|1|"},
        {"\x1e"s, "\n30|1|"},
        {"\xff"s, "\n255|1|"},
    };
    for (const Case& c : cases) {
        g_stats.clear(6);
        LogLines log;
        replay({c.message});
        g_stats.add(6, 1000000, "(padding)"); // a report needs some time recorded
        EXPECT_THAT(g_stats.get(6, 1000, false), HasSubstr(c.row)) << c.row.substr(1);
    }
}

TEST_F(ProtocolDispatch, FailingMessageIsReportedDumpedAndTheNextOneHandled)
{
    LogLines log;
    EXPECT_THAT(replay({"\x18\x01\x09\x01\x02"s,
                        "\x16\x05\x00"
                        "ab"s,
                        "\x18\x00"s}),
                ElementsAre("onLoginToken(false)", "onLoginToken(true)"));
    EXPECT_TRUE(log.contains(
        "ERROR: ProtocolGame parse message exception (5 bytes, 2 unread, last opcode is 0x09 (9), prev opcode is "
        "0x18 (24)): unhandled opcode 9\nPacket has been saved to packet.log, you can use it to find what was "
        "wrong. (Protocol: 760)"));
    EXPECT_EQ(packetLog(), "ProtocolGame parse message exception (5 bytes, 2 unread, last opcode is 0x09 (9), prev "
                           "opcode is 0x18 (24), proto: 760): unhandled opcode 9\n18 01 \n09 01 02 \n\n"
                           "ProtocolGame parse message exception (5 bytes, 2 unread, last opcode is 0x16 (22), prev "
                           "opcode is 0xffffffff (-1), proto: 760): InputMessage eof reached\n16 05 00 61 62 \n\n");
}

TEST_F(ProtocolDispatch, FrameHeaderBytesCountInTheReport)
{
    // A direct plain frame keeps its 2 size bytes in front of the payload.
    standin::GameSessionServer server(sessiontest::Legacy, privateKey());
    server.expectLogin(loginOf(sessiontest::Legacy)).send("\x18\x01\x99"s).close();
    LogLines log;
    loginTo(server, loginOf(sessiontest::Legacy));
    EXPECT_EQ(driveToEnd(server), "");
    ASSERT_TRUE(pollLogicUntil([] { return !g_game.getProtocolGame(); }));
    EXPECT_TRUE(log.contains("(5 bytes, 0 unread, last opcode is 0x99 (153), prev opcode is 0x18 (24))"));
    EXPECT_THAT(packetLog(), HasSubstr("): unhandled opcode 153\n03 00 \n18 01 \n99 \n\n"));
}

TEST_F(ProtocolDispatch, PacketLogStopsGrowingAtItsLimit)
{
    {
        std::ofstream("packet.log") << "x";
    }
    fs::resize_file("packet.log", 16u << 20);
    LogLines log;
    replay({"\x99"s});
    EXPECT_TRUE(log.contains("unhandled opcode 153\nPacket has been saved to packet.log"));
    EXPECT_EQ(fs::file_size("packet.log"), 16u << 20);
}

} // namespace

