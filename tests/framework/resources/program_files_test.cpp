// Stored program files: their names, which stand for the running program, and starting one.
#include <support/Files.h>

#include <framework/resources/ProgramFiles.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(ProgramFilesTest, StoredNamesAndCandidates)
{
    EXPECT_EQ(ProgramFiles::storedName("/opt/game/velorix", 1733000000), "velorix-1733000000");
    EXPECT_EQ(ProgramFiles::storedName("/opt/game/Velorix.exe", 5), "Velorix-5.exe");

    const struct { const char* name; bool candidate; } cases[] = {
        { "velorix-1733000000", true }, { "VELORIX-9", true }, { "velorix", true }, { "Velorix-a-b", true },
        { "velorix-1.exe", false }, { "velorix-1.sha256", false }, { "velorixx-1", false }, { "other-1", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProgramFiles::isCandidate(fs::path("/w") / c.name, "/opt/game/velorix"), c.candidate) << c.name;
    // Latin-1 capitals count as their small letters, as everywhere in the program.
    EXPECT_TRUE(ProgramFiles::isCandidate("/w/\xE4pp-7", "/opt/game/\xC4PP"));
}

class ProgramFilesProcess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/velorix-launch-XXXXXX";
        m_dir = mkdtemp(pattern);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }
    fs::path m_dir;
};

TEST_F(ProgramFilesProcess, ExitCodeDecidesAndARunningProgramCounts)
{
    writeProgram(m_dir / "ok", "exit 0");
    writeProgram(m_dir / "fails", "exit 1");
    writeProgram(m_dir / "sleeps", "echo $$ > \"$0.pid\"\nexec sleep 10");
    writeFile(m_dir / "not-executable", "#!/bin/sh\nexit 0\n");

    EXPECT_TRUE(ProgramFiles::startAndWatch(m_dir / "ok"));
    EXPECT_FALSE(ProgramFiles::startAndWatch(m_dir / "fails"));
    EXPECT_FALSE(ProgramFiles::startAndWatch(m_dir / "missing"));
    EXPECT_FALSE(ProgramFiles::startAndWatch(m_dir / "not-executable"));

    EXPECT_TRUE(ProgramFiles::startAndWatch(m_dir / "sleeps", 300));
    // Still alive after we stopped watching: the hand-over must not take it down.
    std::string pid;
    for (int i = 0; i < 100 && pid.empty(); ++i, usleep(20000))
        pid = readFile(m_dir / "sleeps.pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_EQ(kill(std::stoi(pid), 0), 0);
    kill(std::stoi(pid), SIGKILL);
}

// The client ignores SIGPIPE and SIGXFSZ for itself; a program it starts must not inherit that, or it
// would go on writing into a closed pipe or past its file-size limit.
TEST_F(ProgramFilesProcess, AStartedProgramGetsTheIgnoredSignalsBackAtTheirDefaults)
{
    // Exits 0 only when neither signal is in its ignored set (SIGPIPE is bit 12, SIGXFSZ bit 24).
    writeProgram(m_dir / "check", "ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' /proc/$$/status)\n"
                                  "[ $(( 0x$ignored & 0x1001000 )) -eq 0 ]");
    const auto previousPipe = std::signal(SIGPIPE, SIG_IGN);
    const auto previousSize = std::signal(SIGXFSZ, SIG_IGN);
    const bool defaults = ProgramFiles::startAndWatch(m_dir / "check");
    std::signal(SIGPIPE, previousPipe);
    std::signal(SIGXFSZ, previousSize);
    EXPECT_TRUE(defaults);
}
