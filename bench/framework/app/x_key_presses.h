#pragma once

// Key presses sent through the X server's test extension, so they reach a window the way a user's
// do, each timed from just before it is sent until the receiver reports it. The presser holds a
// display connection of its own; one thread at a time uses it. Times: microseconds on the monotonic
// clock.
#include <functional>
#include <vector>

struct _XDisplay;
struct SDL_Window;

long long monotonicMicros();

// The X window of an SDL window (0 when it has none).
unsigned long xWindowOf(SDL_Window* window);

class XKeyPresses
{
public:
    XKeyPresses();
    ~XKeyPresses();
    XKeyPresses(const XKeyPresses&) = delete;
    XKeyPresses& operator=(const XKeyPresses&) = delete;

    // False without a display or without the test extension.
    bool usable() const { return m_key != 0; }
    // Gives `window` the keyboard focus once it is viewable (false when it is not within 5 s).
    bool focus(unsigned long window);
    // Presses and releases a key `count` times, a random 20-45 ms apart so that the presses fall at
    // every phase of a frame. `seenFrom(t)` waits until the receiver saw a press at or after t and
    // returns when, or -1 when it did not (that press is left out). The latencies in milliseconds.
    std::vector<double> latenciesMs(int count, const std::function<long long(long long)>& seenFrom);

private:
    _XDisplay* m_display = nullptr;
    unsigned char m_key = 0;
};

// The median and the 95th percentile of `values` (0 when empty).
struct Percentiles
{
    double median = 0;
    double p95 = 0;
};
Percentiles percentilesOf(std::vector<double> values);
