// Game frames over a real loopback socket, as a player receives them: the peer sends one frame, and
// the client takes it from the socket to the protocol's onRecv (Connection::poll, the read of the
// size field and of the body, the frame in the protocol's input message, the next recv asked for).
// Beside it the plain C reader of the same bytes on a second socket pair: poll(2), one recv(2) of
// whatever the socket holds into a buffer, the frame split off and copied into a message buffer.
// Each side's time runs from the peer's send having returned to the frame being delivered, so the
// sending is not counted; the median of each side's frames in alternating rounds counts, less the
// cost of reading the clock twice. Frames of 64 B, 1 KiB, 16 KiB and 60 KiB of payload, no checksum
// or cipher (those are measured on bytes in memory by the protocol benchmark).
// Also what a poll costs while the protocol waits and nothing arrives, beside poll(2) on the plain
// socket (reported, no goal): a waiting connection's socket is read by every poll.
#include <algorithm>
#include <bench/support/Compare.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <framework/net/Connection.h>
#include <framework/net/InputMessage.h>
#include <framework/net/Protocol.h>
#include <memory>
#include <string>
#include <support/LoopbackPeer.h>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

class FrameReader final : public Protocol
{
public:
    size_t frames = 0;
    size_t lastSize = 0;

protected:
    void onConnect() override { recv(); }
    void onRecv(const InputMessagePtr& message) override
    {
        lastSize = static_cast<size_t>(message->getUnreadSize());
        ++frames;
        recv();
    }
};

// poll(2), recv(2) of whatever is there, frames split off into a message buffer.
class PlainReader
{
public:
    explicit PlainReader(int fd) : m_fd(fd), m_buffer(0x50000), m_message(0x50000 + 12) {}

    // Reads until one more frame is taken; returns its payload size.
    size_t nextFrame()
    {
        for (;;) {
            if (m_end - m_begin >= 2) {
                uint16_t length;
                std::memcpy(&length, m_buffer.data() + m_begin, 2);
                if (m_end - m_begin >= 2u + length) {
                    std::memcpy(m_message.data() + 10, m_buffer.data() + m_begin, 2u + length);
                    m_begin += 2u + length;
                    if (m_begin == m_end) m_begin = m_end = 0;
                    return length;
                }
            }
            if (m_begin > 0) {
                std::memmove(m_buffer.data(), m_buffer.data() + m_begin, m_end - m_begin);
                m_end -= m_begin;
                m_begin = 0;
            }
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, -1) != 1) std::abort();
            const ssize_t n = ::recv(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end, 0);
            if (n <= 0) std::abort();
            m_end += static_cast<size_t>(n);
        }
    }

private:
    int m_fd;
    std::vector<uint8_t> m_buffer, m_message;
    size_t m_begin = 0, m_end = 0;
};

std::string frameOf(size_t payload)
{
    std::string frame(2 + payload, 'x');
    frame[0] = static_cast<char>(payload & 0xff);
    frame[1] = static_cast<char>(payload >> 8);
    return frame;
}

double median(std::vector<double>& values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// The cost of the two clock reads around each frame.
double clockPairSeconds()
{
    std::vector<double> pairs(10000);
    for (double& pair : pairs) {
        const auto start = SteadyClock::now();
        pair = std::chrono::duration<double>(SteadyClock::now() - start).count();
    }
    return median(pairs);
}

void BM_FrameOverLoopback(benchmark::State& state)
{
    const size_t payload = static_cast<size_t>(state.range(0));
    const std::string frame = frameOf(payload);

    LoopbackListener listener;
    stdext::shared_object_ptr<FrameReader> protocol(new FrameReader);
    protocol->connect("127.0.0.1", listener.port());
    if (!pollNetworkUntil([&] { return protocol->isConnected(); })) std::abort();
    PeerSocket peer = listener.accept();

    // The yardstick's pair, with the socket options the connection sets.
    PeerSocket plainClient = PeerSocket::connectTo(listener.port());
    PeerSocket plainPeer = listener.accept();
    const int one = 1, bufferSize = 0x80000;
    ::setsockopt(plainClient.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ::setsockopt(plainClient.fd(), SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    ::setsockopt(plainClient.fd(), SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
    for (PeerSocket* sender : {&peer, &plainPeer})
        ::setsockopt(sender->fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    PlainReader plain(plainClient.fd());

    auto subject = [&] {
        if (!peer.send(frame)) std::abort();
        const size_t before = protocol->frames;
        const auto start = SteadyClock::now();
        while (protocol->frames == before)
            Connection::poll();
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (protocol->lastSize != payload) std::abort();
        return seconds;
    };
    auto yardstick = [&] {
        if (!plainPeer.send(frame)) std::abort();
        const auto start = SteadyClock::now();
        const size_t size = plain.nextFrame();
        const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
        if (size != payload) std::abort();
        return seconds;
    };

    for (auto _ : state)
        subject();
    const double clockPair = clockPairSeconds();
    std::vector<double> subjectTimes, yardstickTimes;
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 200; ++i)
            subjectTimes.push_back(subject());
        for (int i = 0; i < 200; ++i)
            yardstickTimes.push_back(yardstick());
    }
    const double subjectSeconds = median(subjectTimes) - clockPair;
    const double yardstickSeconds = median(yardstickTimes) - clockPair;
    state.counters["subject_us"] = subjectSeconds * 1e6;
    state.counters["plain_us"] = yardstickSeconds * 1e6;
    reportRatio(state, subjectSeconds / yardstickSeconds, payload < 1024 ? 1.5 : 1.2);
    protocol->disconnect();
    Connection::poll();
}
BENCHMARK(BM_FrameOverLoopback)->Arg(64)->Arg(1024)->Arg(16384)->Arg(61440);

void BM_IdlePollWhileAReadWaits(benchmark::State& state)
{
    LoopbackListener listener;
    stdext::shared_object_ptr<FrameReader> protocol(new FrameReader);
    protocol->connect("127.0.0.1", listener.port());
    if (!pollNetworkUntil([&] { return protocol->isConnected(); })) std::abort();
    PeerSocket peer = listener.accept();
    PeerSocket plainClient = PeerSocket::connectTo(listener.port());
    PeerSocket plainPeer = listener.accept();
    auto subject = [] { Connection::poll(); };
    auto yardstick = [&] {
        pollfd p{plainClient.fd(), POLLIN, 0};
        if (::poll(&p, 1, 0) != 0) std::abort();
    };
    compare(state, subject, yardstick);
    protocol->disconnect();
    Connection::poll();
}
BENCHMARK(BM_IdlePollWhileAReadWaits);

} // namespace
