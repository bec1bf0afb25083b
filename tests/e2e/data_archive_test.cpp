// The entry script from a data.zip, and the retry with the data carried inside the program file.
#include "e2e_support.h"

#include <sys/resource.h>

using namespace e2e;

namespace {

// The scripts carry a comment of hex digits: it shrinks, so zip deflates it (the program-file scan looks
// for a deflated first entry), and not to nothing, so the archive stays above the smallest size taken.
std::string padded(const std::string& script)
{
    std::string comment;
    unsigned value = 12345;
    for (int i = 0; i < 4096; ++i) {
        value = value * 1103515245u + 12345u;
        comment += "0123456789abcdef"[(value >> 16) & 15];
    }
    return script + "\n-- " + comment + "\n";
}

// Zips `script` as init.lua into `archive`.
void zipScript(const fs::path& archive, const std::string& script)
{
    const fs::path staging = archive.parent_path() / (archive.filename().string() + ".d");
    writeFile(staging / "init.lua", padded(script));
    const std::string command = "cd '" + staging.string() + "' && zip -q -9 '" + archive.string() + "' init.lua";
    ASSERT_EQ(std::system(command.c_str()), 0);
    fs::remove_all(staging);
}

const char* const kBroken = "APP_NAME = \"e2ezip\"\nthis is not lua";
const char* const kWorking = "APP_NAME = \"e2ezip\"\ng_logger.info('embedded init.lua ran')\n"
                             "g_app.onRun = function() g_app.exit() end";

} // namespace

TEST_F(ClientRun, DataArchiveFallsBackToTheProgramFilesOwnData)
{
    if (!haveTool("zip") || !haveTool("strip"))
        GTEST_SKIP() << "zip or strip is not installed";
    struct Case
    {
        const char* name;
        const char* embedded; // null: the program file carries no data
        int status;
        bool archiveKept;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no data in the program file", nullptr, 255, true, {"FATAL ERROR: Unable to run script init.lua!"}},
        {"the program file's data works", kWorking, 0, true,
         {"ERROR: Unable to run script init.lua! Trying to run version from memory.", "embedded init.lua ran"}},
        {"the program file's data fails too", kBroken, 255, false,
         {"ERROR: Unable to run script init.lua! Trying to run version from memory.",
          "FATAL ERROR: Unable to run script init.lua from binary file!\nTry to run client again."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work);
        fs::remove_all(root / "bin");
        zipScript(work / "data.zip", kBroken);

        std::string program = kClient;
        if (c.embedded) {
            // A copy of the client with an archive appended, as a packed release carries its data.
            fs::create_directories(root / "bin");
            zipScript(root / "embedded.zip", c.embedded);
            // Stripped, as a release is: the scan takes program files up to 128 MiB only.
            program = (root / "bin" / "velorix").string();
            ASSERT_EQ(std::system(("strip -o '" + program + "' '" + std::string(kClient) + "'").c_str()), 0);
            if (fs::file_size(program) + fs::file_size(root / "embedded.zip") > (uint64_t{128} << 20))
                GTEST_SKIP() << "the stripped program (a sanitizer build) is above the 128 MiB the scan takes";
            writeFile(program, readFile(program) + readFile(root / "embedded.zip"));
            fs::permissions(program, fs::perms::owner_all);
        }
        start({}, program);
        EXPECT_EQ(finish(), c.status) << output();
        EXPECT_TRUE(inOrder(log("e2ezip"), c.expected)) << log("e2ezip");
        EXPECT_EQ(fs::exists(work / "data.zip"), c.archiveKept);
    }
}

// A damaged archive whose entry claims 2 GiB for init.lua, in a file of a few kilobytes: reading it was
// sized by the claim, and the client touched 2 GiB of memory (or, under a memory limit, crashed) before
// its log was open.
TEST_F(ClientRun, DataArchiveEntryClaimingGigabytesCostsNoMemory)
{
    if (!haveTool("zip"))
        GTEST_SKIP() << "zip is not installed";
    zipScript(work / "data.zip", kWorking);
    std::string bytes = readFile(work / "data.zip");
    // The uncompressed size in the local header and in the central directory.
    for (const auto& [signature, offset] : {std::pair{std::string("PK\3\4", 4), 22}, {std::string("PK\1\2", 4), 24}}) {
        const size_t at = bytes.find(signature);
        ASSERT_NE(at, std::string::npos);
        bytes.replace(at + offset, 4, std::string("\xF0\xFF\xFF\x7F", 4));
    }
    writeFile(work / "data.zip", bytes);

    start({});
    EXPECT_EQ(finish(), 255) << output();
    EXPECT_TRUE(inOrder(log("velorix"), {"ERROR: Failed to load script 'init.lua'",
                                         "FATAL ERROR: Unable to run script init.lua!"}))
        << log("velorix");
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
    EXPECT_LT(children.ru_maxrss, 1024 * 1024) << "KiB";
}

// The data.zip beside the program was taken and failed, and so did the program file's own data: the
// broken one goes, not a file of that name in the directory the client was started from, which the
// search passed over (too small to be an archive).
TEST_F(ClientRun, FailedDataArchiveRemovesTheOneTakenNotTheCurrentDirectorysFile)
{
    if (!haveTool("zip") || !haveTool("strip"))
        GTEST_SKIP() << "zip or strip is not installed";
    fs::create_directories(root / "bin");
    zipScript(root / "bin" / "data.zip", kBroken);
    zipScript(root / "embedded.zip", kBroken);
    const std::string program = (root / "bin" / "velorix").string();
    ASSERT_EQ(std::system(("strip -o '" + program + "' '" + std::string(kClient) + "'").c_str()), 0);
    if (fs::file_size(program) + fs::file_size(root / "embedded.zip") > (uint64_t{128} << 20))
        GTEST_SKIP() << "the stripped program (a sanitizer build) is above the 128 MiB the scan takes";
    writeFile(program, readFile(program) + readFile(root / "embedded.zip"));
    fs::permissions(program, fs::perms::owner_all);
    writeFile(work / "data.zip", "the user's own file");

    start({}, program);
    EXPECT_EQ(finish(), 255) << output();
    EXPECT_TRUE(inOrder(log("e2ezip"), {"FATAL ERROR: Unable to run script init.lua from binary file!"}))
        << log("e2ezip");
    EXPECT_EQ(readFile(work / "data.zip"), "the user's own file");
    EXPECT_FALSE(fs::exists(root / "bin" / "data.zip"));
}
