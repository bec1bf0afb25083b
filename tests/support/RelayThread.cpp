/*
 * Runs a relay loop on its own asio context and thread; work from other threads reaches the loop
 * by being posted to that context.
 */
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <support/RelayThread.h>
#include <thread>

struct RelayThread::Impl
{
    boost::asio::io_context context{1};
    RelayLoop loop{context};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};
    // Declared last, so the thread starts once the context, loop and work guard exist.
    std::thread thread{[this] { context.run(); }};
};

RelayThread::RelayThread() : m_impl(std::make_unique<Impl>()) {}

RelayThread::~RelayThread()
{
    m_impl->context.stop();
    m_impl->thread.join();
}

RelayLoop& RelayThread::loop()
{
    return m_impl->loop;
}

void RelayThread::post(std::function<void()> work)
{
    boost::asio::post(m_impl->context, std::move(work));
}
