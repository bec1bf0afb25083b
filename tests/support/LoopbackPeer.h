#pragma once

// Plain POSIX sockets on loopback, the far side of the network tests: a listener on an ephemeral
// port, a port that refuses connections, a connected peer with blocking sends and bounded receives,
// and a loop that polls the network event loop until a condition holds. Everything here blocks the
// calling thread; the engine side is only advanced by pollNetworkUntil.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <framework/net/Connection.h>
#include <linux/tcp.h> // its tcp_info has the segment counters
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Polls Connection's event loop (sleeping 1 ms between polls) until pred() holds or the limit passes.
template<typename Pred> bool pollNetworkUntil(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        Connection::poll();
        if (pred()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// One connected socket; closed with the object.
class PeerSocket
{
public:
    explicit PeerSocket(int fd = -1) : m_fd(fd) {}
    PeerSocket(PeerSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    PeerSocket& operator=(PeerSocket&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    ~PeerSocket() { close(); }

    // A blocking connect to address:port; the kernel completes it against a listening socket.
    static PeerSocket connectTo(uint16_t port, const char* address = "127.0.0.1")
    {
        PeerSocket peer(::socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in sa = endpoint(address, port);
        if (::connect(peer.m_fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0)
            throw std::runtime_error("peer connect failed");
        return peer;
    }

    bool isOpen() const { return m_fd >= 0; }
    // Small writes leave at once instead of waiting for the previous one's acknowledgement.
    void setNoDelay()
    {
        int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    }
    int fd() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

    // false when the connection broke first.
    bool send(const std::string& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    bool readable(int timeoutMs = 0) const
    {
        pollfd p{m_fd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    // Up to `bytes` bytes, waiting at most timeoutMs for each chunk; fewer at end of stream or time-out.
    std::string receive(size_t bytes, int timeoutMs = 10000)
    {
        std::string out;
        char chunk[65536];
        while (out.size() < bytes && readable(timeoutMs)) {
            const ssize_t n = ::recv(m_fd, chunk, std::min(sizeof(chunk), bytes - out.size()), 0);
            if (n <= 0) break;
            out.append(chunk, size_t(n));
        }
        return out;
    }

    // Everything until the other side closes (or nothing arrives for timeoutMs).
    std::string receiveAll(int timeoutMs = 10000) { return receive(SIZE_MAX, timeoutMs); }

    // True when the other side has closed: readable with nothing left to read.
    bool atEnd(int timeoutMs = 10000)
    {
        char c;
        return readable(timeoutMs) && ::recv(m_fd, &c, 1, MSG_PEEK) == 0;
    }

    // Data segments the kernel has received on this socket so far (TCP_INFO).
    uint32_t segmentsIn() const
    {
        tcp_info info{};
        socklen_t length = sizeof(info);
        ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length);
        return info.tcpi_segs_in;
    }

    static sockaddr_in endpoint(const char* address, uint16_t port)
    {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        ::inet_pton(AF_INET, address, &sa.sin_addr);
        return sa;
    }

private:
    int m_fd;
};

// Binds the socket to an ephemeral port of `address` and returns the port.
inline uint16_t bindEphemeral(int fd, const char* address)
{
    sockaddr_in sa = PeerSocket::endpoint(address, 0);
    socklen_t length = sizeof(sa);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
        throw std::runtime_error("binding a loopback port failed");
    return ntohs(sa.sin_port);
}

// A listening socket on an ephemeral port of `address`.
class LoopbackListener
{
public:
    explicit LoopbackListener(const char* address = "127.0.0.1")
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)), m_port(bindEphemeral(m_fd, address))
    {
        if (::listen(m_fd, 16) != 0) throw std::runtime_error("loopback listener failed");
    }
    ~LoopbackListener() { ::close(m_fd); }
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    uint16_t port() const { return m_port; }

    // The next connection waiting in the backlog; a closed peer when none comes within the time.
    PeerSocket accept(int timeoutMs = 10000)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) return PeerSocket();
        return PeerSocket(::accept(m_fd, nullptr, nullptr));
    }

private:
    int m_fd;
    uint16_t m_port;
};

// A port of `address` that refuses every connection for the object's life: bound, without
// SO_REUSEADDR, but never listening. A port that was only free for a moment can be taken by another
// socket under load, or be picked as a connect's own local port, and the connect then reaches itself.
class ClosedPort
{
public:
    explicit ClosedPort(const char* address = "127.0.0.1")
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)), m_port(bindEphemeral(m_fd, address))
    {
    }
    ~ClosedPort() { ::close(m_fd); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    uint16_t port() const { return m_port; }

private:
    int m_fd;
    uint16_t m_port;
};
