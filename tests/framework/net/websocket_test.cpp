// g_http's WebSockets as scripts use them, against a real local WebSocket server (ws_peer.py): the
// events in order, queued and large sends, the handshake request, every failure with its text, the
// inactivity deadline, certificate checks and shut-down.
#include <chrono>
#include <cstdlib>
#include <gmock/gmock.h>
#include <iostream>
#include <support/AddressSpaceLimit.h>
#include <support/HttpClientTest.h>
#include <support/KeptStacksInUse.h>
#include <support/LoopbackPeer.h>
#include <thread>

using ::testing::ElementsAre;

namespace {

// The first `size` bytes of the peer's text messages: the letters a..z repeated.
std::string letters(size_t size)
{
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 26);
    return text;
}

class WebsocketClient : public HttpClientTest
{
protected:
    static void SetUpTestSuite() { startPeer("ws_peer.py"); }

    void SetUp() override
    {
        HttpClientTest::SetUp();
        g_lua.executeBuffer(R"(
            function countOf(id)
                local n = 0
                for _, line in ipairs(events) do
                    if line:find('^%a+|' .. id .. '|') then n = n + 1 end
                end
                return n
            end)",
                            "=counter");
    }

    static std::string wsUrl(const std::string& path, const std::string& listener = "plain")
    {
        return s_peer->wsUrl(path, listener);
    }

    int open(const std::string& url, int timeout = 5)
    {
        return start("g_http.ws('" + url + "', " + std::to_string(timeout) + ")");
    }
    void run(const std::string& chunk) { g_lua.executeBuffer(chunk, "=test"); }
    bool waitForEvents(int id, int count)
    {
        return pollUntil("countOf(" + std::to_string(id) + ") >= " + std::to_string(count));
    }
    // The events of `id` once its close report came.
    std::vector<std::string> closedEventsOf(int id)
    {
        finalOf(id);
        return eventsOf(id);
    }
    static std::string line(const char* field, int id, const std::string& text = "")
    {
        return std::string(field) + "|" + std::to_string(id) + "|" + text;
    }
};

TEST_F(WebsocketClient, EchoesComeInOrderAndSendsBeforeTheOpenWaitForIt)
{
    for (const char* listener : {"plain", "tls"}) {
        SCOPED_TRACE(listener);
        const int id = open(wsUrl("/echo", listener));
        const std::string ws = std::to_string(id);
        // Queued on the client's thread before the handshake can have completed.
        run("for i = 1, 3 do g_http.wsSend(" + ws + ", 'early ' .. i) end");
        ASSERT_TRUE(waitForEvents(id, 4));
        // Three quick sends, each larger than the socket takes at once: the peer closes the connection
        // when a message comes split or mixed with another, and echoes each as it came.
        run("local m = {} for i = 1, 3 do m[i] = string.rep(string.char(64 + i), 4000000) end "
            "for i = 1, 3 do g_http.wsSend(" +
            ws + ", m[i]) end");
        ASSERT_TRUE(waitForEvents(id, 7));
        // Either name closes it.
        run(std::string("assert(g_http.") + (listener == std::string("plain") ? "wsClose" : "cancel") + "(" + ws +
            "))");
        EXPECT_THAT(closedEventsOf(id),
                    ElementsAre(line("onWsOpen", id), line("onWsMessage", id, "early 1"),
                                line("onWsMessage", id, "early 2"), line("onWsMessage", id, "early 3"),
                                line("onWsMessage", id, std::string(4000000, 'A')),
                                line("onWsMessage", id, std::string(4000000, 'B')),
                                line("onWsMessage", id, std::string(4000000, 'C')), line("onWsClose", id)));
        // Ids that are closed or were never given take a send and a close without effect.
        EXPECT_EQ(textOf("tostring(g_http.wsSend(" + ws + ", 'late') and g_http.wsClose(" + ws +
                         ") and g_http.wsSend(999, 'x'))"),
                  "true");
    }
}

