#include <framework/core/Module.h>

#include <framework/core/ModuleManager.h>

Module::Module(const std::string& name) : m_name(name) {}

Module::~Module() = default;

bool Module::load() { return false; }
void Module::unload() {}
bool Module::reload()
{
    unload();
    return load();
}
bool Module::isDependent() { return false; }
bool Module::hasDependency(const std::string& name, bool recursive)
{
    std::unordered_set<std::string> visited;
    return hasDependency(name, recursive, visited);
}
bool Module::hasDependency(const std::string& name, bool, std::unordered_set<std::string>&)
{
    for (const auto& dependency : m_dependencies)
        if (dependency == name)
            return true;
    return false;
}
int Module::getSandbox(LuaInterface*) { return 0; }
void Module::discover(const ZUMLNodePtr&) {}
bool Module::fail(const std::string&) { return false; }
void Module::setPackageLoaded(bool) {}
