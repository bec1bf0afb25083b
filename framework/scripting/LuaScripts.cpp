// Script loading: files through the resource layer, buffers, snippets, directories, sandboxes,
// bytecode, and the raw base functions dofile / loadfile / dofiles and the package loader.
#include <cctype>
#include <exception>
#include <framework/scripting/LuaException.h>
#include <framework/scripting/LuaInterfaceInternal.h>
#include <framework/scripting/LuaScriptFiles.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/text.h>
#include <memory>

namespace {

class NoScriptFiles final : public LuaScriptFiles
{
public:
    std::string readFile(const std::string& path) override
    {
        stdext::throw_exception(stdext::format("unable to open file '%s': no file system", path));
    }
    std::vector<std::string> listDirectory(const std::string&) override { return {}; }
    bool isDirectory(const std::string&) override { return false; }
};

NoScriptFiles s_noScriptFiles;
constinit LuaScriptFiles* s_scriptFiles = &s_noScriptFiles;

bool isScriptName(const std::string& name) { return stdext::ends_with(name, ".lua"); }

} // namespace

void LuaInterface::setScriptFiles(LuaScriptFiles* files) { s_scriptFiles = files ? files : &s_noScriptFiles; }

void LuaInterface::compileChunk(const std::string& buffer, const std::string& chunkName)
{
    const char* data = buffer.data();
    size_t size = buffer.size();
    if (size > 2 && static_cast<unsigned char>(data[0]) == 0xEF && static_cast<unsigned char>(data[1]) == 0xBB &&
        static_cast<unsigned char>(data[2]) == 0xBF) {
        data += 3;
        size -= 3;
    }
    checkStack(1);
    if (luaL_loadbuffer(m_L, data, size, chunkName.c_str()) != 0) throw LuaException(popString(), 0);
}

void LuaInterface::compileScriptFile(const std::string& fileName)
{
    std::string name = fileName;
    if (name.empty() || name[0] != '/') name = currentSourceDir(0) + "/" + name;
    const std::string path = isScriptName(name) ? name : name + ".lua";
    std::string contents = s_scriptFiles->readFile(path);
    compileChunk(contents, "@" + path);
}

void LuaInterface::executeScriptFile(const std::string& fileName)
{
    compileScriptFile(fileName);
    protectedCall(0, 0);
}

bool LuaInterface::tryExecuteScriptFile(const std::string& fileName)
{
    try {
        executeScriptFile(fileName);
        return true;
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Failed to load script '%s': %s", fileName, std::string(e.what())));
        return false;
    }
}

void LuaInterface::executeBuffer(const std::string& buffer, const std::string& source)
{
    compileChunk(buffer, source);
    protectedCall(0, 0);
}

void LuaInterface::executeDirectory(const std::string& directory, bool recursive, const std::string& contains)
{
    for (const std::string& name : s_scriptFiles->listDirectory(directory)) {
        // No directory name lists the calling script's directory: its entries are relative names, as
        // "/name" would be taken from the root.
        std::string path = directory.empty() ? name : directory + "/" + name;
        if (recursive && s_scriptFiles->isDirectory(path)) {
            executeDirectory(path, true, contains);
            continue;
        }
        if (!isScriptName(name) || (!contains.empty() && name.find(contains) == std::string::npos))
            continue;

        std::string failure;
        try {
            compileScriptFile(path);
        } catch (const stdext::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            pushString(failure);
            error();
        }
        // Unprotected: a runtime error reaches whoever called dofiles, unchanged.
        call(0, 0);
    }
}

namespace {
// Pushes the scratch global named by argument 1 and sets it back to nil. Run protected: a script may
// give the globals an __index or __newindex that raises errors, and no native caller is protected.
int takeScratchGlobal(lua_State* L)
{
    const char* name = lua_tostring(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, name);
    lua_pushnil(L);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
    return 1;
}
} // namespace

// Runs a chunk that assigns one scratch global, pushes that global's value and sets it back to nil,
// also when the chunk fails.
void LuaInterface::runScratchAssignment(const std::string& buffer, const std::string& source, const char* global)
{
    try {
        compileChunk(buffer, source);
        protectedCall(0, 0);
    } catch (const std::exception&) {
        // The chunk's own failure is the one reported.
        checkStack(2);
        pushCFunction(&takeScratchGlobal);
        pushCString(global);
        protectedCall(1, 0, std::make_shared<std::string>());
        throw;
    }
    checkStack(2);
    pushCFunction(&takeScratchGlobal);
    pushCString(global);
    protectedCall(1, 1);
}

void LuaInterface::compileFunction(const std::string& code, const std::string& source)
{
    if (code.empty()) {
        pushNil();
        return;
    }
    // The keyword opens a function expression; a name that merely begins with it ("functions.x(self)")
    // opens a body like any other.
    const auto nameChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    const bool expression = code.starts_with("function") && (code.size() == 8 || !nameChar(code[8]));
    // Concatenated, never used as a format: the code may contain '%'.
    runScratchAssignment(expression ? "__func = " + code : "__func = function(self)\n" + code + "\nend", source,
                         "__func");
}

