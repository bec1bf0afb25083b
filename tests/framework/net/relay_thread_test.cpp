// The relay proxy's thread: started once, joined at terminate, started again after a stop.
#include <framework/net/ProxyManager.h>

#include <gtest/gtest.h>

TEST(NetworkServices, RelayThreadStartsOnceAndIsJoined)
{
    ProxyManager proxy;
    proxy.terminate(); // without init: nothing
    proxy.init();
    proxy.init();
    EXPECT_TRUE(proxy.isThreadRunning());
    proxy.terminate();
    EXPECT_FALSE(proxy.isThreadRunning());
    proxy.terminate();
    // Started again after a stop.
    proxy.init();
    EXPECT_TRUE(proxy.isThreadRunning());
    proxy.terminate();
}
