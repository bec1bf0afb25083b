#pragma once

// The one Lua 5.1 state of the program (g_luaInterface, also reachable as g_lua).
// Thread: only the thread that owns the state calls in: the main thread during start-up and
// shut-down, the logic thread while the frame loop runs (the thread polling g_dispatcher).
// Ownership: the interface owns the lua_State; registry references it hands out live until
// closeState. Stack indices are Lua style (negative from the top); refs are registry refs (-1 none).
// Native calls from Lua run on the lua_State they were called with (a coroutine's, a finaliser's):
// every operation below works on that "current" state for the duration of the call.
#include <framework/scripting/declarations.h>
#include <framework/stdext/demangle.h>

#include <memory>
#include <string>

struct lua_State;
using LuaCFunction = int (*)(lua_State*);
class LuaScriptFiles;

class LuaInterface
{
public:
    LuaInterface() = default;
    LuaInterface(const LuaInterface&) = delete;
    LuaInterface& operator=(const LuaInterface&) = delete;
    ~LuaInterface() = default; // the state is closed explicitly

    // --- life of the state ---
    void init();
    void openState();
    void closeState();
    bool isOpen() const { return m_L != nullptr; }
    void fullGarbageCollect();

    // True on the thread that owns the state: the thread polling g_dispatcher (the main thread
    // until the logic thread starts, the logic thread while it runs).
    bool isOwnerThread() const;
    // Runs work on the owning thread: now when called there, else posted to it (program_threads.h).
    void runOnOwnerThread(std::function<void()> work);

    lua_State* getState() const { return m_L; }
    lua_State* getMainState() const { return m_mainL; }
    int getNativeCallDepth() const { return m_nativeCallDepth; }

    // --- stack size and shape ---
    int stackSize();
    void pop(int n = 1); // n <= 0 does nothing
    // Exactly n values: the surplus dropped, nil for each missing one (within the free slots).
    void fitStack(int n);
    void insert(int index);
    void remove(int index);
    void pushValue(int index = -1);
    // Makes room for extra values; throws LuaException when the stack cannot grow.
    void checkStack(int extra);

    // --- type tests ---
    bool isNil(int index = -1);
    bool isBoolean(int index = -1);
    bool isNumber(int index = -1);
    bool isString(int index = -1);
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    bool isCFunction(int index = -1);
    bool isUserdata(int index = -1);
    std::string typeName(int index = -1);

    // --- reads in place ---
    bool toBoolean(int index = -1);
    long long toInteger(int index = -1);
    double toNumber(int index = -1);
    const char* toCString(int index = -1);
    std::string toString(int index = -1); // "" unless a string or a number
    void* toUserdata(int index = -1);

    // --- reads that pop ---
    bool popBoolean();
    long long popInteger();
    double popNumber();
    std::string popString();
    void* popUserdata();

    // --- pushes ---
    void pushNil();
    void pushBoolean(bool v);
    void pushInteger(long long v);
    void pushNumber(double v);
    void pushCString(const char* v); // null pushes nil
    void pushString(const std::string& v);
    void pushLightUserdata(void* p);
    void pushThread();
    void pushCFunction(LuaCFunction func, int n = 0);

    // --- tables ---
    void newTable();
    void createTable(int narr, int nrec);
    void getTable(int index = -2);
    void setTable(int index = -3);
    void getField(const char* key, int index = -1);
    void getField(const std::string& key, int index = -1) { getField(key.c_str(), index); }
    void setField(const char* key, int index = -2);
    void setField(const std::string& key, int index = -2) { setField(key.c_str(), index); }
    void rawGet(int index = -2);
    void rawSet(int index = -3);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    bool next(int index = -2);

    // --- metatables, environments, userdata ---
    void getMetatable(int index = -1);
    void setMetatable(int index = -2);
    void getEnvironment(int index = -1);
    void setEnvironment(int index = -2);
    void* newUserdata(int size);

    // --- raw calls (the guarded forms are protectedCall and callHandlers) ---
    int pcall(int numArgs = 0, int numRets = 0, int errorFuncIndex = 0);
    void call(int numArgs = 0, int numRets = 0);
    [[noreturn]] void error();

