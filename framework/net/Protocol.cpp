// The protocol's transports (direct, relayed, replayed), sending, and the base callbacks. Taking
// received frames apart is in ProtocolFrame.cpp.
#include <boost/asio/dispatch.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <cerrno>
#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>
#include <framework/net/Connection.h>
#include <framework/net/InputMessage.h>
#include <framework/net/NetworkError.h>
#include <framework/net/OutputMessage.h>
#include <framework/net/PacketPlayer.h>
#include <framework/net/PacketRecorder.h>
#include <framework/net/Protocol.h>
#include <framework/net/ProtocolInflater.h>
#include <framework/net/ProxyManager.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <sys/random.h>

using boost::system::error_code;

Protocol::Protocol() : m_inputMessage(new InputMessage), m_inflater(std::make_unique<Inflater>()), m_relay(&g_proxy) {}

Protocol::~Protocol()
{
    // Nothing holds the protocol any more, so no callback of its transport can still reach it.
    Protocol::disconnect();
}

// ---------------------------------------------------------------- transports

void Protocol::connect(const std::string& host, uint16 port)
{
    const ProtocolPtr self = asProtocol();
    const uint64 transport = ++m_transport;
    // A relay session left open would keep its game-server connection, and this protocol, alive.
    if (!m_player && m_proxySessionId != 0 && !m_disconnected) m_relay->removeSession(m_proxySessionId);
    // A replay left running would play on into nothing, holding this protocol until its record ends.
    if (m_player) m_player->stop();
    m_player = nullptr;
    m_disconnected = false; // also for a direct connection: a reconnected protocol delivers again
    // A connection left open would go on delivering into this protocol's one message.
    if (m_connection) m_connection->close();
    m_connection = nullptr;
    if (host == "proxy" || host == "0.0.0.0" || (host == "127.0.0.1" && m_relay->isActive())) {
        m_proxySessionId = m_relay->addSession(
            port, [self, transport](const SharedBytes& frame) { self->onProxyPacket(transport, frame); },
            [self, transport](const error_code& error) { self->onTransportEnd(transport, error); });
        onConnect();
        return;
    }

    m_proxySessionId = 0;
    m_connection = new Connection;
    m_connection->setErrorCallback([self](const error_code& error) { self->onError(error); });
    m_connection->connect(host, port, [self] { self->onConnect(); });
}

void Protocol::playRecord(const PacketPlayerPtr& player)
{
    if (!player) stdext::throw_exception("no record to play");
    const ProtocolPtr self = asProtocol();
    const uint64 transport = ++m_transport;
    m_disconnected = false;
    m_proxySessionId = 0;
    m_player = player;
    player->start([self, transport](const SharedBytes& payload) { self->onPlayerPacket(transport, payload); },
                  [self, transport](const error_code& error) { self->onTransportEnd(transport, error); });
    onConnect();
}

void Protocol::setRecorder(const PacketRecorderPtr& recorder)
{
    m_recorder = recorder;
}

void Protocol::disconnect()
{
    m_disconnected = true;
    if (m_player) {
        m_player->stop();
    } else if (m_proxySessionId != 0) {
        m_relay->removeSession(m_proxySessionId);
    } else if (m_connection) {
        m_connection->close();
        m_connection = nullptr;
    }
}

bool Protocol::isConnected()
{
    if (m_player || m_proxySessionId != 0) return !m_disconnected;
    return m_connection && m_connection->isConnected();
}

ConnectionPtr Protocol::getConnection()
{
    return m_connection;
}

void Protocol::setConnection(const ConnectionPtr& connection)
{
    m_connection = connection;
}

bool Protocol::isConnecting()
{
    if (m_player || m_proxySessionId != 0) return false;
    return m_connection && m_connection->isConnecting();
}

// Runs the push on the logic thread's network loop: at once when already inside its poll, otherwise
// in the next poll. Nothing arrives once the protocol is disconnected or has moved to another
// transport; whatever the handlers throw is logged and ends the session.
template<typename F> void Protocol::pushToNetworkLoop(uint64 transport, F&& push)
{
    boost::asio::io_context& loop = Connection::ioContext();
    const bool inLoop = loop.get_executor().running_in_this_thread();
    boost::asio::dispatch(loop, [self = asProtocol(), transport, push = std::forward<F>(push)] {
        if (self->m_disconnected || transport != self->m_transport) return;
        try {
            push();
        } catch (const std::exception& e) {
            g_logger.error(stdext::format("Protocol message handler failed: %s", e.what()));
            if (!self->m_disconnected) self->onError(makeNetworkError(NetworkError::HandlerFailed));
        }
    });
    // From the relay's thread: nothing of a relayed session waits in the loop, so the logic thread may
    // be asleep as on an idle loop. Woken, it polls the loop at once.
    if (!inLoop) g_dispatcher.wakePoller();
}

// On the relay thread for the relay's callbacks: only the mark is read there.
void Protocol::onProxyPacket(uint64 transport, const SharedBytes& frame)
{
    if (m_disconnected) return;
    pushToNetworkLoop(transport, [this, frame] { recvFrame(frame->data(), static_cast<uint32>(frame->size())); });
}

