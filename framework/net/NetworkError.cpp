/*
 * Turns error codes into the numbers scripts compare, and makes the error codes of the network
 * layer itself. The category of an error picks the table its value is looked up in; a value
 * without an entry passes through unchanged. The layer's own errors have a separate category, so
 * they reach scripts with their enum values.
 */
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>
#include <cerrno>
#include <framework/net/NetworkError.h>
#include <netdb.h>

namespace {

struct ValueMapping
{
    int errnoValue;
    int scriptValue;
};

// errno -> Winsock (WSAE... is 10000 + the BSD number of the same error).
constexpr ValueMapping systemValues[] = {
    {ECANCELED, 995},         {EINTR, 10004},         {EBADF, 10009},        {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},        {EMFILE, 10024},       {EWOULDBLOCK, 10035},
    {EINPROGRESS, 10036},     {EALREADY, 10037},      {ENOTSOCK, 10038},     {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},    {ENOPROTOOPT, 10042},  {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},    {EPFNOSUPPORT, 10046}, {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},     {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},  {ECONNRESET, 10054},   {ENOBUFS, 10055},
    {EISCONN, 10056},         {ENOTCONN, 10057},      {ESHUTDOWN, 10058},    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},  {ELOOP, 10062},        {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
};

// Host lookup failures (h_errno style) -> WSAHOST_NOT_FOUND and its neighbours.
constexpr ValueMapping lookupValues[] = {
    {HOST_NOT_FOUND, 11001},
    {TRY_AGAIN, 11002},
    {NO_RECOVERY, 11003},
    {NO_DATA, 11004},
};

// Linear search through [begin, end). An errno without an entry, such as EPIPE, comes back as it
// is.
int translate(int value, const ValueMapping* begin, const ValueMapping* end)
{
    for (auto* it = begin; it != end; ++it)
        if (it->errnoValue == value) return it->scriptValue;
    return value;
}

class NetworkCategory final : public boost::system::error_category
{
public:
    const char* name() const noexcept override { return "velorix.network"; }
    std::string message(int value) const override
    {
        switch (static_cast<NetworkError>(value)) {
        case NetworkError::HandlerFailed:
            return "network event handler failed";
        case NetworkError::InvalidMessage:
            return "invalid network message";
        }
        // Reached by values outside the enum, since an error code can pair this category with any
        // int.
        return "unknown network error";
    }
};

} // namespace

int networkErrorValue(const boost::system::error_code& error)
{
    // The category has to be tested before the value, because the same small number means
    // different things in each: 1 is EPERM as a system error, HOST_NOT_FOUND as a lookup error and
    // HandlerFailed in the category above.
    if (error.category() == boost::system::system_category())
        return translate(error.value(), std::begin(systemValues), std::end(systemValues));
    if (error.category() == boost::asio::error::get_netdb_category())
        return translate(error.value(), std::begin(lookupValues), std::end(lookupValues));
    return error.value();
}

boost::system::error_code makeNetworkError(NetworkError error)
{
    // An error code keeps only a pointer to its category, so the object must outlive every code
    // made here; one shared instance also lets codes with equal values compare equal.
    static const NetworkCategory category;
    return {static_cast<int>(error), category};
}
