#include <framework/core/Module.h>
#include <framework/core/ModuleManager.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <framework/stdext/scoped_flag.h>
#include <framework/stdext/text.h>
#include <memory>

namespace {

// Runs the function on top of the stack without arguments; a Lua error becomes an exception with
// the error text alone (no "Lua error" log line: the caller reports it in its own words).
void callCollectingError()
{
    auto error = std::make_shared<std::string>();
    g_lua.protectedCall(0, 0, error);
    if (!error->empty()) throw stdext::exception(*error);
}

// package.loaded[name] = value for the arguments (name, value), as a script's assignment runs. Run
// protected: a script may give the globals, package or package.loaded metamethods that raise errors,
// and modules are unloaded from native code at shut-down.
int assignPackageLoaded(lua_State* L)
{
    lua_getfield(L, LUA_GLOBALSINDEX, "package");
    if (lua_isnil(L, -1)) return 0;
    lua_getfield(L, -1, "loaded");
    if (!lua_istable(L, -1)) return 0;
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_settable(L, -3);
    return 0;
}

std::list<std::string> childValues(const ZUMLNodePtr& moduleNode, const std::string& tag)
{
    std::list<std::string> values;
    if (const ZUMLNodePtr list = moduleNode->get(tag))
        for (const ZUMLNodePtr& item : list->children())
            values.push_back(item->value<std::string>());
    return values;
}

// Gives the value on top of the stack the table `ref` holds as its globals. A script may have replaced
// what the reference holds through the registry: anything but a table leaves the globals as they are.
void setGlobalsFromRef(int ref)
{
    g_lua.checkStack(1);
    g_lua.pushRef(ref);
    if (g_lua.isTable())
        g_lua.setEnvironment();
    else
        g_lua.pop();
}

// The main thread's globals while a module's code runs (its sandbox, or the plain globals), put back as
// they were found: a module loaded or unloaded from a sandboxed module's code neither runs in that
// sandbox nor leaves that code outside it. A load started in a coroutine switches that coroutine's
// globals as well: what the module's code compiles there (dofile, loadstring) takes them.
class SandboxGlobals
{
public:
    void enter(int sandbox)
    {
        g_lua.pushThreadEnvironment();
        m_previous = g_lua.ref();
        g_lua.setThreadEnvironment(sandbox);
        if (g_lua.getState() != g_lua.getMainState()) {
            g_lua.checkStack(2);
            g_lua.pushThread();
            g_lua.getEnvironment();
            m_previousRunning = g_lua.ref();
            g_lua.pop();
            setRunningGlobals(sandbox);
        }
    }
    void leave()
    {
        if (m_previousRunning != -1) {
            setRunningGlobals(m_previousRunning);
            g_lua.unref(m_previousRunning);
            m_previousRunning = -1;
        }
        if (m_previous == -1) return;
        g_lua.setThreadEnvironment(m_previous);
        g_lua.unref(m_previous);
        m_previous = -1;
    }

private:
    static void setRunningGlobals(int ref)
    {
        g_lua.checkStack(1);
        g_lua.pushThread();
        setGlobalsFromRef(ref);
        g_lua.pop();
    }

    int m_previous = -1;
    int m_previousRunning = -1; // the running coroutine's globals
};

} // namespace

Module::Module(const std::string& name) : m_name(name) {}

Module::~Module()
{
    // A sandbox of a state that has since been closed (tests re-create it) must not be released.
    if (m_sandboxEnv != -1 && g_lua.isOpen() && m_sandboxGeneration == luaStateGeneration()) g_lua.unref(m_sandboxEnv);
}

int Module::sandbox()
{
    // Made on first use, so a module discovered before the state opened (or under an earlier
    // state) still gets a live table.
    if (m_sandboxEnv == -1 || m_sandboxGeneration != luaStateGeneration()) {
        m_sandboxEnv = g_lua.newEnvironment();
        m_sandboxGeneration = luaStateGeneration();
        return m_sandboxEnv;
    }
    // A script can reach the registry (debug.getregistry) and put anything under the reference; a
    // sandbox must be a table to become globals or be emptied, so a new one takes its place.
    g_lua.pushRef(m_sandboxEnv);
    const bool table = g_lua.isTable();
    g_lua.pop();
    if (!table) {
        g_lua.unref(m_sandboxEnv);
        m_sandboxEnv = g_lua.newEnvironment();
    }
    return m_sandboxEnv;
}