void Protocol::onPlayerPacket(uint64 transport, const SharedBytes& payload)
{
    if (m_disconnected) return;
    pushToNetworkLoop(transport, [this, payload] {
        // A replayed payload is delivered as it was recorded: no check, no recorder.
        m_inputMessage->reset();
        m_inputMessage->setHeaderSize(0);
        try {
            m_inputMessage->fillBuffer(payload->data(), static_cast<uint32>(payload->size()));
        } catch (const std::exception& e) {
            g_logger.logFunc(Fw::LogError, stdext::format("invalid replayed message: %s", e.what()),
                             "Protocol::onPlayerPacket");
            return finishFrame(Frame::Broken);
        }
        onRecv(m_inputMessage);
    });
}

void Protocol::onTransportEnd(uint64 transport, const error_code& error)
{
    if (m_disconnected) return;
    pushToNetworkLoop(transport, [this, error] {
        m_disconnected = true;
        onError(error);
    });
}

// ---------------------------------------------------------------- sending

void Protocol::send(const OutputMessagePtr& outputMessage, bool rawPacket)
{
    transmit(outputMessage, rawPacket, true);
}

void Protocol::sendUnrecorded(const OutputMessagePtr& outputMessage, bool rawPacket)
{
    transmit(outputMessage, rawPacket, false);
}

void Protocol::transmit(const OutputMessagePtr& outputMessage, bool rawPacket, bool record)
{
    if (!outputMessage) stdext::throw_exception("no message to send");
    if (m_player) return m_player->onOutputPacket(outputMessage);
    // A two-byte size field cannot count a longer frame: written wrapped, the peer would take the rest of
    // the message (a script's text) for frames of its own. The relay keeps its own limit.
    if (!rawPacket && !m_bigPackets && m_proxySessionId == 0) {
        uint64 frame = outputMessage->getMessageSize();
        if (m_xteaEncryptionEnabled) frame = (frame + 2 + 7) / 8 * 8;
        if (m_sequencedPackets || m_checksumEnabled) frame += 4;
        if (frame > 0xFFFF)
            stdext::throw_exception(stdext::format("a message of %d bytes is too large for its frame",
                                                   int(outputMessage->getMessageSize())));
    }
    if (m_recorder) record ? m_recorder->addOutputPacket(outputMessage) : m_recorder->passOverOutput();

    OutputMessage& message = *outputMessage;
    if (!rawPacket) {
        if (m_xteaEncryptionEnabled) xteaEncrypt(message);
        if (m_sequencedPackets) {
            message.writeSequence(m_packetNumber);
            ++m_packetNumber;
        } else if (m_checksumEnabled) {
            message.writeChecksum();
        }
        message.writeMessageSize(m_bigPackets);
    }

    const uint8* bytes = message.getHeaderBuffer();
    if (m_proxySessionId != 0)
        m_relay->send(m_proxySessionId,
                      std::make_shared<const std::vector<uint8>>(bytes, bytes + message.getMessageSize()));
    else if (m_connection)
        m_connection->write(bytes, message.getMessageSize());
    message.reset();
}

void Protocol::xteaEncrypt(OutputMessage& message)
{
    message.writeMessageSize(m_bigPackets);
    const uint32 rest = message.getMessageSize() % 8;
    if (rest != 0) message.addPaddingBytes(static_cast<int>(8 - rest), 0);
    xtea::encrypt(message.getHeaderBuffer(), message.getMessageSize(), m_xteaKey);
}

// ---------------------------------------------------------------- key

void Protocol::generateXteaKey()
{
    // The kernel's generator in one system call; OpenSSL's RAND_bytes first looks up its per-thread
    // generators, several times the cost. getrandom blocks only until the pool is first seeded.
    xtea::Key key;
    auto* bytes = reinterpret_cast<uint8*>(key.data());
    size_t filled = 0;
    while (filled < sizeof(key)) {
        const ssize_t got = getrandom(bytes + filled, sizeof(key) - filled, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) stdext::throw_exception("unable to generate an XTEA key");
        filled += static_cast<size_t>(got);
    }
    m_xteaKey = key;
}

void Protocol::setXteaKey(uint32 a, uint32 b, uint32 c, uint32 d)
{
    m_xteaKey = {a, b, c, d};
}

std::vector<uint32> Protocol::getXteaKey()
{
    return {m_xteaKey.begin(), m_xteaKey.end()};
}

// ---------------------------------------------------------------- base callbacks

void Protocol::onConnect()
{
    notifyField("onConnect");
}

void Protocol::onRecv(const InputMessagePtr& inputMessage)
{
    // A copy: the next frame overwrites the protocol's message before this event runs.
    InputMessagePtr message(new InputMessage(*inputMessage));
    // A protocol connected anew since is no longer disconnected, but the message is of the transport
    // it left.
    g_dispatcher.addEvent("Protocol::onRecv", [self = asProtocol(), message, transport = m_transport] {
        if (!self->m_disconnected && transport == self->m_transport) self->notifyField("onRecv", message);
    });
}

void Protocol::onError(const error_code& error)
{
    const uint64 transport = m_transport;
    notifyField("onError", error.message(), networkErrorValue(error));
    // A script that connected again from its handler keeps the new connection.
    if (m_transport == transport) disconnect();
}
