// Native objects in Lua: class tables, the lookup order of fields, identity, lifetime,
// foreign userdata, boxed native functions, and objects released off the Lua thread.
#include <support/LuaTest.h>
#include <support/LogLines.h>
#include <framework/core/EventDispatcher.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaLayout.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaObject.h>
#include <framework/scripting/LuaRegistration.h>
#include <framework/stdext/Logger.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LuaTestCreature : public LuaObject
{
public:
    ~LuaTestCreature() override { ++destroyed; }
    static inline int destroyed = 0;
};
class LuaTestLocalPlayer : public LuaTestCreature
{
};
class LuaTestUnbound : public LuaObject
{
};

namespace {

class LuaObjectTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.bindClass<LuaTestCreature, LuaObject>();
        g_lua.bindClass<LuaTestLocalPlayer, LuaTestCreature>();
        g_lua.addMemberFunction<LuaTestCreature>("creatureMethod", [](LuaInterface* lua) {
            lua->pushString("creature");
            return 1;
        });
        g_lua.addMemberFunction<LuaTestLocalPlayer>("playerMethod", [](LuaInterface* lua) {
            lua->pushString("player");
            return 1;
        });
        LuaTestCreature::destroyed = 0;
    }
    void TearDown() override { g_lua.closeState(); }

};

TEST_F(LuaObjectTest, LookupOrderGetterThenFieldThenMethods)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestLocalPlayer>());
    run("LuaTestCreature_fieldmethods.get_foo = function(self) return 'getter' end\n"
        "LuaTestCreature.baseLuaMethod = function(self) return 'base' end\n"
        "obj.foo = 'field'\n"
        "obj.creatureMethod = function() return 'own' end");
    EXPECT_EQ(eval("return obj.foo"), "getter");
    EXPECT_EQ(eval("return obj:creatureMethod()"), "own");
    EXPECT_EQ(eval("return obj:baseLuaMethod() .. obj:playerMethod()"), "baseplayer");
    EXPECT_EQ(eval("return obj.missing"), "nil");
    // Keys that are neither strings nor numbers read as "".
    run("obj[''] = 'empty'");
    EXPECT_EQ(eval("return obj[{}]"), "empty");
    EXPECT_EQ(eval("return rawget(LuaTestCreature, 'creatureMethod') ~= nil"), "true");
}

// The look-up's answers are kept per class while the class tables stay unchanged: every kind of
// change made after a look-up shows in the next one, with the direct reads of the Lua library's
// structures and without them. obj is a LuaTestLocalPlayer, other a LuaTestCreature.
TEST_F(LuaObjectTest, LookupsFollowEveryChangeOfTheClassTables)
{
    const struct
    {
        const char* change;
        const char* results;
    } cases[] = {
        {"LuaTestLocalPlayer.m = function() return 'derived' end", "derived base"},
        {"rawset(LuaTestLocalPlayer, 'm', function() return 'rawset' end)", "rawset base"},
        {"LuaTestCreature.m = function() return 'replaced' end", "replaced replaced"},
        {"rawset(LuaTestCreature, 'm', nil)", "nil nil"},
        {"LuaObject.m = function() return 'shared' end rawset(LuaTestCreature, 'm', nil)", "shared shared"},
        {"rawset(LuaObject_fieldmethods, 'get_m', function() return function() return 'getter' end end)",
         "getter getter"},
        {"setmetatable(LuaTestCreature_fieldmethods, {__index = {get_m = function() return function() "
         "return 'linked' end end}})",
         "linked linked"},
        {"setmetatable(LuaTestLocalPlayer, {__index = {m = function() return 'rewired' end}})", "rewired base"},
        {"getmetatable(LuaTestLocalPlayer).__index = {m = function() return 'relinked' end}", "relinked base"},
        {"getmetatable(LuaTestLocalPlayer).__index = function() return function() return 'by function' end end",
         "by function base"},
        {"LuaTestLocalPlayer_mt.methods = {m = function() return 'swapped' end}", "swapped base"},
        {"obj.m = function() return 'own' end", "own base"},
        {"obj.x = 1 setmetatable(obj:getFieldsTable(), {__index = function() return function() return 'meta' end end})",
         "meta base"},
    };
    const char* const calls = "local function m(o) return o.m and o:m() or 'nil' end return m(obj) .. ' ' .. m(other)";
    ASSERT_TRUE(lualayout::usable()); // the direct reads hold for the Lua library the program runs on
    for (bool direct : {true, false}) {
        for (const auto& c : cases) {
            TearDown();
            SetUp();
            if (!direct)
                lualayout::setUsable(false);
            setGlobalObject("obj", stdext::make_shared_object<LuaTestLocalPlayer>());
            setGlobalObject("other", stdext::make_shared_object<LuaTestCreature>());
            run("LuaTestCreature.m = function() return 'base' end");
            for (int warm = 0; warm < 2; ++warm) // until both classes have kept their answers
                ASSERT_EQ(eval(calls), "base base");
            run(c.change);
            EXPECT_EQ(eval(calls), c.results) << c.change << (direct ? "" : " (plain reads)");
        }
    }
}

