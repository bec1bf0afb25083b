// The data and program updates of g_resources: checksums, archives, the rebuilt data.zip, stored program
// files and the hand-over to the newest of them.
#include <support/AddressSpaceLimit.h>
#include <support/Errors.h>
#include <support/Files.h>
#include <support/LittleEndian.h>
#include <support/LogLines.h>
#include <support/Zip.h>

#include <framework/resources/Crypt.h>
#include <framework/resources/Digest.h>
#include <framework/resources/Encryption.h>
#include <framework/resources/ResourceManager.h>
#include <framework/resources/ZipArchive.h>

#include <gtest/gtest.h>
#include <physfs.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <unistd.h>
#include <zlib.h>

namespace fs = std::filesystem;
using ZipArchive::FileMap;

namespace {

// A zip of one entry that inflates to `mebibytes` MiB of zeros from about a thousandth of that: one
// flushed deflate block of a MiB, repeated.
std::string zipBomb(uint32_t mebibytes)
{
    const std::string zeros(size_t(1) << 20, '\0');
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string block(deflateBound(&zs, uLong(zeros.size())) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
    zs.avail_in = uInt(zeros.size());
    zs.next_out = reinterpret_cast<Bytef*>(block.data());
    zs.avail_out = uInt(block.size());
    deflate(&zs, Z_FULL_FLUSH);
    block.resize(block.size() - zs.avail_out);
    deflateEnd(&zs);

    std::string data;
    uLong crc = crc32(0, nullptr, 0);
    const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), uInt(zeros.size()));
    for (uint32_t i = 0; i < mebibytes; ++i) {
        data += block;
        crc = crc32_combine(crc, blockCrc, z_off_t(zeros.size()));
    }
    data += std::string("\x01\x00\x00\xff\xff", 5); // the last block, empty

    using standin::le;
    const std::string name = "bomb.bin";
    const std::string sizes = le(uint32_t(crc), 4) + le(uint32_t(data.size()), 4) + le(mebibytes << 20, 4);
    const std::string common =
        le(20, 2) + le(0, 2) + le(8, 2) + le(0, 2) + le(0x21, 2) + sizes + le(uint32_t(name.size()), 2);
    const std::string local = le(0x04034b50, 4) + common + le(0, 2) + name;
    const std::string central = le(0x02014b50, 4) + le(20, 2) + common + le(0, 2) + le(0, 2) + le(0, 2) + le(0, 2)
                                + le(0, 4) + le(0, 4) + name;
    const std::string end = le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(1, 2) + le(1, 2)
                            + le(uint32_t(central.size()), 4) + le(uint32_t(local.size() + data.size()), 4) + le(0, 2);
    return local + data + central + end;
}

void setAge(const fs::path& path, int secondsAgo)
{
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

} // namespace

