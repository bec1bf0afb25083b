// The calling policy of bound functions: the stack fitted to the arity, arguments converted last
// first, failures that leave no trace, re-entrant calls, and what a binding holds and copies.
#include <support/LuaTest.h>
#include <framework/scripting/LuaBinder.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/exception.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Counts the C++ allocations of the calling thread while enabled (Lua's own allocator is not
// operator new, so only native allocations of a call show here).
namespace {
thread_local bool t_countAllocations = false;
thread_local long t_allocations = 0;
} // namespace

// Out of line, so that the compiler never pairs an inlined malloc with a delete.
[[gnu::noinline]] void* operator new(std::size_t size)
{
    if (t_countAllocations)
        ++t_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

class BcItem : public LuaObject
{
public:
    void setX(int x) { m_x = x; }
    void setY(int y) { m_y = y; }
    int getX() const { return m_x; }
    int getY() const { return m_y; }

private:
    int m_x = 0;
    int m_y = 0;
};
class BcCreature : public LuaObject
{};

namespace {

using BcItemPtr = stdext::shared_object_ptr<BcItem>;

// Binds a std::function with the tuple and result the registrations compute.
template<typename R, typename... Args>
LuaNativeFunction bindStd(const std::function<R(Args...)>& f)
{
    return luabinder::bind_fun_specializer<luabinder::value_t<R>, std::function<R(Args...)>,
                                           std::tuple<luabinder::value_t<Args>...>>(f);
}
// A member setter as the member binders build it: nil object refused, else the member called.
std::function<void(const BcItemPtr&, const int&)> memberSetter(void (BcItem::*member)(int))
{
    return [member](const BcItemPtr& item, const int& v) {
        if (!item)
            throw LuaException("failed to call a member function because the passed object is nil", -1);
        (item.get()->*member)(v);
    };
}

class BinderCallTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.bindClass<BcItem, LuaObject>();
        g_lua.bindClass<BcCreature, LuaObject>();
    }
    void TearDown() override
    {
        EXPECT_EQ(g_lua.stackSize(), 0);
        g_lua.closeState();
    }

};

TEST_F(BinderCallTest, StackIsFittedToTheArity)
{
    std::string seen;
    g_lua.bindGlobal("two", bindLambda([&seen](int a, const std::string& b) {
                         seen = std::to_string(a) + "/" + b;
                         return 7;
                     }));
    const struct
    {
        std::string args;
        std::string seen;
    } cases[] = {
        {"", "0/"},                 // both missing: nil reads as 0 and ""
        {"5", "5/"},                // the second missing
        {"5, 'x'", "5/x"},          // exact
        {"5, 'x', {}, true", "5/x"}, // surplus values are dropped before any conversion
        {"5, 'x', unpack((function() local t = {} for i = 1, 100 do t[i] = {} end return t end)())", "5/x"},
    };
    for (const auto& c : cases) {
        seen.clear();
        EXPECT_EQ(eval("return select('#', two(" + c.args + ")) .. ':' .. two(" + c.args + ")"), "1:7") << c.args;
        EXPECT_EQ(seen, c.seen) << c.args;
    }

    int calls = 0;
    g_lua.bindGlobal("none", bindLambda([&calls]() { ++calls; }));
    EXPECT_EQ(eval("return select('#', none(1, {}, 'x'))"), "0");
    EXPECT_EQ(calls, 1);
}

