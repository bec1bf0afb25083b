/*
 * Starts the opening handshake of a WebSocket session and builds the concrete session behind the
 * WebsocketSession interface.
 */
#include <framework/net/BeastWebsocketSession.h>

void BeastWebsocketSession::handshake()
{
    // The host goes without its port.
    m_ws->async_handshake(m_target.domain, m_target.query,
                          [self = shared_from_this()](const error_code& ec) { self->onHandshake(ec); });
}

std::shared_ptr<WebsocketSession> WebsocketSession::create(asio::io_context& ioContext, std::string url,
                                                           const WebsocketSettings& settings, HttpResultPtr result,
                                                           Callback callback)
{
    // Made as a shared_ptr from the start: shared_from_this, which handshake uses to keep the
    // session alive, needs an owning one.
    return std::make_shared<BeastWebsocketSession>(ioContext, std::move(url), settings, std::move(result),
                                                   std::move(callback));
}
