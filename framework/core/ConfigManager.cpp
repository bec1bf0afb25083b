/*
 * Keeps one settings configuration apart from a list of others, which are found by exact file
 * name. load() returns the listed object when there is one, so callers asking for the same name
 * share it, and create() falls back to a fresh one. The settings never enter the list, so get()
 * and unload() do not reach them.
 */
#include <framework/core/ConfigManager.h>

#include <framework/stdext/Logger.h>

ConfigManager g_configs;

namespace {
const char* const noFileMessage = "Must provide a configuration file to load.";
}

void ConfigManager::init()
{
    m_settings = ConfigPtr(new Config);
}

void ConfigManager::terminate()
{
    if (m_settings) {
        m_settings->save();
        m_settings->unload();
        m_settings.reset();
    }
    for (const ConfigPtr& config : m_configs)
        config->unload();
    m_configs.clear();
}

ConfigPtr ConfigManager::get(const std::string& file)
{
    for (const ConfigPtr& config : m_configs) {
        if (config->getFileName() == file)
            return config;
    }
    return nullptr;
}

ConfigPtr ConfigManager::loadSettings(const std::string& file)
{
    if (file.empty()) {
        g_logger.error(noFileMessage);
        return nullptr;
    }
    if (!m_settings)
        init();
    // After a failed read the caller gets null, yet the settings stay bound to the name and
    // terminate() still tries to save there.
    return m_settings->load(file) ? m_settings : nullptr;
}

ConfigPtr ConfigManager::load(const std::string& file)
{
    if (file.empty()) {
        g_logger.error(noFileMessage);
        return nullptr;
    }
    if (ConfigPtr config = get(file))
        return config;

    ConfigPtr config(new Config);
    if (!config->load(file))
        return nullptr;
    m_configs.push_back(config);
    return config;
}

ConfigPtr ConfigManager::create(const std::string& file)
{
    ConfigPtr config = load(file);
    // An empty name was reported by load(); there is nothing to bind a file to.
    if (config || file.empty())
        return config;

    config = ConfigPtr(new Config);
    // Expected to fail as load() just did, but it binds the name, without which save() writes
    // nothing.
    config->load(file);
    config->save();
    m_configs.push_back(config);
    return config;
}

bool ConfigManager::unload(const std::string& file)
{
    const ConfigPtr config = get(file);
    if (!config)
        return false;
    config->unload();
    remove(config);
    return true;
}

void ConfigManager::remove(const ConfigPtr& config)
{
    m_configs.remove(config);
}
