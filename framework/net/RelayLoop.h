#pragma once

// The relay thread's event loop (owned by whoever runs it) and the registries that live on it: the started relays,
// among which sessions choose, and the live sessions, to which relays hand the frames they read. Everything here is
// touched only on the thread that runs the loop. Each loop has registries of its own, so two loops (two
// proxy managers in a test) never share them.
#include <framework/net/declarations.h>
#include <map>
#include <memory>
#include <set>

namespace boost::asio {
class io_context;
}
namespace boost::system {
class error_code;
}

// What a relay connection needs of a session carried over it. Relay thread only.
class RelayedSession
{
public:
    virtual ~RelayedSession() = default;

    // A data frame of this session: its number, the peer's acknowledgement and the game frame it
    // carries (its size field and the bytes that follow).
    virtual void onProxyPacket(uint32 packetNumber, uint32 acknowledgement, const SharedBytes& gameFrame) = 0;
    // The relay ended the session (end of file); called on every session-ended frame for it.
    virtual void terminate(const boost::system::error_code& error) = 0;
};

struct RelayLoop
{
    explicit RelayLoop(boost::asio::io_context& context) : context(context) {}

    boost::asio::io_context& context;
    // Started and not yet terminated, by identity.
    std::set<ProxyPtr> proxies;
    // By session id; a later session with the same id replaces the entry.
    std::map<uint32, std::weak_ptr<RelayedSession>> sessions;
};
