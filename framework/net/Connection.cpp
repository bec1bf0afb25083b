#include <framework/net/Connection.h>

#include <framework/core/ProfileScope.h>

#include <boost/asio/io_context.hpp>

namespace {

boost::asio::io_context& networkContext()
{
    // Never destroyed: another thread may still post into it while the process ends.
    static auto* context = new boost::asio::io_context(1);
    return *context;
}

} // namespace

boost::asio::io_context& Connection::ioContext() { return networkContext(); }

void Connection::poll()
{
    ProfileScope scope(1, "PollConnection");
    auto& context = networkContext();
    // A loop that ran out of work counts as stopped until it is restarted.
    context.restart();
    context.poll();
}

void Connection::terminate() { networkContext().stop(); }
