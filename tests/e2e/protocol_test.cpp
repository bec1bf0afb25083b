// The built client's init.lua talks to the game-server stand-in through a Protocol with the checksum and
// XTEA on: the stand-in checks the frame it receives byte for byte and answers with a frame built apart
// from the client; the script logs the reply it decoded.
#include "e2e_support.h"

#include <support/GameServer.h>

using namespace e2e;

TEST_F(ClientRun, InitScriptExchangesEncryptedFramesWithAGameServer)
{
    const standin::XteaKey key{0x11111111, 0x2468ace0, 0x80000001, 0xfedcba98};
    const standin::Frame frame{.checksum = true, .xtea = key};
    std::string reply = "\x0b";
    reply += std::string("\x0c\x00", 2) + "hello client";
    standin::putLE(reply, 305419896, 4);

    standin::GameServerStandIn server;
    server.expect(standin::gameFrame(std::string("\x0a\x0c\x00", 3) + "hello server", frame))
        .send(standin::gameFrame(reply, frame))
        .expectClose();
    server.start();

    script("init.lua", R"lua(
APP_NAME = "e2eprotocol"
protocol = Protocol.create()
protocol:setXteaKey(0x11111111, 0x2468ace0, 0x80000001, 0xfedcba98)
protocol:enableChecksum()
protocol:enableXteaEncryption()
function protocol.onConnect(p)
  local message = OutputMessage.create()
  message:addU8(10)
  message:addString("hello server")
  p:send(message)
  p:recv()
end
function protocol.onRecv(p, message)
  g_logger.info("reply " .. message:getU8() .. " " .. message:getString() .. " " .. message:getU32())
  p:disconnect()
  g_app.exit()
end
function protocol.onError(p, text, value)
  g_logger.error("protocol error: " .. text .. " " .. value)
  g_app.exit()
end
protocol:connect("127.0.0.1", )lua" +
                           std::to_string(server.port()) + ")\n");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_EQ(server.finish(), "");
    EXPECT_TRUE(inOrder(log("e2eprotocol"), {"reply 11 hello client 305419896"})) << log("e2eprotocol");
}
