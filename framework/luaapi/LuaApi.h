#pragma once

// The framework's Lua names, one registration function per singleton table or class, called once by
// luaapi::registerFramework in a fixed order (start-up, on the thread that owns the Lua state).
// Include only in framework/luaapi: it pulls in the registration templates.
// The tables and classes below write each Lua name once, beside the native member it binds.
#include <framework/scripting/LuaRegistration.h>
#include <string>

// The Lua name is the member's own name.
#define LUA_MEMBER(Class, member) #member, &Class::member

namespace luaapi {

void registerGlobalFunctions();
void registerPlatform();
void registerApp();
void registerCrypt();
void registerClock();
void registerConfigManager();
void registerLogger();
void registerStats();
void registerExtras();
void registerAtlas();
void registerModuleManager();
void registerDispatcher();
void registerResources();
void registerConfig();
void registerModule();
void registerEvent();
void registerScheduledEvent();
void registerGraphicalApp();
void registerAdaptiveRenderer();
void registerWindow();
void registerMouse();
void registerGraphics();
void registerTextures();
void registerShaders();
void registerFonts();
void registerParticles();
void registerUI();
void registerUIWidget();
void registerUILayout();
void registerUITextEdit();
void registerShaderPrograms();
void registerServer();
void registerConnection();
void registerProtocol();
void registerInputMessage();
void registerOutputMessage();
void registerProxy();
void registerHttp();

// The global table of one singleton object; every function is bound to that object.
template<class I> class SingletonTable
{
public:
    // Creates the table; `continued` adds to a table registered earlier in the pass.
    SingletonTable(std::string name, I& instance, bool continued = false)
        : m_name(std::move(name)), m_instance(&instance)
    {
        if (!continued) g_lua.newGlobalTable(m_name);
    }

    template<typename M> void bind(const char* luaName, M member)
    {
        g_lua.bindSingletonMethod(m_name, luaName, member, m_instance);
    }

    // A function of the registration's own, without a native method behind it.
    template<typename F> void function(const char* luaName, const F& function)
    {
        g_lua.addStaticFunction(m_name, luaName, luabinder::bind_fun(function));
    }

private:
    std::string m_name;
    I* m_instance;
};

// The class tables of C, registered with its base B.
template<class C, class B> class ClassTable
{
public:
    // `continued` adds to a class registered earlier in the pass.
    explicit ClassTable(bool continued = false)
    {
        if (!continued) g_lua.bindClass<C, B>();
    }

    template<typename M> void bind(const char* luaName, M member) { g_lua.bindMethod<C>(luaName, member); }

    template<typename F> void staticFunction(const char* luaName, const F& function)
    {
        g_lua.bindClassStaticFunction<C>(luaName, function);
    }
};

} // namespace luaapi
