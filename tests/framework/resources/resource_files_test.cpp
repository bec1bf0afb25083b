#include <support/AddressSpaceLimit.h>
#include <support/LogLines.h>
#include <support/Errors.h>
#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/Zip.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <framework/resources/Encryption.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <lua.hpp>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// Runs `work` the way a bound function runs: called from the script "/<dir>/script.lua", so relative
// paths resolve against that directory. The Lua state must be open.
void fromScriptIn(const std::string& dir, std::function<void()> work)
{
    static std::function<void()> s_work;
    s_work = std::move(work);
    lua_State* L = g_lua.getState();
    lua_pushcfunction(L, [](lua_State*) -> int {
        s_work();
        return 0;
    });
    lua_setglobal(L, "work");
    const std::string code = "work()";
    const std::string chunk = "@/" + dir + "/script.lua";
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), chunk.c_str()), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
}

// A work directory with the standard data directories and a layout, mounted over a write
// directory, as after a normal start.
class ResourceFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        m_root = fs::temp_directory_path() / ("velorix-files-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        const std::map<std::string, std::string> files = {
            {"init.lua", "-- entry"},          {"a.txt", "root a"},
            {"data/a.txt", "data a"},          {"data/b.txt", "data b"},
            {"mods/b.txt", "mods b"},          {"modules/c.txt", "modules c"},
            {"layouts/big/b.txt", "layout b"}, {"modules/client/name.txt", "client name"},
            {"data/sub/inner.txt", "inner"},
        };
        for (const auto& [name, content] : files)
            writeFile(work() / name, content);
        fs::create_directories(work() / "dir");
        fs::create_directories(m_root / "xdg");
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        setenv("HOME", m_root.c_str(), 1);
        fs::current_path(work());

        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_TRUE(g_resources.setupUserWriteDir("Velorix", "velorix"));
        ASSERT_TRUE(g_resources.findWorkDir());
    }
    void TearDown() override
    {
        g_resources.setDownloadLookup({});
        g_resources.setBufferDecrypter({});
        g_resources.terminate();
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }

    fs::path work() const { return m_root / "work"; }
    fs::path writeDir() const { return m_root / "xdg" / "velorix"; }

    fs::path m_root;
    fs::path m_oldCwd;
};

} // namespace

TEST_F(ResourceFilesTest, ResolvePath)
{
    struct Case
    {
        const char* path;
        const char* layout;
        const char* scriptDir;
        const char* resolved;
    };
    const Case cases[] = {
        {"x//y.txt", "", nullptr, "/x/y.txt"},  // from native code: relative to the root
        {"a.txt", "", nullptr, "/a.txt"},       // unchanged beats /data
        {"/b.txt", "", nullptr, "/mods/b.txt"}, // /mods beats /data
        {"/b.txt", "big", nullptr, "/layouts/big/b.txt"},
        {"/c.txt", "", nullptr, "/modules/c.txt"},
        {"/sub", "", nullptr, "/data/sub"},
        {"name.txt", "", "modules/client", "/modules/client/name.txt"},
        {"/a.txt", "", "modules/client", "/a.txt"},
        {"missing.txt", "", "modules/client", "/modules/client/missing.txt"},
        {"/missing.txt", "big", nullptr, "/missing.txt"},
    };
    g_lua.init();
    for (const auto& c : cases) {
        g_resources.setLayout(c.layout);
        std::string resolved;
        if (c.scriptDir)
            fromScriptIn(c.scriptDir, [&] { resolved = g_resources.resolvePath(c.path); });
        else
            resolved = g_resources.resolvePath(c.path);
        EXPECT_EQ(resolved, c.resolved) << c.path << " layout=" << c.layout;
    }
    g_lua.closeState();
}

