// Class methods, singleton methods, plain functions and stack-reading members bound for scripts:
// the nil-object refusal, virtual dispatch, reference counts of by-value objects, referenced
// results, the registration templates and their table layout.
#include <support/LuaTest.h>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaRegistration.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/point.h>
#include <framework/stdext/size.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A referenced result; its push runs a full collection and tells whether any tile survived it.
struct MbProbe
{
    int value = 5;
};
// Declared ahead of MbTile because its definition, further down, reads MbTile::alive. Being in the
// global namespace beside MbProbe, it is found by argument-dependent lookup when the binding
// templates push the result of getProbe.
int luavalue_push(const MbProbe& probe);

// Only getId and isItem are virtual, so a bound call to them can show which class answered. The
// starting values -1 and "unset" let a test tell an untouched object from one set to 0 or to an
// empty text.
class MbThing : public LuaObject
{
public:
    virtual unsigned int getId() { return 1; }
    virtual bool isItem() { return false; }
    bool isStackable() { return true; }
    int getClothSlot() { return 7; }
    void setCount(int count) { m_count = count; }
    void setName(std::string name) { m_name = std::move(name); }
    std::string describe() { return m_name + "/" + std::to_string(m_count); }
    int lastCount() const { return m_count; }

private:
    int m_count = -1;
    std::string m_name = "unset";
};
using MbThingPtr = stdext::shared_object_ptr<MbThing>;

// Overrides both virtuals with answers that differ from the base (42 against 1, true against
// false). isFluidContainer exists in this class alone, so calling it needs a real MbItem.
class MbItem : public MbThing
{
public:
    unsigned int getId() override { return 42; }
    bool isItem() override { return true; }
    bool isFluidContainer() { return false; }
    static stdext::shared_object_ptr<MbItem> create(int id, int count)
    {
        auto item = stdext::make_shared_object<MbItem>();
        // Both arguments end up in one number, so their order can be checked: create(3, 4) gives
        // 304, while swapped arguments would give 403.
        item->setCount(id * 100 + count);
        return item;
    }
};

// Its LuaObject part does not start the object: casts move the pointer.
class MbColor
{
public:
    virtual ~MbColor() = default;
    int shade = 9;
};
// MbColor comes first, so the MbThing part lies behind it at another address. A LuaObject pointer
// has to be cast back with that offset taken into account, or getShade would read shade from the
// wrong place.
class MbPainted : public MbColor, public MbThing
{
public:
    int getShade() { return shade; }
};

class MbTile : public LuaObject
{
public:
    MbTile() { ++alive; }
    ~MbTile() override { --alive; }
    // Number of tiles in existence, kept by the constructor and destructor. It shows whether a
    // tile has been destroyed without touching the tile itself.
    static inline int alive = 0;

    // During the call: the thing's count and the tile's own count.
    bool removeThing(MbThingPtr thing)
    {
        // The by-value parameter is itself one of the references counted here; -1 stands for a
        // null thing.
        seenThingCount = thing ? thing->getUseCount() : -1;
        seenTileCount = getUseCount();
        // Throws after the counts are recorded and while the parameter still holds its reference,
        // so the release has to happen during unwinding.
        if (failNext)
            throw stdext::exception("removal refused");
        return true;
    }
    // Takes a reference and so adds nothing to the count itself, which makes its reading the
    // baseline for removeThing.
    bool hasThing(const MbThingPtr& thing)
    {
        seenThingCount = thing ? thing->getUseCount() : -1;
        return true;
    }
    // The reference points into the tile and is valid just as long as the tile lives, so the
    // binding has to keep the tile until luavalue_push has read the probe.
    const MbProbe& getProbe() { return m_probe; }
    void setNames(const std::vector<std::string>& names) { nameCount = static_cast<int>(names.size()); }

    static inline int seenThingCount = 0;
    static inline int seenTileCount = 0;
    static inline bool failNext = false;
    static inline int nameCount = -1;

private:
    MbProbe m_probe;
};

int luavalue_push(const MbProbe& probe)
{
    // Collecting first destroys a tile that nothing but unreachable userdata still held, so the
    // count read on the next line tells whether the running call keeps a reference of its own.
    g_lua.fullGarbageCollect();
    g_lua.pushString(std::to_string(probe.value) + (MbTile::alive > 0 ? " alive" : " dead"));
    return 1;
}

class MbCreature : public LuaObject
{};
using MbCreaturePtr = stdext::shared_object_ptr<MbCreature>;