// The kept answers are bounded: a script indexing objects with endless computed keys starts them over.
TEST_F(LuaObjectTest, ComputedKeysWithoutEnd)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestLocalPlayer>());
    run("for i = 1, 5000 do assert(obj['k' .. i] == nil) end collectgarbage() LuaTestCreature.k4999 = 'late'");
    EXPECT_EQ(eval("return obj.k4999 .. ' ' .. tostring(obj.k5001) .. ' ' .. obj:creatureMethod()"), "late nil creature");
}

TEST_F(LuaObjectTest, AssignmentsGoToSettersOrTheObjectsOwnFields)
{
    auto creature = stdext::make_shared_object<LuaTestCreature>();
    setGlobalObject("obj", creature);
    EXPECT_EQ(eval("return obj:getFieldsTable()"), "nil");
    run("LuaTestCreature_fieldmethods.set_speed = function(self, v) lastSpeed = v end\n"
        "handler = function() end\n"
        "obj.onMousePress = handler\n"
        "obj.speed = 12");
    EXPECT_EQ(eval("return lastSpeed"), "12");
    EXPECT_EQ(eval("return obj.onMousePress == handler and rawget(LuaTestCreature, 'onMousePress') == nil"), "true");
    EXPECT_EQ(eval("return obj:getFieldsTable().onMousePress == handler and obj:getFieldsTable().speed == nil"),
              "true");
    EXPECT_EQ(eval("return obj:getFieldsTable(1, 'extra').onMousePress == handler"), "true"); // extras ignored
    run("obj.onMousePress = nil");
    EXPECT_EQ(eval("return obj.onMousePress"), "nil");
    // A key is the whole string, zero bytes included: it neither reaches nor clobbers a shorter one.
    const std::string zeroKey("name\0x", 6);
    run("obj.name = 'kept'");
    EXPECT_FALSE(creature->hasField(zeroKey));
    run("obj['name\\0x'] = 'other'");
    EXPECT_EQ(eval("return obj.name .. ' ' .. tostring(obj['name\\0x'])"), "kept other");
    creature->getField(zeroKey);
    EXPECT_EQ(g_lua.popString(), "other");

    run("LuaTestCreature_fieldmethods.get_bad = function() error('getter broke') end");
    EXPECT_EQ(eval("return obj.bad"), "nil");
    EXPECT_THAT(g_logger.getHistory().back().message, HasSubstr("protected lua call failed: test:1: getter broke"));
}

TEST_F(LuaObjectTest, ClassAndIdentityFollowTheDynamicType)
{
    stdext::shared_object_ptr<LuaTestCreature> creature = stdext::make_shared_object<LuaTestLocalPlayer>();
    setGlobalObject("a", creature);
    setGlobalObject("b", creature);
    setGlobalObject("other", stdext::make_shared_object<LuaTestCreature>());
    EXPECT_EQ(creature->getClassName(), "LuaTestLocalPlayer");
    EXPECT_EQ(eval("return a:getClassName() .. ':' .. other:getClassName()"), "LuaTestLocalPlayer:LuaTestCreature");
    EXPECT_EQ(eval("return a == b and a ~= other and rawequal(a, b) == false"), "true");
    EXPECT_EQ(eval("local t = {} t[a] = 1 t[b] = 2 return t[a]"), "1");
    EXPECT_EQ(eval("return getmetatable(a) == LuaTestLocalPlayer_mt"), "true");
    EXPECT_EQ(eval("return a:getUseCount()"), "4"); // two userdata, the native pointer and the call
}