TEST_F(WebsocketClient, EveryFailureReportsOneErrorAndThenTheClose)
{
    const ClosedPort closed;
    const std::string closedPort = std::to_string(closed.port());

    struct Case
    {
        std::string url;
        int timeout;
        bool opens;
        std::string message; // a message before the error, if not empty
        std::string error;   // the whole error, or its start when it ends in "("
    };
    const std::string noPath = "ws://127.0.0.1:" + std::to_string(s_peer->port("plain"));
    // Not 127.0.0.1, which the resolver would read up to the zero byte.
    const std::string zeroInHost =
        std::string("ws://127.0.0.1\0.invalid:", 24) + std::to_string(s_peer->port("plain")) + "/echo";
    const Case cases[] = {
        {wsUrl("/close"), 5, true, "", "read error ("},
        {wsUrl("/silent"), 1, true, "", "timeout"},
        // Pings are answered but move no deadline.
        {wsUrl("/silent?ping=100"), 1, true, "", "timeout"},
        // 0 stands for five seconds.
        {wsUrl("/silent"), 0, true, "", "timeout"},
        {wsUrl("/stall"), 1, false, "", "timeout"},
        {wsUrl("/refuse"), 5, false, "", "handshake error ("},
        {wsUrl("/send/16777217"), 5, true, "", "read error ("},
        // A binary message is reported as it is; a text frame that is no UTF-8 fails the connection.
        {wsUrl("/badutf8"), 5, true, "\xff\xfe\xc0\x80", "read error ("},
        {noPath, 5, false, "", "Invalid url (" + noPath + ")"},
        {"ws://127.0.0.1:65536/", 5, false, "", "Invalid url (ws://127.0.0.1:65536/)"},
        {zeroInHost, 5, false, "", "Invalid url (" + zeroInHost + ")"},
        {"ws://127.0.0.1:" + closedPort + "/", 5, false, "", "connection error ("},
        {"ws://no-such-host.invalid/", 5, false, "", "resolve error ("},
        {wsUrl("/echo", "untrusted"), 5, false, "", "WSS handshake error ("},
        {wsUrl("/echo", "wrongname"), 5, false, "", "WSS handshake error ("},
        // A server name longer than TLS allows.
        {"wss://" + std::string(300, 'a') + "/", 5, false, "", "WSS error ("},
    };
    // All at once: the slow ones wait together.
    std::vector<int> ids;
    for (const Case& c : cases)
        ids.push_back(open(c.url, c.timeout));
    for (size_t i = 0; i < ids.size(); ++i) {
        const Case& c = cases[i];
        const int id = ids[i];
        SCOPED_TRACE(c.url + " timeout " + std::to_string(c.timeout));
        std::vector<std::string> events = closedEventsOf(id);
        std::vector<std::string> expected;
        if (c.opens) expected.push_back(line("onWsOpen", id));
        if (!c.message.empty()) expected.push_back(line("onWsMessage", id, c.message));
        ASSERT_EQ(events.size(), expected.size() + 2) << ::testing::PrintToString(events);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), events.begin()));
        const std::string error = events[expected.size()];
        if (c.error.back() == '(') {
            EXPECT_THAT(error, ::testing::StartsWith(line("onWsError", id, c.error)));
            EXPECT_EQ(error.back(), ')');
        } else {
            EXPECT_EQ(error, line("onWsError", id, c.error));
        }
        EXPECT_EQ(events.back(), line("onWsClose", id));
    }
}

