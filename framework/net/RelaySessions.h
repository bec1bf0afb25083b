#pragma once

// What a protocol needs of the relay proxy to carry its game frames over a relay session instead of a
// connection of its own. g_proxy implements it; a test may hand a protocol a stand-in instead.
// The operations are called on the logic thread; the callbacks run on the relay's thread, so a receiver
// does no work there beyond handing the data or the error to its own thread.
#include <framework/net/RelayFrame.h>
#include <framework/net/declarations.h>
#include <functional>

namespace boost::system {
class error_code;
}

class RelaySessions
{
public:
    // One complete game frame from the server: its 16-bit size field and the bytes that follow.
    using RecvCallback = std::function<void(const SharedBytes&)>;
    // Exactly once per session, with the error that ended it: end of file when it was removed,
    // cleared, handed a message it cannot carry or ended by a relay; timed_out when nothing arrived for
    // 30 seconds.
    using DisconnectCallback = std::function<void(const boost::system::error_code&)>;

    // The most bytes one relayed game message may hold: one data frame's payload.
    static constexpr size_t MaxMessageSize = relay::MaxPayloadSize;

    virtual ~RelaySessions() = default;

    // True when at least one relay is configured.
    virtual bool isActive() = 0;
    // Opens a session to the game server on that port, usable at once (frames wait for a relay).
    // The id is never 0.
    virtual uint32 addSession(uint16 port, const RecvCallback& recv, const DisconnectCallback& disconnect) = 0;
    // Ends the session with end of file; the disconnect callback follows later on the relay thread.
    // Nothing for an id that no session has.
    virtual void removeSession(uint32 sessionId) = 0;
    // One complete framed message (size field, checksum or sequence, body). Nothing for an id that no
    // session has; a message the session cannot carry (empty or longer than MaxMessageSize) ends the
    // session with end of file.
    virtual void send(uint32 sessionId, const SharedBytes& data) = 0;
};
