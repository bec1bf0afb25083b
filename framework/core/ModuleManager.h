#pragma once

// g_modules: finds the "zumod" descriptions under "/modules" and "/mods", keeps one Module per name
// and loads, unloads and reloads them. Logic thread only. The module list holds the loaded modules at
// the front in reverse load order; the autoload map orders modules by priority, then discovery.
#include <deque>
#include <framework/core/Module.h>
#include <list>
#include <map>
#include <string>

class ModuleManager
{
public:
    void discoverModules();
    ModulePtr discoverModule(const std::string& moduleFile);
    void autoLoadModules(int maxPriority);
    void ensureModuleLoaded(const std::string& moduleName);
    void unloadModules();
    void reloadModules();
    ModulePtr getModule(const std::string& moduleName);
    std::deque<ModulePtr> getModules() { return m_modules; }
    // Forgets every module (native only; Application::deinit after unloadModules).
    void clear();

protected:
    // Loading moves a module to the front of the list, unloading to the back.
    void updateModuleLoadOrder(const ModulePtr& module);
    // A load-later module whose dependency is still loading waits here until a load ends.
    void deferLoad(const ModulePtr& module);
    void loadDeferred();
    friend class Module;

private:
    std::deque<ModulePtr> m_modules;
    std::list<ModulePtr> m_deferredLoads;
    std::multimap<int, ModulePtr> m_autoLoadModules;
};

extern ModuleManager g_modules;
