// A file replaced whole or not at all: the old file stays through a failed write and a replacement
// given up, and no temporary is left behind.
#include <filesystem>
#include <framework/resources/FileReplacement.h>
#include <framework/resources/FileStream.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Errors.h>
#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/WriteDirSandbox.h>
#include <sys/wait.h>
#include <unistd.h>

using ::testing::StartsWith;

namespace {

class FileReplacementTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        writeFile(m_sandbox.writeDir() / "saved.bin", "old");
    }
    std::string saved() { return readFile(m_sandbox.writeDir() / "saved.bin"); }
    bool temporaryLeft() { return std::filesystem::exists(m_sandbox.writeDir() / "saved.bin.tmp"); }

    WriteDirSandbox m_sandbox{"file-replacement"};
};

TEST_F(FileReplacementTest, TheFileChangesOnlyOnCommit)
{
    {
        FileReplacement file("/saved.bin");
        file.write(std::string(1000, 'n'));
        EXPECT_EQ(saved(), "old") << "written, not yet committed";
        file.commit();
    }
    EXPECT_EQ(saved(), std::string(1000, 'n'));
    EXPECT_FALSE(temporaryLeft());

    {
        FileReplacement file("/saved.bin");
        file.write("given up");
    }
    EXPECT_EQ(saved(), std::string(1000, 'n')) << "a replacement let go uncommitted changes nothing";
    EXPECT_FALSE(temporaryLeft());
}

TEST_F(FileReplacementTest, AWriteThatFailsLeavesTheOldFile)
{
    {
        const FileSizeLimit fullDisk(100);
        FileReplacement file("/saved.bin");
        EXPECT_THAT(thrownMessage([&] { file.write(std::string(1000, 'n')); }),
                    StartsWith("in file '/saved.bin': write failed"))
            << "the error names the file, not its temporary";
    }
    EXPECT_EQ(saved(), "old");
    EXPECT_FALSE(temporaryLeft());
}

TEST_F(FileReplacementTest, AFileThatCannotBeCreatedRaisesTheCallersError)
{
    EXPECT_THAT(thrownMessage([] { FileReplacement("/no-such-dir/saved.bin"); }),
                StartsWith("failed to create file '/no-such-dir/saved.bin': "));
    EXPECT_EQ(thrownMessage([] { FileReplacement("/no-such-dir/x", "cannot write '%s'"); }),
              "cannot write '/no-such-dir/x'");
    EXPECT_EQ(saved(), "old");

    // The file system reads a name up to a zero byte: its temporary would be the file itself.
    {
        const FileSizeLimit fullDisk(100);
        EXPECT_THAT(thrownMessage([] {
            FileReplacement file(std::string("/saved.bin\0", 11));
            file.write(std::string(1000, 'n'));
        }),
                    StartsWith("failed to create file '/saved.bin"));
    }
    EXPECT_EQ(saved(), "old");
}

// An empty name, or one ending in "/", names no file: its temporary would be ".tmp" in that directory,
// another file, which is neither emptied nor deleted.
TEST_F(FileReplacementTest, ANameOfADirectoryIsRefusedAndItsTemporaryKept)
{
    std::filesystem::create_directories(m_sandbox.writeDir() / "sub");
    for (const char* kept : {".tmp", "sub/.tmp"})
        writeFile(m_sandbox.writeDir() / kept, "kept");
    for (const char* name : {"", "/", "sub/", "/sub/"}) {
        SCOPED_TRACE(name);
        EXPECT_THAT(thrownMessage([&] {
            FileReplacement file(name);
            file.write("x");
            file.commit();
        }),
                    StartsWith("failed to create file"));
    }
    for (const char* kept : {".tmp", "sub/.tmp"})
        EXPECT_EQ(readFile(m_sandbox.writeDir() / kept), "kept") << kept;
}

// A file its owner made read-only does not open for writing, so a save must fail on it as it would
// writing the file in place, not move its replacement over it. Run as an ordinary user, since the
// superuser writes any file.
TEST_F(FileReplacementTest, AReadOnlyFileIsNotReplaced)
{
    constexpr uid_t kNobody = 65534;
    const auto locked = m_sandbox.writeDir() / "saved.bin";
    std::filesystem::permissions(locked, std::filesystem::perms::owner_read);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(m_sandbox.writeDir().c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(locked.c_str(), kNobody, kNobody), 0);
    }
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        const std::string error = thrownMessage([] {
            FileReplacement file("/saved.bin", "failed to open file '%s' for write");
            file.write("new");
            file.commit();
        });
        ::_exit(error == "failed to open file '/saved.bin' for write" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(saved(), "old");
    EXPECT_FALSE(temporaryLeft());
}

// Written in place, a file kept its permissions; its replacement keeps them too, so a file shared with
// a group, or kept private, stays so through a save.
TEST_F(FileReplacementTest, TheFileKeepsItsPermissions)
{
    namespace fs = std::filesystem;
    using enum fs::perms;
    for (const fs::perms mode : {owner_read | owner_write | group_read | group_write | others_read, owner_read | owner_write}) {
        fs::permissions(m_sandbox.writeDir() / "saved.bin", mode);
        FileReplacement file("/saved.bin");
        file.write("new");
        file.commit();
        EXPECT_EQ(saved(), "new");
        EXPECT_EQ(fs::status(m_sandbox.writeDir() / "saved.bin").permissions() & all, mode);
    }
}

} // namespace