    // --- references ---
    int ref();
    void unref(int ref); // negative refs and a closed state are ignored
    void pushRef(int ref);
    int refWeak();
    void pushWeakRef(int weakRef);
    // Drops a weak entry early (the callback that held it died); other indices are untouched.
    void unrefWeak(int weakRef);

    // --- globals and environments ---
    void getGlobal(const std::string& name);
    void setGlobal(const std::string& name);
    // Leaves exactly one value: the global's field, or nil when the global is nil.
    void getGlobalField(const std::string& global, const std::string& field);
    int newEnvironment();
    void setThreadEnvironment(int ref);
    // Pushes the main thread's current global table (the one setThreadEnvironment last set).
    void pushThreadEnvironment();
    int getGlobalEnvironmentRef() const { return m_globalEnvRef; }
    void clearTable(int index = -1);

    // --- source positions ---
    std::string functionSource();
    std::string functionSourceDir();
    std::string currentFunctionSource(int level = 0);
    std::string currentSourceDir(int level = 0);
    std::string sourceLine(int level = 0);
    std::string stackTrace(const std::string& message = "", int level = 0);

    // --- script loading ---
    // Where every LuaInterface reads script files (null: none).
    static void setScriptFiles(LuaScriptFiles* files);
    void compileChunk(const std::string& buffer, const std::string& chunkName);
    void compileScriptFile(const std::string& fileName);
    void executeScriptFile(const std::string& fileName);
    bool tryExecuteScriptFile(const std::string& fileName);
    void executeBuffer(const std::string& buffer, const std::string& source);
    void executeDirectory(const std::string& directory, bool recursive = false, const std::string& contains = "");
    void compileFunction(const std::string& code, const std::string& source = "lua function buffer");
    void computeExpression(const std::string& expression, const std::string& source = "lua expression");
    std::string compileToBytecode(const std::string& buffer, const std::string& path);

    // --- protected calls and errors ---
    // Calls the function below numArgs arguments; numRets -1 keeps every result. With an error
    // slot a failure stores the message there and returns 0; without one it logs and throws.
    int protectedCall(int numArgs = 0, int numRets = 0, const std::shared_ptr<std::string>& error = {});
    // Calls a handler (nil, a function, or a table of functions called until one returns true).
    // Never throws; leaves exactly numRets values (numRets >= 0).
    int callHandlers(int numArgs = 0, int numRets = 0);
    // The road of field calls that found a function: pushCallErrorHandler before the function and its
    // arguments, then callAboveErrorHandler, which calls, logs and leaves results as callHandlers does
    // for a function and numRets -1, and takes the message handler off.
    void pushCallErrorHandler();
    int callAboveErrorHandler(int numArgs);
    // A Lua error inside a native call from Lua, a stdext::exception elsewhere.
    [[noreturn]] void raise(const std::string& message);

    // --- classes, functions and objects ---
    void bindClass(const std::string& className, const std::string& baseClass = "LuaObject");
    void addMemberFunction(const std::string& className, const std::string& name, const LuaNativeFunction& function);
    void addStaticFunction(const std::string& global, const std::string& name, const LuaNativeFunction& function);
    void bindGlobal(const std::string& name, const LuaNativeFunction& function);
    void newGlobalTable(const std::string& name);
    void pushNative(const LuaNativeFunction& function);
    void pushShared(const LuaObjectPtr& object);
    // The object of an object userdata, null for anything else (foreign userdata included) and for
    // a userdata whose object was already finalised.
    LuaObjectPtr toObject(int index = -1);
    // Like toObject, without taking a reference (valid while the value stays on the stack).
    LuaObject* toObjectRaw(int index = -1);
    // The object conversion's rule: true for nil and our object userdata, with its object (null for
    // nil and for a finalised one); false for any other value.
    bool readObject(int index, LuaObject*& object);
    // The same for an argument of a bound call: a position above the top is a missing argument and
    // reads as nil.
    bool readObjectArgument(int index, LuaObject*& object);

    template<class C, class B>
    void bindClass() { bindClass(stdext::demangle_type<C>(), stdext::demangle_type<B>()); }
    template<class C>
    void addMemberFunction(const std::string& name, const LuaNativeFunction& function)
    {
        addMemberFunction(stdext::demangle_type<C>(), name, function);
    }
    template<class C>
    void bindClassStaticFunction(const std::string& name, const LuaNativeFunction& function)
    {
        addStaticFunction(stdext::demangle_type<C>(), name, function);
    }

