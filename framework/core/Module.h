#pragma once

// One script module: its description (read from a "zumod" file), its sandbox environment and its
// load state. Logic thread only (everything here runs Lua). The module owns one registry reference
// to its sandbox table; modules are owned by g_modules.
#include <framework/core/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <list>
#include <string>
#include <unordered_set>

class ZUMLNode;
using ZUMLNodePtr = stdext::shared_object_ptr<ZUMLNode>;

class Module : public LuaObject
{
public:
    explicit Module(const std::string& name);
    ~Module() override;

    bool load();
    void unload();
    bool reload();

    bool canUnload() { return m_loaded && m_reloadable && !isDependent(); }
    bool canReload() { return m_reloadable && !isDependent(); }
    bool isLoaded() const { return m_loaded; }
    bool isReloadable() const { return m_reloadable; }
    bool isSandboxed() const { return m_sandboxed; }
    bool isAutoLoad() const { return m_autoLoad; }
    // True when a loaded module lists this one among its own dependencies.
    bool isDependent();
    // True when name is among the dependencies; with recursive, also among those of known
    // dependencies, further down (each module is visited once, so cycles end).
    bool hasDependency(const std::string& name, bool recursive = false);
    // True when a dependency, or one further down, is loading right now: loading this module then
    // would have to re-enter that load.
    bool waitsForLoadingDependency();
    // Pushes the sandbox table and returns 1 (a raw Lua function).
    int getSandbox(LuaInterface* lua);

    std::string getName() const { return m_name; }
    std::string getDescription() const { return m_description; }
    std::string getAuthor() const { return m_author; }
    std::string getWebsite() const { return m_website; }
    std::string getVersion() const { return m_version; }
    int getAutoLoadPriority() const { return m_autoLoadPriority; }
    const std::list<std::string>& getDependencies() const { return m_dependencies; }
    const std::list<std::string>& getScripts() const { return m_scripts; }
    const std::list<std::string>& getLoadLaterModules() const { return m_loadLaterModules; }

protected:
    // Reads a "Module" node; the three lists are replaced, so a second discovery runs nothing twice.
    void discover(const ZUMLNodePtr& moduleNode);
    friend class ModuleManager;

private:
    bool hasDependency(const std::string& name, bool recursive, std::unordered_set<std::string>& visited);
    bool waitsForLoadingDependency(std::unordered_set<std::string>& visited);
    // Both throw the text that aborts a load.
    void checkDependencies();
    void runScripts();
    // Gives the function on top of the stack the module's globals: its sandbox, or the plain globals.
    void sandboxChunk();
    // package.loaded[name]: the sandbox, or nil.
    void setPackageLoaded(bool withSandbox);
    ModulePtr asModule() { return ModulePtr(this); }
    // The registry reference of the sandbox table.
    int sandbox();

    bool m_loaded = false;
    bool m_loading = false; // a nested load of a module being loaded is refused (a script cycle)
    bool m_unloading = false; // likewise a nested unload (its onUnload code runs once), and a load meanwhile
    bool m_loadedOnce = false;
    bool m_autoLoad = false;
    bool m_reloadable = true;
    bool m_sandboxed = false;
    // Whether the code of the load under way, or of the loaded module, runs in the sandbox: the
    // descriptions may be read again meanwhile, and onUnload must run where the scripts ran.
    bool m_runsSandboxed = false;
    int m_autoLoadPriority = 9999;
    int m_sandboxEnv = -1;
    int m_sandboxGeneration = 0; // the Lua state the sandbox belongs to (tests re-create it)
    std::string m_onLoadFunc;
    std::string m_onLoadSource;
    std::string m_onUnloadFunc;
    std::string m_onUnloadSource;
    std::string m_name;
    std::string m_description = "none";
    std::string m_author = "none";
    std::string m_website = "none";
    std::string m_version = "none";
    std::list<std::string> m_dependencies;
    std::list<std::string> m_scripts;
    std::list<std::string> m_loadLaterModules;
};
