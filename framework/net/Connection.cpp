#include <algorithm>
#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <deque>
#include <framework/core/Clock.h>
#include <framework/net/Connection.h>
#include <framework/net/ConnectionImpl.h>
#include <framework/net/Lookup.h>
#include <framework/net/NetworkError.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>
#include <vector>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

asio::io_context& networkContext()
{
    // Never destroyed: another thread may still post into it while the process ends.
    static auto* context = new asio::io_context(1);
    return *context;
}

// Connections whose read waits for bytes from the socket; each poll reads their sockets. A poll reads
// the socket of a waiting connection at once: the logic thread polls twice a frame anyway, and this
// costs one system call per frame that arrives, where waiting for the event loop's readiness costs
// three (the readiness, the read and the read that finds the socket empty).
std::vector<ConnectionPtr>& socketReaders()
{
    static std::vector<ConnectionPtr> readers;
    return readers;
}
// Counts the polls: a connection whose socket was read in this poll waits for the next one.
uint64 pollNumber = 0;
bool polling = false;

// What handlers of a poll started for the next one (Connection::startOutsidePoll).
std::vector<std::function<void()>>& nextPollStarts()
{
    static std::vector<std::function<void()>> starts;
    return starts;
}

// Idle output buffers shared by every connection: taken from the front, returned at the back.
std::deque<OutputBufferPtr>& outputBufferPool()
{
    static std::deque<OutputBufferPtr> pool;
    return pool;
}

constexpr int SocketBufferSize = 0x80000;
// The least a read of the socket asks for: room for the frames that follow the one asked for.
constexpr size_t ReadAheadBytes = 0x10000;
constexpr size_t InitialOutputCapacity = 128;

} // namespace

// ---------------------------------------------------------------- the event loop

asio::io_context& Connection::ioContext()
{
    return networkContext();
}

bool Connection::isIdle()
{
    // A poll that runs out of work stops the loop.
    return networkContext().stopped() && socketReaders().empty() && nextPollStarts().empty();
}

void Connection::startOutsidePoll(std::function<void()> start)
{
    if (polling)
        nextPollStarts().push_back(std::move(start));
    else
        start();
}

template<typename F> static void containing(F&& f)
{
    // Callbacks are guarded one by one; this catches what escapes the handlers' own code, so that
    // no exception ends the logic frame. asio lets a poll go on after a handler has thrown.
    for (;;) {
        try {
            f();
            return;
        } catch (const std::exception& e) {
            g_logger.error(stdext::format("network event handler failed: %s", e.what()));
        } catch (...) {
            g_logger.error("network event handler failed");
        }
    }
}

void Connection::poll()
{
    ProfileScope scope(1, "PollConnection");
    ++pollNumber;
    const bool outerPoll = polling;
    polling = true;
    containing([] { readSockets(); });
    auto& context = networkContext();
    // A loop that ran out of work counts as stopped until it is restarted.
    context.restart();
    // Posted, they run inside this poll: what they start again from their callbacks waits in turn.
    std::vector<std::function<void()>> starts;
    starts.swap(nextPollStarts());
    for (auto& start : starts)
        asio::post(context, std::move(start));
    containing([&] { context.poll(); });
    // Reads asked for by the handlers just run get their bytes now, when they are there already.
    containing([] { readSockets(); });
    polling = outerPoll;
}

void Connection::readSockets()
{
    auto& readers = socketReaders();
    // Callbacks may add readers: the list is walked by index, and a reader that stopped waiting
    // leaves it afterwards.
    for (size_t i = 0; i < readers.size(); ++i) {
        ConnectionPtr connection = readers[i];
        Impl& impl = *connection->m_impl;
        if (connection->m_connected && impl.socketReading && impl.readPoll != pollNumber)
            connection->readFromSocket();
    }
    std::erase_if(readers, [](const ConnectionPtr& connection) {
        Impl& impl = *connection->m_impl;
        impl.listed = connection->m_connected && impl.socketReading;
        return !impl.listed;
    });
}

void Connection::terminate()
{
    networkContext().stop();
    socketReaders().clear();
    nextPollStarts().clear();
    outputBufferPool().clear();
}

// ---------------------------------------------------------------- life

Connection::Connection() : m_impl(std::make_unique<Impl>(networkContext())), m_lastReceived(g_clock.micros()) {}

Connection::~Connection()
{
    // Every pending operation holds a reference, so none is left: nothing to flush or cancel here.
    shutdown();
}