// The count a script reads is the same whichever class's table answers: the call holds the object
// as every bound method's call does (UIWidget binds the same member again).
TEST_F(LuaObjectTest, UseCountIsTheSameThroughEveryBinding)
{
    g_lua.bindMethod<LuaTestLocalPlayer>("boundUseCount", &LuaObject::getUseCount);
    auto player = stdext::make_shared_object<LuaTestLocalPlayer>();
    setGlobalObject("obj", player);
    EXPECT_EQ(eval("return obj:getUseCount() .. ' ' .. obj:boundUseCount() .. ' ' .. LuaObject.getUseCount(obj)"),
              "3 3 3");
    EXPECT_EQ(player->getUseCount(), 2);
}

TEST_F(LuaObjectTest, ObjectLivesWhileLuaOrNativeHoldsIt)
{
    auto creature = stdext::make_shared_object<LuaTestCreature>();
    int before = LuaInterface::liveObjectUserdata();
    setGlobalObject("obj", creature);
    run("obj.name = 'kept'");
    int fieldsRef = creature->getFieldsTableRef();
    ASSERT_NE(fieldsRef, -1);
    creature.reset();

    g_lua.fullGarbageCollect();
    EXPECT_EQ(LuaTestCreature::destroyed, 0);
    EXPECT_EQ(eval("return obj.name"), "kept");

    run("obj = nil");
    g_lua.fullGarbageCollect();
    EXPECT_EQ(LuaTestCreature::destroyed, 1);
    EXPECT_EQ(LuaInterface::liveObjectUserdata(), before);
    g_lua.pushRef(fieldsRef);
    EXPECT_FALSE(g_lua.isTable()); // the registry slot was released
    g_lua.pop();
}

// Deliberate hardening: values that are not our object userdata never read as objects.
TEST_F(LuaObjectTest, ForeignValuesAreNeverObjects)
{
    run("box = select(2, debug.getupvalue(LuaObject.getUseCount, 1))");
    // Userdata dressed up as objects: everything a class metatable holds copied onto a proxy, and
    // a class metatable set on a file handle (a pointer-sized userdata).
    run("forged = newproxy(true) for k, v in pairs(LuaTestCreature_mt) do getmetatable(forged)[k] = v end "
        "spoof = io.tmpfile() debug.setmetatable(spoof, LuaTestCreature_mt)");
    for (const char* foreign : {"io.stdout", "box", "{}", "42", "forged", "spoof"}) {
        run(std::string("__value = ") + foreign);
        g_lua.getGlobal("__value");
        EXPECT_FALSE(g_lua.toObject()) << foreign;
        g_lua.pop();
    }
    const char* const nilError = "failed to call a member function because the passed object is nil";
    for (const char* call : {"LuaObject.getClassName(io.stdout)", "LuaObject.getFieldsTable(box)",
                             "LuaTestCreature_mt.__index(io.stdout, 'x')", "LuaTestCreature_mt.__newindex({}, 'x', 1)",
                             "LuaObject.getUseCount()", "forged:getClassName()", "spoof:getClassName()", "spoof.x",
                             "LuaObject.getClassName(forged)"}) {
        EXPECT_THAT(eval(std::string("return select(2, pcall(function() return ") + call + " end))"),
                    HasSubstr(nilError))
            << call;
    }
    EXPECT_EQ(eval("return LuaTestCreature_mt.__eq(io.stdout, io.stdout)"), "false");
    run("LuaTestCreature_mt.__gc(io.stdout) LuaTestCreature_mt.__gc(box)");
    EXPECT_EQ(eval("return io.type(io.stdout)"), "file");
}

TEST_F(LuaObjectTest, FinalisedUserdataIsANilObject)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestCreature>());
    run("getmetatable(obj).__gc(obj) getmetatable(obj).__gc(obj)");
    EXPECT_EQ(LuaTestCreature::destroyed, 1);
    for (const char* call : {"obj.x", "obj:getClassName()"})
        EXPECT_THAT(eval(std::string("return select(2, pcall(function() return ") + call + " end))"),
                    HasSubstr("failed to call a member function because the passed object is nil"))
            << call;
    // As an argument it reads as a null object, never as a value of the wrong type.
    g_lua.bindGlobal("isNullObject", bindLambda([](const LuaObjectPtr& object) { return !object; }));
    g_lua.bindGlobal("isNullCreature",
                     bindLambda([](const stdext::shared_object_ptr<LuaTestCreature>& creature) { return !creature; }));
    EXPECT_EQ(eval("return tostring(isNullObject(obj)) .. ' ' .. tostring(isNullCreature(obj))"), "true true");
    run("obj = nil");
    g_lua.fullGarbageCollect();
    EXPECT_EQ(LuaTestCreature::destroyed, 1);
}