// A thread that does not own the Lua state (the render thread loading a texture) never reads it: its
// relative paths are relative to the root, on every path that resolves names.
TEST_F(ResourceFilesTest, OnlyTheLuaThreadResolvesAgainstTheRunningScript)
{
    g_lua.init();
    std::vector<std::string> here, elsewhere;
    const auto look = [](std::vector<std::string>& out) {
        out.push_back(g_resources.resolvePath("name.txt"));
        out.push_back(g_resources.fileExists("name.txt") ? "exists" : "missing");
        try {
            out.push_back(g_resources.readFileContents("name.txt"));
        } catch (const stdext::exception&) {
            out.push_back("unreadable");
        }
    };
    fromScriptIn("modules/client", [&] {
        look(here);
        std::thread([&] { look(elsewhere); }).join();
    });
    g_lua.closeState();
    EXPECT_EQ(here, (std::vector<std::string>{"/modules/client/name.txt", "exists", "client name"}));
    EXPECT_EQ(elsewhere, (std::vector<std::string>{"/name.txt", "missing", "unreadable"}));
}

// A script switches the layout on the logic thread while the render thread loads a font or a cursor:
// every path resolves through one layout or the other, never through a name half replaced. (A plain
// build shows a torn name only by chance; ThreadSanitizer reports the unguarded read every run.)
TEST_F(ResourceFilesTest, TheLayoutChangesWhileAnotherThreadResolves)
{
    const std::string longName = "a-layout-with-a-name-too-long-for-small-strings";
    writeFile(work() / "layouts" / longName / "b.txt", "long b");
    g_resources.setLayout("big");
    std::atomic<bool> done{false};
    std::set<std::string> seen;
    std::thread render([&] {
        do {
            seen.insert(g_resources.resolvePath("/b.txt"));
        } while (!done);
    });
    for (int i = 0; i < 2000; ++i)
        g_resources.setLayout(i % 2 ? "big" : longName);
    done = true;
    render.join();
    for (const std::string& path : seen)
        EXPECT_TRUE(path == "/layouts/big/b.txt" || path == "/layouts/" + longName + "/b.txt") << path;
}

// The directory of the running script comes from the Lua state itself.
TEST_F(ResourceFilesTest, RelativeToTheRunningScript)
{
    g_lua.init();
    lua_State* L = g_lua.getState();
    lua_pushcfunction(L, [](lua_State* state) -> int {
        const std::string resolved = g_resources.resolvePath(lua_tostring(state, 1));
        lua_pushstring(state, resolved.c_str());
        return 1;
    });
    lua_setglobal(L, "resolve");
    const std::string code = "first = resolve('name.txt') second = resolve('/a.txt')";
    ASSERT_EQ(luaL_loadbuffer(L, code.data(), code.size(), "@/modules/client/script.lua"), 0);
    ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << lua_tostring(L, -1);
    lua_getglobal(L, "first");
    lua_getglobal(L, "second");
    EXPECT_STREQ(lua_tostring(L, -2), "/modules/client/name.txt");
    EXPECT_STREQ(lua_tostring(L, -1), "/a.txt");
    lua_pop(L, 2);
    EXPECT_EQ(g_resources.resolvePath("name.txt"), "/name.txt"); // no script running now
    g_lua.closeState();
}

TEST_F(ResourceFilesTest, ExistenceTests)
{
    EXPECT_TRUE(g_resources.fileExists("/a.txt"));
    EXPECT_TRUE(g_resources.fileExists("/b.txt"));
    EXPECT_FALSE(g_resources.fileExists("/dir"));
    EXPECT_TRUE(g_resources.directoryExists("/dir"));
    EXPECT_FALSE(g_resources.directoryExists("/a.txt"));
    EXPECT_TRUE(g_resources.directoryExists("/sub"));

    // Downloads exist only in memory, under the name the HTTP client filed them.
    EXPECT_TRUE(g_resources.directoryExists("/downloads"));
    EXPECT_FALSE(g_resources.fileExists("/downloads/map.bin"));
    const auto map = std::make_shared<const ResourceManager::ByteVector>(ResourceManager::ByteVector{'M', 'A', 'P'});
    std::string asked;
    g_resources.setDownloadLookup([&](const std::string& name) -> ResourceManager::DownloadBytes {
        asked = name;
        return name == "/map.bin" ? map : nullptr;
    });
    EXPECT_TRUE(g_resources.fileExists("/downloads/map.bin"));
    EXPECT_EQ(asked, "/map.bin");
    EXPECT_FALSE(g_resources.fileExists("/downloads/other.bin"));
    EXPECT_EQ(g_resources.readFileContents("/downloads/map.bin"), "MAP");
    FileStreamPtr stream = g_resources.openFile("/downloads/map.bin", true);
    EXPECT_TRUE(stream->isMemory());
    EXPECT_EQ(stream->getU8(), 'M');
}

