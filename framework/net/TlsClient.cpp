/*
 * Sets up certificate checking and the server name for a TLS client, and turns queued OpenSSL
 * errors into text.
 */
#include <boost/asio/ssl.hpp>
#include <framework/net/TlsClient.h>
#include <openssl/err.h>

namespace ssl = boost::asio::ssl;

void setUpTlsClient(ssl::context& context, const std::string& host, bool verify)
{
    boost::system::error_code ignored;
    if (!verify) {
        context.set_verify_mode(ssl::verify_none, ignored);
        return;
    }
    context.set_default_verify_paths(ignored);
    context.set_verify_mode(ssl::verify_peer, ignored);
    context.set_verify_callback(ssl::host_name_verification(host), ignored);
}

bool setTlsServerName(ssl_st* ssl, const std::string& host)
{
    return SSL_set_tlsext_host_name(ssl, host.c_str()) != 0;
}

std::string lastTlsError()
{
    char text[256] = {};
    // ERR_get_error removes the error it returns, so a second call reports the next one; text
    // longer than 255 characters is cut.
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    return text;
}
