#include <framework/core/Application.h>
#include <framework/luaapi/LuaApi.h>

// The order is fixed: classes must exist before objects of theirs are pushed, and the client's
// classes derive from the framework's.
void Application::registerLuaFunctions()
{
    using namespace luaapi;

    registerGlobalFunctions();

    registerPlatform();
    registerApp();
    registerCrypt();
    registerClock();
    registerConfigs();
    registerLogger();
    registerStats();
    registerExtras();
    // g_atlas joins here with the texture atlas.
    registerModules();
    registerDispatcher();
    registerResources();

    registerConfig();
    registerModule();
    registerEvent();
    registerScheduledEvent();

    registerGraphicalApp();

    registerAdaptiveRenderer();
    registerWindow();
    registerMouse();
    registerGraphics();
    // g_textures, g_shaders, g_ui and g_fonts join here with their managers.
    registerParticles();

    // Then the widget, layout and shader classes, the network classes, g_proxy and g_http, each
    // with its class.
    registerHttp();
}
