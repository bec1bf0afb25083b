// The built client's init.lua opens a wss connection to a real local WebSocket server (its test CA
// trusted through SSL_CERT_FILE), sends three messages, logs the echoes in order and closes.
#include "e2e_support.h"

#include <support/HttpPeer.h>

using namespace e2e;

TEST_F(ClientRun, InitScriptTalksOverSecureWebsocketAndCloses)
{
    HttpPeer peer;
    ASSERT_EQ(peer.start(VELORIX_SOURCE_DIR "/tests/support/ws_peer.py"), "");
    environment = {{"SSL_CERT_FILE", peer.caFile()}};

    script("init.lua", R"lua(
APP_NAME = "e2ews"
local messages = {"first", "second", "third"}
local echoes = 0
g_http.onWsOpen = function(id)
  g_logger.info("open " .. id)
  for _, message in ipairs(messages) do g_http.wsSend(id, message) end
end
g_http.onWsMessage = function(id, message)
  echoes = echoes + 1
  g_logger.info("echo " .. echoes .. " " .. message)
  if echoes == #messages then g_http.wsClose(id) end
end
g_http.onWsError = function(id, err) g_logger.info("error " .. err) end
g_http.onWsClose = function(id)
  g_logger.info("closed " .. id)
  g_app.exit()
end
g_http.ws(")lua" + peer.wsUrl("/echo", "tls") +
                           R"lua(", 30)
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    const std::string log = this->log("e2ews");
    EXPECT_TRUE(inOrder(log, {"open 1", "echo 1 first", "echo 2 second", "echo 3 third", "closed 1"})) << log;
    EXPECT_EQ(log.find("error "), std::string::npos) << log;
}
