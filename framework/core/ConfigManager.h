#pragma once

// g_configs: the settings configuration and the further configuration files that scripts open.
// Thread: the logic thread (scripts), or start-up/shut-down code while it is not running.
// The manager holds the settings and the loaded configurations; scripts may keep references
// to configurations after they were unloaded.
#include <framework/core/Config.h>

#include <list>
#include <string>

class ConfigManager
{
public:
    // Creates the settings configuration, empty and not bound to a file.
    void init();
    // Saves and unloads the settings; unloads every other configuration without saving it.
    void terminate();

    ConfigPtr getSettings() { return m_settings; }
    // The loaded configuration of exactly that file name, or null.
    ConfigPtr get(const std::string& file);

    ConfigPtr loadSettings(const std::string& file);
    ConfigPtr load(const std::string& file);
    // load(), or a new configuration bound to the name and written at once.
    ConfigPtr create(const std::string& file);
    bool unload(const std::string& file);
    void remove(const ConfigPtr& config);

private:
    ConfigPtr m_settings;
    std::list<ConfigPtr> m_configs;
};

extern ConfigManager g_configs;