TEST_F(ResourceFilesTest, ReadFailuresNameTheResolvedPath)
{
    g_lua.init();
    fromScriptIn("modules/client", [] {
        EXPECT_EQ(thrownMessage([] { g_resources.readFileContents("missing.txt"); }),
                  "unable to open file '/modules/client/missing.txt': not found");
        EXPECT_EQ(thrownMessage([] { g_resources.openFile("missing.txt", true); }),
                  "unable to open file '/modules/client/missing.txt': not found");
        EXPECT_EQ(thrownMessage([] { g_resources.openFile("missing.txt", false); }),
                  "unable to open file '/modules/client/missing.txt': not found");
    });
    g_lua.closeState();
    EXPECT_THROW(g_resources.readFileContents("/dir"), stdext::exception);
}

TEST_F(ResourceFilesTest, PathsLeavingTheTreeAreRefused)
{
    fs::create_directories(m_root / "outside");
    writeFile(m_root / "outside" / "secret.txt", "secret");

    for (const char* path : {"/../outside/secret.txt", "../../outside/secret.txt", "/data/../../secret.txt"})
        EXPECT_THROW(g_resources.readFileContents(path), stdext::exception) << path;
    for (const char* path : {"../escape.txt", "/../escape.txt", "a/../../escape.txt", "c:\\escape.txt"}) {
        EXPECT_FALSE(g_resources.writeFileContents(path, "x")) << path;
        EXPECT_THROW(g_resources.createFile(path), stdext::exception) << path;
        EXPECT_THROW(g_resources.appendFile(path), stdext::exception) << path;
        EXPECT_FALSE(g_resources.makeDir(path)) << path;
    }
    EXPECT_FALSE(g_resources.deleteFile("/../outside/secret.txt"));
    EXPECT_TRUE(fs::exists(m_root / "outside" / "secret.txt"));
    EXPECT_FALSE(fs::exists(m_root / "xdg" / "escape.txt"));
    EXPECT_FALSE(fs::exists(m_root / "escape.txt"));
}

// A name the file system refuses to write ("." elements, a backslash, a colon) fails the save without
// touching the write directory: no empty file left beside it, no file of the same name removed.
TEST_F(ResourceFilesTest, ANameTheFileSystemRefusesLeavesTheWriteDirectoryAlone)
{
    fs::create_directories(writeDir() / "sub");
    writeFile(writeDir() / "kept.txt.tmp", "kept");
    const auto entries = [&] {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(writeDir()))
            names.insert(entry.path().lexically_relative(writeDir()).string());
        return names;
    };
    const std::set<std::string> before = entries();
    for (const char* path : {"./kept.txt", "/sub/./kept.txt", "/sub/../kept.txt", "a\\b.txt", "c:x.txt"}) {
        SCOPED_TRACE(path);
        const LogLines log;
        EXPECT_FALSE(g_resources.writeFileContents(path, "x"));
        EXPECT_FALSE(g_resources.writeOwnerOnlyFile(path, "x"));
        EXPECT_THAT(log.lines(), testing::Contains(testing::HasSubstr("unable to open file for writing")));
        EXPECT_EQ(entries(), before);
    }
    EXPECT_EQ(readFile(writeDir() / "kept.txt.tmp"), "kept");
}