// The resource layer over a temporary root: XDG data home, a program file and a write directory.
class ResourceUpdates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velorix-updates-XXXXXX";
        m_root = mkdtemp(pattern);
        m_oldCwd = fs::current_path();
        fs::create_directories(m_root / "work");
        fs::current_path(m_root / "work");
        setenv("XDG_DATA_HOME", (m_root / "xdg").c_str(), 1);
        setenv("HOME", m_root.c_str(), 1);
        ASSERT_TRUE(g_resources.init(nullptr));
        writeProgram(program(), "exit 0");
        setAge(program(), 1000);
        g_resources.setProgramPath(program());
        ASSERT_TRUE(g_resources.setupUserWriteDir("Velorix", "velorix"));
        g_resources.setDownloadLookup([this](const std::string& name) -> ResourceManager::DownloadBytes {
            auto it = m_downloads.find(name.size() > 1 && name[0] == '/' ? name.substr(1) : name);
            return it == m_downloads.end() ? nullptr
                                           : ResourceManager::DownloadBytes(&it->second, [](const ResourceManager::ByteVector*) {});
        });
    }
    void TearDown() override
    {
        g_resources.setDownloadLookup(nullptr);
        g_resources.terminate();
        fs::current_path(m_oldCwd);
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    fs::path program() const { return m_root / "bin" / "velorix"; }
    fs::path writeDir() const { return m_root / "xdg" / "velorix"; }

    void download(const std::string& name, const std::string& bytes)
    {
        m_downloads[name] = ResourceManager::ByteVector(bytes.begin(), bytes.end());
    }

    // The running data: an archive in memory with the entry script.
    void mountRunningData(const std::string& keep)
    {
        const std::string zip = makeZip({ { "init.lua", "-- entry" }, { "data/keep.txt", keep }, { "pad.bin", noise(2000) } });
        ASSERT_TRUE(g_resources.mountMemoryData(std::make_shared<ResourceManager::ByteVector>(zip.begin(), zip.end())));
    }

    // A program file stored by an earlier update, with its digest record.
    fs::path storeProgram(const std::string& name, const std::string& body, int secondsAgo)
    {
        const fs::path path = writeDir() / name;
        writeProgram(path, body);
        EXPECT_TRUE(Digest::writeRecord(path, Digest::sha256File(path)));
        setAge(path, secondsAgo);
        return path;
    }

    std::vector<std::string> writeDirFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(writeDir()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_root;
    fs::path m_oldCwd;
    std::map<std::string, ResourceManager::ByteVector> m_downloads;
};

TEST_F(ResourceUpdates, ChecksumsOfProgramFilesAndMemoryArchive)
{
    EXPECT_EQ(g_resources.selfChecksum(), g_crypt.crc32(readFile(program()), false));

    std::string container = std::string(300, 'c');
    ASSERT_TRUE(Encryption::encryptBuffer(container, 0)); // checksummed as stored, never unpacked
    writeFile(writeDir() / "packed.bin", container);
    EXPECT_EQ(g_resources.fileChecksum("packed.bin"), g_crypt.crc32(container, false));
    writeFile(writeDir() / "packed.bin", "changed");
    EXPECT_EQ(g_resources.fileChecksum("packed.bin"), g_crypt.crc32(container, false)); // kept for the run
    EXPECT_EQ(g_resources.fileChecksum("missing.bin"), "");

    EXPECT_TRUE(g_resources.filesChecksums().empty()); // nothing mounted from memory
    mountRunningData("kept bytes");
    const FileMap sums = g_resources.filesChecksums();
    EXPECT_EQ(sums.at("/data/keep.txt"), g_crypt.crc32("kept bytes", false));
    EXPECT_EQ(sums.at("/init.lua"), g_crypt.crc32("-- entry", false));
}

// Names are bytes: one that is no UTF-8 (the byte text of scripts and servers) comes back from an
// archive as the file system serves it, not re-read as an old DOS code page.
TEST_F(ResourceUpdates, ArchiveNamesReadBackAsStored)
{
    const std::string latin1 = "/caf\xE9 \x81.txt";
    const std::string utf8 = "/d\xC3\xA9j\xC3\xA0.txt";
    const std::string pad = noise(2000);
    const FileMap files = { { latin1, "menu" }, { utf8, "vu" }, { "/init.lua", "-- entry" }, { "/pad.bin", pad } };
    const std::string zip = g_resources.createArchive(files);
    const FileMap back = g_resources.unpackArchive(zip);
    EXPECT_TRUE(back == files) << testing::PrintToString(back.begin()->first);

    ASSERT_TRUE(g_resources.mountMemoryData(std::make_shared<ResourceManager::ByteVector>(zip.begin(), zip.end())));
    EXPECT_EQ(g_resources.readFileContents(latin1), "menu");
    EXPECT_EQ(g_resources.filesChecksums(),
              (FileMap{ { latin1, g_crypt.crc32("menu", false) }, { utf8, g_crypt.crc32("vu", false) },
                        { "/init.lua", g_crypt.crc32("-- entry", false) }, { "/pad.bin", g_crypt.crc32(pad, false) } }));
}

// The file is larger than the memory the process may still take: it is read in pieces.
TEST_F(ResourceUpdates, ChecksumOfAFileLargerThanTheFreeMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitiser reserves address space beyond any limit set here";
#endif
    const fs::path big = writeDir() / "big.bin";
    writeFile(big, "head");
    constexpr uintmax_t size = uintmax_t(1) << 30;
    fs::resize_file(big, size); // sparse: takes no disk
    const std::string expected = Digest::crc32File(big);
    ASSERT_EQ(expected.size(), 8u);
    // Forked: the child checks the file of this run and the parent removes it.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            // Room for the process as it is and a quarter of the file, never the whole of it.
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = addressSpaceInUse() + size / 4;
            setrlimit(RLIMIT_AS, &limit);
            std::exit(g_resources.fileChecksum("big.bin") == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ResourceUpdates, UnpackTakesShortArgumentsAsPaths)
{
    const std::string archive = makeZip({ { "inside.txt", "in a file" } });
    writeFile(writeDir() / "pack.zip", archive);
    EXPECT_EQ(g_resources.unpackArchive("/pack.zip"), (FileMap{ { "/inside.txt", "in a file" } }));
    EXPECT_EQ(g_resources.unpackArchive(archive), (FileMap{ { "/inside.txt", "in a file" } }));

    const std::string path63 = "/" + std::string(62, 'p'), bytes64 = std::string(64, 'p');
    EXPECT_NE(thrownMessage([&] { g_resources.unpackArchive(path63); }).find("unable to open file"), std::string::npos);
    EXPECT_EQ(thrownMessage([&] { g_resources.unpackArchive(bytes64); }).rfind("unpackArchive: can't open zip from source: ", 0), 0u);
}

// An archive whose directory promises more than any update holds is refused before anything is
// inflated: its bytes would exhaust the memory, and a failed allocation ends the script's caller.
TEST_F(ResourceUpdates, UnpackRefusesAnArchiveThatInflatesBeyondMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitiser reserves address space beyond any limit set here";
#endif
    EXPECT_EQ(g_resources.unpackArchive(zipBomb(3)), (FileMap{ { "/bomb.bin", std::string(size_t(3) << 20, '\0') } }));
    const std::string bomb = zipBomb(2047);
    ASSERT_LT(bomb.size(), size_t(4) << 20);
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            // Room for the process as it is and far less than the bomb's 2 GiB.
            rlimit limit{};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = addressSpaceInUse() + (rlim_t(256) << 20);
            setrlimit(RLIMIT_AS, &limit);
            std::cerr << thrownMessage([&] { g_resources.unpackArchive(bomb); });
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "^unpackArchive: .*too large");
}

TEST_F(ResourceUpdates, DataUpdateTakesVerifiedDownloadsAndTheRunningArchive)
{
    mountRunningData("running bytes");
    const std::string fresh = noise(5000, 99);
    download("data/new.bin", fresh);
    const std::map<std::string, std::string> digests = { { "/data/new.bin", g_crypt.sha256Encode(fresh, true) } };

    ASSERT_TRUE(g_resources.updateData({ "/data/new.bin", "data/keep.txt", "/init.lua", "" }, true, digests));

    const std::string written = readFile(writeDir() / "data.zip");
    EXPECT_EQ(ZipArchive::unpack(written),
              (FileMap{ { "/data/new.bin", fresh }, { "/data/keep.txt", "running bytes" }, { "/init.lua", "-- entry" } }));
    EXPECT_TRUE(Digest::hasValidRecord(writeDir() / "data.zip"));
    EXPECT_FALSE(fs::exists(writeDir() / "data.zip.part"));

    // Deflated at level 1, and mounted again in place of the old archive.
    zip_error_t error;
    zip_error_init(&error);
    zip_t* za = zip_open_from_source(zip_source_buffer_create(written.data(), written.size(), 0, &error), ZIP_RDONLY, &error);
    ASSERT_NE(za, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(za, "data/new.bin", 0, &st), 0);
    EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    zip_discard(za);
    EXPECT_TRUE(g_resources.isLoadedFromArchive());
    EXPECT_EQ(g_resources.readFileContents("/data/new.bin"), fresh);
}

// The file system reads "data//keep.txt" as "data/keep.txt": the rebuilt archive stores each file
// under the name it is read by, or the next start could not find it.
TEST_F(ResourceUpdates, DataUpdateStoresFilesUnderTheNamesTheyAreReadBy)
{
    mountRunningData("running bytes");
    const std::string fresh = noise(3000, 7);
    download("data//new.bin", fresh);
    const std::map<std::string, std::string> digests = { { "data//new.bin", g_crypt.sha256Encode(fresh, true) } };

    ASSERT_TRUE(g_resources.updateData({ "//init.lua", "data//keep.txt", "/pad.bin/", "data//new.bin" }, false, digests));

    const std::string written = readFile(writeDir() / "data.zip");
    const FileMap entries = ZipArchive::unpack(written);
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.first);
    EXPECT_EQ(names, (std::vector<std::string>{ "/data/keep.txt", "/data/new.bin", "/init.lua", "/pad.bin" }));
    // As the next start takes it.
    ASSERT_TRUE(g_resources.mountMemoryData(std::make_shared<ResourceManager::ByteVector>(written.begin(), written.end())));
    EXPECT_EQ(g_resources.readFileContents("/data/keep.txt"), "running bytes");
    EXPECT_EQ(g_resources.readFileContents("/data/new.bin"), fresh);
}