void Connection::connect(const std::string& host, uint16 port, const ConnectCallback& connectCallback)
{
    Impl& impl = *m_impl;
    if (m_connected || m_connecting) {
        // Connecting again ends the previous stream first; the owner's error callback stays.
        const ErrorCallback errorCallback = impl.errorCallback;
        close();
        impl.errorCallback = errorCallback;
    }
    // Nothing of an earlier stream is read or sent on the new one; its handlers still due are ignored.
    impl.input.consume(impl.input.size());
    impl.outputStream = nullptr;
    impl.sending = false;
    m_connected = false;
    m_connecting = true;
    m_impl->error.clear();
    m_impl->connectCallback = connectCallback;
    const uint64 attempt = ++m_impl->connectAttempt;
    startOutsidePoll([self = self(), host, port, attempt] {
        // Closed, or connected anew, before it started.
        if (self->m_connecting && attempt == self->m_impl->connectAttempt) self->startConnect(host, port, attempt);
    });
}

void Connection::startConnect(const std::string& host, uint16 port, uint64 attempt)
{
    // An address needs no lookup; the resolver would only hand it through its own thread and back,
    // which the player waits for.
    error_code notAnAddress;
    const asio::ip::address address = asio::ip::make_address(host, notAnAddress);
    if (!notAnAddress) {
        const std::array<asio::ip::tcp::endpoint, 1> endpoints{asio::ip::tcp::endpoint(address, port)};
        asio::async_connect(m_impl->socket, endpoints, [self = self(), attempt](const error_code& error, const auto&) {
            self->onConnect(error, attempt);
        });
        armTimer(m_impl->readTimer, TimeoutSeconds);
        return;
    }

    bool started = true;
    startLookup(
        m_impl->resolver, host, std::to_string(port),
        [self = self(), attempt](const error_code& error, asio::ip::tcp::resolver::results_type results) {
            Impl& impl = *self->m_impl;
            if (attempt != impl.connectAttempt) return;
            self->disarmTimer(impl.readTimer);
            // A close may follow a lookup that had already finished.
            if (error == asio::error::operation_aborted || !self->m_connecting) return;
            if (error) return self->handleError(error);
            asio::async_connect(impl.socket, results, [self, attempt](const error_code& error, const auto&) {
                self->onConnect(error, attempt);
            });
            self->armTimer(impl.readTimer, TimeoutSeconds);
        },
        // A lookup that cannot start fails as a lookup that failed, in a later poll as that would.
        [&](const error_code& error) {
            started = false;
            asio::post(ioContext(), [self = self(), attempt, error] {
                if (attempt == self->m_impl->connectAttempt && self->m_connecting) self->handleError(error);
            });
        });
    if (started) armTimer(m_impl->readTimer, TimeoutSeconds);
}

void Connection::onConnect(const error_code& error, uint64 attempt)
{
    Impl& impl = *m_impl;
    if (attempt != impl.connectAttempt) return;
    disarmTimer(impl.readTimer);
    if (error == asio::error::operation_aborted || !m_connecting) return;
    if (error) {
        handleError(error);
        if (attempt == impl.connectAttempt) m_connecting = false;
        return;
    }

    m_connected = true;
    // Socket options are best effort: the connection works without them.
    error_code ignored;
    impl.socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    impl.socket.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
    impl.socket.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);

    if (ConnectCallback callback = std::move(impl.connectCallback)) guarded("connect", callback);
    if (attempt != impl.connectAttempt) return; // the callback connected anew
    impl.connectCallback = nullptr;
    m_connecting = false;
}

void Connection::close()
{
    if (!m_connected && !m_connecting) return;
    Impl& impl = *m_impl;
    // The writes of this frame go first; with a send in flight they cannot overtake it and are dropped.
    if (m_connected && !impl.error && impl.outputStream && !impl.sending) internalWrite();
    shutdown();
}

void Connection::shutdown()
{
    Impl& impl = *m_impl;
    m_connected = false;
    m_connecting = false;
    impl.connectCallback = nullptr;
    impl.errorCallback = nullptr;
    impl.request.reset();
    impl.socketReading = false;
    impl.resolver.cancel();
    disarmTimer(impl.readTimer);
    disarmTimer(impl.writeTimer);
    disarmTimer(impl.delayedWriteTimer);
    if (impl.socket.is_open()) {
        error_code ignored;
        impl.socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
        impl.socket.close(ignored);
    }
}

// ---------------------------------------------------------------- writing