// A name ending in "/" names a directory: its temporary would be ".tmp" inside it, another file.
TEST_F(ResourceFilesTest, ANameOfADirectoryIsNoFileToWrite)
{
    fs::create_directories(writeDir() / "sub");
    for (const char* kept : {".tmp", "sub/.tmp"})
        writeFile(writeDir() / kept, "kept");
    for (const char* path : {"/", "sub/", "/sub/", "//"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(g_resources.writeFileContents(path, "x"));
        EXPECT_FALSE(g_resources.writeOwnerOnlyFile(path, "x"));
    }
    for (const char* kept : {".tmp", "sub/.tmp"})
        EXPECT_EQ(readFile(writeDir() / kept), "kept") << kept;
}

// The file system reads a name only up to a zero byte, so a script's "a.txt\0.png" would reach "a.txt":
// such a name names no file, nor a directory to list or make, and nothing is written through it.
TEST_F(ResourceFilesTest, ANameWithAZeroByteReachesNoOtherFile)
{
    using namespace std::string_literals;
    fs::create_directories(writeDir() / "made");
    writeFile(writeDir() / "log.txt", "kept");
    for (const std::string& path : {"/a.txt\0.png"s, "a.txt\0"s, "/data/b.txt\0x"s, "b.txt\0"s}) {
        SCOPED_TRACE(path.c_str());
        EXPECT_FALSE(g_resources.fileExists(path));
        EXPECT_THAT(thrownMessage([&] { g_resources.readFileContents(path); }), testing::HasSubstr("a zero byte in the name"));
        for (const bool streaming : {true, false})
            EXPECT_THROW(g_resources.openFile(path, streaming), stdext::exception);
        EXPECT_THROW(g_resources.readFileBytes(path), stdext::exception);
        EXPECT_EQ(g_resources.fileChecksum(path), "");
    }
    for (const std::string& path : {"/data\0x"s, "/dir\0"s, "sub\0"s}) {
        SCOPED_TRACE(path.c_str());
        EXPECT_FALSE(g_resources.directoryExists(path));
        EXPECT_TRUE(g_resources.listDirectoryFiles(path).empty());
        EXPECT_TRUE(g_resources.listDirectoryFiles(path, false, true).empty());
    }
    EXPECT_FALSE(g_resources.makeDir("fresh\0x"s));
    EXPECT_FALSE(fs::exists(writeDir() / "fresh"));
    EXPECT_THROW(g_resources.appendFile("/log.txt\0x"s), stdext::exception);
    EXPECT_EQ(readFile(writeDir() / "log.txt"), "kept");
    EXPECT_EQ(g_resources.realWritePath("log.txt\0x"s), "");
}

TEST_F(ResourceFilesTest, StreamingOrMemory)
{
    const std::string plain(3000, 'p');
    writeFile(work() / "enc.bin", "ENC3" + std::string(20, '\x01'));
    writeFile(work() / "short.bin", "ENC3abc"); // under 10 bytes: never treated as a container
    writeFile(work() / "plain.bin", plain);
    writeFile(work() / "zipped.bin", gzipOf(plain));
    g_resources.setBufferDecrypter([](std::string& buffer) {
        buffer = "deciphered";
        return true;
    });

    struct Case
    {
        const char* path;
        bool allowStreaming;
        bool memory;
        std::string firstBytes;
        uint32 size;
    };
    const Case cases[] = {
        {"/enc.bin", true, true, "deci", 10},      {"/enc.bin", false, true, "deci", 10},
        {"/short.bin", true, false, "ENC3", 7},    {"/plain.bin", true, false, "pppp", 3000},
        {"/plain.bin", false, true, "pppp", 3000}, {"/zipped.bin", true, true, "pppp", 3000},
    };
    for (const auto& c : cases) {
        FileStreamPtr stream = g_resources.openFile(c.path, c.allowStreaming);
        EXPECT_EQ(stream->isMemory(), c.memory) << c.path;
        EXPECT_EQ(stream->size(), c.size) << c.path;
        std::string first(4, '\0');
        stream->read(first.data(), 1, 4);
        EXPECT_EQ(first, c.firstBytes) << c.path;
    }
    writeFile(work() / "magic.bin", "ENC3"); // the magic alone is not a container
    EXPECT_EQ(g_resources.readFileContents("/magic.bin"), "ENC3");

    // A container that does not unpack is served as it stands.
    g_resources.setBufferDecrypter([](std::string&) { return false; });
    EXPECT_EQ(g_resources.readFileContents("/enc.bin"), "ENC3" + std::string(20, '\x01'));
}

TEST_F(ResourceFilesTest, FileBytesAreWhatAMemoryStreamHolds)
{
    // Read without a stream around them: the bytes and the name that openFile's memory stream has,
    // for plain, empty, gzip, encrypted and downloaded files, and the same error for a missing one.
    const std::string plain(3000, 'p');
    writeFile(work() / "plain.bin", plain);
    writeFile(work() / "empty.bin", "");
    writeFile(work() / "zipped.bin", gzipOf(plain));
    writeFile(work() / "enc.bin", "ENC3" + std::string(20, '\x01'));
    g_resources.setBufferDecrypter([](std::string& buffer) {
        buffer = "deciphered";
        return true;
    });
    const auto map = std::make_shared<const ResourceManager::ByteVector>(ResourceManager::ByteVector{'M', 'A', 'P'});
    g_resources.setDownloadLookup([&](const std::string& name) -> ResourceManager::DownloadBytes {
        return name == "/map.bin" ? map : nullptr;
    });
    for (const char* name :
         {"/plain.bin", "/empty.bin", "/zipped.bin", "/enc.bin", "/downloads/map.bin", "plain.bin"}) {
        SCOPED_TRACE(name);
        const FileStreamPtr stream = g_resources.openFile(name);
        const ResourceManager::FileBytes bytes = g_resources.readFileBytes(name);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data.get()), bytes.size), stream->memoryData());
        EXPECT_EQ(bytes.path, stream->name());
    }
    EXPECT_EQ(thrownMessage([] { g_resources.readFileBytes("/missing.bin"); }),
              "unable to open file '/missing.bin': not found");
}