// Names are looked up on a thread of the resolver's own, made at the first lookup; without room for its
// stack the connection fails at once as a failed lookup, not after its time-out.
TEST_F(WebsocketClient, ALookupWithoutAThreadToRunOnFailsAtOnce)
{
    if (!kAddressSpaceLimitsTestable) GTEST_SKIP() << "the sanitizer ends the process where a thread cannot be made";
    const KeptStacksInUse held;
    const AddressSpaceLimit limit(1 << 20);
    ASSERT_TRUE(limit.set());
    const int id = open(wsUrl("/echo"), 30);
    const std::vector<std::string> events = closedEventsOf(id);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_THAT(events.front(), ::testing::StartsWith(line("onWsError", id, "resolve error (")));
    EXPECT_EQ(events.back(), line("onWsClose", id));
}

TEST_F(WebsocketClient, MessagesUpToTheLimitArriveWholeAsText)
{
    const int large = open(wsUrl("/send/16777216"));
    const int binary = open(wsUrl("/send/1000?binary=1"));
    ASSERT_TRUE(waitForEvents(large, 2));
    ASSERT_TRUE(waitForEvents(binary, 2));
    run("g_http.wsClose(" + std::to_string(large) + ") g_http.wsClose(" + std::to_string(binary) + ")");
    EXPECT_THAT(
        closedEventsOf(large),
        ElementsAre(line("onWsOpen", large), line("onWsMessage", large, letters(16777216)), line("onWsClose", large)));
    EXPECT_THAT(closedEventsOf(binary),
                ElementsAre(line("onWsOpen", binary), line("onWsMessage", binary, HttpPeer::pattern(1000)),
                            line("onWsClose", binary)));
}

TEST_F(WebsocketClient, AMessageBeyondTheMemoryAtHandFailsTheReadInsteadOfHanging)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator aborts where the plain one throws";
#endif
    // In a fresh run of this test alone: the heap that earlier tests freed would hold the message.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto receive = [this] {
        std::vector<std::string> events;
        {
            // Room for what runs now, not for a message of 16 MiB.
            const AddressSpaceLimit limit(20 << 20);
            events = closedEventsOf(open(wsUrl("/send/16777216")));
        }
        for (const std::string& event : events)
            std::cerr << event << "\n";
        TearDown();
        TearDownTestSuite();
        std::_Exit(0);
    };
    // One heap for all threads: a thread's own heap has room reserved that the limit counted already.
    setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=1", 1);
    EXPECT_EXIT(receive(), ::testing::ExitedWithCode(0),
                "onWsOpen\\|[0-9]+\\|\nonWsError\\|[0-9]+\\|read error \\(Cannot allocate memory\\)\n"
                "onWsClose\\|[0-9]+\\|\n");
    unsetenv("GLIBC_TUNABLES");
}

TEST_F(WebsocketClient, HandshakeSendsTheHostWithoutPortAndTheWholePath)
{
    run("g_http.setUserAgent('Agent/2')");
    // The scheme in any case decides TLS: the TLS listener answers nothing in clear text.
    for (const std::string& url : {"WS://127.0.0.1:" + std::to_string(s_peer->port("plain")) + "/headers?a=1&b",
                                   "Wss://127.0.0.1:" + std::to_string(s_peer->port("tls")) + "/headers?a=1&b"}) {
        SCOPED_TRACE(url);
        const int id = open(url);
        ASSERT_TRUE(waitForEvents(id, 2));
        run("g_http.wsClose(" + std::to_string(id) + ")");
        const std::vector<std::string> events = closedEventsOf(id);
        ASSERT_EQ(events.size(), 3u);
        // The key is random; the agent and extensions are not sent.
        const std::string request = events[1];
        const size_t key = request.find("Sec-WebSocket-Key: ");
        ASSERT_NE(key, std::string::npos);
        const std::string withoutKey = request.substr(0, key) + request.substr(request.find('\n', key) + 1);
        EXPECT_EQ(withoutKey, line("onWsMessage", id,
                                   "GET /headers?a=1&b HTTP/1.1\nHost: 127.0.0.1\nUpgrade: websocket\n"
                                   "Connection: upgrade\nSec-WebSocket-Version: 13"));
    }
}

