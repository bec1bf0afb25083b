#pragma once

// How often relays check themselves, and the clock their ages and round trips are measured on (the
// steady clock when empty). Tests shorten the one and move the other by hand.
#include <chrono>
#include <functional>

struct ProxyTiming
{
    std::chrono::milliseconds checkInterval{2500};
    std::function<std::chrono::steady_clock::time_point()> now;
};
