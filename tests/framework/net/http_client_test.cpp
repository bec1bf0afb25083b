// g_http as scripts see it against a real local server: ids, the events and their texts, progress,
// downloads served under "/downloads" with their CRC-32, request header fields, cancel and shut-down.
#include <cstdio>
#include <framework/stdext/Logger.h>
#include <gmock/gmock.h>
#include <support/HttpClientTest.h>
#include <zlib.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// Eight lowercase hex digits, padded with zeros, which with the terminator fill the nine chars of
// the buffer. No bytes at all give "00000000", the text a failed download is expected to carry.
std::string crc32Of(const std::string& bytes)
{
    char text[9];
    std::snprintf(text, sizeof(text), "%08lx", crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
    return text;
}

using HttpClient = HttpClientTest;

// The ids are compared as literal numbers, so nothing in this test may start a request ahead of
// the first call. The refused post returns -1, and the download after it still gets 2, not 3.
TEST_F(HttpClient, IdsCountFromOneAcrossKindsAndARefusedPostUsesNone)
{
    EXPECT_EQ(start("g_http.get('" + url("/bytes/1") + "', 5)"), 1);
    EXPECT_EQ(start("g_http.post('" + url("/echo") + "', '', 5, false)"), -1);
    // Has to be read before the next request is started, since it looks only at the newest log
    // entry.
    EXPECT_EQ(g_logger.getHistory().back().message,
              "ERROR: Invalid post request for " + url("/echo") + ", empty data, use get instead");
    EXPECT_EQ(start("g_http.download('" + url("/bytes/1") + "', 'one.bin', 5)"), 2);
    EXPECT_EQ(start("g_http.post('" + url("/echo") + "', 'x', 5, false)"), 3);
    // Only the start of each final event is compared: the callback name that fits the kind of
    // request, then its id.
    for (int id = 1; id <= 3; ++id)
        EXPECT_THAT(finalOf(id), StartsWith(std::string(id == 2   ? "onDownload|"
                                                        : id == 1 ? "onGet|"
                                                                  : "onPost|") +
                                            std::to_string(id) + "|"));
}

TEST_F(HttpClient, ProgressComesOnlyWithAContentLength)
{
    struct Case
    {
        std::string path;
        size_t size;
        // Whether at least one progress event must come before the final one.
        bool progress;
    };
    const Case cases[] = {
        {"/bytes/300000", 300000, true},
        {"/bytes/300000?chunked=1", 300000, false},
        {"/bytes/300000?nolength=1", 300000, false},
        {"/raw/emptylength", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const int id = start("g_http.get('" + url(c.path) + "', 5)");
        const std::string body = c.path == "/raw/emptylength" ? "" : HttpPeer::pattern(c.size);
        // The fields are callback, id, URL, error and body, so the empty text between the two bars
        // means that there was no error.
        EXPECT_EQ(finalOf(id), "onGet|" + std::to_string(id) + "|" + url(c.path) + "||" + body);

        std::vector<std::string> events = eventsOf(id);
        // Drops the final event so that only progress events are left. It is known to be there
        // because finalOf has already returned it; without a length the list must now be empty.
        events.pop_back();
        EXPECT_EQ(!events.empty(), c.progress);
        int last = 0;
        for (const std::string& event : events) {
            const std::string prefix = "onGetProgress|" + std::to_string(id) + "|" + url(c.path) + "|";
            // This has to stop the test on a mismatch, because the percentage below is cut out at
            // the length of this prefix.
            ASSERT_THAT(event, StartsWith(prefix));
            // Each event reads the progress when it runs, so events polled together repeat it.
            const int percent = std::stoi(event.substr(prefix.size()));
            EXPECT_GE(percent, last);
            EXPECT_LE(percent, 100);
            last = percent;
        }
    }
}

TEST_F(HttpClient, DownloadsAreServedUnderDownloadsAndOnlySuccessReplacesThem)
{
    const std::string first = HttpPeer::pattern(200000);
    const int id = start("g_http.download('" + url("/bytes/200000") + "', '/maps/x.bin', 5)");
    // A download reports its path and checksum in place of a body. The path comes back just as the
    // script wrote it, here with its leading slash.
    EXPECT_EQ(finalOf(id),
              "onDownload|" + std::to_string(id) + "|" + url("/bytes/200000") + "||/maps/x.bin|" + crc32Of(first));
    const std::vector<std::string> events = eventsOf(id);
    ASSERT_GE(events.size(), 2u);
    EXPECT_THAT(events.front(), StartsWith("onDownloadProgress|" + std::to_string(id) + "|"));
    EXPECT_EQ(textOf("g_resources.readFileContents('/downloads/maps/x.bin')"), first);
    EXPECT_EQ(textOf("tostring(g_resources.fileExists('/downloads/maps/x.bin'))"), "true");
    // With and without the leading slash, the path must lead to the same stored result.
    EXPECT_EQ(g_http.getFile("maps/x.bin"), g_http.getFile("/maps/x.bin"));

    // A failure reports the checksum of nothing and keeps the earlier file.
    const int failed = start("g_http.download('" + url("/status/404") + "', 'maps/x.bin', 5)");
    EXPECT_EQ(finalOf(failed), "onDownload|" + std::to_string(failed) + "|" + url("/status/404") +
                                   "|Invalid http status code (404)|maps/x.bin|00000000");
    EXPECT_EQ(textOf("g_resources.readFileContents('/downloads/maps/x.bin')"), first);

    // Ten bytes replace 200000, so a leftover tail of the old file would show up in the contents
    // read back.
    const int replaced = start("g_http.download('" + url("/bytes/10") + "', 'maps/x.bin', 5)");
    EXPECT_THAT(finalOf(replaced), HasSubstr("||maps/x.bin|" + crc32Of(HttpPeer::pattern(10))));
    EXPECT_EQ(textOf("g_resources.readFileContents('/downloads/maps/x.bin')"), HttpPeer::pattern(10));
}

// The cases run in order and share one client: the first sees the default agent, the second sets
// Agent/2, and the later ones rely on it still being there.
TEST_F(HttpClient, RequestsCarryTheirFieldsInOrderAndTheHostWithoutPort)
{
    struct Case
    {
        // A Lua expression that must come out as the request id. setUserAgent returns nothing and
        // a refused pcall gives false, so "or" moves on to the request in both cases.
        std::string call;
        std::string expected;
    };
    const std::string common = "Connection: close\nHost: 127.0.0.1\nUser-Agent: ";
    const Case cases[] = {
        {"g_http.get('" + url("/echo") + "', 5)", "GET /echo HTTP/1.1\n" + common + "Mozilla/5.0\n\n"},
        {"g_http.setUserAgent('Agent/2') or g_http.post('" + url("/echo") + "', 'a=1', 5, false)",
         "POST /echo HTTP/1.1\n" + common + "Agent/2\nContent-Length: 3\n\na=1"},
        {"g_http.post('" + url("/echo") + "', '{}', 5, true)",
         "POST /echo HTTP/1.1\n" + common + "Agent/2\nContent-Length: 2\nContent-Type: application/json\n\n{}"},
        // A line break would start a header of the script's own: refused, the agent stays.
        {"pcall(g_http.setUserAgent, 'UA\\r\\nX-Injected: yes') or g_http.get('" + url("/echo") + "', 5)",
         "GET /echo HTTP/1.1\n" + common + "Agent/2\n\n"},
        {"pcall(g_http.setUserAgent, 'UA\\nX-Injected: yes') or g_http.get('" + url("/echo") + "', 5)",
         "GET /echo HTTP/1.1\n" + common + "Agent/2\n\n"},
        // Longer than a header value may be: no request could be written with it.
        {"pcall(g_http.setUserAgent, string.rep('a', 65534)) or g_http.get('" + url("/echo") + "', 5)",
         "GET /echo HTTP/1.1\n" + common + "Agent/2\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const int id = start(c.call);
        const std::string line = finalOf(id);
        // The echoed request is the body, which follows the empty error field. If the request
        // failed and there is no "||", npos + 2 wraps round to 1 and the comparison fails with the
        // event text shown.
        EXPECT_EQ(line.substr(line.find("||") + 2), c.expected);
    }
    // select(2, ...) skips the false from pcall and leaves the error message.
    EXPECT_THAT(textOf("select(2, pcall(g_http.setUserAgent, 'UA\\rX'))"),
                HasSubstr("the user agent holds a line break (CR or LF), which no header value may"));
    EXPECT_THAT(textOf("select(2, pcall(g_http.setUserAgent, string.rep('a', 65534)))"),
                HasSubstr("the user agent is 65534 bytes long, more than a header value may hold (65533)"));
}

TEST_F(HttpClient, CancelDuringTheBodyEndsTheOperationOnce)
{
    // The time-out of 60 seconds is far longer than the test needs, so the cancel ends the request
    // and not the clock.
    const int id = start("g_http.get('" + url("/stall/100000") + "', 60)");
    // Half of the body has come when the first progress is reported.
    ASSERT_TRUE(pollUntil("#events > 0"));
    EXPECT_EQ(textOf("tostring(g_http.cancel(" + std::to_string(id) + "))"), "true");
    EXPECT_EQ(finalOf(id), "onGet|" + std::to_string(id) + "|" + url("/stall/100000") + "|canceled|");

    // Nothing more arrives for it, also after a later cancel and a cancel of an id never given.
    const int later = start("g_http.get('" + url("/bytes/5") + "', 5)");
    // Cancelling an id that has already ended and one that was never given both return true.
    EXPECT_EQ(textOf("tostring(g_http.cancel(" + std::to_string(id) + ") and g_http.cancel(999))"), "true");
    finalOf(later);
    std::vector<std::string> events = eventsOf(id);
    EXPECT_EQ(events.back(), "onGet|" + std::to_string(id) + "|" + url("/stall/100000") + "|canceled|");
    events.pop_back();
    for (const std::string& event : events)
        EXPECT_THAT(event, StartsWith("onGetProgress|"));
}

// The quick request would fail if 0 meant no time at all, and the silent one would never end if it
// meant no limit.
TEST_F(HttpClient, ATimeoutOfZeroIsFiveSecondsNotNone)
{
    const int quick = start("g_http.get('" + url("/bytes/5") + "', 0)");
    const int silent = start("g_http.get('" + url("/silent") + "', 0)");
    EXPECT_EQ(finalOf(quick), "onGet|" + std::to_string(quick) + "|" + url("/bytes/5") + "||" + HttpPeer::pattern(5));
    EXPECT_EQ(finalOf(silent), "onGet|" + std::to_string(silent) + "|" + url("/silent") + "|timeout|");
}

TEST_F(HttpClient, TerminateDropsRequestsInFlightAndARestartServesAgain)
{
    // Their time-outs of 30 seconds keep these requests from ending by themselves before the
    // shut-down.
    for (const char* path : {"/silent", "/stall/100000", "/raw/endless", "/slow/1000/10/100"})
        start("g_http.get('" + url(path) + "', 30)");
    ASSERT_TRUE(pollUntil("#events > 0"));
    g_http.terminate();
    // Runs whatever was still queued at the shut-down; even then no request may have reported a
    // final event, so the table stays empty.
    g_dispatcher.poll();
    EXPECT_EQ(textOf("tostring(next(final))"), "nil");

    g_http.init();
    const int id = start("g_http.get('" + url("/bytes/5") + "', 5)");
    EXPECT_EQ(finalOf(id), "onGet|" + std::to_string(id) + "|" + url("/bytes/5") + "||" + HttpPeer::pattern(5));
}

} // namespace