TEST_F(ResourceUpdates, DataUpdateRefusesUnverifiedDownloads)
{
    mountRunningData("running bytes");
    download("data/new.bin", "downloaded");
    const struct { const char* what; std::map<std::string, std::string> digests; } cases[] = {
        { "no digest", {} },
        { "wrong digest", { { "data/new.bin", g_crypt.sha256Encode("something else", false) } } },
        { "not a digest", { { "data/new.bin", "abc" } } },
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(g_resources.updateData({ "/data/new.bin", "/init.lua" }, true, c.digests)) << c.what;
        EXPECT_FALSE(fs::exists(writeDir() / "data.zip")) << c.what;
        EXPECT_EQ(g_resources.readFileContents("/data/keep.txt"), "running bytes") << c.what;
    }
}

TEST_F(ResourceUpdates, DataUpdateNamingNoFileKeepsTheStoredArchive)
{
    mountRunningData("running bytes");
    ASSERT_TRUE(g_resources.updateData({ "/init.lua", "/data/keep.txt" }, false));
    const std::string stored = readFile(writeDir() / "data.zip");
    for (const std::set<std::string>& files : { std::set<std::string>{}, std::set<std::string>{ "" }, std::set<std::string>{ "/", "//" } }) {
        for (const bool reMount : { false, true }) {
            EXPECT_FALSE(g_resources.updateData(files, reMount)) << files.size() << reMount;
            EXPECT_EQ(readFile(writeDir() / "data.zip"), stored);
            EXPECT_EQ(g_resources.readFileContents("/data/keep.txt"), "running bytes");
        }
    }
}