void Module::discover(const ZUMLNodePtr& moduleNode)
{
    // Everything is read before anything is kept: a description with a bad value leaves a known
    // module as it was, not half old and half new.
    const std::string none = "none";
    std::string description = moduleNode->valueAtOr("description", none);
    std::string author = moduleNode->valueAtOr("author", none);
    std::string website = moduleNode->valueAtOr("website", none);
    std::string version = moduleNode->valueAtOr("version", none);
    const bool autoLoad = moduleNode->valueAtOr("autoload", false);
    const bool reloadable = moduleNode->valueAtOr("reloadable", true);
    const bool sandboxed = moduleNode->valueAtOr("sandboxed", false);
    const int autoLoadPriority = moduleNode->valueAtOr("autoload-priority", 9999);

    // Replaced, not appended: discovering a module again must not run its scripts twice.
    std::list<std::string> dependencies = childValues(moduleNode, "dependencies");
    std::list<std::string> loadLaterModules = childValues(moduleNode, "load-later");
    std::list<std::string> scripts;
    if (const ZUMLNodePtr list = moduleNode->get("scripts"))
        for (const ZUMLNodePtr& script : list->children())
            scripts.push_back(stdext::resolve_path(script->value<std::string>(), moduleNode->source()));

    std::string onLoadFunc, onLoadSource = m_onLoadSource, onUnloadFunc, onUnloadSource = m_onUnloadSource;
    if (const ZUMLNodePtr onLoad = moduleNode->get("@onLoad")) {
        onLoadFunc = onLoad->value<std::string>();
        onLoadSource = "@" + onLoad->source() + ":[" + onLoad->tag() + "]";
    }
    if (const ZUMLNodePtr onUnload = moduleNode->get("@onUnload")) {
        onUnloadFunc = onUnload->value<std::string>();
        onUnloadSource = "@" + onUnload->source() + ":[" + onUnload->tag() + "]";
    }

    m_description = std::move(description);
    m_author = std::move(author);
    m_website = std::move(website);
    m_version = std::move(version);
    m_autoLoad = autoLoad;
    m_reloadable = reloadable;
    m_sandboxed = sandboxed;
    m_autoLoadPriority = autoLoadPriority;
    m_dependencies = std::move(dependencies);
    m_loadLaterModules = std::move(loadLaterModules);
    m_scripts = std::move(scripts);
    m_onLoadFunc = std::move(onLoadFunc);
    m_onLoadSource = std::move(onLoadSource);
    m_onUnloadFunc = std::move(onUnloadFunc);
    m_onUnloadSource = std::move(onUnloadSource);
}

void Module::setPackageLoaded(bool withSandbox)
{
    const int sandboxRef = withSandbox ? sandbox() : -1;
    g_lua.checkStack(3);
    g_lua.pushCFunction(&assignPackageLoaded);
    g_lua.pushString(m_name);
    if (withSandbox)
        g_lua.pushRef(sandboxRef);
    else
        g_lua.pushNil();
    auto error = std::make_shared<std::string>();
    g_lua.protectedCall(2, 0, error);
    if (!error->empty())
        g_logger.error(stdext::format("Unable to record module '%s' in package.loaded: %s", m_name, *error));
}

void Module::checkDependencies()
{
    const std::list<std::string> dependencies = m_dependencies; // over a copy: loading one runs scripts
    for (const std::string& dependencyName : dependencies) {
        if (dependencyName == m_name) throw stdext::exception("cannot depend on itself");
        const ModulePtr dependency = g_modules.getModule(dependencyName);
        if (!dependency) throw stdext::exception(stdext::format("dependency '%s' was not found", dependencyName));
        if (dependency->hasDependency(m_name, true))
            throw stdext::exception(
                stdext::format("dependency '%s' is recursively depending on itself", dependencyName));
        // load() answers at once for a loaded one, and refuses one whose unload is running.
        if (!dependency->load())
            throw stdext::exception(stdext::format("dependency '%s' has failed to load", dependencyName));
    }
}

void Module::sandboxChunk()
{
    // A chunk takes its globals from the running thread; set them explicitly so that a load started
    // from a coroutine runs inside the sandbox, or in the plain globals when the coroutine was started
    // inside another module's sandbox.
    setGlobalsFromRef(m_runsSandboxed ? sandbox() : g_lua.getGlobalEnvironmentRef());
}

void Module::runScripts()
{
    // Over a copy: a script may discover the modules again, which rebuilds this module's lists.
    const std::list<std::string> scripts = m_scripts;
    for (const std::string& script : scripts) {
        g_lua.compileScriptFile(script);
        sandboxChunk();
        callCollectingError();
    }
    if (!m_onLoadFunc.empty()) {
        g_lua.compileChunk(m_onLoadFunc, m_onLoadSource);
        sandboxChunk();
        callCollectingError();
    }
}

