// Received frames: the size field, the compression mark, the checksum, XTEA and the inflate stream.
// Lines logged at error level, tagged with the function:
//   Protocol::internalRecvData  "received data while disconnected"
//                               "got a network message with invalid checksum, size: %i" (size field included)
//                               "failed to decrypt message" (after the reason from xteaDecrypt)
//                               "failed to decompress message"
//                               "invalid size of decompressed message - %i"
//                               "invalid network message: %s" (a frame too short for its own fields)
//   Protocol::internalRecvHeader "network message too large: %u bytes" (refused before the body is read),
//                               "invalid network message: %s"
//   Protocol::xteaDecrypt       "invalid encrypted network message %i", "invalid decrypted network message"
#include <algorithm>
#include <boost/system/error_code.hpp>
#include <framework/stdext/Logger.h>
#include <framework/net/Connection.h>
#include <framework/net/InputMessage.h>
#include <framework/net/NetworkError.h>
#include <framework/net/PacketRecorder.h>
#include <framework/net/Protocol.h>
#include <framework/net/ProtocolInflater.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

namespace {

void logError(const std::string& message, const char* where)
{
    g_logger.logFunc(Fw::LogError, message, where);
}

constexpr const char* RecvData = "Protocol::internalRecvData";
constexpr const char* RecvHeader = "Protocol::internalRecvHeader";
constexpr const char* XteaDecrypt = "Protocol::xteaDecrypt";

// A sequence value from here on marks a compressed frame.
constexpr uint32 CompressedSequence = 0xC0000000;

} // namespace

uint32 Protocol::headerSize() const
{
    // At most 4 + 4 + 4: the payload lands at the message's usual position.
    return sizeFieldWidth() + (m_checksumEnabled ? 4 : 0) + (m_xteaEncryptionEnabled ? sizeFieldWidth() : 0);
}

inline uint32 Protocol::readSizeField(uint32 width)
{
    InputMessage& message = *m_inputMessage;
    return width == 4 ? message.getU32() : message.getU16();
}

template<typename F> Protocol::Frame Protocol::guardedRead(F&& read)
{
    try {
        return read();
    } catch (const std::exception& e) {
        // A frame too short for its own fields, or larger than the message can hold.
        logError(stdext::format("invalid network message: %s", e.what()), RecvData);
        return Frame::Broken;
    }
}

// ---------------------------------------------------------------- direct connection

void Protocol::recv()
{
    if (m_player || m_proxySessionId != 0) return; // frames are pushed
    m_inputMessage->reset();
    m_inputMessage->setHeaderSize(headerSize());
    if (!m_connection) return;
    m_connection->read(sizeFieldWidth(), [self = asProtocol()](const uint8* buffer, uint32 size) {
        self->internalRecvHeader(buffer, size);
    });
}

void Protocol::internalRecvHeader(const uint8* buffer, uint32 size)
{
    uint32 bodySize;
    try {
        m_inputMessage->fillBuffer(buffer, size);
        bodySize = readSizeField(size);
    } catch (const std::exception& e) {
        logError(stdext::format("invalid network message: %s", e.what()), RecvHeader);
        return finishFrame(Frame::Broken);
    }
    if (bodySize > InputMessage::BufferMaxSize - m_inputMessage->getReadPos()) {
        logError(stdext::format("network message too large: %u bytes", bodySize), RecvHeader);
        return finishFrame(Frame::Broken);
    }
    if (!m_connection) return;
    m_connection->read(
        bodySize, [self = asProtocol()](const uint8* buffer, uint32 size) { self->internalRecvData(buffer, size); });
}

void Protocol::internalRecvData(const uint8* buffer, uint32 size)
{
    if (!isConnected()) {
        logError("received data while disconnected", RecvData);
        return;
    }
    finishFrame(guardedRead([&] {
        m_inputMessage->fillBuffer(buffer, size);
        return readFrame();
    }));
}

// ---------------------------------------------------------------- any transport