void Connection::write(const uint8* buffer, size_t size)
{
    if (!m_connected) return;
    Impl& impl = *m_impl;
    if (!impl.outputStream) {
        auto& pool = outputBufferPool();
        if (pool.empty()) {
            impl.outputStream = std::make_shared<OutputBuffer>();
            impl.outputStream->reserve(InitialOutputCapacity);
        } else {
            impl.outputStream = std::move(pool.front());
            pool.pop_front();
        }
        Timer& timer = impl.delayedWriteTimer;
        const uint64 generation = ++timer.generation;
        timer.timer.expires_after(std::chrono::milliseconds(0));
        timer.timer.async_wait([self = self(), generation](const error_code& error) {
            if (error == asio::error::operation_aborted || generation != self->m_impl->delayedWriteTimer.generation)
                return;
            self->onDelayedWrite();
        });
    }
    impl.outputStream->insert(impl.outputStream->end(), buffer, buffer + size);
}

void Connection::onDelayedWrite()
{
    // A send in flight starts the batch itself when it completes.
    if (m_connected && !m_impl->sending) internalWrite();
}

void Connection::internalWrite()
{
    Impl& impl = *m_impl;
    OutputBufferPtr buffer = std::move(impl.outputStream);
    impl.outputStream = nullptr;
    if (!buffer) return;
    impl.sending = true;
    // A send of an earlier stream, ended by a new connect, leaves this one alone.
    auto onWritten = [self = self(), buffer, attempt = impl.connectAttempt](const error_code& error, size_t) {
        Impl& impl = *self->m_impl;
        if (attempt != impl.connectAttempt) return;
        impl.sending = false;
        self->disarmTimer(impl.writeTimer);
        if (error == asio::error::operation_aborted) return;
        buffer->clear();
        outputBufferPool().push_back(buffer);
        if (error) {
            if (self->m_connected) self->handleError(error);
            return;
        }
        if (self->m_connected && impl.outputStream) self->internalWrite();
    };
    asio::async_write(impl.socket, asio::buffer(*buffer), std::move(onWritten));
    armTimer(impl.writeTimer, TimeoutSeconds);
}

// ---------------------------------------------------------------- reading

void Connection::read(uint32 bytes, const RecvCallback& callback)
{
    startRead({PendingRead::Kind::Exact, bytes, {}, callback});
}

void Connection::read_until(const std::string& what, const RecvCallback& callback)
{
    startRead({PendingRead::Kind::Until, 0, what, callback});
}

void Connection::read_some(const RecvCallback& callback)
{
    startRead({PendingRead::Kind::Some, 0, {}, callback});
}

void Connection::startRead(PendingRead request)
{
    if (!m_connected) return;
    Impl& impl = *m_impl;
    // A newer request replaces one not served yet.
    impl.request = std::move(request);
    // Inside a callback the delivered bytes are still held: the request is served once they are released.
    if (impl.inReadCallback || impl.socketReading) return;
    // A read of nothing, or of more than a read may hold, is answered without waiting for the peer.
    const PendingRead& asked = *impl.request;
    const bool answered = (asked.kind == PendingRead::Kind::Exact && (asked.bytes == 0 || asked.bytes > MaxReadSize)) ||
                          (asked.kind == PendingRead::Kind::Until && asked.delimiter.empty());
    if (impl.input.size() > 0 || answered) {
        // Bytes held already: served from the event loop, as a read from the socket would be.
        asio::post(networkContext(), [self = self()] {
            if (!self->m_impl->socketReading && !self->m_impl->inReadCallback) self->serveReads();
        });
        return;
    }
    readSocket();
}

void Connection::serveReads()
{
    Impl& impl = *m_impl;
    while (m_connected && impl.request) {
        PendingRead& request = *impl.request;
        const size_t held = impl.input.size();
        size_t bytes = 0;
        bool ready = false;
        error_code error;
        switch (request.kind) {
        case PendingRead::Kind::Exact:
            if (request.bytes > MaxReadSize)
                error = asio::error::no_buffer_space;
            else {
                ready = held >= request.bytes;
                bytes = request.bytes;
            }
            break;
        case PendingRead::Kind::Until: {
            const std::string& delimiter = request.delimiter;
            const uint8* begin = impl.input.data();
            const uint8* found = std::search(begin + request.searched, begin + held, delimiter.begin(), delimiter.end());
            if (found != begin + held || delimiter.empty()) {
                ready = true;
                bytes = static_cast<size_t>(found - begin) + delimiter.size();
            } else if (held >= MaxReadSize)
                error = asio::error::not_found;
            else // the next search starts where the delimiter could still begin
                request.searched = held - std::min(held, delimiter.size() - 1);
            break;
        }
        case PendingRead::Kind::Some:
            ready = held > 0;
            bytes = held;
            break;
        }
        if (error) {
            impl.request.reset();
            return handleError(error);
        }
        if (!ready) break; // needs more from the socket

        // The callback is taken out: it may close the connection, or ask for the next read.
        RecvCallback callback = std::move(request.callback);
        impl.request.reset();
        const uint64 attempt = impl.connectAttempt;
        if (callback) {
            impl.inReadCallback = true;
            guarded("read", [&] { callback(impl.input.data(), static_cast<uint32>(bytes)); });
            impl.inReadCallback = false;
        }
        if (attempt != impl.connectAttempt) return; // connected anew: the bytes went with the old stream
        impl.input.consume(bytes);
    }
    if (m_connected && impl.request) readSocket();
}

