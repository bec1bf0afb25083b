#pragma once

// The game frame: size field, checksum or sequence number, payload, optionally XTEA-enciphered and,
// from the server, optionally raw-deflate compressed. A protocol carries its frames over one of three
// transports, chosen by the last connect or playRecord: a Connection of its own, a relay session
// (RelaySessions, g_proxy unless a test hands in another) or a PacketPlayer replaying a record.
// Logic thread only: relayed and replayed deliveries and endings are handed to the network event loop
// of Connection, which the logic thread polls; the relay thread only reads the disconnected mark and
// wakes the logic thread.
// Every callback a protocol hands out holds a reference to it. Received frames are checked,
// deciphered and inflated into one InputMessage per protocol, through one inflate stream.
// A frame that cannot be trusted ends the session through onError; see Protocol.cpp for the lines
// that are logged.
#include <atomic>
#include <framework/net/Xtea.h>
#include <framework/net/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <memory>
#include <string>
#include <vector>

namespace boost::system {
class error_code;
}
class RelaySessions;

class Protocol : public LuaObject
{
public:
    Protocol();
    ~Protocol() override;

    // Frames the message by the flags in force (raw: sends its bytes as they are) and transmits it;
    // the message is reset afterwards. While replaying it only goes to the player.
    virtual void send(const OutputMessagePtr& outputMessage, bool rawPacket = false);
    // Reads the next frame of a direct connection; nothing while relayed or replaying, where frames
    // are pushed.
    virtual void recv();

    // "proxy", "0.0.0.0", and "127.0.0.1" while a relay is active, open a relay session and call
    // onConnect before returning; any other host connects directly.
    void connect(const std::string& host, uint16 port);
    void disconnect();
    bool isConnected();
    bool isConnecting();
    // Since the last disconnect, and until the next connect or playRecord.
    bool isDisconnected() const { return m_disconnected; }
    ConnectionPtr getConnection();
    // Installs no callbacks: a script drives a connection accepted by a Server this way.
    void setConnection(const ConnectionPtr& connection);

    // Four words from the system's cryptographic random source.
    void generateXteaKey();
    void setXteaKey(uint32 a, uint32 b, uint32 c, uint32 d);
    std::vector<uint32> getXteaKey();
    void enableXteaEncryption() { m_xteaEncryptionEnabled = true; }
    void enableChecksum() { m_checksumEnabled = true; }
    void enableBigPackets() { m_bigPackets = true; }

    // Starts the replay and calls onConnect before returning.
    void playRecord(const PacketPlayerPtr& player);
    // Since playRecord, until the next connect.
    bool isReplaying() const { return m_player != nullptr; }
    void setRecorder(const PacketRecorderPtr& recorder);
    // Where connect opens relay sessions (g_proxy by default); the relay must outlive the protocol.
    void setRelaySessions(RelaySessions& relay) { m_relay = &relay; }

    ProtocolPtr asProtocol() { return ProtocolPtr(this); }

protected:
    virtual void onConnect();
    // The base version hands a copy of the message to the Lua field "onRecv" in a "Protocol::onRecv"
    // event on the logic dispatcher; the event delivers nothing once the protocol has disconnected or
    // connected anew.
    virtual void onRecv(const InputMessagePtr& inputMessage);
    // The base version calls the Lua field "onError" (text, value), then disconnect; an override
    // disconnects too.
    virtual void onError(const boost::system::error_code& error);

    // A whole received frame (size field included) taken apart like a relayed one.
    void recvFrame(const uint8* frame, uint32 size);
    // Sends like Protocol::send, but a recorder writes no line for the message: it passes over it as
    // over the first message it is given (a game's login and world name carry the credentials).
    void sendUnrecorded(const OutputMessagePtr& outputMessage, bool rawPacket = false);

    // Flags a subclass may set at any time. Sending uses them at once; a received frame's header
    // size is fixed by recv, its checks use the flags in force when its body arrives. A subclass that
    // sets m_sequencedPackets sets m_checksumEnabled too: only that flag counts the 4-byte field in the
    // header size.
    bool m_checksumEnabled = false;
    bool m_sequencedPackets = false;
    bool m_xteaEncryptionEnabled = false;
    bool m_bigPackets = false;
    bool m_compression = false;

private:
    enum class Frame
    {
        Delivered,
        Dropped, // failed a check: dropped, the session goes on only over the relay
        Broken   // cannot be trusted, or the inflate stream is lost: the session ends
    };
    struct Inflater;

    uint32 sizeFieldWidth() const { return m_bigPackets ? 4 : 2; }
    uint32 headerSize() const;
    uint32 readSizeField(uint32 width);

    void internalRecvHeader(const uint8* buffer, uint32 size);
    void internalRecvData(const uint8* buffer, uint32 size);
    template<typename F> Frame guardedRead(F&& read);
    Frame readFrame();
    bool xteaDecrypt();
    Frame inflateMessage();
    void finishFrame(Frame frame);
    void transmit(const OutputMessagePtr& outputMessage, bool rawPacket, bool record);
    void xteaEncrypt(OutputMessage& message);

    // Pushed deliveries and endings of the relay session or the player; each names the transport it
    // came from, so that those of an earlier one are ignored.
    void onProxyPacket(uint64 transport, const SharedBytes& frame);
    void onPlayerPacket(uint64 transport, const SharedBytes& payload);
    void onTransportEnd(uint64 transport, const boost::system::error_code& error);
    template<typename F> void pushToNetworkLoop(uint64 transport, F&& push);

    std::atomic<bool> m_disconnected{false};
    uint64 m_transport = 0; // counts the transports started by connect and playRecord
    uint32 m_proxySessionId = 0;
    xtea::Key m_xteaKey{};
    uint32 m_packetNumber = 0;
    PacketPlayerPtr m_player;
    PacketRecorderPtr m_recorder;
    ConnectionPtr m_connection;
    InputMessagePtr m_inputMessage;
    std::unique_ptr<Inflater> m_inflater;
    RelaySessions* m_relay;
};
