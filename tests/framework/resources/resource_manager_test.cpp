#include <support/Files.h>
#include <support/LogLines.h>
#include <support/Zip.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <framework/resources/Digest.h>
#include <framework/resources/FileStream.h>
#include <framework/resources/MemoryReader.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <physfs.h>
#include <framework/stdext/exception.h>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <physfs.h>
#include <unistd.h>
#include <zip.h>

namespace fs = std::filesystem;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// A zip whose entries are all deflated: a stored first entry would carry version 10 in its local
// header and the program-file scan would pass over it.
std::string makeDeflatedZip(const Entries& entries)
{
    return makeZip(entries, ZIP_CM_DEFLATE, 9);
}

std::string filler(size_t n)
{
    return std::string(n, 'x');
}

std::string initWithName(const std::string& name)
{
    return "APP_NAME = \"" + name + "\"\n";
}

// An archive above the 1 KiB that memory archives need.
std::string makeBigZip(Entries entries)
{
    entries.emplace_back("pad.bin", noise(2000));
    return makeDeflatedZip(entries);
}

std::vector<std::string> searchPath()
{
    std::vector<std::string> out;
    char** list = PHYSFS_getSearchPath();
    for (char** it = list; it && *it; ++it)
        out.emplace_back(*it);
    PHYSFS_freeList(list);
    return out;
}

// A fresh file system per test: XDG_DATA_HOME and HOME in a temporary root, the current directory
// an empty work directory, and a program file path under our control.
class ResourceStartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldCwd = fs::current_path();
        m_root = fs::temp_directory_path() / ("velorix-rm-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "xdg");
        fs::create_directories(work());
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        setenv("HOME", m_root.c_str(), 1);
        fs::current_path(work());
        ASSERT_TRUE(g_resources.init(nullptr));
        g_resources.setProgramPath(program());
        m_log = LogLines();
    }
    void TearDown() override
    {
        g_resources.terminate();
        fs::current_path(m_oldCwd);
        fs::remove_all(m_root);
    }

    fs::path work() const { return m_root / "work"; }
    fs::path program() const { return m_root / "bin" / "velorix.bin"; }
    fs::path writeDir() const { return m_root / "xdg" / "velorix" / ""; }
    std::string workText() const { return work().string() + "/"; }

    // The program file: `prefix` bytes, then the archive.
    void writeProgram(const std::string& archive, size_t prefix = 4096)
    {
        writeFile(program(), filler(prefix) + archive);
    }
    void setupWriteDir() { ASSERT_TRUE(g_resources.setupUserWriteDir("Velorix", "velorix")); }

    // Whether the line was logged since the test began.
    bool logged(const std::string& line) const
    {
        const std::vector<std::string> lines = m_log.lines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    fs::path m_root;
    fs::path m_oldCwd;
    LogLines m_log;
};

} // namespace

TEST_F(ResourceStartupTest, AppNameFromTheEntryScript)
{
    struct Case
    {
        const char* what;
        std::string script;
        std::string name;
    };
    const Case cases[] = {
        {"three letters", "APP_NAME = \"abc\"", "abc"},
        {"29 characters", "APP_NAME = \"" + std::string(29, 'n') + "\"", std::string(29, 'n')},
        {"30 characters", "APP_NAME = \"" + std::string(30, 'n') + "\"", "velorix"},
        {"empty value", "APP_NAME = \"\"", "velorix"},
        {"quote right after", "APP_NAME\"abc\"", "velorix"},
        {"no APP_NAME", "print('hi')", "velorix"},
        {"across lines", "APP_NAME -- set below\nlocal unused = 1\n= \"later\"\n", "later"},
        {"first match wins", "APP_NAME = \"one\"\nAPP_NAME = \"two\"", "one"},
        {"later match after a bare quote", "APP_NAME\"\nAPP_NAME = \"two\"", "two"},
        // A long script without double quotes after the name, or with an unclosed one.
        {"single-quoted, long script", "APP_NAME = 'mine'\n" + filler(1 << 20), "velorix"},
        {"value far below", "APP_NAME" + filler(1 << 20) + "\"far\"", "far"},
        {"unclosed value", "APP_NAME = \"" + filler(1 << 20), "velorix"},
    };
    for (const auto& c : cases) {
        writeFile(work() / "init.lua", c.script);
        EXPECT_EQ(g_resources.discoverAppName(), c.name) << c.what;
    }
    // Discovery leaves nothing mounted behind.
    EXPECT_TRUE(searchPath().empty());
}

