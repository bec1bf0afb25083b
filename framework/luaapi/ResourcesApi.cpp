#include <framework/luaapi/LuaApi.h>
#include <framework/resources/ResourceManager.h>

namespace luaapi {
namespace {

// The optional third argument of updateData: a table of path -> SHA-256 digest, nil for none.
struct Digests
{
    std::map<std::string, std::string> byPath;
};

// Found through the argument's namespace when the binder reads a Digests.
[[maybe_unused]] bool luavalue_cast(int index, Digests& digests)
{
    return g_lua.isNil(index) || ::luavalue_cast(index, digests.byPath);
}

} // namespace
} // namespace luaapi

void luaapi::registerResources()
{
    SingletonTable<ResourceManager>("g_resources", g_resources)
        (LUA_MEMBER(ResourceManager, fileExists))
        (LUA_MEMBER(ResourceManager, directoryExists))
        (LUA_MEMBER(ResourceManager, getWorkDir))
        (LUA_MEMBER(ResourceManager, getWriteDir))
        (LUA_MEMBER(ResourceManager, getBinaryName))
        (LUA_MEMBER(ResourceManager, listDirectoryFiles))
        (LUA_MEMBER(ResourceManager, isFileType))
        (LUA_MEMBER(ResourceManager, readFileContents))
        (LUA_MEMBER(ResourceManager, writeFileContents))
        (LUA_MEMBER(ResourceManager, guessFilePath))
        (LUA_MEMBER(ResourceManager, makeDir))
        (LUA_MEMBER(ResourceManager, deleteFile))
        // No crash log is kept: both answer the empty text and nothing is deleted.
        .function("readCrashLog", [] { return std::string(); })
        .function("deleteCrashLog", [] { return std::string(); })
        (LUA_MEMBER(ResourceManager, resolvePath))
        (LUA_MEMBER(ResourceManager, isLoadedFromMemory))
        (LUA_MEMBER(ResourceManager, isLoadedFromArchive))
        .function("listUpdateableFiles", [] { return std::vector<std::string>(); })
        (LUA_MEMBER(ResourceManager, fileChecksum))
        (LUA_MEMBER(ResourceManager, filesChecksums))
        (LUA_MEMBER(ResourceManager, selfChecksum))
        .function("updateData",
                  [](const std::set<std::string>& files, bool reMount, const Digests& sha256) {
                      return g_resources.updateData(files, reMount, sha256.byPath);
                  })
        (LUA_MEMBER(ResourceManager, updateExecutable))
        (LUA_MEMBER(ResourceManager, createArchive))
        ("decompressArchive", &ResourceManager::unpackArchive)
        (LUA_MEMBER(ResourceManager, setLayout))
        (LUA_MEMBER(ResourceManager, getLayout));
}
