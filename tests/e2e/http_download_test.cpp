// The built client's init.lua downloads a file from a real local HTTPS server (its test CA trusted
// through SSL_CERT_FILE), reads it back under "/downloads" and logs both CRC-32s, which must match the
// one computed here from the bytes the server sends.
#include "e2e_support.h"

#include <cstdio>
#include <support/HttpPeer.h>
#include <zlib.h>

using namespace e2e;

TEST_F(ClientRun, InitScriptDownloadsOverHttpsAndReadsTheFileBack)
{
    HttpPeer peer;
    ASSERT_EQ(peer.start(VELORIX_SOURCE_DIR "/tests/support/http_peer.py"), "");
    environment = {{"SSL_CERT_FILE", peer.caFile()}};

    constexpr size_t size = 3000000;
    const std::string body = HttpPeer::pattern(size);
    char expected[9];
    std::snprintf(expected, sizeof(expected), "%08lx", crc32(0, reinterpret_cast<const Bytef*>(body.data()), size));

    script("init.lua", R"lua(
APP_NAME = "e2ehttp"
g_http.onDownload = function(id, url, err, path, crc)
  g_logger.info("download " .. id .. " error=[" .. err .. "] path=" .. path .. " crc=" .. crc)
  local data = g_resources.readFileContents("/downloads/e2e/file.bin")
  g_logger.info("read back " .. #data .. " bytes crc=" .. g_crypt.crc32(data, false))
  g_app.exit()
end
g_http.download(")lua" + peer.url("/bytes/" + std::to_string(size), "tls") +
                           R"lua(", "/e2e/file.bin", 30)
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2ehttp"), {"download 1 error=[] path=/e2e/file.bin crc=" + std::string(expected),
                                         "read back " + std::to_string(size) + " bytes crc=" + expected}))
        << log("e2ehttp");
}

// A script's user agent with a line break in it would put a header of its own into the request: the
// built client refuses it, and the request goes out with the agent it had.
TEST_F(ClientRun, AUserAgentWithALineBreakIsRefused)
{
    HttpPeer peer;
    ASSERT_EQ(peer.start(VELORIX_SOURCE_DIR "/tests/support/http_peer.py"), "");
    script("init.lua", R"lua(
APP_NAME = "e2eagent"
g_http.setUserAgent("Agent/3")
local ok, err = pcall(g_http.setUserAgent, "UA\r\nX-Injected: yes")
g_logger.info("refused=" .. tostring(not ok) .. " " .. tostring(err))
g_http.onGet = function(id, url, err, data)
  g_logger.info("echo [" .. data .. "]")
  g_app.exit()
end
g_http.get(")lua" + peer.url("/echo", "plain") + R"lua(", 10)
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    const std::string text = log("e2eagent");
    EXPECT_TRUE(inOrder(text, {"refused=true", "no header value may", "echo [GET /echo HTTP/1.1",
                               "User-Agent: Agent/3"}))
        << text;
    EXPECT_EQ(text.find("X-Injected"), std::string::npos) << text;
}
