// Where a URL sends a request: host, port and target, and TLS exactly for the scheme "https".
#include <framework/net/HttpSession.h>
#include <gtest/gtest.h>

namespace {

TEST(HttpTarget, SchemeDecidesTlsAndTheDefaultPort)
{
    struct Case
    {
        const char* url;
        const char* domain;
        int port;
        bool tls;
        const char* query;
    };
    const Case cases[] = {
        {"http://host/", "host", 80, false, "/"},
        {"host/a/b", "host", 80, false, "/a/b"},
        {"https://host/x?y=1", "host", 443, true, "/x?y=1"},
        // Mixed or upper case is still https: never sent in clear text, never to port 80.
        {"Https://host/", "host", 443, true, "/"},
        {"HTTPS://host:8443/", "host", 8443, true, "/"},
        // A host that merely begins with "https" is no scheme.
        {"httpshost/", "httpshost", 80, false, "/"},
        {"wss://host/", "host", 443, false, "/"},
        {"http://host:0/", "host", 80, false, "/"},
        {"https://host:0/", "host", 443, true, "/"},
        {"http://host:65535/", "host", 65535, false, "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto target = parseHttpTarget(c.url);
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
}

} // namespace
