// The built client's init.lua configures two relays and talks to the game-server stand-in through them:
// a Protocol connected to "proxy" with the checksum and XTEA on. The relay stand-ins carry the session
// to the server, which checks the frame byte for byte and answers; the script logs the reply it decoded.
#include "e2e_support.h"

#include <support/GameServer.h>
#include <support/RelayStandIn.h>

using namespace e2e;

TEST_F(ClientRun, InitScriptReachesAGameServerThroughTwoRelays)
{
    const standin::XteaKey key{0x11111111, 0x2468ace0, 0x80000001, 0xfedcba98};
    const standin::Frame frame{.checksum = true, .xtea = key};
    std::string reply = "\x0b";
    reply += std::string("\x0e\x00", 2) + "through relays";

    standin::GameServerStandIn server;
    server.expect(standin::gameFrame(std::string("\x0a\x0c\x00", 3) + "hello server", frame))
        .send(standin::gameFrame(reply, frame))
        .expectClose();
    server.start();
    standin::RelayStandIn first, second(first.sharedNetwork());
    first.network().forwardToServers(true);

    script("init.lua", R"lua(
APP_NAME = "e2erelay"
g_proxy.addProxy("127.0.0.1", )lua" +
                           std::to_string(first.port()) + R"lua(, 0)
g_proxy.addProxy("127.0.0.1", )lua" +
                           std::to_string(second.port()) + R"lua(, 0)
protocol = Protocol.create()
protocol:setXteaKey(0x11111111, 0x2468ace0, 0x80000001, 0xfedcba98)
protocol:enableChecksum()
protocol:enableXteaEncryption()
function protocol.onConnect(p)
  -- A session takes on one more relay each half second: within 1.2 s it uses both.
  g_dispatcher.scheduleEvent("send", function()
    local message = OutputMessage.create()
    message:addU8(10)
    message:addString("hello server")
    p:send(message)
    p:recv()
  end, 1200)
end
function protocol.onRecv(p, message)
  g_logger.info("reply " .. message:getU8() .. " " .. message:getString())
  p:disconnect()
  g_app.exit()
end
function protocol.onError(p, text, value)
  g_logger.error("protocol error: " .. text .. " " .. value)
  g_app.exit()
end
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
  protocol:connect("proxy", )lua" + std::to_string(server.port()) +
                           R"lua()
end
connectWhenReady()
)lua");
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
