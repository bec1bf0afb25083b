// The messages of a WebSocket session, its reads and writes, and its close.
#include <framework/net/BeastWebsocketSession.h>

void BeastWebsocketSession::read()
{
    m_ws->async_read(m_streambuf, [self = shared_from_this()](const error_code& ec, size_t) { self->onRead(ec); });
}

void BeastWebsocketSession::write()
{
    m_ws->async_write(asio::buffer(m_sendQueue.front()),
                      [self = shared_from_this()](const error_code& ec, size_t) { self->onWrite(ec); });
}

void BeastWebsocketSession::close()
{
    // Once closing, the timer is the close's own deadline: a read that completes meanwhile (a message
    // half received at the close) fails the session again, and must not lift it.
    if (m_closed) return;
    m_closed = true;
    m_timer.cancel();
    m_callback(WEBSOCKET_CLOSE, {});
    m_resolver.cancel();
    if (!m_ws || !m_ws->is_open()) return shutDown();
    // A peer that never answers the close frame is cut off after the time-out.
    waitForDeadline();
    m_ws->async_close(websocket::close_code::normal,
                      [self = shared_from_this()](const error_code&) { self->m_timer.cancel(); });
}
