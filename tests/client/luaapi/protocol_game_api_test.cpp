// ProtocolGame for scripts: made by create (arguments dropped), answering its own names and those of
// Protocol, and logging in with the host and port as its third and fourth arguments.
#include <client/session/Game.h>
#include <gmock/gmock.h>
#include <support/AddressSpaceLimit.h>
#include <support/KeptStacksInUse.h>
#include <support/GameLuaTest.h>
#include <support/ProtocolTest.h>

namespace {

class ProtocolGameApi : public GameLuaTest
{
};

TEST_F(ProtocolGameApi, CreateMakesAProtocolThatAnswersItsBaseNames)
{
    run("p = ProtocolGame.create('ignored', 7)");
    EXPECT_EQ(eval("return p:getClassName() .. ' ' .. tostring(p:isConnected()) .. ' ' .. #p:getXteaKey()"),
              "ProtocolGame false 4");
    EXPECT_EQ(eval("return tostring(ProtocolGame.create() ~= p) .. type(ProtocolGame.login)"), "truefunction");
    run("p = nil");
}

TEST_F(ProtocolGameApi, LoginConnectsToTheHostAndPortItIsGiven)
{
    g_game.enableFeature(Kav::GameSendWorldName);
    g_game.setProtocolVersion(760);
    LoopbackListener listener;
    run("p = ProtocolGame.create() p:login('account', 'password', '127.0.0.1', " + std::to_string(listener.port()) +
        ", 'Knight', 'token', 'key', 'Aurora')");
    PeerSocket server;
    ASSERT_TRUE(pollLogicUntil([&] {
        if (!server.isOpen()) server = listener.accept(0);
        return server.isOpen() && server.readable();
    }));
    EXPECT_EQ(server.receive(7), "Aurora\n"); // the world name is the last argument
    run("p:disconnect() p = nil");
}

// The device facts are read on a thread of their own while the connection is made; without room for
// its stack the login goes on all the same and reads them when it is sent.
TEST_F(ProtocolGameApi, LoginConnectsAlsoWhenNoThreadCanReadTheDeviceFacts)
{
    if (!kAddressSpaceLimitsTestable) GTEST_SKIP() << "the sanitizer ends the process where a thread cannot be made";
    g_game.enableFeature(Kav::GameSendWorldName);
    g_game.enableFeature(Kav::GameLoginDeviceInfo);
    g_game.setProtocolVersion(760);
    LoopbackListener listener;
    {
        const KeptStacksInUse held;
        const AddressSpaceLimit limit(1 << 20);
        ASSERT_TRUE(limit.set());
        run("p = ProtocolGame.create() p:login('account', 'password', '127.0.0.1', " +
            std::to_string(listener.port()) + ", 'Knight', 'token', 'key', 'Aurora')");
    }
    PeerSocket server;
    ASSERT_TRUE(pollLogicUntil([&] {
        if (!server.isOpen()) server = listener.accept(0);
        return server.isOpen() && server.readable();
    }));
    EXPECT_EQ(server.receive(7), "Aurora\n");
    run("p:disconnect() p = nil");
}

} // namespace
