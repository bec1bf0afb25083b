#pragma once

// A name lookup that cannot throw. The resolver makes its thread at its first lookup, which the limit of
// threads can refuse; thrown on, that error would leave a connection connecting for good, or end the
// thread it was started on.
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/system_error.hpp>
#include <string>

// Starts the lookup of `host` and `service` with `done` as its handler; when it cannot start, `refused`
// gets the error at once (the caller decides whether to report it now or in a later turn).
template<typename Done, typename Refused>
void startLookup(boost::asio::ip::tcp::resolver& resolver, const std::string& host, const std::string& service,
                 Done done, Refused refused)
{
    try {
        resolver.async_resolve(host, service, boost::asio::ip::tcp::resolver::flags(), std::move(done));
    } catch (const boost::system::system_error& e) {
        refused(e.code());
    }
}
