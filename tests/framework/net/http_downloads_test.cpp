// Files downloaded by the HTTP client, served under "/downloads" while the client runs.
#include <framework/net/Http.h>
#include <framework/resources/ResourceManager.h>

#include <gtest/gtest.h>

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