class MbModule : public LuaObject
{
public:
    // Taking the LuaInterface makes this a stack-reading member: it works on the Lua stack
    // directly, pushes its results itself and returns how many there are.
    int getSandbox(LuaInterface* lua)
    {
        // Counted before the possible throw, so an unchanged count proves that a refused call did
        // not get into the member.
        ++entered;
        if (failNext)
            throw stdext::exception("sandbox broken");
        lua->pushString("sandbox of " + name);
        return 1;
    }
    std::string name = "m";
    static inline int entered = 0;
    static inline bool failNext = false;
};

// Singletons: one application object seen through two classes, a game, an abstract window.
class MbApplication
{
public:
    virtual ~MbApplication() = default;
    const std::string& getName() { return m_name; }
    virtual void exit() { exited = "base"; }
    std::string exited;

private:
    std::string m_name = "Velorix";
};
// s_app is of this class, while getName and exit are bound through pointers to members of
// MbApplication; exit records which version ran.
class MbGraphicalApplication : public MbApplication
{
public:
    void exit() override { exited = "graphical"; }
    int getFps() { return 60; }
};

class MbGame
{
public:
    // By value, so the parameter's own reference is in the count; followRef reports the count
    // without it.
    void follow(MbCreaturePtr creature)
    {
        seenCount = creature ? creature->getUseCount() : -1;
        if (failNext)
            throw stdext::exception("follow refused");
    }
    void followRef(const MbCreaturePtr& creature) { seenCount = creature ? creature->getUseCount() : -1; }
    void attack(MbCreaturePtr creature) { attacked = creature ? "creature" : "nobody"; }
    void turn(int direction) { turned = direction; }
    int getWidth() { return 800; }
    int getHeight() { return 600; }
    // Nine parameters with an int in the fifth place: the joined text shows that each one arrived
    // in its position.
    std::string loginWorld(const std::string& a, const std::string& b, const std::string& c, const std::string& d, int e,
                           const std::string& f, const std::string& g, const std::string& h, const std::string& i)
    {
        return a + b + c + d + std::to_string(e) + f + g + h + i;
    }

    int seenCount = 0;
    bool failNext = false;
    std::string attacked;
    int turned = -1;
};

class MbWindow
{
public:
    virtual ~MbWindow() = default;
    virtual void move(const TPoint<int>& pos) = 0;
    // Differs from the override's answer, so a call that bypassed virtual dispatch would show up
    // in the script's result.
    virtual TSize<int> getDisplaySize() { return {1, 1}; }
    TSize<int> getSize() { return {640, 480}; }
};
class MbSdlWindow final : public MbWindow
{
public:
    void move(const TPoint<int>& pos) override { moved = pos; }
    TSize<int> getDisplaySize() override { return {1920, 1080}; }
    TPoint<int> moved{-1, -1};
};