void Connection::readSocket()
{
    Impl& impl = *m_impl;
    if (impl.socketReading) return;
    impl.socketReading = true;
    PendingRead& request = *impl.request;
    if (!request.waited) {
        request.waited = true;
        impl.readDue = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutSeconds);
    }
    if (!impl.listed) {
        impl.listed = true;
        socketReaders().push_back(self());
    }
}

void Connection::readFromSocket()
{
    Impl& impl = *m_impl;
    impl.readPoll = pollNumber;
    error_code error;
    // Reads that find the socket empty must return at once.
    if (!impl.socket.non_blocking()) impl.socket.non_blocking(true, error);
    while (!error) {
        const PendingRead& request = *impl.request;
        const size_t held = impl.input.size();
        // Whatever the socket holds, up to the largest read; a read of whatever arrived takes it all.
        size_t room = MaxReadSize - held;
        if (request.kind == PendingRead::Kind::Exact)
            room = std::min(room, std::max<size_t>(request.bytes - held, ReadAheadBytes));
        const size_t bytes = impl.socket.read_some(asio::buffer(impl.input.prepare(room), room), error);
        if (error == asio::error::would_block) {
            if (std::chrono::steady_clock::now() < impl.readDue) return;
            error = asio::error::timed_out;
            break;
        }
        impl.socketReading = false;
        if (error) break;
        impl.input.commit(bytes);
        m_lastReceived = g_clock.micros();
        serveReads();
        // A read that filled its room may have left more in the socket.
        if (bytes < room || !m_connected || !impl.socketReading) return;
    }
    impl.socketReading = false;
    impl.request.reset();
    handleError(error);
}

// ---------------------------------------------------------------- errors and timers

void Connection::setErrorCallback(const ErrorCallback& errorCallback)
{
    m_impl->errorCallback = errorCallback;
}

const error_code& Connection::getError() const
{
    return m_impl->error;
}

void Connection::handleError(const error_code& error)
{
    if (error == asio::error::operation_aborted) return;
    m_impl->error = error;
    const uint64 attempt = m_impl->connectAttempt;
    // A copy: the callback may close the connection, which clears the stored one.
    if (ErrorCallback callback = m_impl->errorCallback) {
        try {
            callback(error);
        } catch (const std::exception& e) {
            g_logger.error(stdext::format("Connection error callback failed: %s", e.what()));
        } catch (...) {
            g_logger.error("Connection error callback failed");
        }
    }
    // A callback that connected anew has ended this stream already.
    if ((m_connected || m_connecting) && attempt == m_impl->connectAttempt) close();
}

template<typename F> void Connection::guarded(const char* what, F&& f)
{
    try {
        f();
        return;
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("Connection %s callback failed: %s", what, e.what()));
    } catch (...) {
        g_logger.error(stdext::format("Connection %s callback failed", what));
    }
    handleError(makeNetworkError(NetworkError::HandlerFailed));
}

void Connection::armTimer(Timer& timer, int seconds)
{
    const uint64 generation = ++timer.generation;
    timer.timer.expires_after(std::chrono::seconds(seconds));
    timer.timer.async_wait([self = self(), &timer, generation](const error_code& error) {
        if (error == asio::error::operation_aborted || generation != timer.generation) return;
        self->handleError(asio::error::timed_out);
    });
}

void Connection::disarmTimer(Timer& timer)
{
    ++timer.generation;
    timer.timer.cancel();
}

// ---------------------------------------------------------------- address

int Connection::getIp()
{
    error_code error;
    const auto endpoint = m_impl->socket.remote_endpoint(error);
    if (error) {
        g_logger.error("Getting remote ip");
        return 0;
    }
    auto address = endpoint.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    if (!address.is_v4()) {
        g_logger.error(stdext::format("Getting remote ip: %s is no IPv4 address", address.to_string()));
        return 0;
    }
    const auto bytes = address.to_v4().to_bytes();
    return static_cast<int>(uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 | uint32(bytes[3]) << 24);
}