// An archive entry's length is the archive's claim: an entry claiming 2 GiB and holding a few bytes was
// given 2 GiB before its first byte was read, and where that memory was not to be had the failed
// allocation passed by the read error the thing-type load reports.
TEST_F(ResourceFilesTest, FileBytesOfAnEntryClaimingGigabytesEndWithTheReadError)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitiser reserves address space beyond any limit set here";
#endif
    const std::string zip = claimingGigabytes(
        makeZip({{"claimed.dat", std::string(100, 'd')}, {"init.lua", "-- entry"}, {"pad.bin", noise(2000)}}),
        "claimed.dat");
    ASSERT_TRUE(g_resources.mountMemoryData(std::make_shared<ResourceManager::ByteVector>(zip.begin(), zip.end())));
    std::string error;
    {
        const AddressSpaceLimit limit(rlim_t(256) << 20);
        ASSERT_TRUE(limit.set());
        error = thrownMessage([] { g_resources.readFileBytes("/claimed.dat"); });
    }
    EXPECT_EQ(error.rfind("unable to read file '/claimed.dat': ", 0), 0u) << error;
}

TEST_F(ResourceFilesTest, EncryptedFilesAreUnpackedOnTheWayIn)
{
    const std::string plain = "local answer = 42\n" + std::string(2000, '-');
    std::string packed = plain;
    ASSERT_TRUE(Encryption::encryptBuffer(packed, 0));
    ASSERT_EQ(packed.compare(0, 4, "ENC3"), 0);
    writeFile(work() / "modules" / "secret.lua", packed);

    EXPECT_EQ(g_resources.readFileContents("/secret.lua"), plain);
    FileStreamPtr stream = g_resources.openFile("/secret.lua", true);
    EXPECT_TRUE(stream->isMemory());
    EXPECT_EQ(stream->size(), plain.size());

    // One that fails is served as it stands, and the error says which file it is.
    std::string broken = packed;
    broken[Encryption::HeaderSize + 4] ^= 0x55;
    writeFile(work() / "modules" / "broken.lua", broken);
    const LogLines log;
    EXPECT_EQ(g_resources.readFileContents("/broken.lua"), broken);
    EXPECT_THAT(log.lines(), ::testing::Contains(::testing::StartsWith(
                                 "ERROR: unable to unpack encrypted file '/modules/broken.lua': ")));
}