namespace {

// The singletons are bound by address, so they must outlive the Lua state. They also last from one
// test to the next: SetUp resets failNext of s_game, while exited, turned, attacked and moved keep
// their last values.
MbGraphicalApplication s_app;
MbGame s_game;
MbSdlWindow s_window;

const char* const NilError = "failed to call a member function because the passed object is nil";

// Each test gets a new Lua state with the classes, the singleton tables and the globals thing,
// item, tile, creature and module. The fixture holds a native reference to those objects beside
// the one in Lua, so tests on them compare use counts with a count taken beforehand rather than
// with fixed numbers.
class MemberBinderTest : public LuaTest
{
protected:
    void SetUp() override
    {
        g_lua.init();
        g_lua.bindClass<MbThing, LuaObject>();
        g_lua.bindClass<MbItem, MbThing>();
        g_lua.bindClass<MbPainted, MbThing>();
        g_lua.bindMethod<MbPainted>("getShade", &MbPainted::getShade);
        g_lua.bindClass<MbTile, LuaObject>();
        g_lua.bindClass<MbCreature, LuaObject>();
        g_lua.bindClass<MbModule, LuaObject>();

        g_lua.bindMethod<MbThing>("getId", &MbThing::getId);
        g_lua.bindMethod<MbThing>("isItem", &MbThing::isItem);
        g_lua.bindMethod<MbThing>("isStackable", &MbThing::isStackable);
        g_lua.bindMethod<MbThing>("setCount", &MbThing::setCount);
        g_lua.bindMethod<MbThing>("setName", &MbThing::setName);
        g_lua.bindMethod<MbThing>("describe", &MbThing::describe);
        // The class argument picks the table the name goes into, while the member pointer decides
        // which objects are accepted: stored in MbItem, this one still takes a plain MbThing.
        g_lua.bindMethod<MbItem>("isStackable", &MbThing::isStackable);
        g_lua.bindMethod<MbItem>("getClothSlot", &MbThing::getClothSlot);
        g_lua.bindMethod<MbItem>("isFluidContainer", &MbItem::isFluidContainer);
        g_lua.bindClassStaticFunction<MbItem>("create", &MbItem::create);
        g_lua.bindMethod<MbTile>("removeThing", &MbTile::removeThing);
        g_lua.bindMethod<MbTile>("hasThing", &MbTile::hasThing);
        g_lua.bindMethod<MbTile>("getProbe", &MbTile::getProbe);
        g_lua.bindMethod<MbTile>("setNames", &MbTile::setNames);
        // Returns the new tile and keeps no pointer to it, so in a script the userdata becomes its
        // sole owner.
        g_lua.bindClassStaticFunction<MbTile>("create", [] { return stdext::make_shared_object<MbTile>(); });
        g_lua.bindMethod<MbModule>("getSandbox", &MbModule::getSandbox);

        g_lua.newGlobalTable("g_app");
        // The member belongs to MbApplication and the instance to a derived class, so the
        // instance's pointer has to convert to the member's class.
        g_lua.bindSingletonMethod("g_app", "getName", &MbApplication::getName, &s_app);
        g_lua.bindSingletonMethod("g_app", "exit", &MbApplication::exit, &s_app);
        g_lua.bindSingletonMethod("g_app", "getFps", &MbGraphicalApplication::getFps, &s_app);
        g_lua.newGlobalTable("g_game");
        g_lua.bindSingletonMethod("g_game", "follow", &MbGame::follow, &s_game);
        g_lua.bindSingletonMethod("g_game", "followRef", &MbGame::followRef, &s_game);
        g_lua.bindSingletonMethod("g_game", "attack", &MbGame::attack, &s_game);
        g_lua.bindSingletonMethod("g_game", "turn", &MbGame::turn, &s_game);
        g_lua.bindSingletonMethod("g_game", "getWidth", &MbGame::getWidth, &s_game);
        g_lua.bindSingletonMethod("g_game", "getHeight", &MbGame::getHeight, &s_game);
        g_lua.bindSingletonMethod("g_game", "loginWorld", &MbGame::loginWorld, &s_game);
        g_lua.newGlobalTable("g_window");
        // MbWindow::move is pure virtual, so a call through this pointer has to reach the override
        // in s_window.
        g_lua.bindSingletonMethod("g_window", "move", &MbWindow::move, &s_window);
        g_lua.bindSingletonMethod("g_window", "getSize", &MbWindow::getSize, &s_window);
        g_lua.bindSingletonMethod("g_window", "getDisplaySize", &MbWindow::getDisplaySize, &s_window);

        m_thing = stdext::make_shared_object<MbThing>();
        m_item = stdext::make_shared_object<MbItem>();
        m_tile = stdext::make_shared_object<MbTile>();
        m_creature = stdext::make_shared_object<MbCreature>();
        m_module = stdext::make_shared_object<MbModule>();
        setGlobalObject("thing", m_thing);
        setGlobalObject("item", m_item);
        setGlobalObject("tile", m_tile);
        setGlobalObject("creature", m_creature);
        setGlobalObject("module", m_module);
        // These are static or belong to a singleton, so a value left by one test would otherwise
        // reach the next.
        MbModule::entered = 0;
        MbModule::failNext = MbTile::failNext = s_game.failNext = false;
    }
    void TearDown() override
    {
        // A handler or helper that leaves a value behind, or takes one too many, shows up here
        // whatever the test itself checked.
        EXPECT_EQ(g_lua.stackSize(), 0);
        // The state goes first and its userdata give up their references; the fixture's pointers
        // release theirs afterwards, when the fixture is destroyed.
        g_lua.closeState();
    }


