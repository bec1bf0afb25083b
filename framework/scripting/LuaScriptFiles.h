#pragma once

// Where the Lua state reads script files. The resource layer sits above the Lua layer: it implements
// this and installs it during static initialisation (LuaInterface::setScriptFiles); until then every
// script is missing. Called on the thread that owns the Lua state, with the resource layer's paths.
#include <string>
#include <vector>

class LuaScriptFiles
{
public:
    // The file's bytes; throws stdext::exception when it cannot be read.
    virtual std::string readFile(const std::string& path) = 0;
    // The names in a directory, sorted.
    virtual std::vector<std::string> listDirectory(const std::string& path) = 0;
    virtual bool isDirectory(const std::string& path) = 0;

protected:
    ~LuaScriptFiles() = default;
};
