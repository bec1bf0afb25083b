// Where a URL sends a request or a WebSocket: host, port and target, and TLS exactly for the scheme
// "https" (requests) or "wss" (WebSockets).
#include <framework/net/HttpSession.h>
#include <gtest/gtest.h>

namespace {

TEST(HttpTarget, SchemeDecidesTlsAndTheDefaultPort)
{
    struct Case
    {
        const char* url;
        const char* tlsScheme;
        const char* domain;
        int port;
        bool tls;
        const char* query;
    };
    const Case cases[] = {
        {"http://host/", "https", "host", 80, false, "/"},
        {"host/a/b", "https", "host", 80, false, "/a/b"},
        {"https://host/x?y=1", "https", "host", 443, true, "/x?y=1"},
        // Mixed or upper case is still https: never sent in clear text, never to port 80.
        {"Https://host/", "https", "host", 443, true, "/"},
        {"HTTPS://host:8443/", "https", "host", 8443, true, "/"},
        // A host that merely begins with "https" is no scheme.
        {"httpshost/", "https", "httpshost", 80, false, "/"},
        {"wss://host/", "https", "host", 443, false, "/"},
        {"http://host:0/", "https", "host", 80, false, "/"},
        {"https://host:0/", "https", "host", 443, true, "/"},
        {"http://host:65535/", "https", "host", 65535, false, "/"},
        // WebSockets: TLS exactly for "wss" in any case.
        {"ws://host/chat", "wss", "host", 80, false, "/chat"},
        {"wss://host/", "wss", "host", 443, true, "/"},
        {"WsS://host:0/", "wss", "host", 443, true, "/"},
        {"WSS://host:9000/a?b", "wss", "host", 9000, true, "/a?b"},
        {"wsshost/", "wss", "wsshost", 80, false, "/"},
        {"https://host/", "wss", "host", 443, false, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto target = parseHttpTarget(c.url, c.tlsScheme);
        ASSERT_TRUE(target);
        EXPECT_EQ(target->domain, c.domain);
        EXPECT_EQ(target->port, c.port);
        EXPECT_EQ(target->tls, c.tls);
        EXPECT_EQ(target->query, c.query);
    }
}

TEST(HttpTarget, UrlsWithoutPathOrWithImpossiblePortsAreRefused)
{
    for (const char* url : {"http://host", "https://", "", "http://host:65536/", "http://host:4294967296/",
                            "http://host:99999999999999999999999999/", "http://host:/"}) {
        EXPECT_FALSE(parseHttpTarget(url)) << url;
    }
    // The name look-up would stop at the zero byte.
    static constexpr char zeroHost[] = "http://127.0.0.1\0.example/";
    EXPECT_FALSE(parseHttpTarget(std::string(zeroHost, sizeof(zeroHost) - 1)));
}

} // namespace
