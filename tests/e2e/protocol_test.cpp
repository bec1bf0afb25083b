// The built client's init.lua talks to the game-server stand-in through a Protocol with the checksum and
// XTEA on, directly and through two relay stand-ins: the stand-in checks the frame it receives byte for
// byte and answers with a frame built apart from the client; the script logs the reply it decoded.
#include "e2e_support.h"

#include <support/GameServer.h>
#include <support/RelayStandIn.h>

using namespace e2e;

namespace {

const standin::Frame Encrypted{.checksum = true,
                               .xtea = standin::XteaKey{0x11111111, 0x2468ace0, 0x80000001, 0xfedcba98}};

// Expects the client's "hello server", answers with `reply` and waits for the client to close.
void playExchange(standin::GameServerStandIn& server, const std::string& reply)
{
    server.expect(standin::gameFrame(std::string("\x0a\x0c\x00", 3) + "hello server", Encrypted))
        .send(standin::gameFrame(reply, Encrypted))
        .expectClose();
    server.start();
}

// init.lua: a protocol with the checksum and XTEA sends "hello server" `sendDelay` ms after it is
// connected, logs "reply " and the fields `readReply` reads, and exits; `connect` is the script's last
// part, which connects it.
std::string exchangeScript(const std::string& app, int sendDelay, const std::string& readReply,
                           const std::string& connect)
{
    return "APP_NAME = \"" + app + "\"\nSEND_DELAY = " + std::to_string(sendDelay) + "\n" + R"lua(
protocol = Protocol.create()
protocol:setXteaKey(0x11111111, 0x2468ace0, 0x80000001, 0xfedcba98)
protocol:enableChecksum()
protocol:enableXteaEncryption()
function protocol.onConnect(p)
  g_dispatcher.scheduleEvent("send", function()
    local message = OutputMessage.create()
    message:addU8(10)
    message:addString("hello server")
    p:send(message)
    p:recv()
  end, SEND_DELAY)
end
function protocol.onRecv(p, message)
  g_logger.info("reply " .. )lua" +
           readReply + R"lua()
  p:disconnect()
  g_app.exit()
end
function protocol.onError(p, text, value)
  g_logger.error("protocol error: " .. text .. " " .. value)
  g_app.exit()
end
)lua" + connect;
}

} // namespace

TEST_F(ClientRun, InitScriptExchangesEncryptedFramesWithAGameServer)
{
    std::string reply = "\x0b";
    reply += std::string("\x0c\x00", 2) + "hello client";
    standin::putLE(reply, 305419896, 4);
    standin::GameServerStandIn server;
    playExchange(server, reply);

    script("init.lua", exchangeScript("e2eprotocol", 0,
                                      R"(message:getU8() .. " " .. message:getString() .. " " .. message:getU32())",
                                      "protocol:connect(\"127.0.0.1\", " + std::to_string(server.port()) + ")\n"));
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(inOrder(log("e2eprotocol"), {"reply 11 hello client 305419896"})) << log("e2eprotocol");
}

// The relays are configured by the script; the stand-ins carry the session to the server. A session
// takes on one more relay each half second, so the message goes out 1.2 s after connecting, over both.
TEST_F(ClientRun, InitScriptReachesAGameServerThroughTwoRelays)
{
    std::string reply = "\x0b";
    reply += std::string("\x0e\x00", 2) + "through relays";
    standin::GameServerStandIn server;
    playExchange(server, reply);
    standin::RelayStandIn first, second(first.sharedNetwork());
    first.network().forwardToServers(true);

    const std::string connect = "g_proxy.addProxy(\"127.0.0.1\", " + std::to_string(first.port()) +
                                ", 0)\ng_proxy.addProxy(\"127.0.0.1\", " + std::to_string(second.port()) +
                                ", 0)\nSERVER_PORT = " + std::to_string(server.port()) + R"lua(
-- Connects once both relays have answered their first ping.
function connectWhenReady()
  local ready = 0
  for key, info in pairs(g_proxy.getProxiesDebugInfo()) do
    if not info:find(" In: 0 ") then ready = ready + 1 end
  end
  if ready < 2 then
    g_dispatcher.scheduleEvent("wait for relays", connectWhenReady, 20)
    return
  end
  protocol:connect("proxy", SERVER_PORT)
end
connectWhenReady()
)lua";
    script("init.lua", exchangeScript("e2erelay", 1200, R"(message:getU8() .. " " .. message:getString())", connect));
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(inOrder(log("e2erelay"), {"reply 11 through relays"})) << log("e2erelay");
    // Both relays carried the session; the stand-ins and the client each took one copy of a frame.
    for (const auto* relay : {&first, &second}) {
        bool opened = false;
        for (const auto& f : relay->frames())
            opened = opened || (f.sessionId != 0 && f.packetNumber == 0 && f.third == server.port());
        EXPECT_TRUE(opened);
    }
}

// Big packets (a 4-byte size field) through a relay, with and without the checksum: the client sends
// a 300-byte payload and reads the server's 300-byte reply whole.
TEST_F(ClientRun, BigPacketsCrossARelayWhole)
{
    for (const bool checksum : {false, true}) {
        SCOPED_TRACE(checksum ? "checksum" : "no checksum");
        const standin::Frame frame{.checksum = checksum, .big = true};
        std::string request, reply;
        standin::putLE(request, 298, 2);
        request += std::string(298, 'q');
        standin::putLE(reply, 298, 2);
        reply += std::string(298, 'r');
        standin::GameServerStandIn server;
        server.expect(standin::gameFrame(request, frame)).send(standin::gameFrame(reply, frame)).expectClose();
        server.start();
        standin::RelayStandIn relay;
        relay.network().forwardToServers(true, 4);

        const std::string app = checksum ? "e2ebigsum" : "e2ebig";
        script("init.lua", "APP_NAME = \"" + app + "\"\nCHECKSUM = " + (checksum ? "true" : "false") +
                               "\nRELAY_PORT = " + std::to_string(relay.port()) +
                               "\nSERVER_PORT = " + std::to_string(server.port()) + R"lua(
protocol = Protocol.create()
protocol:enableBigPackets()
if CHECKSUM then protocol:enableChecksum() end
function protocol.onConnect(p)
  local message = OutputMessage.create()
  message:addString(string.rep("q", 298))
  p:send(message)
  p:recv()
end
function protocol.onRecv(p, message)
  g_logger.info("reply of " .. message:getUnreadSize() .. " bytes: " .. #message:getString())
  p:disconnect()
  g_app.exit()
end
function protocol.onError(p, text, value)
  g_logger.error("protocol error: " .. text .. " " .. value)
  g_app.exit()
end
g_proxy.addProxy("127.0.0.1", RELAY_PORT, 0)
protocol:connect("proxy", SERVER_PORT)
)lua");
        start({});
        EXPECT_EQ(finish(), 0) << output();
        EXPECT_EQ(server.finish(), "");
        EXPECT_TRUE(inOrder(log(app), {"reply of 300 bytes: 298"})) << log(app);
    }
}