// A script's look-up hook that finalises the very userdata being read from: the read finishes on
// the object it started with, not on whatever takes its memory.
TEST_F(LuaObjectTest, ObjectFinalisedDuringItsOwnLookupOutlivesTheLookup)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestCreature>());
    g_lua.bindGlobal("newCreature", bindLambda([]() { return stdext::make_shared_object<LuaTestCreature>(); }));
    run("setmetatable(LuaTestCreature_fieldmethods, {__index = function(t, k)\n"
        "  if k == 'get_secret' and not other then\n"
        "    getmetatable(obj).__gc(obj)\n"
        "    other = newCreature()\n"
        "    other.secret = 'other'\n"
        "  end\n"
        "end})");
    EXPECT_EQ(eval("return obj.secret"), "nil");
    EXPECT_EQ(LuaTestCreature::destroyed, 1);
}

// A collection step inside the first look-up of a class runs a script's finaliser that finalises
// the userdata being read from: the read ends as a read of a finalised userdata does.
TEST_F(LuaObjectTest, ObjectFinalisedByACollectionDuringItsLookupIsANilObject)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestCreature>());
    // Pause 0 and step multiplier 0: every allocation check runs a whole cycle, finalisers included.
    // Nothing allocates between dropping the proxy and the look-up.
    run("local function read() return obj.neverReadBefore end\n"
        "local function finalise() getmetatable(obj).__gc(obj) end\n"
        "collectgarbage('setstepmul', 0)\n"
        "collectgarbage('setpause', 0)\n"
        "collectgarbage('collect')\n"
        "local proxy = newproxy(true)\n"
        "getmetatable(proxy).__gc = finalise\n"
        "proxy = nil\n"
        "local ok, err = pcall(read)\n"
        "collectgarbage('setpause', 200)\n"
        "collectgarbage('setstepmul', 200)\n"
        "result = tostring(ok) .. ' ' .. tostring(err)");
    g_lua.getGlobal("result");
    EXPECT_THAT(g_lua.popString(),
                AllOf(StartsWith("false "), HasSubstr("failed to call a member function because the passed object is nil")));
    EXPECT_EQ(LuaTestCreature::destroyed, 1);
}

// A script that took an object's metatable away and calls the class's look-up and assignment by
// hand: without class tables only the object's own fields answer.
TEST_F(LuaObjectTest, LookupAndAssignmentOfAnObjectWithoutMetatable)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestCreature>());
    run("obj.tag = 'own'\n"
        "mt = getmetatable(obj)\n"
        "debug.setmetatable(obj, nil)");
    EXPECT_EQ(eval("return mt.__index(obj, 'tag')"), "own");
    EXPECT_EQ(eval("return mt.__index(obj, 'creatureMethod')"), "nil");
    run("mt.__newindex(obj, 'tag', 'new')");
    EXPECT_EQ(eval("return mt.__index(obj, 'tag')"), "new");
    EXPECT_EQ(eval("return rawget(LuaTestCreature, 'tag')"), "nil");
    // Without its metatable the object has no finaliser, and the native object would never be let go.
    run("debug.setmetatable(obj, mt)");
}

// A script that reached the registry and put something else in place of the tables in which the
// look-up and the assignment keep the names of getters and setters they built.
TEST_F(LuaObjectTest, PropertyNamesSurviveTheirTablesReplacedInTheRegistry)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestCreature>());
    run("LuaTestCreature_fieldmethods.get_1 = function() return 'getter' end\n"
        "LuaTestCreature_fieldmethods.set_2 = function(self, v) setterGot = v end\n"
        "assert(obj[1] == 'getter') obj[2] = 'first'\n"
        "local registry = debug.getregistry()\n"
        "for key, value in pairs(registry) do\n"
        "  if type(value) == 'table' and (rawget(value, '1') == 'get_1' or rawget(value, '2') == 'set_2') then\n"
        "    registry[key] = 5 replaced = (replaced or 0) + 1\n"
        "  end\n"
        "end");
    EXPECT_EQ(eval("return replaced"), "2");
    EXPECT_EQ(eval("obj[2] = 'second' return obj[1] .. ' ' .. setterGot"), "getter second");
}

