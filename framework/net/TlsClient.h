#pragma once

// The client side of TLS, shared by HTTP requests and WebSockets. Client's thread.
#include <string>

namespace boost::asio::ssl {
class context;
}
struct ssl_st;

// With `verify`, the peer's chain must lead to the system's trust store (SSL_CERT_FILE and SSL_CERT_DIR
// override it) and its certificate must name `host` (a name or an address); without, any certificate
// passes.
void setUpTlsClient(boost::asio::ssl::context& context, const std::string& host, bool verify);
// Sends `host` as the server name (SNI); false when the TLS library refuses it.
bool setTlsServerName(ssl_st* ssl, const std::string& host);
// The TLS library's text of its oldest queued error.
std::string lastTlsError();
