// Protocol as scripts use it: the Lua callbacks and their arguments over a connection to the
// game-server stand-in and over a replay, the key functions, and a script that disconnects, or connects
// elsewhere, while messages are still queued for it.
#include <chrono>
#include <filesystem>
#include <framework/core/Clock.h>
#include <framework/net/PacketPlayer.h>
#include <framework/net/Server.h>
#include <framework/scripting/LuaValueCasts.h>
#include <gtest/gtest.h>
#include <support/ApiTest.h>
#include <support/Files.h>
#include <support/GameServer.h>
#include <support/ProtocolTest.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class ProtocolLuaTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        run(R"(
            events = {}
            protocol = Protocol.create()
            function protocol.onConnect(p)
                table.insert(events, 'connect ' .. tostring(p == protocol))
                p:recv()
            end
            function protocol.onError(p, text, value)
                table.insert(events, 'error ' .. tostring(p == protocol) .. ' ' .. text .. ' ' .. value)
            end)");
    }
    void TearDown() override
    {
        run("protocol:disconnect() protocol = nil events = nil");
        pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
        ApiTest::TearDown();
    }

    void run(const std::string& code) { g_lua.executeBuffer(code, "=test"); }
    std::string eval(const std::string& expression) { return textOf("tostring(" + expression + ")"); }
    std::string events() { return textOf("table.concat(events, '|')"); }
    ProtocolPtr protocol()
    {
        g_lua.getGlobal("protocol");
        ProtocolPtr protocol;
        EXPECT_TRUE(luavalue_cast(-1, protocol));
        g_lua.pop();
        return protocol;
    }
};

TEST_F(ProtocolLuaTest, CallbacksGetTheProtocolTheMessageAndTheError)
{
    EXPECT_EQ(eval("protocol:isConnected()"), "false");
    EXPECT_EQ(eval("protocol:isConnecting()"), "false");
    EXPECT_EQ(eval("protocol:getConnection()"), "nil");

    standin::GameServerStandIn server;
    server.expect(standin::gameFrame(std::string("\x05\x00hello", 7), {.checksum = true}))
        .send(standin::gameFrame(std::string("\x05\x00world", 7), {.checksum = true}))
        .close();
    server.start();
    run(R"(
        function protocol.onRecv(p, message)
            table.insert(events, 'recv ' .. tostring(p == protocol) .. ' ' .. message:getString())
            p:recv()
        end
        protocol:enableChecksum()
        protocol:connect('127.0.0.1', )" +
        std::to_string(server.port()) + ")");
    EXPECT_EQ(eval("protocol:isConnecting()"), "true");
    ASSERT_TRUE(pollLogicUntil([&] { return events() == "connect true"; }));
    EXPECT_EQ(eval("protocol:isConnected()"), "true");
    EXPECT_NE(eval("protocol:getConnection()"), "nil");
    run("local message = OutputMessage.create() message:addString('hello') protocol:send(message)");

    ASSERT_TRUE(pollLogicUntil([&] { return eval("#events") == "3"; }));
    EXPECT_EQ(events(), "connect true|recv true world|error true End of file 2");
    EXPECT_EQ(eval("protocol:isConnected()"), "false");
    EXPECT_EQ(server.finish(), "");
}

// A script that answers a lost connection by connecting again keeps the new connection.
TEST_F(ProtocolLuaTest, ConnectingAgainFromOnErrorKeepsTheNewConnection)
{
    standin::GameServerStandIn first;
    first.close();
    first.start();
    standin::GameServerStandIn second;
    second.send(standin::gameFrame(std::string("\x05\x00", 2) + "again", {.checksum = true})).expectClose();
    second.start();
    run(R"(
        function protocol.onRecv(p, message)
            table.insert(events, 'recv ' .. message:getString())
        end
        protocol:enableChecksum()
        function protocol.onError(p, text, value)
            table.insert(events, 'error')
            if #events == 2 then p:connect('127.0.0.1', )" +
        std::to_string(second.port()) + R"() end
        end
        protocol:connect('127.0.0.1', )" +
        std::to_string(first.port()) + ")");
    ASSERT_TRUE(pollLogicUntil([&] { return eval("#events") == "4"; })) << events();
    EXPECT_EQ(events(), "connect true|error|connect true|recv again");
    EXPECT_EQ(eval("protocol:isConnected()"), "true");
    run("protocol:disconnect()");
    EXPECT_EQ(first.finish(), "");
    EXPECT_EQ(second.finish(), "");
}

