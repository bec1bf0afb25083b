// Received game frames, as a relay session or a connection hands them to a protocol: checked,
// deciphered and inflated through one inflate stream across the frames of one input. Any bytes are
// delivered, dropped or end the session, with the message never reaching outside its buffer (the
// sanitizers watch).
//
// Input: byte 0 = the protocol's flags (bit 0 checksum, 1 sequenced, 2 XTEA, 3 big packets,
// 4 compression); then frames, each a 16-bit little-endian length and that many bytes.
#include <boost/system/error_code.hpp>
#include <cstdint>
#include <framework/net/InputMessage.h>
#include <framework/net/Protocol.h>

namespace {

class FuzzProtocol final : public Protocol
{
public:
    explicit FuzzProtocol(uint8_t flags)
    {
        m_checksumEnabled = flags & 1;
        m_sequencedPackets = flags & 2;
        m_xteaEncryptionEnabled = flags & 4;
        m_bigPackets = flags & 8;
        m_compression = flags & 16;
        setXteaKey(0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210);
    }
    using Protocol::recvFrame;

protected:
    // Reads the delivered message to its end, as a game protocol would.
    void onRecv(const InputMessagePtr& message) override
    {
        while (!message->eof())
            message->getU8();
    }
    // Keeps going: the next frame still goes through the same inflate stream.
    void onError(const boost::system::error_code&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    stdext::shared_object_ptr<FuzzProtocol> protocol(new FuzzProtocol(data[0]));
    size_t at = 1;
    while (at + 2 <= size) {
        const size_t length = std::min<size_t>(data[at] | data[at + 1] << 8, size - at - 2);
        protocol->recvFrame(data + at + 2, static_cast<uint32>(length));
        at += 2 + length;
    }
    return 0;
}
