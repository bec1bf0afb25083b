#include <framework/scripting/LuaCallbacks.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaValueCasts.h>

#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <atomic>
#include <memory>
#include <unordered_set>
#include <utility>

namespace {

const char* const ExpiredFunctionError =
    "attempt to call an expired lua function from C++, did you forget to hold a reference for that function?";

bool stateIs(int generation) { return g_luaInterface.isOpen() && generation == luaStateGeneration(); }

// Keys that live callbacks of the current state hold. A key whose function was collected stays
// taken until its last callback dies, so a wrapped key counter never hands it to another function.
// Owner thread only. Never destroyed: callbacks die during static destruction too.
std::unordered_set<int>& liveKeys()
{
    static auto* keys = new std::unordered_set<int>;
    static int generation = 0;
    if (generation != luaStateGeneration()) {
        keys->clear();
        generation = luaStateGeneration();
    }
    return *keys;
}

// Stores the function at index in the weak table under a key no live callback holds.
int takeWeakKey(int index)
{
    LuaInterface& lua = g_luaInterface;
    auto& live = liveKeys();
    lua.checkStack(2);
    lua.pushValue(index);
    for (;;) {
        lua.pushValue(-1);
        const int key = lua.refWeak();
        if (live.insert(key).second) {
            lua.pop();
            return key;
        }
        // The counter wrapped onto the key of an expired callback still alive: give it back.
        lua.unrefWeak(key);
    }
}

void dropWeakKey(int key, int generation)
{
    if (!stateIs(generation))
        return;
    g_luaInterface.runOnOwnerThread([key, generation] {
        if (!stateIs(generation))
            return;
        liveKeys().erase(key);
        g_luaInterface.unrefWeak(key);
    });
}

// One converted function, shared by every native copy of its callback.
class WeakFunction
{
public:
    explicit WeakFunction(int key) : m_key(key), m_generation(luaStateGeneration()) {}

    int key() const { return m_key; }
    int generation() const { return m_generation; }
    void addRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            dropWeakKey(m_key, m_generation);
            delete this;
        }
    }

private:
    std::atomic<int> m_refs{1};
    const int m_key;
    const int m_generation;
};

// The one capture of a callback: copying it counts, destroying the last copy releases the key.
class WeakFunctionRef
{
public:
    explicit WeakFunctionRef(int key) : m_function(new WeakFunction(key)) {}
    WeakFunctionRef(const WeakFunctionRef& other) : m_function(other.m_function) { m_function->addRef(); }
    WeakFunctionRef(WeakFunctionRef&& other) noexcept : m_function(std::exchange(other.m_function, nullptr)) {}
    WeakFunctionRef& operator=(const WeakFunctionRef&) = delete;
    ~WeakFunctionRef()
    {
        if (m_function)
            m_function->release();
    }

    int key() const { return m_function->key(); }
    int generation() const { return m_function->generation(); }

private:
    WeakFunction* m_function;
};

void pushArgument(LuaInterface& lua, Fw::LogLevel level) { lua.pushInteger(static_cast<int>(level)); }
void pushArgument(LuaInterface& lua, const std::string& text) { lua.pushString(text); }
void pushArgument(LuaInterface& lua, long long time) { lua.pushNumber(static_cast<double>(time)); }

// Reused by every call; cleared after each failure is taken, so nested callbacks can share it.
const std::shared_ptr<std::string>& errorSlot()
{
    static auto* slot = new std::shared_ptr<std::string>(std::make_shared<std::string>());
    return *slot;
}

template<typename... Args>
void callWeakFunction(int key, int generation, const Args&... args)
{
    LuaInterface& lua = g_luaInterface;
    if (!lua.isOpen())
        return;
    // A callback of an earlier state: its key means nothing in this one.
    if (generation != luaStateGeneration()) {
        g_logger.error(ExpiredFunctionError);
        return;
    }
    const int top = lua.stackSize();
    try {
        lua.checkStack(static_cast<int>(sizeof...(Args)) + 3);
        lua.pushWeakRef(key);
        if (!lua.isFunction()) {
            lua.pop();
            g_logger.error(ExpiredFunctionError);
            return;
        }
        (pushArgument(lua, args), ...);
        const auto& error = errorSlot();
        const int results = lua.protectedCall(static_cast<int>(sizeof...(Args)), -1, error);
        if (!error->empty()) {
            std::string message;
            message.swap(*error);
            g_logger.error(stdext::format("lua function callback failed: %s", message));
        } else {
            lua.pop(results);
        }
    } catch (const std::exception& e) {
        // Only the stack can fail here (no room, no memory); the caller still never sees it.
        if (lua.isOpen() && lua.stackSize() > top)
            lua.pop(lua.stackSize() - top);
        g_logger.error(stdext::format("lua function callback failed: %s", std::string(e.what())));
    }
}

template<typename... Args>
bool castCallback(int index, std::function<void(Args...)>& func)
{
    LuaInterface& lua = g_luaInterface;
    if (lua.isFunction(index)) {
        WeakFunctionRef function(takeWeakKey(index));
        func = [function = std::move(function)](Args... args) { callWeakFunction(function.key(), function.generation(), args...); };
        return true;
    }
    if (lua.isNil(index)) {
        func = nullptr;
        return true;
    }
    return false;
}

} // namespace

bool luavalue_cast(int index, std::function<void()>& func) { return castCallback(index, func); }

bool luavalue_cast(int index, LuaLogCallback& func) { return castCallback(index, func); }

namespace luabinder {

int live_callback_keys() { return g_luaInterface.isOpen() ? static_cast<int>(liveKeys().size()) : 0; }

} // namespace luabinder