TEST_F(ResourceStartupTest, AppNameSourcesInOrder)
{
    EXPECT_EQ(g_resources.discoverAppName(), "velorix"); // nothing anywhere

    writeFile(work() / "data.zip", makeBigZip({{"init.lua", initWithName("zipped")}}));
    EXPECT_EQ(g_resources.discoverAppName(), "zipped");

    writeFile(work() / "init.lua", initWithName("plain"));
    EXPECT_EQ(g_resources.discoverAppName(), "plain");

    writeProgram(makeBigZip({{"init.lua", initWithName("embedded")}}));
    EXPECT_EQ(g_resources.discoverAppName(), "embedded");

    EXPECT_TRUE(searchPath().empty());
    EXPECT_FALSE(g_resources.isLoadedFromMemory());
    EXPECT_FALSE(g_resources.isLoadedFromArchive());
    EXPECT_EQ(g_resources.getMemoryData(), nullptr);
}

TEST_F(ResourceStartupTest, WriteDirectoryUnderXdgDataHome)
{
    setupWriteDir();
    EXPECT_EQ(fs::path(g_resources.getWriteDir()), writeDir());
    EXPECT_TRUE(fs::is_directory(writeDir()));
    EXPECT_TRUE(g_resources.writeFileContents("/settings.txt", "x"));
    EXPECT_TRUE(fs::exists(writeDir() / "settings.txt"));
    EXPECT_EQ(g_resources.getWorkDir(), "/");
    EXPECT_EQ(g_resources.getBinaryName(), "velorix.bin");
}

TEST_F(ResourceStartupTest, WorkDirWithEntryScript)
{
    setupWriteDir();
    writeFile(work() / "init.lua", "-- entry");
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_TRUE(logged("Found work dir at '" + workText() + "'"));
    EXPECT_FALSE(g_resources.isLoadedFromArchive());
    // Work directory first, then the write directory.
    const auto path = searchPath();
    ASSERT_EQ(path.size(), 2u);
    EXPECT_EQ(fs::path(path[1]), writeDir());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- entry");
}

TEST_F(ResourceStartupTest, DataZipReadIntoMemory)
{
    setupWriteDir();
    writeFile(work() / "data.zip", makeBigZip({{"init.lua", "-- zipped"}, {"data/a.txt", filler(3000)}}));
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_TRUE(logged("Found work dir at '" + workText() + "'"));
    EXPECT_TRUE(g_resources.isLoadedFromArchive());
    EXPECT_FALSE(g_resources.isLoadedFromMemory());
    // Mounted from memory: the disk file can be replaced while the client runs.
    fs::remove(work() / "data.zip");
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- zipped");
    EXPECT_EQ(g_resources.readFileContents("/data/a.txt"), filler(3000));
}

TEST_F(ResourceStartupTest, UnusableDataZipFallsBackToTheProgramFile)
{
    setupWriteDir();
    const std::string small = makeDeflatedZip({{"init.lua", "-- small"}});
    ASSERT_LT(small.size(), 1023u);
    writeFile(work() / "data.zip", small + std::string(1023 - small.size(), '\0')); // 1023 bytes
    writeProgram(makeBigZip({{"init.lua", "-- embedded"}}));
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_TRUE(logged("Found work dir inside binary"));
    EXPECT_TRUE(g_resources.isLoadedFromMemory());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- embedded");

    // A big enough archive without an entry script is passed over too.
    g_resources.unmountMemoryData();
    EXPECT_FALSE(g_resources.isLoadedFromMemory());
    writeFile(work() / "data.zip", makeBigZip({{"other.lua", "-- other"}}));
    ASSERT_GE(fs::file_size(work() / "data.zip"), 1024u);
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- embedded");
    EXPECT_FALSE(g_resources.fileExists("/other.lua"));
}

TEST_F(ResourceStartupTest, NothingFoundIsFatal)
{
    setupWriteDir();
    EXPECT_EXIT(
        {
            logToStderr();
            g_resources.findWorkDir();
        },
        ::testing::ExitedWithCode(255), "FATAL ERROR: Unable to find working directory \\(or data.zip\\)");
}

TEST_F(ResourceStartupTest, WriteDirectoryNeverServesTheEntryScriptOrDataZip)
{
    setupWriteDir();
    writeFile(writeDir() / "init.lua", "APP_NAME = \"hijack\"");
    writeFile(writeDir() / "data.zip", makeBigZip({{"init.lua", initWithName("hijack")}}));
    EXPECT_EXIT(
        {
            logToStderr();
            g_resources.findWorkDir();
        },
        ::testing::ExitedWithCode(255), "Unable to find working directory");

    // With a real work directory beside it, the work directory's script is the one served.
    writeFile(work() / "init.lua", "-- real");
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- real");
}

