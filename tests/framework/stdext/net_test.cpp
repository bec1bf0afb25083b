/*
 * Checks the address and URL helpers of stdext. The ip helper turns dotted text into the
 * network-order number that the subnet tests pass on, and ip_to_string brings results back to text
 * for comparison. Bad addresses and subnets too wide to list must throw, while a URL that does not
 * parse must come back with its four fields empty.
 */
#include <boost/system/system_error.hpp>
#include <framework/stdext/exception.h>
#include <framework/stdext/net.h>
#include <gtest/gtest.h>

namespace {

uint32 ip(const char* text)
{
    return stdext::string_to_ip(text);
}

TEST(Net, AddressTextForms)
{
    const uint32 localhost = ip("127.0.0.1");
    // The bytes are read one by one because the value of the whole number depends on the byte
    // order of the machine.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&localhost);
    EXPECT_EQ(bytes[0], 127); // network byte order
    EXPECT_EQ(bytes[3], 1);
    EXPECT_EQ(stdext::ip_to_string(localhost), "127.0.0.1");
    EXPECT_EQ(stdext::ip_to_string(ip("255.254.0.9")), "255.254.0.9");
    for (const char* bad : {"", "256.0.0.1", "1.2.3", "a.b.c.d", "1.2.3.4 "})
        EXPECT_THROW(ip(bad), boost::system::system_error) << bad;
}

TEST(Net, SubnetAddresses)
{
    const auto list = stdext::list_subnet_addresses(ip("192.168.1.77"), 24);
    ASSERT_EQ(list.size(), 254u);
    EXPECT_EQ(stdext::ip_to_string(list.front()), "192.168.1.1");
    EXPECT_EQ(stdext::ip_to_string(list.back()), "192.168.1.254");
    // Mask 31 covers .0 and .1 and yields only .1. Mask 32 yields the address itself, and 40, more
    // bits than an address has, gives the same as 32.
    EXPECT_EQ(stdext::list_subnet_addresses(ip("10.0.0.0"), 31), std::vector<uint32>{ip("10.0.0.1")});
    EXPECT_EQ(stdext::list_subnet_addresses(ip("10.1.2.3"), 32), std::vector<uint32>{ip("10.1.2.3")});
    EXPECT_EQ(stdext::list_subnet_addresses(ip("10.1.2.3"), 40), std::vector<uint32>{ip("10.1.2.3")});
    // 65024 is 256 * 254, the count left when the last bytes 0 and 255 are skipped in each of the
    // 256 blocks.
    EXPECT_EQ(stdext::list_subnet_addresses(ip("10.1.0.0"), 16).size(), 65024u);
    // Wide masks would need billions of entries (mask 0 never finished): refused.
    EXPECT_THROW(stdext::list_subnet_addresses(ip("10.0.0.0"), 0), stdext::exception);
    EXPECT_THROW(stdext::list_subnet_addresses(ip("10.0.0.0"), 11), stdext::exception);
}

TEST(Net, ParseUrl)
{
    struct Case
    {
        std::string url, protocol, domain, port, query;
    };
    // Without a port in the URL, https and wss expect 443 and the other schemes 80. The query
    // keeps its leading slash.
    const Case cases[] = {
        {"https://h/a?b=1", "https", "h", "443", "/a?b=1"},
        {"HTTPS://h:8080/", "https", "h", "8080", "/"},
        {"h/x", "http", "h", "80", "/x"},
        {"wss://game.example/ws", "wss", "game.example", "443", "/ws"},
        {"ws://host:7172/", "ws", "host", "7172", "/"},
        {"sss://h/", "sss", "h", "80", "/"},
        {"spy://h/", "", "", "", ""},
        {"https://h", "", "", "", ""}, // no path
        {"https://h:80", "", "", "", ""},
        {"h", "", "", "", ""},
        {"ftp://h/x", "", "", "", ""},     // 'f' is not a scheme letter
        {"https://h:/x", "", "", "", ""},  // a colon needs digits
        {"https:///x", "", "", "", ""},    // empty host
        {"https://a b/x", "", "", "", ""}, // blank in the host
        {"http://h/a b", "http", "h", "80", "/a b"},
        {"http://h/a\nb", "", "", "", ""}, // the path may not hold line breaks
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const stdext::ParsedUrl p = stdext::parse_url(c.url);
        EXPECT_EQ(p.protocol, c.protocol) << c.url;
        EXPECT_EQ(p.domain, c.domain) << c.url;
        EXPECT_EQ(p.port, c.port) << c.url;
        EXPECT_EQ(p.query, c.query) << c.url;
    }
}

TEST(Net, ParseUrlCopesWithVeryLongUrls)
{
    // The query is 8 + 262144 = 262152 characters long, and none may be lost.
    const std::string query = "/data?q=" + std::string(256 * 1024, 'x');
    const stdext::ParsedUrl p = stdext::parse_url("http://host" + query);
    EXPECT_EQ(p.domain, "host");
    EXPECT_EQ(p.query.size(), query.size());
}

} // namespace