void Protocol::recvFrame(const uint8* frame, uint32 size)
{
    finishFrame(guardedRead([&] {
        m_inputMessage->reset();
        m_inputMessage->setHeaderSize(headerSize());
        const uint32 width = sizeFieldWidth();
        m_inputMessage->fillBuffer(frame, std::min(size, width));
        // The frame is what its size field counts, 2 or 4 bytes wide as this protocol's frames are.
        const uint32 length = readSizeField(width);
        if (length > size - width)
            throw stdext::exception(stdext::format("frame of %u bytes holds %u", length, size - width));
        m_inputMessage->fillBuffer(frame + width, length);
        return readFrame();
    }));
}

Protocol::Frame Protocol::readFrame()
{
    InputMessage& message = *m_inputMessage;
    bool compressed = false;
    if (m_sequencedPackets) {
        compressed = message.getU32() >= CompressedSequence;
    } else if (m_checksumEnabled) {
        if (message.peekU32() == 0) {
            message.getU32();
            compressed = true;
        } else if (!message.readChecksum()) {
            logError(stdext::format("got a network message with invalid checksum, size: %i", message.getMessageSize()),
                     RecvData);
            return Frame::Dropped;
        }
    }
    if (m_xteaEncryptionEnabled && !xteaDecrypt()) {
        logError("failed to decrypt message", RecvData);
        return Frame::Dropped;
    }
    if (compressed || m_compression) return inflateMessage();
    return Frame::Delivered;
}

bool Protocol::xteaDecrypt()
{
    InputMessage& message = *m_inputMessage;
    const int encrypted = message.getUnreadSize();
    if (encrypted < 0 || encrypted % 8 != 0) {
        logError(stdext::format("invalid encrypted network message %i", encrypted), XteaDecrypt);
        return false;
    }
    xtea::decrypt(message.getReadBuffer(), static_cast<size_t>(encrypted), m_xteaKey);
    const uint32 width = sizeFieldWidth();
    const int64 innerSize = readSizeField(width); // an empty part has no room for it: too short
    const int64 filler = encrypted - width - innerSize;
    if (filler < 0) {
        logError("invalid decrypted network message", XteaDecrypt);
        return false;
    }
    message.setMessageSize(message.getMessageSize() - static_cast<uint32>(filler));
    return true;
}

Protocol::Frame Protocol::inflateMessage()
{
    InputMessage& message = *m_inputMessage;
    message.addZlibFooter();
    // The output takes the payload's place, so it may fill what is left of the message's buffer.
    const uint32 room = std::min(Inflater::BufferSize, InputMessage::BufferMaxSize - message.getReadPos());
    z_stream& stream = m_inflater->stream;
    uint8* output = m_inflater->output();
    stream.next_in = message.getReadBuffer();
    stream.avail_in = static_cast<uInt>(message.getUnreadSize());
    stream.next_out = output;
    stream.avail_out = room;
    // Input left over means the output did not fit: what follows in the stream would be lost.
    if (inflate(&stream, Z_SYNC_FLUSH) != Z_OK || stream.avail_in != 0) {
        logError("failed to decompress message", RecvData);
        inflateReset(&stream); // the stream cannot go on; the session ends with it
        return Frame::Broken;
    }
    const uint32 produced = room - stream.avail_out;
    if (produced == 0) {
        logError(stdext::format("invalid size of decompressed message - %i", 0), RecvData);
        return Frame::Dropped;
    }
    message.setMessageSize(static_cast<uint32>(message.getReadSize()));
    message.fillBuffer(output, produced);
    return Frame::Delivered;
}

void Protocol::finishFrame(Frame frame)
{
    switch (frame) {
    case Frame::Delivered:
        if (m_recorder) m_recorder->addInputPacket(m_inputMessage);
        onRecv(m_inputMessage);
        return;
    case Frame::Dropped:
        // Over the relay later frames still come; a direct connection would wait for a read that no
        // one starts.
        if (m_proxySessionId != 0) return;
        break;
    case Frame::Broken:
        break;
    }
    if (!m_disconnected) onError(makeNetworkError(NetworkError::InvalidMessage));
}
