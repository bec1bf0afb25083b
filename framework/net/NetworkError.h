#pragma once

// The error values that scripts see for network errors. Scripts compare them with the numbers the
// client has always reported: 995 for an operation aborted by a close, 10060 for a time-out, 10009 for
// an operation on a closed socket, and the other socket errors by their Winsock numbers. The errno
// values of this system are translated here, once; errors of other categories keep their own value.
// Any thread.
#include <string>

namespace boost::system {
class error_code;
}

int networkErrorValue(const boost::system::error_code& error);

// Errors of the network layer itself, reported through the same error callbacks. Scripts see these
// values; new ones keep clear of the end of file (2) and the Winsock numbers.
enum class NetworkError
{
    HandlerFailed = 1,   // a callback threw while handling a network event
    InvalidMessage = 10, // a received frame failed its checks or could not be taken apart
};
boost::system::error_code makeNetworkError(NetworkError error);