TEST_F(ResourceStartupTest, UpdaterStoredDataZipWinsOnlyWithItsDigestRecord)
{
    setupWriteDir();
    writeFile(work() / "data.zip", makeBigZip({{"init.lua", "-- beside the program"}}));
    const fs::path stored = writeDir() / "data.zip";
    writeFile(stored, makeBigZip({{"init.lua", "-- updated"}}));

    // No record: a file that merely sits in the write directory is ignored.
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- beside the program");
    g_resources.unmountMemoryData();

    ASSERT_TRUE(Digest::writeRecord(stored, Digest::sha256File(stored)));
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- updated");
    g_resources.unmountMemoryData();

    // Bytes changed after the record was written: back to the archive beside the program.
    writeFile(stored, makeBigZip({{"init.lua", "-- tampered"}}));
    ASSERT_TRUE(g_resources.findWorkDir());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- beside the program");
}

TEST_F(ResourceStartupTest, ProgramFileScan)
{
    auto header = [](uint8 version, uint32 compressed, uint32 plain) {
        std::string h(30, '\0');
        h[0] = 'P', h[1] = 'K', h[2] = 3, h[3] = 4, h[4] = static_cast<char>(version);
        std::memcpy(h.data() + 18, &compressed, 4);
        std::memcpy(h.data() + 22, &plain, 4);
        return h;
    };
    auto scan = [](const std::string& bytes) {
        return ResourceManager::findEmbeddedArchive(reinterpret_cast<const uint8*>(bytes.data()), bytes.size());
    };
    const std::string good = header(20, 10, 10);

    struct Case
    {
        const char* what;
        std::string bytes;
        int64 offset;
    };
    const Case cases[] = {
        {"plain", filler(100) + good + filler(1000), 100},
        {"version 10 passed over", filler(50) + header(10, 1, 1) + good + filler(1000), 80},
        {"compressed size too big", header(20, 0x20000000, 1) + good + filler(1000), 30},
        {"plain size too big", header(20, 1, 0x20000000) + good + filler(1000), 30},
        {"largest sizes", filler(10) + header(20, 0x1FFFFFFF, 0x1FFFFFFF) + filler(1000), 10},
        {"129 bytes before the end", filler(1000) + good + filler(99), 1000},
        {"128 bytes before the end", filler(1000) + good + filler(98), -1},
        {"under 1 KiB", good + filler(993), -1},
        {"exactly 1 KiB", good + filler(994), 0},
        {"none", filler(5000), -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scan(c.bytes), c.offset) << c.what;
}

TEST_F(ResourceStartupTest, ProgramFileSizeLimits)
{
    const std::string archive = makeBigZip({{"init.lua", "-- embedded"}});
    // The fixture's first local header must be deflated (version 20), as real tools would not make it.
    ASSERT_EQ(archive[4], 20);
    ASSERT_EQ(archive[8], 8);

    writeProgram(archive, 0);
    ASSERT_TRUE(g_resources.mountEmbeddedData(false));
    EXPECT_TRUE(g_resources.isLoadedFromMemory());
    EXPECT_TRUE(g_resources.isLoadedFromArchive());
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- embedded");
    EXPECT_EQ(g_resources.getMemoryData()->size(), archive.size());
    g_resources.unmountMemoryData();
    EXPECT_FALSE(g_resources.isLoadedFromMemory());

    // Above 128 MiB the file is not even read (a sparse file keeps this cheap).
    fs::resize_file(program(), 134217729);
    EXPECT_FALSE(g_resources.mountEmbeddedData(false));
    fs::resize_file(program(), 1023);
    EXPECT_FALSE(g_resources.mountEmbeddedData(false));
    fs::remove(program());
    EXPECT_FALSE(g_resources.mountEmbeddedData(false));
}

TEST_F(ResourceStartupTest, TheAppendedArchiveIsFoundFromItsEnd)
{
    const std::string zip = makeBigZip({{"init.lua", "-- embedded"}});
    // A stray local header in the program's own bytes, that no archive follows.
    std::string stray(30, '\0');
    stray[0] = 'P', stray[1] = 'K', stray[2] = 3, stray[3] = 4, stray[4] = 20;
    std::string commented = zip + "a comment";
    commented[zip.size() - 2] = 9;

    const struct
    {
        const char* what;
        std::string program;
    } cases[] = {
        {"after a stray header", filler(100) + stray + filler(4000) + zip},
        {"with a comment", filler(4096) + commented},
    };
    for (const auto& c : cases) {
        writeFile(program(), c.program);
        ASSERT_TRUE(g_resources.mountEmbeddedData(false)) << c.what;
        EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- embedded") << c.what;
        g_resources.unmountMemoryData();
    }

    // Bytes after the archive's end record: nothing is appended there.
    writeFile(program(), filler(4096) + zip + filler(200));
    EXPECT_FALSE(g_resources.mountEmbeddedData(false));
}

TEST_F(ResourceStartupTest, MemoryArchives)
{
    setupWriteDir();
    auto bytes = [](const std::string& s) { return std::make_shared<ResourceManager::ByteVector>(s.begin(), s.end()); };

    EXPECT_FALSE(g_resources.mountMemoryData(nullptr));
    const std::string small = makeDeflatedZip({{"init.lua", "-- a"}});
    EXPECT_FALSE(g_resources.mountMemoryData(bytes(small)));

    // An archive without its own entry script is refused even while another source has one.
    writeFile(writeDir() / "init.lua", "-- write dir");
    EXPECT_FALSE(g_resources.mountMemoryData(bytes(makeBigZip({{"x.txt", "x"}}))));
    EXPECT_FALSE(g_resources.isLoadedFromArchive());
    EXPECT_EQ(searchPath().size(), 1u);

    auto first = bytes(makeBigZip({{"init.lua", "-- first"}}));
    auto second = bytes(makeBigZip({{"init.lua", "-- second"}}));
    ASSERT_TRUE(g_resources.mountMemoryData(first));
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- first");
    // Mounting again replaces the archive; the old bytes are let go only once unmounted.
    ASSERT_TRUE(g_resources.mountMemoryData(second));
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- second");
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(searchPath().size(), 2u);

    // Files of the memory archive are served from memory even when streaming is allowed, so an
    // open stream never keeps the archive from being unmounted.
    FileStreamPtr open = g_resources.openFile("/init.lua", true);
    EXPECT_TRUE(open->isMemory());

    g_resources.unmountMemoryData();
    EXPECT_FALSE(g_resources.isLoadedFromArchive());
    EXPECT_EQ(second.use_count(), 1);
    EXPECT_EQ(open->getU8(), '-');
    g_resources.unmountMemoryData(); // nothing mounted: nothing happens
    EXPECT_EQ(g_resources.readFileContents("/init.lua"), "-- write dir");
    EXPECT_EQ(MemoryReader::liveCount(), 0u) << "unmounted archives leave no reader behind";

    // A reader still mounted, with a file open on it, goes with the file system.
    ASSERT_TRUE(g_resources.mountMemoryData(bytes(makeBigZip({{"init.lua", "-- third"}, {"x.txt", "x"}}))));
    PHYSFS_File* file = PHYSFS_openRead("/x.txt");
    ASSERT_NE(file, nullptr);
    EXPECT_GE(MemoryReader::liveCount(), 1u);
    g_resources.terminate();
    EXPECT_EQ(MemoryReader::liveCount(), 0u);
}

TEST_F(ResourceStartupTest, Layouts)
{
    setupWriteDir();
    fs::create_directories(writeDir() / "layouts" / "retro");
    fs::create_directories(writeDir() / "layouts" / "\xE9t\xE9");

    writeFile(writeDir() / "data" / "a.txt", "a");
    using namespace std::string_literals;
    struct Case
    {
        std::string name;
        std::string active;
    };
    const Case cases[] = {
        {"Retro/", "retro"}, {"nope", "retro"}, // refused: the previous layout stays
        {"DeFaUlT", ""},     {"/re/tro/", "retro"}, {"default", ""},
        // Names the file system would cut at the zero byte, to "/layouts/" or to another layout.
        {"\0"s, ""}, {"retro\0x"s, ""},
        // Latin-1 capitals are lowered too, whatever the C library's locale says.
        {"\xC9T\xC9", "\xE9t\xE9"},
    };
    for (const auto& c : cases) {
        g_resources.setLayout(c.name);
        EXPECT_EQ(g_resources.getLayout(), c.active) << c.name;
    }
    EXPECT_TRUE(logged("ERROR: Layour nope doesn't exist, using default"));
    EXPECT_EQ(g_resources.readFileContents("/a.txt"), "a");
}
