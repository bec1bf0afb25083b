#pragma once

// A fixture for tests of the HTTP client as scripts use it: the framework's Lua API, g_http running,
// a real peer of HttpPeer.h (its test CA trusted through SSL_CERT_FILE; http_peer.py unless a derived
// fixture starts another), and Lua handlers on every "on..." field of g_http that record each call as
// one text "field|arg1|arg2|...". The final call of operation id ("onGet", "onPost", "onDownload" or
// "onWsClose") is also kept in final[id]. Events reach Lua only while the test polls g_dispatcher.
#include <chrono>
#include <framework/core/EventDispatcher.h>
#include <framework/net/Http.h>
#include <framework/net/HttpSession.h>
#include <new>
#include <string>
#include <support/ApiTest.h>
#include <support/HttpPeer.h>
#include <thread>
#include <vector>

class HttpClientTest : public ApiTest
{
protected:
    static void SetUpTestSuite() { startPeer("http_peer.py"); }
    static void startPeer(const std::string& script)
    {
        s_peer = new HttpPeer;
        s_peerError = s_peer->start(VELORIX_SOURCE_DIR "/tests/support/" + script);
        // Read by OpenSSL whenever a TLS context loads the default trust store.
        setenv("SSL_CERT_FILE", s_peer->caFile().c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }

    void SetUp() override
    {
        ASSERT_EQ(s_peerError, "");
        ApiTest::SetUp();
        g_http.init();
        g_lua.executeBuffer(R"(
            events, final = {}, {}
            local finals = {onGet = true, onPost = true, onDownload = true, onWsClose = true}
            for _, field in ipairs({'onGet', 'onGetProgress', 'onPost', 'onPostProgress', 'onDownload',
                                    'onDownloadProgress', 'onWsOpen', 'onWsMessage', 'onWsError',
                                    'onWsClose'}) do
                g_http[field] = function(...)
                    local line = {field}
                    for i = 1, select('#', ...) do line[#line + 1] = tostring((select(i, ...))) end
                    line = table.concat(line, '|')
                    events[#events + 1] = line
                    if finals[field] then final[(...)] = line end
                end
            end)",
                            "=recorder");
    }
    void TearDown() override
    {
        g_http.terminate();
        g_dispatcher.poll();
        ApiTest::TearDown();
        // g_http outlives the test: its next id, user agent, body limit and downloads would be the next
        // test's start state. Scripts hold only its address, which stays.
        g_http.~Http();
        new (&g_http) Http();
    }

    static std::string url(const std::string& path, const std::string& listener = "plain")
    {
        return s_peer->url(path, listener);
    }

    // Runs a Lua expression that starts an operation and returns its id.
    int start(const std::string& call) { return std::stoi(textOf("tostring(" + call + ")")); }

    // Polls the logic dispatcher until the Lua condition holds; false after a minute.
    bool pollUntil(const std::string& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            g_dispatcher.poll();
            if (textOf("tostring(" + condition + ")") == "true") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The final call of the operation, once it came.
    std::string finalOf(int id)
    {
        const std::string entry = "final[" + std::to_string(id) + "]";
        return pollUntil(entry + " ~= nil") ? textOf(entry) : "no final call";
    }

    // The recorded calls of one operation, in order.
    std::vector<std::string> eventsOf(int id)
    {
        std::vector<std::string> lines;
        const int count = std::stoi(textOf("tostring(#events)"));
        for (int i = 1; i <= count; ++i) {
            const std::string line = textOf("events[" + std::to_string(i) + "]");
            const size_t first = line.find('|');
            if (line.substr(first + 1, line.find('|', first + 1) - first - 1) == std::to_string(id))
                lines.push_back(line);
        }
        return lines;
    }

    static inline HttpPeer* s_peer = nullptr;
    static inline std::string s_peerError;
};