// A script that connects again at once from its error callback, to a local port that refuses: each
// refusal comes back before its poll is over, and the poll would go on running the script for ever.
TEST_F(ProtocolLuaTest, ConnectingAgainFromOnErrorAtARefusingPortLetsEachPollEnd)
{
    const ServerPtr listener = Server::create(0);
    const std::string port = std::to_string(listener->getPort());
    listener->close(); // nobody listens there now
    run(R"(
        refusals = 0
        function protocol.onError(p, text, value)
            refusals = refusals + 1
            if refusals < 50 then p:connect('127.0.0.1', )" +
        port + R"() end
        end
        protocol:connect('127.0.0.1', )" +
        port + ")");
    int seen = 0;
    for (int poll = 0; poll < 5000 && seen < 3; ++poll) {
        Connection::poll();
        const int refusals = std::stoi(eval("refusals"));
        EXPECT_LE(refusals, seen + 1) << "refusals reported in one poll";
        seen = refusals;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(seen, 3);
    run("protocol.onError = nil");
}

// A message that waits for the script when it connects elsewhere came from the server it left: the
// script must not take it for the new server's.
TEST_F(ProtocolLuaTest, AMessageOfTheConnectionLeftIsNotDeliveredAfterConnectingAgain)
{
    standin::GameServerStandIn first;
    first.send(standin::gameFrame(std::string("\x03\x00", 2) + "old")).expectClose();
    first.start();
    standin::GameServerStandIn second;
    second.send(standin::gameFrame(std::string("\x03\x00", 2) + "new")).expectClose();
    second.start();
    run(R"(
        function protocol.onRecv(p, message)
            table.insert(events, 'recv ' .. message:getString())
        end
        protocol:connect('127.0.0.1', )" +
        std::to_string(first.port()) + ")");
    // The network alone: the message of the first server waits in the dispatcher's queue.
    const size_t queued = g_dispatcher.queuedCount();
    ASSERT_TRUE(pollNetworkUntil([&] { return g_dispatcher.queuedCount() > queued; }));
    run("protocol:connect('127.0.0.1', " + std::to_string(second.port()) + ")");
    ASSERT_TRUE(pollLogicUntil([&] { return eval("#events") == "3"; })) << events();
    pollLogicUntil([] { return false; }, std::chrono::milliseconds(20));
    EXPECT_EQ(events(), "connect true|connect true|recv new");
    run("protocol:disconnect()");
    EXPECT_EQ(first.finish(), "");
    EXPECT_EQ(second.finish(), "");
}

TEST_F(ProtocolLuaTest, MessagesDeliveredInOnePollAreEachSeenUntilTheScriptDisconnects)
{
    const fs::path previous = fs::current_path();
    fs::current_path(m_root);
    writeFile(m_root / "records" / "three", "< 0 0a\n< 0 0b\n< 0 0c\n< 100 0d\n");
    g_clock.updateTo(0);
    run(R"(
        function protocol.onRecv(p, message)
            local value = message:getU8()
            table.insert(events, 'recv ' .. value)
            if value == 11 then p:disconnect() end
        end)");
    protocol()->playRecord(PacketPlayerPtr(new PacketPlayer("three")));
    g_clock.updateTo(50 * 1000);
    g_dispatcher.poll(); // the player hands over all three
    Connection::poll();  // the protocol delivers them in this one poll
    g_dispatcher.poll(); // the scripts see them
    EXPECT_EQ(events(), "connect true|recv 10|recv 11");
    fs::current_path(previous);
}

TEST_F(ProtocolLuaTest, XteaKeysAreFourWordsAndGeneratedOnesDiffer)
{
    run("protocol:setXteaKey(1, 2, 4294967295, 2147483648)");
    EXPECT_EQ(textOf("table.concat(protocol:getXteaKey(), ',')"), "1,2,4294967295,2147483648");
    run(R"(
        protocol:generateXteaKey() first = table.concat(protocol:getXteaKey(), ',')
        protocol:generateXteaKey() second = table.concat(protocol:getXteaKey(), ',')
    )");
    EXPECT_EQ(eval("#protocol:getXteaKey()"), "4");
    EXPECT_NE(textOf("first"), textOf("second"));
}

} // namespace
