#include <algorithm>
#include <framework/core/ModuleManager.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <list>

ModuleManager g_modules;

void ModuleManager::clear()
{
    m_modules.clear();
    m_autoLoadModules.clear();
    m_deferredLoads.clear();
}

void ModuleManager::discoverModules()
{
    m_autoLoadModules.clear();

    // Only files exactly one directory below the module roots count.
    std::vector<std::string> moduleFiles;
    for (const char* root : {"/modules", "/mods"}) {
        for (const std::string& entry : g_resources.listDirectoryFiles(root, true))
            for (const std::string& file : g_resources.listDirectoryFiles(entry, true))
                moduleFiles.push_back(file);
    }

    for (const std::string& file : moduleFiles) {
        if (!g_resources.isFileType(file, "zumod")) continue;
        const ModulePtr module = discoverModule(file);
        // A later description of a known name is read over the earlier one, so the entry that one
        // made goes too: the module loads automatically as its last description says, once.
        std::erase_if(m_autoLoadModules, [&](const auto& entry) { return entry.second == module; });
        // A multimap inserts equal keys after the ones already there: discovery order is kept.
        if (module && module->isAutoLoad()) m_autoLoadModules.emplace(module->getAutoLoadPriority(), module);
    }
}

ModulePtr ModuleManager::discoverModule(const std::string& moduleFile)
{
    const ZUMLDocumentPtr doc = ZUMLDocument::parseFile(moduleFile);
    const ZUMLNodePtr moduleNode = doc->at("Module");
    const std::string name = moduleNode->valueAt("name");

    ModulePtr module = getModule(name);
    const bool known = module != nullptr;
    if (!known) module = ModulePtr(new Module(name));
    module->discover(moduleNode);
    if (!known) m_modules.push_back(module);
    return module;
}

void ModuleManager::autoLoadModules(int maxPriority)
{
    // A copy: a module's scripts may discover modules again, which rebuilds the map.
    const auto autoLoadModules = m_autoLoadModules;
    for (const auto& [priority, module] : autoLoadModules) {
        if (priority > maxPriority) break;
        module->load();
    }
}

void ModuleManager::ensureModuleLoaded(const std::string& moduleName)
{
    const ModulePtr module = getModule(moduleName);
    if (!module || !module->load()) g_logger.fatal(stdext::format("Unable to load '%s' module", moduleName));
}

void ModuleManager::unloadModules()
{
    const auto modules = m_modules;
    for (const ModulePtr& module : modules)
        module->unload();
}

void ModuleManager::reloadModules()
{
    std::list<ModulePtr> toLoadList;

    // Each pass unloads the modules nothing loaded depends on any more, so chains up to ten deep
    // unload leaves first.
    for (int pass = 0; pass < 10; ++pass) {
        const auto modules = m_modules;
        for (const ModulePtr& module : modules) {
            if (module->isLoaded() && module->canUnload()) {
                module->unload();
                toLoadList.push_front(module);
            }
        }
    }

    for (const ModulePtr& module : toLoadList)
        module->load();
}

ModulePtr ModuleManager::getModule(const std::string& moduleName)
{
    for (const ModulePtr& module : m_modules)
        if (module->getName() == moduleName) return module;
    return nullptr;
}

void ModuleManager::updateModuleLoadOrder(const ModulePtr& module)
{
    const auto it = std::find(m_modules.begin(), m_modules.end(), module);
    if (it != m_modules.end()) m_modules.erase(it);
    if (module->isLoaded())
        m_modules.push_front(module);
    else
        m_modules.push_back(module);
}

void ModuleManager::deferLoad(const ModulePtr& module)
{
    if (std::find(m_deferredLoads.begin(), m_deferredLoads.end(), module) == m_deferredLoads.end())
        m_deferredLoads.push_back(module);
}

void ModuleManager::loadDeferred()
{
    // Those still waiting for a load further out stay until that one ends.
    std::list<ModulePtr> ready;
    for (auto it = m_deferredLoads.begin(); it != m_deferredLoads.end();) {
        if ((*it)->waitsForLoadingDependency()) {
            ++it;
        } else {
            ready.push_back(*it);
            it = m_deferredLoads.erase(it);
        }
    }
    for (const ModulePtr& module : ready)
        module->load();
}
