#include <framework/stdext/program_threads.h>

const std::thread::id g_mainThreadId = std::this_thread::get_id();
std::atomic<std::thread::id> g_dispatcherThreadId{std::this_thread::get_id()};

namespace {

// Constant-initialised: the dispatcher may install its poster before or after this file's own
// static initialisation.
constinit std::atomic<LogicThreadPoster> s_poster{nullptr};

} // namespace

void setLogicThreadPoster(LogicThreadPoster poster) { s_poster.store(poster); }

void postToLogicThread(const std::string& description, std::function<void()> work)
{
    if (const LogicThreadPoster poster = s_poster.load())
        poster(description, std::move(work));
}