TEST_F(WebsocketClient, OnlyMessagesReceivedMoveTheDeadline)
{
    const int echo = open(wsUrl("/echo"), 2);
    const int silent = open(wsUrl("/silent"), 2);
    ASSERT_TRUE(waitForEvents(echo, 1));
    ASSERT_TRUE(waitForEvents(silent, 1));
    // Both are sent to five times a second; only the echo's answers keep it open.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    while (std::chrono::steady_clock::now() < end) {
        run("g_http.wsSend(" + std::to_string(echo) + ", 'ping') g_http.wsSend(" + std::to_string(silent) +
            ", 'ping')");
        g_dispatcher.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    run("g_http.wsClose(" + std::to_string(echo) + ")");
    const std::vector<std::string> echoEvents = closedEventsOf(echo);
    EXPECT_EQ(std::count(echoEvents.begin(), echoEvents.end(), line("onWsMessage", echo, "ping")),
              static_cast<long>(echoEvents.size()) - 2);
    EXPECT_THAT(closedEventsOf(silent),
                ElementsAre(line("onWsOpen", silent), line("onWsError", silent, "timeout"), line("onWsClose", silent)));
}

TEST_F(WebsocketClient, APeerThatNeverAnswersTheCloseIsCutOffAfterTheTimeout)
{
    struct Case
    {
        std::string query;
        std::vector<std::string> messages; // before the close
    };
    // With half=1 a message is half received at the close, and its read completes while closing.
    const Case cases[] = {{"", {}}, {"?half=1", {"ready"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        const int id = open(wsUrl("/deaf" + c.query), 1);
        ASSERT_TRUE(waitForEvents(id, 1 + static_cast<int>(c.messages.size())));
        run("g_http.wsClose(" + std::to_string(id) + ")");
        std::vector<std::string> expected{line("onWsOpen", id)};
        for (const std::string& message : c.messages)
            expected.push_back(line("onWsMessage", id, message));
        expected.push_back(line("onWsClose", id));
        EXPECT_EQ(closedEventsOf(id), expected);
        // The peer counts the deaf connections that the client has ended.
        std::string ended;
        for (int attempt = 0; attempt < 300 && ended != "1"; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const int query = open(wsUrl("/deafended" + c.query));
            ASSERT_TRUE(waitForEvents(query, 2));
            run("g_http.wsClose(" + std::to_string(query) + ")");
            const std::vector<std::string> events = closedEventsOf(query);
            ended = events[1].substr(events[1].rfind('|') + 1);
        }
        EXPECT_EQ(ended, "1");
    }
}

TEST_F(WebsocketClient, VerificationOffAcceptsAnyCertificate)
{
    g_http.terminate();
    setenv("VELORIX_HTTPS_VERIFY", "0", 1);
    g_http.init();
    unsetenv("VELORIX_HTTPS_VERIFY");
    for (const char* listener : {"untrusted", "wrongname"}) {
        SCOPED_TRACE(listener);
        const int id = open(wsUrl("/send/5", listener));
        ASSERT_TRUE(waitForEvents(id, 2));
        run("g_http.wsClose(" + std::to_string(id) + ")");
        EXPECT_THAT(closedEventsOf(id),
                    ElementsAre(line("onWsOpen", id), line("onWsMessage", id, "abcde"), line("onWsClose", id)));
    }
}

TEST_F(WebsocketClient, ShutDownReportsTheCloseAndARestartConnectsAgain)
{
    const int id = open(wsUrl("/echo"));
    ASSERT_TRUE(waitForEvents(id, 1));
    g_http.terminate();
    EXPECT_THAT(closedEventsOf(id), ElementsAre(line("onWsOpen", id), line("onWsClose", id)));

    g_http.init();
    const int again = open(wsUrl("/send/3"));
    ASSERT_TRUE(waitForEvents(again, 2));
    EXPECT_THAT(eventsOf(again), ElementsAre(line("onWsOpen", again), line("onWsMessage", again, "abc")));
}

} // namespace
