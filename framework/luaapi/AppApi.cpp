#include <framework/core/GraphicalApplication.h>
#include <framework/luaapi/LuaApi.h>

// g_app is filled in two steps: the application's names first, the graphical application's after
// the core classes.
void luaapi::registerApp()
{
    SingletonTable<GraphicalApplication>("g_app", g_app)
        (LUA_MEMBER(Application, setName))
        (LUA_MEMBER(Application, setCompactName))
        (LUA_MEMBER(Application, setVersion))
        (LUA_MEMBER(Application, isRunning))
        (LUA_MEMBER(Application, isStopping))
        (LUA_MEMBER(Application, getName))
        (LUA_MEMBER(Application, getCompactName))
        (LUA_MEMBER(Application, getVersion))
        (LUA_MEMBER(Application, getBuildCompiler))
        (LUA_MEMBER(Application, getBuildDate))
        (LUA_MEMBER(Application, getBuildRevision))
        (LUA_MEMBER(Application, getBuildCommit))
        (LUA_MEMBER(Application, getBuildType))
        (LUA_MEMBER(Application, getBuildArch))
        (LUA_MEMBER(Application, getAuthor))
        (LUA_MEMBER(Application, getOs))
        (LUA_MEMBER(Application, getStartupOptions))
        (LUA_MEMBER(Application, exit))
        (LUA_MEMBER(Application, quick_exit))
        (LUA_MEMBER(Application, isMobile))
        (LUA_MEMBER(Application, restart))
        (LUA_MEMBER(Application, restartArgs));
}

void luaapi::registerGraphicalApp()
{
    SingletonTable<GraphicalApplication>("g_app", g_app, true)
        (LUA_MEMBER(GraphicalApplication, setMaxFps))
        (LUA_MEMBER(GraphicalApplication, getMaxFps))
        (LUA_MEMBER(GraphicalApplication, getFps))
        (LUA_MEMBER(GraphicalApplication, getGraphicsFps))
        (LUA_MEMBER(GraphicalApplication, getProcessingFps))
        (LUA_MEMBER(GraphicalApplication, isOnInputEvent))
        (LUA_MEMBER(GraphicalApplication, doScreenshot))
        (LUA_MEMBER(GraphicalApplication, scaleDown))
        (LUA_MEMBER(GraphicalApplication, scaleUp))
        (LUA_MEMBER(GraphicalApplication, scale))
        (LUA_MEMBER(GraphicalApplication, setSmooth))
        (LUA_MEMBER(GraphicalApplication, doMapScreenshot));
}
