#pragma once

// A game-server stand-in for protocol tests. Its frames are built here, apart from the client's code:
// zlib's adler32 and raw deflate (sync-flushed, the trailing 00 00 FF FF removed, one stream per
// connection) and a reference XTEA that its own test checks against the published test vectors.
// GameServerStandIn listens on 127.0.0.1 (an ephemeral port) and plays a byte script to the first
// client on a thread of its own; the test drives the client side meanwhile (pollNetworkUntil).
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <support/LittleEndian.h>
#include <support/LoopbackPeer.h>
#include <thread>
#include <vector>
#include <zlib.h>

namespace standin {

using XteaKey = std::array<uint32_t, 4>;

// One block of two words, 32 cycles, delta 0x9E3779B9.
inline void xteaEncipher(uint32_t& y, uint32_t& z, const XteaKey& key)
{
    uint32_t sum = 0;
    for (int i = 0; i < 32; ++i) {
        y += (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
        sum += 0x9E3779B9;
        z += (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
    }
}

inline void xteaDecipher(uint32_t& y, uint32_t& z, const XteaKey& key)
{
    uint32_t sum = 0xC6EF3720;
    for (int i = 0; i < 32; ++i) {
        z -= (((y << 4) ^ (y >> 5)) + y) ^ (sum + key[(sum >> 11) & 3]);
        sum -= 0x9E3779B9;
        y -= (((z << 4) ^ (z >> 5)) + z) ^ (sum + key[sum & 3]);
    }
}

// The wire's XTEA: blocks of two little-endian words, each on its own.
inline std::string xteaWire(std::string bytes, const XteaKey& key, bool encipher)
{
    for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        uint32_t y = getLE(bytes, at, 4), z = getLE(bytes, at + 4, 4);
        encipher ? xteaEncipher(y, z, key) : xteaDecipher(y, z, key);
        std::string block;
        putLE(block, y, 4);
        putLE(block, z, 4);
        bytes.replace(at, 8, block);
    }
    return bytes;
}

inline uint32_t adler(const std::string& bytes)
{
    return static_cast<uint32_t>(
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// What a frame carries besides its payload, as the protocol's flags name it.
struct Frame
{
    bool checksum = false;
    // Empty initialisers so that designated initialisers may leave these out without a warning.
    std::optional<uint32_t> sequence{}; // this field instead of the checksum
    std::optional<XteaKey> xtea{};
    bool big = false;
    bool compressedMark = false; // the checksum field 0: a server's mark of a compressed payload
};

// size | checksum or sequence | payload, or XTEA(inner size | payload | zero filler to 8).
inline std::string gameFrame(const std::string& payload, const Frame& frame = {})
{
    const int width = frame.big ? 4 : 2;
    std::string body = payload;
    if (frame.xtea) {
        std::string inner;
        putLE(inner, static_cast<uint32_t>(payload.size()), width);
        inner += payload;
        inner.append((8 - inner.size() % 8) % 8, '\0');
        body = xteaWire(inner, *frame.xtea, true);
    }
    std::string header;
    if (frame.sequence)
        putLE(header, *frame.sequence, 4);
    else if (frame.checksum)
        putLE(header, frame.compressedMark ? 0 : adler(body), 4);
    std::string out;
    putLE(out, static_cast<uint32_t>(header.size() + body.size()), width);
    return out + header + body;
}

// One raw-deflate stream for the frames of one connection, as a game server compresses them.
class Deflater
{
public:
    Deflater() { deflateInit2(&m_stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY); }
    ~Deflater() { deflateEnd(&m_stream); }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    std::string compress(const std::string& payload)
    {
        std::string out(deflateBound(&m_stream, payload.size()) + 64, '\0');
        m_stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data()));
        m_stream.avail_in = static_cast<uInt>(payload.size());
        m_stream.next_out = reinterpret_cast<Bytef*>(out.data());
        m_stream.avail_out = static_cast<uInt>(out.size());
        deflate(&m_stream, Z_SYNC_FLUSH);
        // Cut by erase rather than resize: GCC 12 takes resize's growing path for a possible wrap.
        out.erase(out.size() - m_stream.avail_out);
        if (out.size() >= 4 && out.compare(out.size() - 4, 4, std::string("\0\0\xff\xff", 4)) == 0)
            out.erase(out.size() - 4);
        return out;
    }

private:
    z_stream m_stream{};
};

inline std::string hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

inline std::string unhex(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return out;
}

// Plays its steps to the first client that connects, in order, on its own thread.
class GameServerStandIn
{
public:
    GameServerStandIn() = default;
    ~GameServerStandIn()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    GameServerStandIn(const GameServerStandIn&) = delete;
    GameServerStandIn& operator=(const GameServerStandIn&) = delete;

    uint16_t port() const { return m_listener.port(); }

    // Reads exactly these bytes from the client; other bytes fail the script.
    GameServerStandIn& expect(std::string bytes) { return add({Step::Expect, std::move(bytes)}); }
    GameServerStandIn& send(std::string bytes) { return add({Step::Send, std::move(bytes)}); }
    // Waits until the client closes the connection.
    GameServerStandIn& expectClose() { return add({Step::ExpectClose, {}}); }
    // Closes the connection.
    GameServerStandIn& close() { return add({Step::Close, {}}); }

    void start()
    {
        m_thread = std::thread([this] { m_failure = play(); });
    }
    // "" when every step passed, else what went wrong first. Joins the stand-in's thread.
    std::string finish()
    {
        if (m_thread.joinable()) m_thread.join();
        return m_failure;
    }

private:
    struct Step
    {
        enum Kind
        {
            Expect,
            Send,
            ExpectClose,
            Close
        } kind;
        std::string bytes;
    };

    GameServerStandIn& add(Step step)
    {
        m_steps.push_back(std::move(step));
        return *this;
    }

    std::string play()
    {
        PeerSocket client = m_listener.accept();
        if (!client.isOpen()) return "no client connected";
        for (size_t i = 0; i < m_steps.size(); ++i) {
            const Step& step = m_steps[i];
            const std::string at = "step " + std::to_string(i + 1) + ": ";
            switch (step.kind) {
            case Step::Expect: {
                const std::string got = client.receive(step.bytes.size());
                if (got != step.bytes) return at + "expected " + hex(step.bytes) + ", got " + hex(got);
                break;
            }
            case Step::Send:
                if (!client.send(step.bytes)) return at + "the client went away";
                break;
            case Step::ExpectClose: {
                const std::string rest = client.receiveAll();
                if (!rest.empty() || !client.atEnd(0)) return at + "expected the close, got " + hex(rest);
                break;
            }
            case Step::Close:
                client.close();
                break;
            }
        }
        return {};
    }

    LoopbackListener m_listener;
    std::vector<Step> m_steps;
    std::thread m_thread;
    std::string m_failure;
};

} // namespace standin