// A script that reached the registry and put a number in place of every table kept there, the class
// tables that the look-up's cache keeps among them: look-ups still answer as the class tables say.
TEST_F(LuaObjectTest, LookupsSurviveTheRegistrysTablesReplaced)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestLocalPlayer>());
    run("assert(obj:playerMethod() == 'player')\n"
        "local registry = debug.getregistry()\n"
        "for key, value in pairs(registry) do\n"
        "  if type(key) == 'number' and type(value) == 'table' then registry[key] = 5 end\n"
        "end");
    EXPECT_EQ(eval("return obj:playerMethod()"), "player");
    EXPECT_EQ(eval("return obj:creatureMethod()"), "creature");
    EXPECT_EQ(eval("return obj.neverReadBefore"), "nil");
    EXPECT_EQ(eval("LuaTestCreature.later = function() return 'later' end return obj:later()"), "later");
    EXPECT_EQ(eval("obj.own = 'field' return obj.own"), "field");
}

// The class metatable kept for later pushes replaced in the registry by a script: the next push finds
// the class's metatable again.
TEST_F(LuaObjectTest, PushesSurviveTheKeptClassMetatableReplacedInTheRegistry)
{
    setGlobalObject("first", stdext::make_shared_object<LuaTestCreature>());
    run("local registry = debug.getregistry()\n"
        "for key, value in pairs(registry) do\n"
        "  if value == LuaTestCreature_mt then registry[key] = 5 end\n"
        "end");
    setGlobalObject("second", stdext::make_shared_object<LuaTestCreature>());
    EXPECT_EQ(eval("return tostring(getmetatable(second) == LuaTestCreature_mt) .. ' ' .. second:creatureMethod()"),
              "true creature");
}

// An object's field table replaced in the registry by a script, then used by native code outside any
// script call: the fields kept there are lost, the object works on with a new table.
TEST_F(LuaObjectTest, FieldsSurviveTheirTableReplacedInTheRegistry)
{
    auto creature = stdext::make_shared_object<LuaTestCreature>();
    setGlobalObject("obj", creature);
    run("obj.old = 'old'\n"
        "local fields = obj:getFieldsTable()\n"
        "local registry = debug.getregistry()\n"
        "for key, value in pairs(registry) do\n"
        "  if value == fields then registry[key] = 5 end\n"
        "end");
    EXPECT_FALSE(creature->hasField("old"));
    creature->getField("old");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    g_lua.pushString("native");
    creature->setField("tag");
    EXPECT_TRUE(creature->hasField("tag"));
    EXPECT_EQ(eval("return tostring(obj.old) .. ' ' .. obj.tag"), "nil native");
    EXPECT_EQ(g_lua.stackSize(), 0);
}

// Finalisers run while the state closes and may still be handed objects (a script's last call asking for
// one): Lua frees what they create there without finalising it, yet the objects go with the state.
TEST_F(LuaObjectTest, ObjectsHandedToFinalisersWhileTheStateClosesAreReleased)
{
    const int before = LuaInterface::liveObjectUserdata();
    g_lua.pushNative([](LuaInterface* lua) {
        lua->pushShared(stdext::make_shared_object<LuaTestCreature>());
        return 1;
    });
    g_lua.setGlobal("make");
    run("Last = newproxy(true)\n"
        "getmetatable(Last).__gc = function() kept = make() local dropped = make() kept.name = 'late' end");
    g_lua.closeState();
    EXPECT_EQ(LuaTestCreature::destroyed, 2);
    EXPECT_EQ(LuaInterface::liveObjectUserdata(), before);
}

TEST_F(LuaObjectTest, BoxedFunctionsAreReleasedWithTheirClosure)
{
    auto capture = std::make_shared<int>(0);
    int before = LuaInterface::liveNativeFunctions();
    g_lua.pushNative([capture](LuaInterface*) { return 0; });
    g_lua.setGlobal("temporary");
    EXPECT_EQ(capture.use_count(), 2);
    EXPECT_EQ(LuaInterface::liveNativeFunctions(), before + 1);
    run("temporary = nil");
    g_lua.fullGarbageCollect();
    EXPECT_EQ(capture.use_count(), 1);
    EXPECT_EQ(LuaInterface::liveNativeFunctions(), before);
}

TEST_F(LuaObjectTest, RegisteringIntoAMissingTableIsAClearError)
{
    try {
        g_lua.addMemberFunction("NoSuchClass", "f", [](LuaInterface*) { return 0; });
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "unable to register 'f': global table 'NoSuchClass' does not exist");
    }
    EXPECT_EQ(g_lua.stackSize(), 0);
    g_lua.newGlobalTable("g_test");
    g_lua.addStaticFunction("g_test", "answer", [](LuaInterface* lua) {
        lua->pushInteger(42);
        return 1;
    });
    EXPECT_EQ(eval("return g_test.answer()"), "42");
}