    // Raw functions installed into Lua (they receive the calling lua_State).
    static int nativeTrampoline(lua_State* L);
    // The "__index" of every class metatable: metaIndex, answered from a per-class cache of the class
    // tables' look-ups while they stay unchanged (framework/scripting/LuaObjectIndex.cpp).
    static int objectIndex(lua_State* L);
    // Runs a native function as the trampoline runs the boxed ones: on the caller's state, one level
    // deeper, a failure raised as the Lua error "C++ call failed: ...".
    static int runNativeFunction(lua_State* L, int (*function)(LuaInterface*));
    static int nativeGc(lua_State* L);
    static int onCallError(lua_State* L);
    static int luaScriptLoader(lua_State* L);
    static int luaDofile(lua_State* L);
    static int luaLoadfile(lua_State* L);
    static int luaDofiles(lua_State* L);

    // Object metamethods and the "getFieldsTable" method, called through the trampoline.
    static int metaIndex(LuaInterface* lua);
    static int metaNewIndex(LuaInterface* lua);
    static int metaEq(LuaInterface* lua);
    static int metaGc(LuaInterface* lua);
    static int luaGetFieldsTable(LuaInterface* lua);

    // Live counts, for leak checks: boxed native functions and object userdata.
    static int liveNativeFunctions();
    static int liveObjectUserdata();
    // Sets the weak-reference counter (tests reach the wrap-around with it).
    static void setWeakRefCounter(int value);

    // --- binding templates (declared here, defined by the binding layer) ---
    // Typed reads, defined in framework/scripting/LuaReadValue.h: the value at index as T, starting
    // from T's default; a value that does not convert throws LuaBadValueCastException and leaves the
    // stack as it was. popValue reads the top and pops it only when the read succeeded.
    template<typename T> T readValue(int index);
    template<typename T> T popValue();

    // --- registration and global-field calls (defined in framework/scripting/LuaRegistration.h and
    // framework/scripting/LuaFieldCalls.h) ---
    // global.name calls the member on the instance, a global object that outlives the state.
    template<typename M, typename I> void bindSingletonMethod(const std::string& global, const std::string& name, M method, I* instance);
    // C.name calls the member on the object of argument 1, converted to the member's own class (C or a base of C).
    template<class C, typename M> void bindMethod(const std::string& name, M method);
    // Function pointers and registration lambdas, their parameters converted as declared.
    template<class C, typename F> void bindClassStaticFunction(const std::string& name, const F& function);
    template<class C, typename F> void bindClassMemberFunction(const std::string& name, const F& function);
    template<typename F> void bindGlobalFunction(const std::string& name, const F& function);
    // Calls global.field through callHandlers with the arguments, timed as "global:field"; returns the
    // number of results left on the stack (0 when the field is nil), which the caller pops.
    template<typename... T> int callGlobalField(const std::string& global, const std::string& field, const T&... args);

private:
    // The steps of callHandlers.
    int callHandlerFunction(lua_State* L, int numArgs, int numRets);
    int callHandlerTable(lua_State* L, int numArgs, int numRets);
    int leaveHandlerNils(lua_State* L, int previousTop, int numRets);
    // The message of a failed protected call: the error value on top, or the native exception's text.
    std::string callFailureMessage(int status);
    void runScratchAssignment(const std::string& buffer, const std::string& source, const char* global);
    friend class LuaCallScope;
    void* upvalueUserdata();
    // Runs a native call as the trampoline does: on the caller's state, one level deeper, a failure
    // raised as the Lua error "C++ call failed: ...".
    template<class Call> static int runNativeCall(lua_State* L, const Call& call);

    lua_State* m_L = nullptr;     // the state of the running native call, else the main state
    std::string m_callFailure;    // a failed native call's message, until it is raised
    int m_weakTableRef = 0;
    int m_nativeCallDepth = 0;
    int m_globalEnvRef = 0;
    lua_State* m_mainL = nullptr;
    int m_callErrorRef = -1;      // cached closure of onCallError
    int m_mainThreadRef = -1;     // the main thread, reachable from coroutines
    int m_nativeBoxMetaRef = -1;  // metatable shared by the boxes of native functions
};

extern LuaInterface g_luaInterface;
inline LuaInterface& g_lua = g_luaInterface;
