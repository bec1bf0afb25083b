/*
 * Records the thread that runs static initialisation, equips threads with signal stacks and
 * forwards work through an installed function pointer. Each thread has to call
 * prepareThreadForFaults itself, as the stack object is thread_local: built on the first call,
 * torn down at thread exit. The poster is shared between threads, hence atomic.
 */
#include <framework/stdext/program_threads.h>

#include <csignal>
#include <memory>

const std::thread::id g_mainThreadId = std::this_thread::get_id();
std::atomic<std::thread::id> g_dispatcherThreadId{std::this_thread::get_id()};

namespace {

// Constant-initialised: the dispatcher may install its poster before or after this file's own
// static initialisation.
constinit std::atomic<LogicThreadPoster> s_poster{nullptr};

} // namespace

namespace {

struct ThreadFaultStack
{
    ThreadFaultStack()
    {
        stack_t current{};
        // Without SS_DISABLE a stack is already in place: memory stays null, which tells the
        // destructor to leave that stack alone.
        if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
            return;
        memory = std::make_unique<char[]>(kSize);
        stack_t stack{};
        stack.ss_sp = memory.get();
        stack.ss_size = kSize;
        if (sigaltstack(&stack, nullptr) != 0)
            memory.reset();
    }
    ~ThreadFaultStack()
    {
        if (!memory)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Switched off before the member's destructor frees the block, so no handler runs on freed
        // memory.
        sigaltstack(&off, nullptr);
    }

    static constexpr size_t kSize = 128 * 1024;
    std::unique_ptr<char[]> memory;
};

} // namespace

void prepareThreadForFaults()
{
    thread_local ThreadFaultStack stack;
}

void setLogicThreadPoster(LogicThreadPoster poster) { s_poster.store(poster); }

void postToLogicThread(const std::string& description, std::function<void()> work)
{
    if (const LogicThreadPoster poster = s_poster.load())
        poster(description, std::move(work));
}