// An archive that no start could mount is never written: the stored one stays, as does the running data.
TEST_F(ResourceUpdates, DataUpdateRefusesAnArchiveNoStartCouldMount)
{
    mountRunningData("running bytes");
    ASSERT_TRUE(g_resources.updateData({ "/init.lua", "/data/keep.txt", "/pad.bin" }, false));
    const std::string stored = readFile(writeDir() / "data.zip");
    const std::string inside = noise(100, 3);
    download("data/keep.txt/inside.bin", inside);
    const std::map<std::string, std::string> digests = { { "data/keep.txt/inside.bin", g_crypt.sha256Encode(inside, true) } };

    const struct { const char* what; std::set<std::string> files; } cases[] = {
        { "no entry script", { "/data/keep.txt", "/pad.bin" } },
        { "a file that is also a directory", { "/init.lua", "/pad.bin", "/data/keep.txt", "/data/keep.txt/inside.bin" } },
        // Read and stored up to the zero byte, it would have been another file than the one named.
        { "a name holding a zero byte", { "/init.lua", std::string("/data/keep.txt\0x", 16) } },
        { "a name of a zero byte", { "/init.lua", std::string("\0", 1) } },
    };
    for (const auto& c : cases) {
        for (const bool reMount : { false, true }) {
            EXPECT_FALSE(g_resources.updateData(c.files, reMount, digests)) << c.what;
            EXPECT_EQ(readFile(writeDir() / "data.zip"), stored) << c.what;
            EXPECT_TRUE(Digest::hasValidRecord(writeDir() / "data.zip")) << c.what;
            EXPECT_EQ(g_resources.readFileContents("/data/keep.txt"), "running bytes") << c.what;
        }
    }
}

TEST_F(ResourceUpdates, FatalUpdateFailures)
{
    EXPECT_EXIT((logToStderr(), g_resources.updateData({"/init.lua"}, false)), ::testing::ExitedWithCode(255),
                "FATAL ERROR: Client can be updated only when running from zip archive");
    EXPECT_EXIT((logToStderr(), g_resources.updateExecutable("ab")), ::testing::ExitedWithCode(255),
                "FATAL ERROR: Invalid executable name");
    EXPECT_EXIT((logToStderr(), g_resources.updateExecutable("/nope.bin", std::string(64, 'a'))),
                ::testing::ExitedWithCode(255), "FATAL ERROR: Cannot find executable: nope.bin in downloads");

    // A data.zip without its record would be passed over at the next start: the update is lost.
    mountRunningData("running bytes");
    fs::create_directories(writeDir() / "data.zip.sha256");
    EXPECT_EXIT((logToStderr(), g_resources.updateData({"/init.lua"}, false)), ::testing::ExitedWithCode(255),
                "FATAL ERROR: can't write .*data.zip.sha256");
}

