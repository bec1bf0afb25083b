#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <framework/net/ConnectionImpl.h>
#include <framework/net/NetworkError.h>
#include <framework/net/Server.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace asio = boost::asio;
using boost::system::error_code;

struct Server::Impl
{
    explicit Impl(asio::io_context& context) : acceptor(context) {}
    asio::ip::tcp::acceptor acceptor;
};

Server::Server(int port) : m_impl(std::make_unique<Impl>(Connection::ioContext()))
{
    if (port < 0 || port > 0xFFFF) stdext::throw_exception(stdext::format("invalid port %d", port));
    auto& acceptor = m_impl->acceptor;
    const asio::ip::tcp::endpoint endpoint(asio::ip::address_v4::any(), static_cast<uint16>(port));
    error_code error;
    const char* step = "open";
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        step = "set up";
        acceptor.set_option(asio::socket_base::reuse_address(true), error);
    }
    if (!error) {
        step = "bind";
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        step = "listen on";
        acceptor.listen(asio::socket_base::max_listen_connections, error);
    }
    if (error) {
        error_code ignored;
        acceptor.close(ignored);
        stdext::throw_exception(stdext::format("unable to %s port %d: %s", step, port, error.message()));
    }
    m_open = true;
}

Server::~Server()
{
    error_code ignored;
    m_impl->acceptor.cancel(ignored);
    m_impl->acceptor.close(ignored);
}

ServerPtr Server::create(int port)
{
    return ServerPtr(new Server(port));
}

void Server::close()
{
    m_open = false;
    auto& acceptor = m_impl->acceptor;
    if (!acceptor.is_open()) return;
    error_code error;
    acceptor.cancel(error);
    error_code closeError;
    acceptor.close(closeError);
    if (!error) error = closeError;
    if (error) stdext::throw_exception(stdext::format("unable to close the server: %s", error.message()));
}

void Server::acceptNext()
{
    ConnectionPtr connection(new Connection);
    connection->m_connecting = true;
    // From onAccept (inside a poll) it begins in the next poll: a closed server fails each accept at
    // once, and a script that accepts again after every report would keep that poll running.
    Connection::startOutsidePoll(
        [self = ServerPtr(this), connection, wasOpen = m_open] { self->startAccept(connection, wasOpen); });
}

void Server::startAccept(const ConnectionPtr& connection, bool wasOpen)
{
    auto report = [self = ServerPtr(this), connection](const error_code& error) {
        // The accepted connection is established; one that failed stays idle. Neither is still
        // connecting afterwards.
        connection->m_connecting = false;
        connection->m_connected = !error;
        try {
            self->notifyField("onAccept", connection, error.message(), networkErrorValue(error));
        } catch (const std::exception& e) {
            g_logger.error(stdext::format("Server onAccept failed: %s", e.what()));
        }
    };
    // Asked for before a close that came ahead of its start: cancelled like the accepts already waiting.
    if (wasOpen && !m_open) {
        asio::post(m_impl->acceptor.get_executor(), [report] { report(asio::error::operation_aborted); });
        return;
    }
    m_impl->acceptor.async_accept(connection->m_impl->socket, report);
}

uint16 Server::getPort() const
{
    error_code error;
    const auto endpoint = m_impl->acceptor.local_endpoint(error);
    return error ? 0 : endpoint.port();
}