    MbThingPtr m_thing;
    stdext::shared_object_ptr<MbItem> m_item;
    stdext::shared_object_ptr<MbTile> m_tile;
    MbCreaturePtr m_creature;
    stdext::shared_object_ptr<MbModule> m_module;
};

TEST_F(MemberBinderTest, NilOrForeignObjectIsRefusedBeforeTheMemberRuns)
{
    // nil, a missing argument, a creature, and a plain thing where an MbItem is needed end as a
    // null pointer and so share one error. The class table in the last call fails earlier, in the
    // conversion.
    for (const char* call : {"MbThing.setCount(nil, 5)", "MbThing.setCount()", "MbThing.setCount(creature, 5)",
                             "MbItem.isFluidContainer(thing)", "MbThing.setCount(MbThing, 5)"}) {
        const std::string error = errorOf(call);
        SCOPED_TRACE(call);
        if (std::string(call).find("MbThing, 5") != std::string::npos) {
            // A table is no object at all: a cast error, not the nil error.
            EXPECT_THAT(error, HasSubstr("attempt to cast a 'table' lua value to 'stdext::shared_object_ptr<MbThing>'"));
            continue;
        }
        // No traceback inside the exception's own text: "LUA ERROR:\n" and the message.
        EXPECT_THAT(error, StartsWith(std::string("C++ call failed: LUA ERROR:\n") + NilError + "\nstack traceback:"));
    }
    EXPECT_THAT(errorOf("MbThing.getId(42)"),
                HasSubstr("attempt to cast a 'number' lua value to 'stdext::shared_object_ptr<MbThing>'"));
    EXPECT_EQ(m_thing->lastCount(), -1);
    EXPECT_EQ(m_item->lastCount(), -1);
}

// Each call casts its own object, whatever class the call before had.
TEST_F(MemberBinderTest, ObjectsOfChangingClassesCastForEachCall)
{
    setGlobalObject("painted", stdext::make_shared_object<MbPainted>());
    // The list switches between MbPainted, whose LuaObject part is offset, and other classes. A
    // pointer adjustment carried over from the call before would give a wrong value or let a
    // foreign object through.
    const struct
    {
        const char* call;
        const char* result;
    } calls[] = {
        {"painted:getShade()", "9"},  {"MbPainted.getShade(thing)", "nil"}, {"painted:getShade()", "9"},
        {"painted:getId()", "1"},     {"item:getId()", "42"},               {"MbThing.getId(creature)", "nil"},
        {"painted:getId()", "1"},     {"MbPainted.getShade(item)", "nil"},  {"painted:getShade()", "9"},
    };
    for (const auto& c : calls) {
        // pcall turns a refusal into nil. The "and ... or" form works because the successful
        // results here are numbers, which Lua counts as true; a member returning false would read
        // as nil too.
        const std::string result =
            eval(std::string("local ok, v = pcall(function() return ") + c.call + " end) return ok and v or nil");
        EXPECT_EQ(result, c.result) << c.call;
    }
}

TEST_F(MemberBinderTest, MembersBoundOnABaseDispatchOnTheObjectsClass)
{
    EXPECT_EQ(eval("return thing:getId() .. ',' .. item:getId() .. ',' .. MbThing.getId(item)"), "1,42,42");
    // The wrapper can be called natively as well: it takes the object as its first argument and
    // dispatches as it does from Lua, and a null object raises LuaException instead of being
    // dereferenced.
    const auto getId = luabinder::make_mem_func(&MbThing::getId);
    EXPECT_EQ(getId(m_item), 42u);
    EXPECT_THROW(getId(nullptr), LuaException);
    EXPECT_EQ(eval("return tostring(thing:isItem()) .. ',' .. tostring(item:isItem())"), "false,true");
    // Base members stored in the derived table accept any object of the base class.
    EXPECT_EQ(eval("return tostring(MbItem.isStackable(thing)) .. ',' .. MbItem.getClothSlot(thing)"), "true,7");
    // Stored only in the derived table: not reachable through the base; base methods reach items.
    EXPECT_EQ(eval("return tostring(thing.isFluidContainer) .. ',' .. tostring(item:isFluidContainer())"), "nil,false");
    // getClothSlot is a C++ member of MbThing but registered for MbItem alone: what a script can
    // reach follows the tables, not the C++ classes.
    EXPECT_EQ(eval("return tostring(item.getClothSlot ~= nil) .. ',' .. tostring(MbThing.getClothSlot)"), "true,nil");
}

TEST_F(MemberBinderTest, ArgumentsFitTheArityAndMissingOnesReadAsNil)
{
    // Surplus arguments are cut down to the member's parameter count: setName keeps 'x' and
    // setCount keeps 3.
    run("thing:setName('x', 'ignored', 1, 2) thing:setCount(3, 'ignored')");
    EXPECT_EQ(m_thing->describe(), "x/3");
    // Arguments left out are filled with nil, which converts to 0 and to an empty text, hence "/0"
    // in place of "x/3".
    run("thing:setCount() thing:setName()");
    EXPECT_EQ(m_thing->describe(), "/0");
    // The nil refusal concerns the object the member is called on. A nil parameter goes through as
    // a null pointer, which hasThing records as -1.
    EXPECT_EQ(eval("return tostring(tile:hasThing())"), "true");
    EXPECT_EQ(MbTile::seenThingCount, -1);
    // A container refuses nil.
    EXPECT_THAT(errorOf("tile:setNames()"), HasSubstr("attempt to cast a 'nil' lua value to 'std::vector<"));
    run("tile:setNames({'a', 'b'})");
    EXPECT_EQ(MbTile::nameCount, 2);
}

TEST_F(MemberBinderTest, ByValueObjectParametersHoldOneReferenceForTheCall)
{
    const int before = m_item->getUseCount();
    run("tile:hasThing(item)");
    // During hasThing the handler holds the converted argument, and removeThing adds its own copy
    // on top: a count of 3 here would mean 4 there. Moving the argument into the parameter would
    // leave both equal.
    const int byReference = MbTile::seenThingCount;
    run("tile:removeThing(item)");
    EXPECT_EQ(MbTile::seenThingCount, byReference + 1);
    // The object itself is used through the handler's reference: one above what native code and the
    // userdata hold.
    EXPECT_EQ(MbTile::seenTileCount, m_tile->getUseCount() + 1);
    EXPECT_EQ(m_item->getUseCount(), before);

    // The same balance must hold when the member throws: a Lua error raised past the destructors
    // of the argument and the parameter would leave the count too high, and the item would not be
    // freed.
    MbTile::failNext = true;
    EXPECT_THAT(errorOf("tile:removeThing(item)"), HasSubstr("C++ call failed: removal refused"));
    EXPECT_EQ(m_item->getUseCount(), before);
    MbTile::failNext = false;
    EXPECT_EQ(errorOf("tile:removeThing(item)"), "ok"); // the binding works as before
}

TEST_F(MemberBinderTest, ArgumentsAreReleasedOnlyAfterTheResultIsPushed)
{
    // Under pcall the new tile is held by nothing but the call's converted argument once it left the
    // stack; the push collects garbage, and the tile it refers into must survive it.
    m_tile.reset();
    // Clearing the global just makes the userdata unreachable; the tile goes when the collector
    // finalizes it. The count has to start at 0 for the checks below to speak of the new tile.
    run("tile = nil collectgarbage('collect')");
    ASSERT_EQ(MbTile::alive, 0);
    EXPECT_EQ(eval("local ok, probe = pcall(MbTile.getProbe, MbTile.create()) return probe"), "5 alive");
    EXPECT_EQ(MbTile::alive, 0); // released by the handler itself, right after the push
}

TEST_F(MemberBinderTest, StackReadingMemberGetsItsObjectRemoved)
{
    const int before = m_module->getUseCount();
    EXPECT_EQ(eval("return module:getSandbox()"), "sandbox of m");
    // The extra arguments do not disturb the result: the member returns 1, so Lua takes the one
    // value on top of the stack.
    EXPECT_EQ(eval("return MbModule.getSandbox(module, 'extra', 3)"), "sandbox of m");
    EXPECT_EQ(MbModule::entered, 2);

    // A stack reader's object is read from the stack as it stands, so leaving it out is 'no value'
    // and a cast error. For an ordinary member the gap is filled with nil first, which is why
    // MbThing.setCount() gives the nil error instead.
    const struct
    {
        const char* call;
        const char* error;
    } refused[] = {
        {"MbModule.getSandbox(nil)", NilError},
        {"MbModule.getSandbox(creature)", NilError},
        {"MbModule.getSandbox(42)", "attempt to cast a 'number' lua value to 'stdext::shared_object_ptr<MbModule>'"},
        {"MbModule.getSandbox()", "attempt to cast a 'no value' lua value to 'stdext::shared_object_ptr<MbModule>'"},
    };
    for (const auto& c : refused)
        EXPECT_THAT(errorOf(c.call), HasSubstr(c.error)) << c.call;
    // Still the two accepted calls from above.
    EXPECT_EQ(MbModule::entered, 2);

    MbModule::failNext = true;
    EXPECT_THAT(errorOf("module:getSandbox()"), HasSubstr("sandbox broken"));
    EXPECT_EQ(m_module->getUseCount(), before);
}

// No fixture pointer holds this item, so a native reference left over from create would show as a
// count of 3.
TEST_F(MemberBinderTest, StaticCreationHandsItsOnlyReferenceToLua)
{
    // The count is the userdata's reference and the call's own.
    EXPECT_EQ(eval("local i = MbItem.create(3, 4) return i:getUseCount() .. ',' .. i:describe() .. ',' .. i:getId()"),
              "2,unset/304,42");
}

TEST_F(MemberBinderTest, SingletonMethodsCallTheirInstance)
{
    EXPECT_EQ(eval("return g_app.getName()"), "Velorix");
    EXPECT_EQ(eval("return g_app:getName()"), "Velorix"); // the table is dropped: no parameters
    EXPECT_EQ(eval("return g_app.getFps()"), "60");
    // Bound as MbApplication::exit but run on s_app, so the virtual call has to end in the derived
    // override.
    run("g_app.exit()");
    EXPECT_EQ(s_app.exited, "graphical");
    EXPECT_EQ(eval("return g_game.getWidth() .. 'x' .. g_game.getHeight()"), "800x600");

    // With a colon the table becomes the first argument and the last one is dropped.
    EXPECT_THAT(errorOf("g_game:turn(2)"), HasSubstr("attempt to cast a 'table' lua value to 'int'"));
    // The conversion fails before the member is called, so the starting value is still there.
    EXPECT_EQ(s_game.turned, -1);
    run("g_game.turn(2)");
    EXPECT_EQ(s_game.turned, 2);

    // A nil object is passed on: attack(nil) means "stop attacking".
    run("g_game.attack(nil)");
    EXPECT_EQ(s_game.attacked, "nobody");
    run("g_game.attack(creature)");
    EXPECT_EQ(s_game.attacked, "creature");

    // The tenth argument is dropped, and 5 is converted to an int and printed between its
    // neighbours.
    EXPECT_EQ(eval("return g_game.loginWorld('a', 'b', 'c', 'd', 5, 'f', 'g', 'h', 'i', 'extra')"), "abcd5fghi");
}

TEST_F(MemberBinderTest, SingletonByValueObjectsAreCopiedTwiceForTheCall)
{
    const int before = m_creature->getUseCount();
    run("g_game.followRef(creature)");
    const int byReference = s_game.seenCount;
    run("g_game.follow(creature)");
    // One more than for a class method's by-value parameter: the argument is copied on its way to
    // the member and again into the parameter. If followRef saw 3, follow sees 5.
    EXPECT_EQ(s_game.seenCount, byReference + 2);
    EXPECT_EQ(m_creature->getUseCount(), before);
    s_game.failNext = true;
    EXPECT_THAT(errorOf("g_game.follow(creature)"), HasSubstr("follow refused"));
    EXPECT_EQ(m_creature->getUseCount(), before);
}

TEST_F(MemberBinderTest, WindowVirtualsRunThePlatformWindow)
{
    run("g_window.move({x = 3, y = 4})");
    EXPECT_EQ(s_window.moved, TPoint<int>(3, 4));
    // getSize is not virtual and gives the base's 640x480; getDisplaySize must give the override's
    // size and not the base's 1x1.
    EXPECT_EQ(eval("local s = g_window.getSize() local d = g_window.getDisplaySize() "
                   "return s.width .. 'x' .. s.height .. ',' .. d.width .. 'x' .. d.height"),
              "640x480,1920x1080");
}

TEST_F(MemberBinderTest, RegistrationOrderAndReplacement)
{
    // A second registration of a name replaces the first.
    g_lua.bindSingletonMethod("g_game", "getWidth", &MbGame::getHeight, &s_game);
    // 600 is the answer of getHeight. The replacement lives in this Lua state, and the next test
    // starts from a new one.
    EXPECT_EQ(eval("return g_game.getWidth()"), "600");
    // The lambda's first parameter plays the object. getId is virtual, so for the item the result
    // is 42 * 2 + 1 = 85, not 1 * 2 + 1 = 3.
    g_lua.bindClassMemberFunction<MbThing>("twice", [](const MbThingPtr& t, int n) { return t->getId() * 2 + n; });
    EXPECT_EQ(eval("return item:twice(1)"), "85");
    g_lua.bindGlobalFunction("stackSize", [](LuaInterface* lua) {
        // The size is read before the push, so it counts the three arguments and not the result.
        // The 1 returned below is the number of results.
        lua->pushInteger(lua->stackSize());
        return 1;
    });
    EXPECT_EQ(eval("return stackSize(1, 2, 3)"), "3"); // a stack-reading function gets every argument
}

} // namespace