TEST_F(ResourceFilesTest, WritingGoesToTheWriteDirectory)
{
    EXPECT_TRUE(g_resources.writeFileContents("/notes.txt", "hello"));
    EXPECT_TRUE(fs::exists(writeDir() / "notes.txt"));
    EXPECT_EQ(g_resources.readFileContents("/notes.txt"), "hello");

    const LogLines log;
    EXPECT_FALSE(g_resources.writeFileContents("/nodir/x.txt", "x"));
    const std::vector<std::string> lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("ERROR: unable to open file for writing '/nodir/x.txt': ", 0), 0u) << lines.back();

    EXPECT_TRUE(g_resources.makeDir("/nodir/deeper"));
    EXPECT_TRUE(g_resources.writeFileContents("/nodir/deeper/x.txt", "x"));
    EXPECT_TRUE(g_resources.deleteFile("/nodir/deeper/x.txt"));
    EXPECT_FALSE(fs::exists(writeDir() / "nodir" / "deeper" / "x.txt"));
    EXPECT_FALSE(g_resources.deleteFile("/nodir/deeper/x.txt"));

    std::stringstream in("stream body");
    in.seekg(3);
    EXPECT_TRUE(g_resources.writeFileStream("/stream.txt", in));
    EXPECT_EQ(in.tellg(), 3);
    EXPECT_EQ(g_resources.readFileContents("/stream.txt"), "stream body");

    EXPECT_EQ(thrownMessage([] { g_resources.createFile("/nodir2/x"); }).rfind("failed to create file '/nodir2/x': ", 0),
              0u);
    EXPECT_EQ(thrownMessage([] { g_resources.appendFile("/nodir2/x"); }).rfind("failed to append file '/nodir2/x': ", 0),
              0u);
}

