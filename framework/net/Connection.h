#pragma once

// The game connection's network event loop: one process-wide boost.asio io_context with no thread of
// its own. Only the logic thread polls it (twice per logic frame), so every handler runs there; other
// threads may post into it. terminate runs on the main thread during shut-down.
namespace boost::asio {
class io_context;
}

class Connection
{
public:
    // Runs every ready handler once, without blocking (statistics sample "PollConnection", type 1).
    static void poll();
    // Stops the event loop; later polls run nothing.
    static void terminate();

    static boost::asio::io_context& ioContext();
};