// Numbers alone are read without fitting the stack first; the call must not tell the difference.
TEST_F(BinderCallTest, NumbersOnlyCallsReadAsIfTheStackWereFitted)
{
    std::string seen;
    g_lua.bindGlobal("nums", bindLambda([&seen](int a, double b) { seen = std::to_string(a) + "/" + std::to_string(b); }));
    const struct
    {
        std::string args;
        std::string seen;
    } cases[] = {
        {"", "0/0.000000"},                   // both missing read as nil
        {"5", "5/0.000000"},                  // the second missing
        {"nil, '2.5'", "0/2.500000"},         // nil and a numeric text
        {"5, 2.5, {}, 'x', true", "5/2.500000"}, // surplus values are never converted
    };
    for (const auto& c : cases) {
        seen.clear();
        EXPECT_EQ(eval("return select('#', nums(" + c.args + "))"), "0") << c.args;
        EXPECT_EQ(seen, c.seen) << c.args;
    }
    // A zero keeps its sign.
    bool negative = false;
    g_lua.bindGlobal("sign", bindLambda([&negative](double d) { negative = std::signbit(d); }));
    run("sign(0 * -1)");
    EXPECT_TRUE(negative);
    run("sign(0)");
    EXPECT_FALSE(negative);

    // A refusal with surplus values above the arguments leaves the refused value on top.
    auto two = bindLambda([](int, int) {});
    for (const char* v : {"1", "{}", "3", "{}"}) {
        run(std::string("__value = ") + v);
        g_lua.getGlobal("__value");
    }
    EXPECT_THROW(two(&g_lua), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 2);
    EXPECT_TRUE(g_lua.isTable(-1));
    g_lua.pop(2);
}

// So are calls of numbers and objects, the shape of most method calls.
TEST_F(BinderCallTest, ObjectAndNumberCallsReadAsIfTheStackWereFitted)
{
    std::string seen;
    g_lua.bindGlobal("place", bindLambda([&seen](const BcItemPtr& item, int n) {
                         seen = std::string(item ? "item" : "nil") + "/" + std::to_string(n);
                     }));
    setGlobalObject("item", stdext::make_shared_object<BcItem>());
    setGlobalObject("creature", stdext::make_shared_object<BcCreature>());
    const struct
    {
        std::string args;
        std::string seen;
    } cases[] = {
        {"", "nil/0"},                       // both missing read as nil
        {"item", "item/0"},                  // the number missing
        {"nil, '7'", "nil/7"},               // nil and a numeric text
        {"creature, 1", "nil/1"},            // an object of another class reads as null
        {"item, 5, {}, 'x', true", "item/5"}, // surplus values are never converted
    };
    for (const auto& c : cases) {
        seen.clear();
        EXPECT_EQ(eval("return select('#', place(" + c.args + "))"), "0") << c.args;
        EXPECT_EQ(seen, c.seen) << c.args;
    }
    EXPECT_THAT(errorOf("place({}, 1)"), HasSubstr("'table' lua value to 'stdext::shared_object_ptr<BcItem>'"));
    EXPECT_THAT(errorOf("place(item, {})"), HasSubstr("'table' lua value to 'int'"));

    // A refused object with surplus values above the arguments is left alone on the stack.
    auto place = bindLambda([](const BcItemPtr&, int) {});
    for (const char* v : {"{}", "1", "{}", "3"}) {
        run(std::string("__value = ") + v);
        g_lua.getGlobal("__value");
    }
    EXPECT_THROW(place(&g_lua), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 1);
    EXPECT_TRUE(g_lua.isTable(-1));
    g_lua.pop(1);
}

TEST_F(BinderCallTest, ArgumentsAreConvertedLastFirst)
{
    int calls = 0;
    g_lua.bindGlobal("three", bindLambda([&calls](int, int, int) { ++calls; }));
    // Several refusals: the error names the last argument, which is read first.
    EXPECT_THAT(errorOf("three(true, {}, 'x')"), HasSubstr("attempt to cast a 'string' lua value to 'int'"));
    EXPECT_THAT(errorOf("three(true, {}, 3)"), HasSubstr("attempt to cast a 'table' lua value to 'int'"));
    EXPECT_THAT(errorOf("three(true, 2, 3)"), HasSubstr("attempt to cast a 'boolean' lua value to 'int'"));
    EXPECT_THAT(errorOf("three(true)"), HasSubstr("'boolean' lua value to 'int'"));
    EXPECT_EQ(calls, 0);
    EXPECT_THAT(errorOf("three(true)"), StartsWith("C++ call failed: LUA ERROR: attempt to cast"));

    // The nine-argument form of a login: trailing texts, then the port, then the object last.
    std::vector<std::string> got;
    g_lua.bindGlobal("login", bindLambda([&got](const BcItemPtr& item, const std::string& a, const std::string& b,
                                                const std::string& c, unsigned short port, const std::string& d,
                                                const std::string& e, const std::string& f, const std::string& g) {
                         got = {item ? "item" : "nil", a, b, c, std::to_string(port), d, e, f, g};
                     }));
    setGlobalObject("item", stdext::make_shared_object<BcItem>());
    run("login(item, 'a', 'b', 'c', 7171, 'd', 'e', 'f', 'g')");
    EXPECT_THAT(got, ::testing::ElementsAre("item", "a", "b", "c", "7171", "d", "e", "f", "g"));
    EXPECT_THAT(errorOf("login(item, 'a', 'b', 'c', {}, 'd', 'e', 'f', 'g')"), HasSubstr("to 'unsigned short'"));
    EXPECT_THAT(errorOf("login(5, 'a', 'b', 'c', 1, 'd', 'e', 'f', 'g')"),
                HasSubstr("'number' lua value to 'stdext::shared_object_ptr<BcItem>'"));
}

