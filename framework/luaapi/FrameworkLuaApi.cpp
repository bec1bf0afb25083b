/*
 * Runs the framework's registration functions one after another on the open Lua state, from the
 * global functions to g_http. Each creates or extends its own table or class.
 */
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/luaapi/LuaApi.h>

// The order is fixed: classes must exist before objects of theirs are pushed, and the client's
// classes derive from the framework's.
void luaapi::registerFramework()
{
    using namespace luaapi;

    registerGlobalFunctions();

    registerPlatform();
    registerApp();
    registerCrypt();
    registerClock();
    registerConfigManager();
    registerLogger();
    registerStats();
    registerExtras();
    registerAtlas();
    registerModuleManager();
    registerDispatcher();
    registerResources();

    registerConfig();
    registerModule();
    registerEvent();
    registerScheduledEvent();

    // Extends the g_app table, so it must stay after registerApp.
    registerGraphicalApp();

    registerAdaptiveRenderer();
    registerWindow();
    registerMouse();
    registerGraphics();
    registerTextures();
    registerShaders();
    registerUI();
    registerFonts();
    registerParticles();

    // Widgets start the run of remaining class registrations, which ends before the g_proxy and
    // g_http tables.
    registerUIWidget();
    registerUILayout();
    registerUITextEdit();
    registerShaderPrograms();
    registerServer();
    registerConnection();
    registerProtocol();
    registerInputMessage();
    registerOutputMessage();
    registerProxy();
    registerHttp();
}