// A damaged running archive whose entry claims 2 GiB and holds a few bytes: the rebuild gave the
// entry a buffer of the claimed size, cleared before its first byte was read, so the update touched
// 2 GiB of memory (under a memory limit: an uncaught failed allocation) before it found the entry short.
TEST_F(ResourceUpdates, DataUpdateOverAnEntryClaimingGigabytesReportsTheEntry)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitiser reserves address space beyond any limit set here";
#endif
    const std::string zip = claimingGigabytes(
        makeZip({ { "data/keep.txt", "running bytes" }, { "init.lua", "-- entry" }, { "pad.bin", noise(2000) } }),
        "data/keep.txt");
    ASSERT_TRUE(g_resources.mountMemoryData(std::make_shared<ResourceManager::ByteVector>(zip.begin(), zip.end())));
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            const AddressSpaceLimit limit(rlim_t(256) << 20);
            logToStderr();
            g_resources.updateData({ "/data/keep.txt", "/init.lua" }, false);
        },
        ::testing::ExitedWithCode(255), "FATAL ERROR: unable to open file 'data/keep.txt'");
}

TEST_F(ResourceUpdates, ProgramUpdateStoresAVerifiedExecutableWithItsRecord)
{
    const std::string newProgram = "#!/bin/sh\nexit 0\n";
    download("velorix.new", newProgram);

    EXPECT_FALSE(g_resources.updateExecutable("velorix.new", g_crypt.sha256Encode("other", false)));
    EXPECT_FALSE(g_resources.updateExecutable("velorix.new"));
    EXPECT_EQ(writeDirFiles(), std::vector<std::string>{});

    ASSERT_TRUE(g_resources.updateExecutable("/velorix.new", g_crypt.sha256Encode(newProgram, true)));
    const std::vector<std::string> files = writeDirFiles();
    ASSERT_EQ(files.size(), 2u);
    const fs::path stored = writeDir() / files[0];
    EXPECT_EQ(files[0].rfind("velorix-", 0), 0u);
    EXPECT_EQ(files[1], files[0] + ".sha256");
    EXPECT_EQ(readFile(stored), newProgram);
    EXPECT_NE(fs::status(stored).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_TRUE(Digest::hasValidRecord(stored));
}

TEST_F(ResourceUpdates, HandOverStartsTheNewestVerifiedProgramAndRemovesOlderOnes)
{
    const fs::path older = storeProgram("velorix-100", "exit 1", 500);
    const fs::path newer = storeProgram("VELORIX-200", "touch \"$0.ran\"\nexit 0", 100);
    writeProgram(writeDir() / "velorix-300.sh", "exit 1"); // another extension: no candidate
    writeProgram(writeDir() / "velorix-400", "exit 1");    // no record: never started, never removed

    EXPECT_TRUE(g_resources.launchNewestBinary("Velorix", "velorix"));
    EXPECT_TRUE(fs::exists(writeDir() / "VELORIX-200.ran"));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_FALSE(fs::exists(Digest::recordPath(older)));
    EXPECT_TRUE(fs::exists(newer));
    EXPECT_TRUE(fs::exists(writeDir() / "velorix-300.sh"));
    EXPECT_TRUE(fs::exists(writeDir() / "velorix-400"));
}

TEST_F(ResourceUpdates, HandOverDeclinesWhenItCannotOrShouldNot)
{
    // Nothing stored: the running program is the newest.
    EXPECT_FALSE(g_resources.launchNewestBinary("Velorix", "velorix"));

    // The newest fails at start: the running program stays in charge.
    storeProgram("velorix-100", "exit 1", 10);
    EXPECT_FALSE(g_resources.launchNewestBinary("Velorix", "velorix"));

    // Bytes that no longer match their record are removed, never started.
    const fs::path tampered = storeProgram("velorix-200", "touch \"$0.ran\"\nexit 0", 5);
    writeFile(tampered, "#!/bin/sh\ntouch \"$0.ran\"\nexit 0 # changed\n");
    setAge(tampered, 5);
    EXPECT_FALSE(g_resources.launchNewestBinary("Velorix", "velorix"));
    EXPECT_FALSE(fs::exists(tampered));
    EXPECT_FALSE(fs::exists(writeDir() / "velorix-200.ran"));

    // Loose files beside the program: a development layout never hands over.
    storeProgram("velorix-300", "touch \"$0.ran\"\nexit 0", 1);
    writeFile(program().parent_path() / "init.lua", "-- dev");
    EXPECT_FALSE(g_resources.launchNewestBinary("Velorix", "velorix"));
    EXPECT_FALSE(fs::exists(writeDir() / "velorix-300.ran"));
}
