#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <framework/core/Clock.h>
#include <framework/net/Connection.h>
#include <framework/net/ConnectionImpl.h>
#include <framework/net/NetworkError.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/ProfileScope.h>
#include <framework/stdext/format.h>

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

asio::io_context& networkContext()
{
    // Never destroyed: another thread may still post into it while the process ends.
    static auto* context = new asio::io_context(1);
    return *context;
}

// Idle output buffers shared by every connection: taken from the front, returned at the back.
std::deque<OutputBufferPtr>& outputBufferPool()
{
    static std::deque<OutputBufferPtr> pool;
    return pool;
}

constexpr int SocketBufferSize = 0x80000;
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
    return networkContext().stopped();
}

void Connection::poll()
{
    ProfileScope scope(1, "PollConnection");
    auto& context = networkContext();
    // A loop that ran out of work counts as stopped until it is restarted.
    context.restart();
    // Callbacks are guarded one by one; this catches what escapes the handlers' own code, so that
    // no exception ends the logic frame. asio lets a poll go on after a handler has thrown.
    for (;;) {
        try {
            context.poll();
            return;
        } catch (const std::exception& e) {
            g_logger.error(stdext::format("network event handler failed: %s", e.what()));
        } catch (...) {
            g_logger.error("network event handler failed");
        }
    }
}

void Connection::terminate()
{
    networkContext().stop();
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
    m_connected = false;
    m_connecting = true;
    m_impl->error.clear();
    m_impl->connectCallback = connectCallback;

    m_impl->resolver.async_resolve(
        host, std::to_string(port), asio::ip::tcp::resolver::flags(),
        [self = self()](const error_code& error, asio::ip::tcp::resolver::results_type results) {
            Impl& impl = *self->m_impl;
            self->disarmTimer(impl.readTimer);
            // A close may follow a lookup that had already finished.
            if (error == asio::error::operation_aborted || !self->m_connecting) return;
            if (error) return self->handleError(error);
            asio::async_connect(impl.socket, results,
                                [self](const error_code& error, const auto&) { self->onConnect(error); });
            self->armTimer(impl.readTimer, TimeoutSeconds);
        });
    armTimer(m_impl->readTimer, TimeoutSeconds);
}

void Connection::onConnect(const error_code& error)
{
    Impl& impl = *m_impl;
    disarmTimer(impl.readTimer);
    if (error == asio::error::operation_aborted || !m_connecting) return;
    if (error) {
        handleError(error);
        m_connecting = false;
        return;
    }

    m_connected = true;
    // Socket options are best effort: the connection works without them.
    error_code ignored;
    impl.socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    impl.socket.set_option(asio::socket_base::send_buffer_size(SocketBufferSize), ignored);
    impl.socket.set_option(asio::socket_base::receive_buffer_size(SocketBufferSize), ignored);

    if (ConnectCallback callback = std::move(impl.connectCallback)) guarded("connect", callback);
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
    impl.recvCallback = nullptr;
    impl.deferredRead.reset();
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
    asio::async_write(impl.socket, asio::buffer(*buffer), [self = self(), buffer](const error_code& error, size_t) {
        Impl& impl = *self->m_impl;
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
    });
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
    if (impl.inReadCallback) {
        // Starting now could move the input buffer under the bytes the callback is reading.
        impl.deferredRead = std::move(request);
        return;
    }
    impl.recvCallback = std::move(request.callback);
    asio::streambuf& input = impl.inputStream;
    switch (request.kind) {
    case PendingRead::Kind::Exact: {
        // Bytes left over from a line read count towards the request.
        const uint32 wanted = request.bytes;
        const size_t missing = wanted - std::min<size_t>(wanted, input.size());
        asio::async_read(impl.socket, input, asio::transfer_exactly(missing),
                         [self = self(), wanted](error_code error, size_t) {
                             // The input buffer stops at MaxReadSize: a larger request cannot complete.
                             if (!error && self->m_impl->inputStream.size() < wanted)
                                 error = asio::error::no_buffer_space;
                             self->onRead(error, wanted);
                         });
        break;
    }
    case PendingRead::Kind::Until:
        asio::async_read_until(impl.socket, input, request.delimiter,
                               [self = self()](const error_code& error, size_t bytes) {
                                   self->onRead(error, static_cast<uint32>(bytes));
                               });
        break;
    case PendingRead::Kind::Some:
        if (input.size() > 0) {
            asio::post(networkContext(),
                       [self = self(), bytes = static_cast<uint32>(input.size())] { self->onRead({}, bytes); });
        } else {
            impl.socket.async_read_some(input.prepare(MaxReadSize - input.size()),
                                        [self = self()](const error_code& error, size_t bytes) {
                                            self->m_impl->inputStream.commit(bytes);
                                            self->onRead(error, static_cast<uint32>(bytes));
                                        });
        }
        break;
    }
    armTimer(impl.readTimer, TimeoutSeconds);
}

void Connection::onRead(const error_code& error, uint32 bytes)
{
    Impl& impl = *m_impl;
    disarmTimer(impl.readTimer);
    if (error == asio::error::operation_aborted) return;
    if (!m_connected) {
        if (!error) impl.inputStream.consume(bytes);
        return;
    }
    if (error) return handleError(error);
    m_lastReceived = g_clock.micros();

    // The callback is taken out: it may close the connection, which clears the stored one.
    RecvCallback callback = std::move(impl.recvCallback);
    impl.recvCallback = nullptr;
    if (callback) {
        const auto* data = static_cast<const uint8*>(impl.inputStream.data().data());
        impl.inReadCallback = true;
        guarded("read", [&] { callback(data, bytes); });
        impl.inReadCallback = false;
    }
    impl.inputStream.consume(bytes);

    if (impl.deferredRead) {
        PendingRead next = std::move(*impl.deferredRead);
        impl.deferredRead.reset();
        startRead(std::move(next));
    }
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
    if (m_connected || m_connecting) close();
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