TEST_F(BinderCallTest, RefusalLeavesTheRefusedValueAndThoseBelowIt)
{
    int calls = 0;
    auto three = bindLambda([&calls](int, int, int) { ++calls; });
    const struct
    {
        const char* values[3];
        int left;
    } cases[] = {
        {{"1", "2", "{}"}, 3}, // the last parameter, read first
        {{"1", "{}", "3"}, 2},
        {{"{}", "2", "3"}, 1}, // the first parameter, read last
    };
    for (const auto& c : cases) {
        for (const char* v : c.values) {
            run(std::string("__value = ") + v);
            g_lua.getGlobal("__value");
        }
        EXPECT_THROW(three(&g_lua), LuaBadValueCastException);
        EXPECT_EQ(g_lua.stackSize(), c.left);
        EXPECT_TRUE(g_lua.isTable(-1));
        g_lua.pop(g_lua.stackSize());
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(BinderCallTest, FailedCallsReleaseConvertedObjectsAndLeaveTheBindingUsable)
{
    auto item = stdext::make_shared_object<BcItem>();
    setGlobalObject("item", item);
    const int refs = item->ref_count();
    g_lua.bindGlobal("setX", bindStd(memberSetter(&BcItem::setX)));

    // The object is converted after the number: the failing object read comes last.
    EXPECT_THAT(errorOf("setX(item, {})"), HasSubstr("'table' lua value to 'int'"));
    EXPECT_THAT(errorOf("setX(nil, 5)"), HasSubstr("failed to call a member function because the passed object is nil"));
    EXPECT_THAT(errorOf("setX({}, 5)"), HasSubstr("'table' lua value to 'stdext::shared_object_ptr<BcItem>'"));
    EXPECT_EQ(item->getX(), 0);
    EXPECT_EQ(item->ref_count(), refs);

    // A number converted before a refused object is released with the tuple; a later call works.
    auto swapped = bindLambda([](int, const BcItemPtr& held) { return held; });
    g_lua.bindGlobal("swapped", swapped);
    EXPECT_THAT(errorOf("swapped('x', item)"), HasSubstr("'string' lua value to 'int'"));
    EXPECT_EQ(item->ref_count(), refs);
    run("setX(item, 42)");
    EXPECT_EQ(item->getX(), 42);
    EXPECT_EQ(eval("return swapped(1, item) == item"), "true");
    run("collectgarbage() collectgarbage()");
    EXPECT_EQ(item->ref_count(), refs);
}

TEST_F(BinderCallTest, BoundCodeExceptionsBecomeCatchableLuaErrors)
{
    g_lua.bindGlobal("fail", bindLambda([](const std::string& why) -> int { throw stdext::exception(why); }));
    EXPECT_EQ(errorOf("fail('broken')").rfind("C++ call failed: broken", 0), 0u);
    EXPECT_EQ(eval("return select(2, pcall(fail, 'again')):match('^C%+%+ call failed: again') ~= nil"), "true");
}

TEST_F(BinderCallTest, EmptyStdFunctionFailsOnlyAfterTakingEveryArgument)
{
    std::function<int(int, const std::string&)> empty;
    LuaNativeFunction bound = bindStd(empty);
    ASSERT_TRUE(static_cast<bool>(bound));

    g_lua.pushInteger(1);
    g_lua.pushString("two");
    g_lua.pushNil(); // surplus
    EXPECT_THROW(bound(&g_lua), std::bad_function_call);
    EXPECT_EQ(g_lua.stackSize(), 0);

    // When a conversion fails too, the conversion is reported.
    g_lua.newTable();
    g_lua.pushString("two");
    EXPECT_THROW(bound(&g_lua), LuaBadValueCastException);
    EXPECT_EQ(g_lua.stackSize(), 1);
    g_lua.pop();
}

TEST_F(BinderCallTest, BindingsSharingAHandlerCallTheirOwnCallables)
{
    auto item = stdext::make_shared_object<BcItem>();
    setGlobalObject("item", item);
    g_lua.bindGlobal("setX", bindStd(memberSetter(&BcItem::setX)));
    g_lua.bindGlobal("setY", bindStd(memberSetter(&BcItem::setY)));
    run("setX(item, 3) setY(item, 4)");
    EXPECT_EQ(item->getX(), 3);
    EXPECT_EQ(item->getY(), 4);
}

TEST_F(BinderCallTest, NestedAndRecursiveCallsOfOneBinding)
{
    // The bound code runs Lua, which calls the same binding again.
    g_lua.bindGlobal("depth", bindLambda([](int n, const std::string& tag) -> std::string {
                         if (n <= 0)
                             return tag;
                         g_lua.getGlobal("descend");
                         g_lua.pushInteger(n - 1);
                         g_lua.pushString(tag + std::to_string(n));
                         g_lua.call(2, 1);
                         return g_lua.popString();
                     }));
    run("function descend(n, tag) return depth(n, tag) .. '.' end");
    EXPECT_EQ(eval("return depth(3, 'x')"), "x321..."); // three nested returns each append '.'
}

TEST_F(BinderCallTest, BoxesOfOneFunctionAreIndependent)
{
    auto add = bindLambda([](int a, int b) { return a + b; });
    const int live = LuaInterface::liveNativeFunctions();
    g_lua.bindGlobal("first", add);
    g_lua.bindGlobal("second", add);
    EXPECT_EQ(LuaInterface::liveNativeFunctions(), live + 2);
    run("first = nil collectgarbage() collectgarbage()");
    EXPECT_EQ(LuaInterface::liveNativeFunctions(), live + 1);
    EXPECT_EQ(eval("return second(2, 3)"), "5");
}

// Counts its own copies; a call must use the binding's copy in place.
struct CountingCallable
{
    CountingCallable() = default;
    CountingCallable(const CountingCallable& other) : copies(other.copies) { ++*copies; }
    int operator()(int v) const { return v * 2; }
    std::shared_ptr<int> copies = std::make_shared<int>(0);
};

TEST_F(BinderCallTest, CallsNeitherCopyTheCallableNorAllocateForScalars)
{
    CountingCallable callable;
    std::function<int(int)> wrapped = callable;
    g_lua.bindGlobal("twice", bindStd(wrapped));
    auto item = stdext::make_shared_object<BcItem>();
    setGlobalObject("item", item);
    g_lua.bindGlobal("setX", bindStd(memberSetter(&BcItem::setX)));
    g_lua.bindGlobal("getX", bindLambda([](const BcItemPtr& i) { return i ? i->getX() : -1; }));
    g_lua.bindGlobal("mix", bindLambda([](bool, double, unsigned char, float, long long) { return true; }));
    run("function loop() local s = 0 for i = 1, 100 do setX(item, i) s = s + twice(getX(item)) "
        "mix(true, 1.5, 7, 2.5, 9) end return s end");

    const int copiesBefore = *callable.copies;
    g_lua.getGlobal("loop");
    t_allocations = 0;
    t_countAllocations = true;
    g_lua.call(0, 1);
    t_countAllocations = false;
    EXPECT_EQ(t_allocations, 0);
    EXPECT_EQ(*callable.copies, copiesBefore);
    EXPECT_EQ(g_lua.popInteger(), 10100);
}

} // namespace
