#pragma once

// How often relays and sessions check themselves, how long a session may go without data, and the
// clock their ages and round trips are measured on (the steady clock when empty). Tests shorten them
// and move the clock by hand.
#include <chrono>
#include <functional>

struct ProxyTiming
{
    std::chrono::milliseconds checkInterval{2500};
    std::function<std::chrono::steady_clock::time_point()> now;
};

struct SessionTiming
{
    std::chrono::milliseconds checkInterval{500};
    std::chrono::milliseconds timeout{30000};
    std::function<std::chrono::steady_clock::time_point()> now;
};

// Everything the proxy manager makes.
struct RelayTiming
{
    ProxyTiming proxy;
    SessionTiming session;
};
