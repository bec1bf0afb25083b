#include <framework/core/ModuleManager.h>

ModuleManager g_modules;

void ModuleManager::discoverModules() {}
ModulePtr ModuleManager::discoverModule(const std::string&) { return nullptr; }
void ModuleManager::autoLoadModules(int) {}
void ModuleManager::ensureModuleLoaded(const std::string&) {}
void ModuleManager::unloadModules() {}
void ModuleManager::reloadModules() {}
ModulePtr ModuleManager::getModule(const std::string& moduleName)
{
    for (const ModulePtr& module : m_modules)
        if (module->getName() == moduleName)
            return module;
    return nullptr;
}
void ModuleManager::clear()
{
    m_modules.clear();
    m_autoLoadModules.clear();
}
void ModuleManager::updateModuleLoadOrder(const ModulePtr&) {}