TEST_F(LuaObjectTest, ObjectsWorkInsideCoroutines)
{
    setGlobalObject("obj", stdext::make_shared_object<LuaTestLocalPlayer>());
    EXPECT_EQ(eval("local co = coroutine.wrap(function()\n"
                   "  obj.tag = 'co'\n"
                   "  local name = coroutine.yield(obj:getClassName())\n"
                   "  return name .. obj.tag .. obj:playerMethod()\n"
                   "end)\n"
                   "return co() .. '|' .. co('x')"),
              "LuaTestLocalPlayer|xcoplayer");
}

// A coroutine may give itself other globals (setfenv(0, ...)): the class of an object first pushed
// there is still found, as on the main thread.
TEST_F(LuaObjectTest, ObjectsFirstPushedInACoroutineWithOtherGlobalsGetTheirClass)
{
    g_lua.bindGlobal("newCreature", [](LuaInterface* lua) {
        lua->pushShared(stdext::make_shared_object<LuaTestCreature>());
        return 1;
    });
    EXPECT_EQ(eval("return coroutine.wrap(function()\n"
                   "  setfenv(0, {})\n"
                   "  return newCreature():creatureMethod()\n"
                   "end)()"),
              "creature");
}

// A field table released on a foreign thread is handed to the thread that owns the state.
TEST_F(LuaObjectTest, FieldsOfObjectsDyingElsewhereAreReleasedOnTheLuaThread)
{
    auto creature = stdext::make_shared_object<LuaTestCreature>();
    g_lua.pushString("value");
    creature->setField("key");
    int ref = creature->getFieldsTableRef();
    std::thread([object = std::move(creature)]() mutable { object.reset(); }).join();
    EXPECT_EQ(LuaTestCreature::destroyed, 1);
    g_lua.pushRef(ref);
    EXPECT_TRUE(g_lua.isTable());
    g_lua.pop();

    g_dispatcher.poll();
    g_lua.pushRef(ref);
    EXPECT_FALSE(g_lua.isTable());
    g_lua.pop();
}

// Objects outliving the state (tests re-create it) never reach into the next state's registry.
TEST(LuaObjectLifecycle, FieldsDoNotSurviveTheState)
{
    auto creature = stdext::make_shared_object<LuaTestCreature>();
    g_lua.init();
    g_lua.pushString("old");
    creature->setField("key");
    g_lua.closeState();
    EXPECT_FALSE(creature->hasField("key"));

    g_lua.init();
    g_lua.newTable();
    int unrelated = g_lua.ref();
    EXPECT_FALSE(creature->hasField("key"));
    creature->getField("key");
    EXPECT_TRUE(g_lua.isNil());
    g_lua.pop();
    creature->releaseFields();
    creature.reset();
    g_lua.pushRef(unrelated);
    EXPECT_TRUE(g_lua.isTable());
    g_lua.pop();
    g_lua.closeState();
}

TEST(LuaObjectDeathTest, PushingAnUnboundClassIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            logToStderr();
            g_lua.init();
            g_lua.pushShared(stdext::make_shared_object<LuaTestUnbound>());
        },
        ::testing::ExitedWithCode(255),
        "metatable for class 'LuaTestUnbound' not found, did you bind the C\\+\\+ class\\?");
}

// A script that replaced a class's metatable global with something that is not a table before the
// class's first object was pushed: the push fails as for an unbound class.
TEST(LuaObjectDeathTest, PushingAClassWhoseMetatableGlobalIsNoTableIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* value : {"5", "'text'", "function() end"}) {
        const auto push = [value] {
            logToStderr();
            g_lua.init();
            g_lua.bindClass<LuaTestCreature, LuaObject>();
            g_lua.executeBuffer(std::string("LuaTestCreature_mt = ") + value, "=test");
            g_lua.pushShared(stdext::make_shared_object<LuaTestCreature>());
            g_lua.setGlobal("obj");
            g_lua.executeBuffer("pcall(function() return obj.x end) collectgarbage()", "=test");
        };
        EXPECT_EXIT(push(), ::testing::ExitedWithCode(255),
                    "metatable for class 'LuaTestCreature' not found, did you bind the C\\+\\+ class\\?")
            << value;
    }
}

} // namespace