bool Module::load()
{
    // Asked from its own onUnload code: still marked loaded, but gone once that code returns.
    if (m_unloading) return false;
    if (m_loaded) return true;
    if (m_loading) return false;

    const stdext::scoped_flag loading(m_loading);
    m_runsSandboxed = m_sandboxed;

    const int top = g_lua.stackSize();
    SandboxGlobals globals;
    try {
        setPackageLoaded(true);
        checkDependencies();
        globals.enter(m_runsSandboxed ? sandbox() : g_lua.getGlobalEnvironmentRef());
        runScripts();
        globals.leave();
    } catch (const std::exception& e) {
        const std::string text = e.what();
        g_lua.pop(g_lua.stackSize() - top);
        globals.leave();
        setPackageLoaded(false);
        const std::string message = stdext::format("Unable to load module '%s': %s", m_name, text);
        if (m_loadedOnce)
            g_logger.error(message);
        else
            g_logger.fatal(message);
        // Those that waited for this load go now, failed or not, not at some later unrelated load.
        m_loading = false;
        g_modules.loadDeferred();
        return false;
    }

    m_loaded = true;
    g_logger.debug(stdext::format("Loaded module '%s'", m_name));
    g_modules.updateModuleLoadOrder(asModule());

    const std::list<std::string> loadLater = m_loadLaterModules; // over a copy: loading one runs scripts
    for (const std::string& laterName : loadLater) {
        const ModulePtr later = g_modules.getModule(laterName);
        if (!later)
            g_logger.error(stdext::format("Unable to find module '%s' required by '%s'", laterName, m_name));
        else if (later->isLoaded())
            continue;
        else if (later->waitsForLoadingDependency())
            g_modules.deferLoad(later); // loading it now would refuse the load under way as a cycle
        else
            later->load();
    }

    m_loadedOnce = true;
    m_loading = false;
    g_modules.loadDeferred();
    return true;
}

void Module::unload()
{
    if (!m_loaded || m_unloading) return;

    const stdext::scoped_flag unloading(m_unloading);

    const int top = g_lua.stackSize();
    SandboxGlobals globals;
    try {
        globals.enter(m_runsSandboxed ? sandbox() : g_lua.getGlobalEnvironmentRef());
        if (!m_onUnloadFunc.empty()) {
            g_lua.compileChunk(m_onUnloadFunc, m_onUnloadSource);
            sandboxChunk();
            g_lua.protectedCall(0, 0);
        }
        globals.leave();
    } catch (const std::exception& e) {
        g_lua.pop(g_lua.stackSize() - top);
        globals.leave();
        g_logger.error(stdext::format("Unable to unload module '%s': %s", m_name, std::string(e.what())));
    }

    g_lua.pushRef(sandbox());
    g_lua.clearTable();
    g_lua.pop();
    setPackageLoaded(false);
    m_loaded = false;
    g_modules.updateModuleLoadOrder(asModule());
}

bool Module::reload()
{
    unload();
    return load();
}

bool Module::isDependent()
{
    for (const ModulePtr& module : g_modules.getModules())
        if (module->isLoaded() && module->hasDependency(m_name, false)) return true;
    return false;
}

bool Module::hasDependency(const std::string& name, bool recursive)
{
    std::unordered_set<std::string> visited;
    return hasDependency(name, recursive, visited);
}

bool Module::hasDependency(const std::string& name, bool recursive, std::unordered_set<std::string>& visited)
{
    if (!visited.insert(m_name).second) return false;
    for (const std::string& dependency : m_dependencies)
        if (dependency == name) return true;
    if (recursive) {
        for (const std::string& dependencyName : m_dependencies) {
            const ModulePtr dependency = g_modules.getModule(dependencyName);
            if (dependency && dependency->hasDependency(name, true, visited)) return true;
        }
    }
    return false;
}

bool Module::waitsForLoadingDependency()
{
    std::unordered_set<std::string> visited;
    return waitsForLoadingDependency(visited);
}

bool Module::waitsForLoadingDependency(std::unordered_set<std::string>& visited)
{
    if (!visited.insert(m_name).second) return false;
    for (const std::string& dependencyName : m_dependencies) {
        const ModulePtr dependency = g_modules.getModule(dependencyName);
        if (!dependency) continue;
        if (dependency->m_loading && !dependency->m_loaded) return true;
        if (dependency->waitsForLoadingDependency(visited)) return true;
    }
    return false;
}

int Module::getSandbox(LuaInterface* lua)
{
    lua->pushRef(sandbox());
    return 1;
}
