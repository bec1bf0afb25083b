#pragma once

// A TCP listener for scripts on every local IPv4 address. Each acceptNext accepts exactly one
// connection into a new Connection and reports it through the Lua field "onAccept"(server,
// connection, error text, error value). Lives on the network event loop of Connection, so the
// callbacks run on the logic thread during its poll. Each pending accept holds the server and its
// connection. Failures of create and close throw stdext::exception (Lua errors for scripts).
#include <framework/net/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/types.h>
#include <memory>

class Server : public LuaObject
{
public:
    // Listens on 0.0.0.0:port (0 picks a free port) with address reuse and the largest backlog.
    explicit Server(int port);
    ~Server() override;

    static ServerPtr create(int port);

    // Cancels the pending accepts (each reports 995) and closes the listening socket.
    void close();
    bool isOpen() const { return m_open; }
    void acceptNext();
    // The port the server listens on (0 once closed).
    uint16 getPort() const;

private:
    struct Impl;
    // wasOpen: the server was open when the accept was asked for.
    void startAccept(const ConnectionPtr& connection, bool wasOpen);
    std::unique_ptr<Impl> m_impl;
    bool m_open = false;
};
