#pragma once

// Pieces the protocol tests share: a protocol that exposes its frame flags and keeps what reaches it
// (reading each message and asking for the next, as a game protocol does), and a poll of the network
// loop and the logic dispatcher together, as the logic thread polls them.
#include <boost/system/error_code.hpp>
#include <framework/core/EventDispatcher.h>
#include <framework/net/Connection.h>
#include <framework/net/InputMessage.h>
#include <framework/net/NetworkError.h>
#include <framework/net/Protocol.h>
#include <string>
#include <support/LoopbackPeer.h>
#include <vector>

struct FrameFlags
{
    bool checksum = false;
    bool sequenced = false;
    bool xtea = false;
    bool big = false;
    bool compression = false;
};

// The unread part of a message: the payload as delivered.
inline std::string unreadPart(InputMessage& message)
{
    return message.getBuffer().substr(static_cast<size_t>(message.getReadSize()));
}

class RecordingProtocol : public Protocol
{
public:
    using Protocol::recvFrame;

    void setFlags(const FrameFlags& flags)
    {
        m_checksumEnabled = flags.checksum;
        m_sequencedPackets = flags.sequenced;
        m_xteaEncryptionEnabled = flags.xtea;
        m_bigPackets = flags.big;
        m_compression = flags.compression;
    }

    std::vector<std::string> received; // payloads, in order
    std::vector<int> errors;           // the values of the errors that reached onError
    int connects = 0;

protected:
    void onConnect() override
    {
        ++connects;
        recv();
    }
    void onRecv(const InputMessagePtr& message) override
    {
        received.push_back(unreadPart(*message));
        recv();
    }
    void onError(const boost::system::error_code& error) override
    {
        errors.push_back(networkErrorValue(error));
        Protocol::onError(error);
    }
};
using RecordingProtocolPtr = stdext::shared_object_ptr<RecordingProtocol>;

// Polls the network loop and the logic dispatcher (1 ms apart) until pred() holds or the limit passes.
template<typename Pred> bool pollLogicUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    return pollNetworkUntil(
        [&] {
            g_dispatcher.poll();
            Connection::poll();
            return pred();
        },
        limit);
}
