#pragma once

// The inactivity deadline of a network session: each arming replaces the last one, and the owner
// hears only of a deadline that really passed. Client's thread; for the sessions' own sources.
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <memory>

// Arms `timer` (a member of `owner`, kept alive by the wait) for `seconds` from now; `expired` runs
// when the wait ends neither cancelled nor moved.
template<typename Owner>
void armDeadline(boost::asio::steady_timer& timer, int seconds, std::shared_ptr<Owner> owner, void (Owner::*expired)())
{
    timer.expires_after(std::chrono::seconds(seconds));
    timer.async_wait([&timer, owner = std::move(owner), expired](const boost::system::error_code& ec) {
        // A wait whose deadline moved after it had already ended is stale too.
        if (ec == boost::asio::error::operation_aborted ||
            timer.expiry() > boost::asio::steady_timer::clock_type::now())
            return;
        ((*owner).*expired)();
    });
}
