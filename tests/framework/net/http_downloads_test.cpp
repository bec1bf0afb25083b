// Files downloaded by the HTTP client, served under "/downloads" while the client runs, and the speed
// its download progress reports.
#include <framework/net/Http.h>
#include <framework/resources/ResourceManager.h>
#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>

TEST(NetworkServices, DownloadsAreServedUnderDownloadsWhileTheClientRuns)
{
    const HttpResultPtr result = stdext::make_shared_object<HttpResult>();
    result->response = {'z', 'i', 'p'};
    g_http.addDownload("/maps/x.bin", result);
    EXPECT_EQ(g_http.getFile("/maps/x.bin"), result);
    EXPECT_EQ(g_http.getFile("maps/x.bin"), result);
    EXPECT_FALSE(g_http.getFile("/maps/y.bin"));

    ASSERT_TRUE(g_resources.init(nullptr));
    g_http.init();
    g_http.init();
    EXPECT_TRUE(g_resources.fileExists("/downloads/maps/x.bin"));
    EXPECT_EQ(g_resources.readFileContents("/downloads/maps/x.bin"), "zip");
    g_http.terminate();
    g_http.terminate();
    EXPECT_FALSE(g_resources.fileExists("/downloads/maps/x.bin"));
    g_resources.terminate();
}

TEST(NetworkServices, DownloadSpeedIsComputedWideAndClamped)
{
    constexpr int32 large = 300 * 1024 * 1024; // times 10 is past the 32-bit range
    // A clock that stepped back counts as no time.
    const struct
    {
        int32 size;
        int64 elapsedMicros;
        int32 speed;
    } cases[] = {
        {1000, 0, 10000},
        {1000, -5, 10000},
        {0, 10, 0},
        {large, 999, 3145728},
        {large, 0, std::numeric_limits<int32>::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes over " + std::to_string(c.elapsedMicros) + " us");
        EXPECT_EQ(Http::downloadSpeed(c.size, c.elapsedMicros), c.speed);
    }
}

// The render thread reads files too (fonts, cursors, the window icon): a download read there while
// the logic thread files a new one of the same path must be read whole, old or new, never freed under it.
TEST(NetworkServices, DownloadReadOnAnotherThreadSurvivesItsReplacement)
{
    constexpr size_t size = 33 * 1024 * 1024; // large enough to be given back to the system when freed
    const auto filed = [](char fill) {
        const HttpResultPtr result = stdext::make_shared_object<HttpResult>();
        result->response.assign(size, static_cast<uint8>(fill));
        g_http.addDownload("big.bin", result);
    };
    ASSERT_TRUE(g_resources.init(nullptr));
    g_http.init();
    filed('a');

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        for (int i = 0; i < 8; ++i) {
            const std::string content = g_resources.readFileContents("/downloads/big.bin");
            if (content.size() != size || content.front() != content.back() ||
                content.find_first_not_of(content.front()) != std::string::npos)
                ++torn;
        }
        done = true;
    });
    for (int i = 0; !done; ++i)
        filed(i % 2 ? 'a' : 'b');
    reader.join();
    EXPECT_EQ(torn, 0);

    g_http.terminate();
    g_resources.terminate();
}
