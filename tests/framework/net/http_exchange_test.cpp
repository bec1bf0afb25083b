// One request's way through the exchange against a real local server: redirects, statuses, bad URLs
// and ports, malformed replies and limits, time-outs, and the checks of HTTPS certificates.
#include <cstdlib>
#include <gmock/gmock.h>
#include <support/AddressSpaceLimit.h>
#include <support/HttpClientTest.h>
#include <support/KeptStacksInUse.h>
#include <support/LoopbackPeer.h>

using ::testing::StartsWith;

namespace {

struct Case
{
    std::string url;
    std::string error; // the whole error, or its start when it ends in "("
    std::string data;
};

class HttpExchangeCases : public HttpClientTest
{
protected:
    // Runs each case as a GET and checks its final call.
    void expect(const std::vector<Case>& cases, int timeout = 5)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.url);
            const int id = start("g_http.get('" + c.url + "', " + std::to_string(timeout) + ")");
            const std::string prefix = "onGet|" + std::to_string(id) + "|" + c.url + "|";
            const std::string line = finalOf(id);
            if (!c.error.empty() && c.error.back() == '(') {
                EXPECT_THAT(line, StartsWith(prefix + c.error));
                EXPECT_EQ(line.substr(line.size() - 2), ")|");
            } else {
                EXPECT_EQ(line, prefix + c.error + "|" + c.data);
            }
        }
    }
};

TEST_F(HttpExchangeCases, LocationIsFollowedWhateverTheStatus)
{
    expect({
        {url("/redirect/302/bytes/5"), "", HttpPeer::pattern(5)},
        {url("/redirect/200/bytes/5"), "", HttpPeer::pattern(5)},
        {url("/redirect/302/status/404"), "Invalid http status code (404)", ""},
        {url("/status/301"), "Invalid http status code (301)", ""},
        {url("/status/199"), "Invalid http status code (199)", ""},
        {url("/relative/bytes/5"), "Invalid url (/bytes/5)", ""},
        {url("/loop"), "Too many redirects", ""},
    });
    // The first request and nine redirects reached the server.
    EXPECT_EQ(textOf("tostring(#events)"), "7");
    const int hits = start("g_http.get('" + url("/hits/loop") + "', 5)");
    EXPECT_EQ(finalOf(hits), "onGet|" + std::to_string(hits) + "|" + url("/hits/loop") + "||10");
}

TEST_F(HttpExchangeCases, ARedirectedPostIsSentAgainWithItsBody)
{
    const int id = start("g_http.post('" + url("/redirect/307/echo") + "', 'abc', 5, false)");
    const std::string line = finalOf(id);
    EXPECT_THAT(line, StartsWith("onPost|" + std::to_string(id) + "|" + url("/redirect/307/echo") + "||POST /echo "));
    EXPECT_EQ(line.substr(line.size() - 5), "\n\nabc");
}

TEST_F(HttpExchangeCases, BadUrlsAndUnreachableHostsFailAndTheClientGoesOn)
{
    const ClosedPort closed;
    const std::string closedPort = std::to_string(closed.port());

    const std::string port = std::to_string(s_peer->port("plain"));
    // No request could carry this host in its "Host" field.
    const std::string longHost = "http://" + std::string(65534, 'a') + "/";
    expect({
        {"http://127.0.0.1:" + port, "Invalid url (http://127.0.0.1:" + port + ")", ""},
        {longHost, "Invalid url (" + longHost + ")", ""},
        {"http://127.0.0.1:65536/", "Invalid url (http://127.0.0.1:65536/)", ""},
        {"http://127.0.0.1:18446744073709551617/", "Invalid url (http://127.0.0.1:18446744073709551617/)", ""},
        {"http://no-such-host.invalid/", "resolve error (", ""},
        {"http://127.0.0.1:" + closedPort + "/", "connection error (", ""},
        {url("/bytes/3"), "", HttpPeer::pattern(3)},
    });

    // The host ends at no zero byte: this one is not 127.0.0.1, which the resolver would read.
    const int id = start("g_http.get('http://127.0.0.1\\0.invalid:" + port + "/bytes/3', 5)");
    const std::string named = std::string("http://127.0.0.1\0.invalid:", 26) + port + "/bytes/3";
    EXPECT_EQ(finalOf(id), "onGet|" + std::to_string(id) + "|" + named + "|Invalid url (" + named + ")|");
}