// A script's save failing part way (a full disk) answered false, but had already emptied the file and
// left part of the new text in it: the old text was lost. It now stays whole, with its permissions.
TEST_F(ResourceFilesTest, AWriteThatFailsLeavesTheOldFile)
{
    writeFile(writeDir() / "kept.txt", "old");
    fs::permissions(writeDir() / "kept.txt", fs::perms::owner_read | fs::perms::owner_write);
    {
        const LogLines log;
        const FileSizeLimit fullDisk(100);
        EXPECT_FALSE(g_resources.writeFileContents("/kept.txt", std::string(1000, 'n')));
        EXPECT_THAT(log.lines(), testing::Contains(testing::StartsWith("ERROR: unable to write file '/kept.txt': ")));
    }
    EXPECT_EQ(readFile(writeDir() / "kept.txt"), "old");
    EXPECT_FALSE(fs::exists(writeDir() / "kept.txt.tmp"));

    EXPECT_TRUE(g_resources.writeFileContents("/kept.txt", "new"));
    EXPECT_EQ(readFile(writeDir() / "kept.txt"), "new");
    EXPECT_EQ(fs::status(writeDir() / "kept.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(fs::exists(writeDir() / "kept.txt.tmp"));
    EXPECT_TRUE(g_resources.writeFileContents("/notes..txt", "dots")); // no ".." element
    EXPECT_EQ(readFile(writeDir() / "notes..txt"), "dots");
}

// Text that may be secret is its owner's alone from the first byte: a temporary left by an earlier
// run, perhaps held open by another reader, is made anew rather than written into. Other saves keep
// the mode of the file they replace, and a new file gets the mode the system gives new files.
TEST_F(ResourceFilesTest, OwnerOnlyTextIsNeverWrittenWhereOthersCanRead)
{
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    writeFile(writeDir() / "secret.txt.tmp", "");
    fs::permissions(writeDir() / "secret.txt.tmp", fs::perms::all);
    std::ifstream heldByAnother(writeDir() / "secret.txt.tmp", std::ios::binary);
    ASSERT_TRUE(g_resources.writeOwnerOnlyFile("/secret.txt", "password"));
    EXPECT_EQ(readFile(writeDir() / "secret.txt"), "password");
    EXPECT_EQ(fs::status(writeDir() / "secret.txt").permissions() & fs::perms::all, ownerOnly);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(heldByAnother), {}), "");

    const mode_t mask = ::umask(022);
    EXPECT_TRUE(g_resources.writeFileContents("/plain.txt", "x"));
    EXPECT_EQ(fs::status(writeDir() / "plain.txt").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
    ::umask(mask);
}

// A file its owner made read-only does not open for writing: a save must answer false and leave it,
// not write its replacement beside it and move that over it. Run as an ordinary user, since the
// superuser writes any file.
TEST_F(ResourceFilesTest, AReadOnlyFileIsNotReplaced)
{
    constexpr uid_t kNobody = 65534;
    writeFile(writeDir() / "locked.txt", "old");
    fs::permissions(writeDir() / "locked.txt", fs::perms::owner_read);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(writeDir().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown((writeDir() / "locked.txt").c_str(), kNobody, kNobody), 0);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        ::_exit(g_resources.writeFileContents("/locked.txt", "new") ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(writeDir() / "locked.txt"), "old");
    EXPECT_FALSE(fs::exists(writeDir() / "locked.txt.tmp"));
}

// Names of the root are the write directory itself: deleting it (it goes while empty) would leave
// nowhere to save anything until the next start.
TEST_F(ResourceFilesTest, TheWriteDirectoryItselfIsNoFileToDelete)
{
    ASSERT_TRUE(fs::is_empty(writeDir()));
    using namespace std::string_literals;
    // A zero byte ends the name the file system is given: "/\0x" would name the root too.
    for (const std::string& path : {"/"s, ""s, "//"s, "/\0x"s, "\0"s}) {
        EXPECT_FALSE(g_resources.deleteFile(path)) << path;
        EXPECT_TRUE(fs::is_directory(writeDir())) << path;
    }
    EXPECT_TRUE(g_resources.writeFileContents("/saved.txt", "kept"));
}

// The file system would make the directory named up to the zero byte, and the call reported the other
// name as made.
TEST_F(ResourceFilesTest, ADirectoryNameHoldingAZeroByteIsNotMade)
{
    using namespace std::string_literals;
    EXPECT_FALSE(g_resources.makeDir("/made\0x"s));
    EXPECT_FALSE(fs::exists(writeDir() / "made"));
    EXPECT_TRUE(g_resources.makeDir("/made"));
}

TEST_F(ResourceFilesTest, ReadFileStream)
{
    std::stringstream out;
    g_resources.readFileStream("/a.txt", out);
    std::string word;
    std::getline(out, word);
    EXPECT_EQ(word, "root a");

    writeFile(work() / "empty.txt", "");
    std::stringstream empty;
    g_resources.readFileStream("/empty.txt", empty);
    EXPECT_TRUE(empty.eof());
}

TEST_F(ResourceFilesTest, ListingsAreMergedAndSorted)
{
    writeFile(writeDir() / "data" / "0.txt", "");
    writeFile(writeDir() / "data" / "zz.txt", "");
    writeFile(writeDir() / "data" / "B.txt", "");
    const std::vector<std::string> names = {"0.txt", "B.txt", "a.txt", "b.txt", "sub", "zz.txt"};
    EXPECT_EQ(g_resources.listDirectoryFiles("/data"), names);

    const std::vector<std::string> full = {"/data/sub/inner.txt"};
    EXPECT_EQ(g_resources.listDirectoryFiles("/sub", true), full); // resolved under /data
    EXPECT_TRUE(g_resources.listDirectoryFiles("/sub", true, true).empty());
    EXPECT_EQ(g_resources.listDirectoryFiles("/data/sub/", true, true),
              std::vector<std::string>{"/data/sub/inner.txt"});
    EXPECT_TRUE(g_resources.listDirectoryFiles("/nowhere").empty());
}

TEST_F(ResourceFilesTest, FileTypes)
{
    struct Case
    {
        const char* name;
        const char* type;
        bool isType;
        const char* guessed;
    };
    const Case cases[] = {
        {"init.lua", "lua", true, "init.lua"},    {"init", "lua", false, "init.lua"},
        {"initlua", "lua", false, "initlua.lua"}, {"x.lua.txt", "lua", false, "x.lua.txt.lua"},
        {"lua", "lua", false, "lua.lua"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g_resources.isFileType(c.name, c.type), c.isType) << c.name;
        EXPECT_EQ(g_resources.guessFilePath(c.name, c.type), c.guessed) << c.name;
    }
}