void LuaInterface::computeExpression(const std::string& expression, const std::string& source)
{
    if (expression.empty()) {
        pushNil();
        return;
    }
    // The closing parenthesis on a line of its own: a comment that ends the expression cannot hide it.
    runScratchAssignment("__exp = (" + expression + "\n)", source, "__exp");
}

namespace {
int bytecodeWriter(lua_State*, const void* data, size_t size, void* out)
{
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return 0;
}
} // namespace

std::string LuaInterface::compileToBytecode(const std::string& buffer, const std::string& path)
{
    std::string chunkName = path;
    for (char& c : chunkName)
        if (c == '\\') c = '/';
    chunkName = "@/" + chunkName;

    int top = lua_gettop(m_L);
    std::string bytecode;
    if (luaL_loadbuffer(m_L, buffer.data(), buffer.size(), chunkName.c_str()) == 0)
        lua_dump(m_L, bytecodeWriter, &bytecode);
    lua_settop(m_L, top);
    return bytecode;
}

// ---------------------------------------------------------------- sandboxes

int LuaInterface::newEnvironment()
{
    newTable();
    newTable();
    pushRef(m_globalEnvRef);
    setField("__index");
    setMetatable();
    return ref();
}

void LuaInterface::setThreadEnvironment(int ref)
{
    // A script can reach the registry (debug.getregistry) and put anything under a reference; only a
    // table can become the globals. Without one the saved globals serve, and without those the
    // globals stay as they are.
    checkStack(2);
    pushRef(m_mainThreadRef);
    pushRef(ref);
    if (!isTable()) {
        pop();
        pushRef(m_globalEnvRef);
    }
    if (isTable())
        lua_setfenv(m_L, -2);
    else
        pop();
    pop();
}

void LuaInterface::pushThreadEnvironment()
{
    pushRef(m_mainThreadRef);
    lua_getfenv(m_L, -1);
    lua_remove(m_L, -2);
}

void LuaInterface::clearTable(int index)
{
    if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(m_L) + index + 1;
    // Lua allows assigning nil to existing keys while traversing.
    lua_pushnil(m_L);
    while (lua_next(m_L, index)) {
        lua_pop(m_L, 1);
        lua_pushvalue(m_L, -1);
        lua_pushnil(m_L);
        lua_rawset(m_L, index);
    }
}

// ---------------------------------------------------------------- raw base functions

namespace {
// A call without the path would pop below the caller's frame: a Lua error names the function.
void requirePath(lua_State* L, const char* function)
{
    if (lua_gettop(L) < 1) luaL_error(L, "bad argument #1 to '%s' (string expected, got no value)", function);
}

// Runs compileScriptFile for a raw function; a native failure becomes the Lua error text.
// A Lua error unwinding through it passes unchanged.
void compileForLua(LuaInterface& lua, const std::string& fileName, std::string& failure)
{
    try {
        lua.compileScriptFile(fileName);
    } catch (const std::exception& e) {
        failure = e.what();
        if (failure.empty()) failure = "unknown error";
    }
}

// The chunk of the file named on top of the stack in its place, or the failure raised as a Lua error.
void compileOrRaise(lua_State* L)
{
    std::string failure;
    compileForLua(g_luaInterface, g_luaInterface.popString(), failure);
    if (!failure.empty()) {
        lua_pushlstring(L, failure.data(), failure.size());
        lua_error(L);
    }
}
} // namespace

int LuaInterface::luaDofile(lua_State* L)
{
    requirePath(L, "dofile");
    LuaCallScope scope(g_luaInterface, L, false);
    compileOrRaise(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L);
}

int LuaInterface::luaLoadfile(lua_State* L)
{
    requirePath(L, "loadfile");
    LuaCallScope scope(g_luaInterface, L, false);
    compileOrRaise(L);
    return 1;
}

int LuaInterface::luaDofiles(lua_State* L)
{
    requirePath(L, "dofiles");
    LuaCallScope scope(g_luaInterface, L, false);
    LuaInterface& lua = g_luaInterface;
    // Arguments come off the top: with four or more the filter is the last one.
    std::string contains;
    if (lua_gettop(L) > 2) contains = lua.popString();
    bool recursive = false;
    if (lua_gettop(L) >= 2) recursive = lua.popBoolean();
    std::string directory = lua.popString();

    std::string failure;
    try {
        lua.executeDirectory(directory, recursive, contains);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        lua_pushlstring(L, failure.data(), failure.size());
        lua_error(L);
    }
    return 0;
}

int LuaInterface::luaScriptLoader(lua_State* L)
{
    LuaCallScope scope(g_luaInterface, L, false);
    std::string failure;
    compileForLua(g_luaInterface, g_luaInterface.popString(), failure);
    if (!failure.empty()) g_luaInterface.pushString("\n\t" + failure);
    return 1;
}