// The client's thread looks names up on a thread of the resolver's own, made at the first lookup.
// Without room for its stack the request fails at once as a failed lookup, not after its time-out.
TEST_F(HttpExchangeCases, ALookupWithoutAThreadToRunOnFailsAtOnce)
{
    if (!kAddressSpaceLimitsTestable) GTEST_SKIP() << "the sanitizer ends the process where a thread cannot be made";
    const KeptStacksInUse held;
    const AddressSpaceLimit limit(1 << 20);
    ASSERT_TRUE(limit.set());
    const std::string target = url("/bytes/3");
    const int id = start("g_http.get('" + target + "', 30)");
    EXPECT_THAT(finalOf(id), StartsWith("onGet|" + std::to_string(id) + "|" + target + "|resolve error ("));
}

TEST_F(HttpExchangeCases, MalformedAndOversizedRepliesFailWithTheirStep)
{
    expect({
        {url("/raw/garbage"), "read header error (", ""},
        {url("/raw/bigheader"), "read header error (", ""},
        {url("/raw/hugelength"), "read header error (", ""},
        {url("/raw/truncated"), "read error (", ""},
    });
}

TEST_F(HttpExchangeCases, ANoContentReplySucceedsEmptyWhateverLengthItNames)
{
    expect({
        {url("/raw/nocontent"), "", ""},
        {url("/raw/nocontentmax"), "", ""},
        {url("/bytes/3"), "", HttpPeer::pattern(3)},
    });
}

TEST_F(HttpExchangeCases, TheBodyLimitEndsEndlessAndOverlongBodies)
{
    g_http.setBodyLimit(1 << 20);
    expect({
        {url("/raw/endless"), "read error (", ""},
        {url("/bytes/2000000?nolength=1"), "read error (", ""},
        {url("/bytes/2000000"), "read header error (", ""},
        {url("/bytes/1000000"), "", HttpPeer::pattern(1000000)},
    });
}

TEST_F(HttpExchangeCases, ALengthBeyondTheMemoryAtHandFailsInsteadOfHanging)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator aborts where the plain one throws";
#endif
    // Room for what runs now, not for 400 MB more.
    const AddressSpaceLimit limit(128 << 20);
    ASSERT_TRUE(limit.set());
    expect({
        {url("/bytes/400000000"), "read header error (not enough memory for a body of 400000000 bytes)", ""},
        // Without a length the body outgrows the memory as it comes.
        {url("/bytes/400000000?chunked=1"), "read error (Cannot allocate memory)", ""},
        {url("/bytes/400000000?nolength=1"), "read error (Cannot allocate memory)", ""},
    });
}

TEST_F(HttpExchangeCases, SilenceTimesOutButASlowSteadyBodyDoesNot)
{
    // Five pieces 400 ms apart take two seconds, each well within the one-second time-out.
    expect({{url("/stall/100000"), "timeout", ""},
            {url("/silent"), "timeout", ""},
            {url("/slow/1000/5/400"), "", HttpPeer::pattern(1000)}},
           1);
}

TEST_F(HttpExchangeCases, HttpsChecksTheChainAndTheHostName)
{
    expect({
        {url("/bytes/5", "tls"), "", HttpPeer::pattern(5)},
        {"https://localhost:" + std::to_string(s_peer->port("tls")) + "/bytes/5", "", HttpPeer::pattern(5)},
        // Any case of the scheme is TLS: clear text would get no answer from this port.
        {"Https://127.0.0.1:" + std::to_string(s_peer->port("tls")) + "/bytes/5", "", HttpPeer::pattern(5)},
        {url("/bytes/5", "wrongname"), "HTTPS handshake error (", ""},
        {url("/bytes/5", "untrusted"), "HTTPS handshake error (", ""},
    });
}

TEST_F(HttpExchangeCases, VerificationOffAcceptsAnyCertificateUntilTurnedOnAgain)
{
    for (const char* setting : {"0", "1"}) {
        SCOPED_TRACE(setting);
        g_http.terminate();
        setenv("VELORIX_HTTPS_VERIFY", setting, 1);
        g_http.init();
        const bool off = setting == std::string("0");
        expect({
            {url("/bytes/5", "untrusted"), off ? "" : "HTTPS handshake error (", off ? HttpPeer::pattern(5) : ""},
            {url("/bytes/5", "wrongname"), off ? "" : "HTTPS handshake error (", off ? HttpPeer::pattern(5) : ""},
        });
    }
    unsetenv("VELORIX_HTTPS_VERIFY");
}

} // namespace
