/*
 * Publishes the global resource manager to Lua as g_resources. Most names go straight to the
 * manager's methods; a few are lambdas, which either answer a fixed value or adapt the arguments
 * first. The Digests type serves one of these, updateData, by letting its last argument be nil.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/resources/ResourceManager.h>

namespace luaapi {
namespace {

// The optional third argument of updateData: a table of path -> SHA-256 digest, nil for none.
struct Digests
{
    // Stays empty when the script passes nil, so the manager receives an empty map in that case.
    std::map<std::string, std::string> byPath;
};

// Found through the argument's namespace when the binder reads a Digests.
[[maybe_unused]] bool luavalue_cast(int index, Digests& digests)
{
    // The nil test comes first and ends the conversion with success, leaving the map untouched.
    // The leading :: is needed because the function being defined hides the global overloads from
    // an unqualified call.
    return g_lua.isNil(index) || ::luavalue_cast(index, digests.byPath);
}

} // namespace
} // namespace luaapi

void luaapi::registerResources()
{
    SingletonTable<ResourceManager> table("g_resources", g_resources);
    table.bind(LUA_MEMBER(ResourceManager, fileExists));
    table.bind(LUA_MEMBER(ResourceManager, directoryExists));
    table.bind(LUA_MEMBER(ResourceManager, getWorkDir));
    table.bind(LUA_MEMBER(ResourceManager, getWriteDir));
    table.bind(LUA_MEMBER(ResourceManager, getBinaryName));
    table.bind(LUA_MEMBER(ResourceManager, listDirectoryFiles));
    table.bind(LUA_MEMBER(ResourceManager, isFileType));
    table.bind(LUA_MEMBER(ResourceManager, readFileContents));
    table.bind(LUA_MEMBER(ResourceManager, writeFileContents));
    table.bind(LUA_MEMBER(ResourceManager, guessFilePath));
    table.bind(LUA_MEMBER(ResourceManager, makeDir));
    table.bind(LUA_MEMBER(ResourceManager, deleteFile));
    // No crash log is kept: both answer the empty text and nothing is deleted.
    table.function("readCrashLog", [] { return std::string(); });
    table.function("deleteCrashLog", [] { return std::string(); });
    table.bind(LUA_MEMBER(ResourceManager, resolvePath));
    table.bind(LUA_MEMBER(ResourceManager, isLoadedFromMemory));
    table.bind(LUA_MEMBER(ResourceManager, isLoadedFromArchive));
    // Answers an empty list whatever the manager holds.
    table.function("listUpdateableFiles", [] { return std::vector<std::string>(); });
    table.bind(LUA_MEMBER(ResourceManager, fileChecksum));
    table.bind(LUA_MEMBER(ResourceManager, filesChecksums));
    table.bind(LUA_MEMBER(ResourceManager, selfChecksum));
    // A lambda stands in for the method so that the digests can be read as a Digests. A call with
    // two files, true and nil passes on both files, true and an empty map; the set drops repeated
    // file names.
    table.function("updateData", [](const std::set<std::string>& files, bool reMount, const Digests& sha256) {
        return g_resources.updateData(files, reMount, sha256.byPath);
    });
    table.bind(LUA_MEMBER(ResourceManager, updateExecutable));
    table.bind(LUA_MEMBER(ResourceManager, createArchive));
    // Scripts know unpackArchive under this other name, so it is given as a string.
    table.bind("decompressArchive", &ResourceManager::unpackArchive);
    table.bind(LUA_MEMBER(ResourceManager, setLayout));
    table.bind(LUA_MEMBER(ResourceManager, getLayout));
}
