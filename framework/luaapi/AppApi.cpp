/*
 * Fills the Lua table g_app from one GraphicalApplication object. registerApp creates the table
 * and binds what Application declares; registerGraphicalApp later adds what GraphicalApplication
 * declares. Both steps bind to the same instance, so scripts see a single object and not the two
 * classes behind it.
 */
#include <framework/app/GraphicalApplication.h>
#include <framework/luaapi/LuaApi.h>

// g_app is filled in two steps: the application's names first, the graphical application's after
// the core classes.
void luaapi::registerApp()
{
    SingletonTable<GraphicalApplication> table("g_app", g_app);
    // LUA_MEMBER expands to two arguments, here "setName" and &Application::setName. Renaming a
    // native method therefore renames the script's function too.
    table.bind(LUA_MEMBER(Application, setName));
    table.bind(LUA_MEMBER(Application, setCompactName));
    table.bind(LUA_MEMBER(Application, setVersion));
    table.bind(LUA_MEMBER(Application, isRunning));
    table.bind(LUA_MEMBER(Application, isStopping));
    table.bind(LUA_MEMBER(Application, getName));
    table.bind(LUA_MEMBER(Application, getCompactName));
    table.bind(LUA_MEMBER(Application, getVersion));
    table.bind(LUA_MEMBER(Application, getBuildCompiler));
    table.bind(LUA_MEMBER(Application, getBuildDate));
    table.bind(LUA_MEMBER(Application, getBuildRevision));
    table.bind(LUA_MEMBER(Application, getBuildCommit));
    table.bind(LUA_MEMBER(Application, getBuildType));
    table.bind(LUA_MEMBER(Application, getBuildArch));
    table.bind(LUA_MEMBER(Application, getAuthor));
    table.bind(LUA_MEMBER(Application, getOs));
    table.bind(LUA_MEMBER(Application, getStartupOptions));
    table.bind(LUA_MEMBER(Application, exit));
    table.bind(LUA_MEMBER(Application, quick_exit));
    table.bind(LUA_MEMBER(Application, isMobile));
    table.bind(LUA_MEMBER(Application, restart));
    table.bind(LUA_MEMBER(Application, restartArgs));
}

void luaapi::registerGraphicalApp()
{
    // The true marks the table as continued, so newGlobalTable is not called a second time for
    // g_app. registerApp must have run before, since nothing here creates the table.
    SingletonTable<GraphicalApplication> table("g_app", g_app, true);
    table.bind(LUA_MEMBER(GraphicalApplication, setMaxFps));
    table.bind(LUA_MEMBER(GraphicalApplication, getMaxFps));
    table.bind(LUA_MEMBER(GraphicalApplication, getFps));
    table.bind(LUA_MEMBER(GraphicalApplication, getGraphicsFps));
    table.bind(LUA_MEMBER(GraphicalApplication, getProcessingFps));
    table.bind(LUA_MEMBER(GraphicalApplication, isOnInputEvent));
    table.bind(LUA_MEMBER(GraphicalApplication, doScreenshot));
    table.bind(LUA_MEMBER(GraphicalApplication, scaleDown));
    table.bind(LUA_MEMBER(GraphicalApplication, scaleUp));
    table.bind(LUA_MEMBER(GraphicalApplication, scale));
    table.bind(LUA_MEMBER(GraphicalApplication, setSmooth));
    table.bind(LUA_MEMBER(GraphicalApplication, doMapScreenshot));
}
