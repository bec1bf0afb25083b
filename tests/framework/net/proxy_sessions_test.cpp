// The relay sessions of the proxy manager as a protocol uses them, while no relay is configured:
// ids, the one end each session reports on the relay thread, and the time-out of a session that
// nothing carries.
#include <boost/asio/error.hpp>
#include <condition_variable>
#include <framework/net/NetworkError.h>
#include <framework/net/ProxyManager.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// What reached one session's callbacks, and on which thread.
struct Ends
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> values;
    std::thread::id thread;

    RelaySessions::DisconnectCallback callback()
    {
        return [this](const boost::system::error_code& error) {
            std::lock_guard lock(mutex);
            values.push_back(networkErrorValue(error));
            thread = std::this_thread::get_id();
            changed.notify_all();
        };
    }
    // The values once `count` have arrived (or the wait gave up), after a short look for more.
    std::vector<int> await(size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return values.size() >= count; });
        changed.wait_for(lock, 50ms, [&] { return values.size() > count; });
        return values;
    }
};

const RelaySessions::RecvCallback noFrames = [](const SharedBytes&) {};

class ProxySessionsTest : public ::testing::Test
{
protected:
    void SetUp() override { m_proxy.init(); }

    ProxyManager m_proxy;
};

TEST_F(ProxySessionsTest, RemoveReportsOneEndOfFileOnTheRelayThread)
{
    EXPECT_FALSE(m_proxy.isActive());
    Ends ends;
    const uint32 id = m_proxy.addSession(7171, noFrames, ends.callback());
    const uint32 other = m_proxy.addSession(7171, noFrames, [](const boost::system::error_code&) {});
    EXPECT_NE(id, 0u);
    EXPECT_NE(other, id);

    m_proxy.removeSession(id);
    m_proxy.removeSession(id);
    EXPECT_EQ(ends.await(1), std::vector<int>{2});
    EXPECT_NE(ends.thread, std::this_thread::get_id());
}

TEST_F(ProxySessionsTest, UnknownIdsAreIgnoredAndUncarriableMessagesEndTheSession)
{
    m_proxy.removeSession(999);
    m_proxy.send(999, std::make_shared<const std::vector<uint8>>(4, 0));

    const std::pair<size_t, std::vector<int>> cases[] = {
        {RelaySessions::MaxMessageSize, {}}, // held until a relay carries it
        {RelaySessions::MaxMessageSize + 1, {2}},
        {0, {2}},
    };
    for (const auto& [size, expected] : cases) {
        Ends ends;
        const uint32 id = m_proxy.addSession(7171, noFrames, ends.callback());
        m_proxy.send(id, std::make_shared<const std::vector<uint8>>(size, 7));
        EXPECT_EQ(ends.await(expected.size()), expected) << size;
        m_proxy.removeSession(id);
        ends.await(1);
    }
}

TEST_F(ProxySessionsTest, ASessionNothingCarriesEndsWithTheTimeOut)
{
    RelayTiming timing;
    timing.session.timeout = 100ms;
    ProxyManager proxy(timing);
    proxy.init();
    Ends ends;
    proxy.addSession(7171, noFrames, ends.callback());
    EXPECT_EQ(ends.await(1), std::vector<int>{10060});
}

TEST_F(ProxySessionsTest, ClearAndTerminateEndEverySession)
{
    Ends cleared, terminated;
    m_proxy.addSession(7171, noFrames, cleared.callback());
    m_proxy.clear();
    EXPECT_EQ(cleared.await(1), std::vector<int>{2});

    ProxyManager other;
    other.init();
    other.addSession(7171, noFrames, terminated.callback());
    other.terminate();
    EXPECT_EQ(terminated.await(1), std::vector<int>{2});
}

} // namespace
