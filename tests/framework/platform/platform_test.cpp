// Operating-system services on POSIX and /proc: paths, files, hardware addresses, processes and the
// desktop opener (a stand-in xdg-open on PATH records what it was asked to open).
#include <support/AddressSpaceLimit.h>
#include <support/Files.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/platform/Platform.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Owns a fresh directory for the length of one test: the constructor creates it, and the
// destructor deletes it with everything the test left inside. Hand it on by reference, since the
// destructor of a copy would delete the directory while the first object still uses it.
struct TempDir
{
    TempDir()
    {
        // mkdtemp writes the chosen name over the six X characters in place, so it needs a
        // writable, zero-terminated buffer. A named std::string gives it one; a literal would not.
        std::string pattern = (fs::temp_directory_path() / "vx-platform-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { fs::remove_all(path); }
    fs::path path;
};

// Waits (bounded) for a condition that another process brings about.
template<typename F>
bool eventually(F condition)
{
    // At most 500 rounds with a 10 ms sleep after each, so about five seconds plus the time the
    // condition itself takes. It returns as soon as the condition holds.
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The loop ends with a sleep, so this last check still counts a condition that came true
    // during it.
    return condition();
}

TEST(Platform, CurrentDirEndsWithOneAddedSlash)
{
    TempDir dir;
    // The working directory belongs to the whole process. Without putting it back at the end,
    // later tests would run from "/".
    const fs::path saved = fs::current_path();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    // The system reports the working directory with symbolic links resolved, so the expected path
    // is resolved too, in case the temporary directory is reached through a link.
    EXPECT_EQ(g_platform.getCurrentDir(), fs::canonical(dir.path).string() + "/");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_EQ(g_platform.getCurrentDir(), "//"); // the root keeps its own slash and gets one more
    fs::current_path(saved);
}

TEST(Platform, TempPathFollowsTmpdirAndEndsWithSlash)
{
    const char* saved = std::getenv("TMPDIR");
    // The value has no slash at its end, so the expected "/var/tmp/" shows that getTempPath adds
    // one.
    setenv("TMPDIR", "/var/tmp", 1);
    EXPECT_EQ(g_platform.getTempPath(), "/var/tmp/");
    // With the variable gone, the answer falls back to /tmp, again with the slash added.
    unsetenv("TMPDIR");
    EXPECT_EQ(g_platform.getTempPath(), "/tmp/");
    if (saved)
        setenv("TMPDIR", saved, 1);
}

TEST(Platform, CpuNameIsTheFirstModelName)
{
    // Two processors with different names: the first one wins. The blank after the colon is
    // dropped, while the blanks inside the name stay.
    EXPECT_EQ(Platform::parseCpuName("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) CPU @ "
                                     "2.20GHz\nprocessor\t: 1\nmodel name\t: other\n"),
              "Intel(R) Xeon(R) CPU @ 2.20GHz");
    // Text without a "model name" line gives an empty string, not an error.
    EXPECT_EQ(Platform::parseCpuName("processor : 0\nBogoMIPS : 50.00\n"), "");
    EXPECT_EQ(Platform::parseCpuName(""), "");
    // Here the key is present but nothing follows the colon. The line break must not end up in the
    // result.
    EXPECT_EQ(Platform::parseCpuName("model name:\n"), "");
}

TEST(Platform, HardwareAddressesAreSixteenHexDigits)
{
    // One address as sysfs gives it, and the form expected for it: lower-case digits without
    // colons, filled with zeros to eight bytes. Six bytes such as 00:1a:2B:3c:4d:5e give the 12
    // digits 001a2b3c4d5e and then 0000, 16 in all. The line break at the end may be there or not.
    // Malformed text gives an empty string.
    struct Case
    {
        const char* sysfs;
        const char* expected;
    } cases[] = {
        {"00:1a:2B:3c:4d:5e\n", "001a2b3c4d5e0000"},
        {"02:42:ac:11:00:02", "0242ac1100020000"},
        {"00:00:00:00:00:00\n", ""}, // no address (loopback and tunnels)
        {"", ""},
        {"zz:00:00:00:00:01", ""},
        {"00::11", ""},
        {"80:00:02:08:fe:80:00:00:00:00:00:00:00:11:22:33:44:55:66:77", "80000208fe800000"}, // longer: first 8 bytes
    };
    for (const auto& c : cases)
        EXPECT_EQ(Platform::formatMacAddress(c.sysfs), c.expected) << c.sysfs;
}

TEST(Platform, HardwareAddressListSkipsLoopbackAndIsSorted)
{
    TempDir dir;
    // Only the temporary directory itself exists so far, so this relies on writeFile to create the
    // interface's own directory.
    writeFile(dir.path / "lo/address", "00:00:00:00:00:00\n");
    writeFile(dir.path / "lo/flags", "0x9\n");
    writeFile(dir.path / "wlan0/address", "f0:00:00:00:00:01\n");
    writeFile(dir.path / "wlan0/flags", "0x1003\n");
    // eth0 and eth1 get no flags file and are still expected in the list, so an address alone is
    // enough.
    writeFile(dir.path / "eth0/address", "0a:00:00:00:00:02\n");
    writeFile(dir.path / "eth1/address", "0a:00:00:00:00:02\n"); // duplicates stay
    writeFile(dir.path / "tun0/flags", "0x1091\n");              // no address file at all
    // Five interfaces give three entries: the address of lo is all zeros, and tun0 has none. A
    // directory listing comes in no defined order, so this fixed sequence holds only because the
    // result is sorted.
    EXPECT_EQ(Platform::readMacAddresses(dir.path.string()),
              (std::vector<std::string>{"0a00000000020000", "0a00000000020000", "f000000000010000"}));
    // A directory that can't be listed gives an empty list, not an exception.
    EXPECT_TRUE(Platform::readMacAddresses((dir.path / "missing").string()).empty());
}

TEST(Platform, FileOperations)
{
    TempDir dir;
    const std::string file = (dir.path / "a.txt").string();
    const std::string copy = (dir.path / "b.txt").string();
    writeFile(file, "hello");

    EXPECT_TRUE(g_platform.fileExists(file));
    EXPECT_FALSE(g_platform.fileExists(dir.path.string())); // a directory is no file
    EXPECT_FALSE(g_platform.fileExists((dir.path / "missing").string()));
    EXPECT_FALSE(g_platform.fileExists(""));

    // The old content is longer than the new on purpose. Writing over it without cutting the file
    // would leave "hello and longer".
    writeFile(copy, "older and longer");
    EXPECT_TRUE(g_platform.copyFile(file, copy)); // replaces
    EXPECT_EQ(readFile(copy), "hello");
    EXPECT_FALSE(g_platform.copyFile((dir.path / "missing").string(), copy));
    // A directory as the source is refused, just as a missing file is.
    EXPECT_FALSE(g_platform.copyFile(dir.path.string(), (dir.path / "c").string()));

    // 2001-09-09 01:46:40.5 UTC in 100 ns units since 1601.
    timespec times[2] = {{1000000000, 500000000}, {1000000000, 500000000}};
    // Sets access and modification time to the same moment. The half second checks that the part
    // below one second is kept.
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    // 11644473600 is the number of seconds from 1601 to 1970. The sum of 12644473600 s times
    // 10000000 units, plus 5000000 for the half second, is 126444736005000000.
    EXPECT_EQ(g_platform.getFileModificationTime(file), (1000000000LL + 11644473600LL) * 10000000LL + 5000000LL);
    // Zero stands for "no such file".
    EXPECT_EQ(g_platform.getFileModificationTime((dir.path / "missing").string()), 0);

    // The system would read these names only up to the zero byte, as "a.txt": they name no file.
    writeFile(copy, "other");
    // The explicit length 5 keeps the zero byte and ".png". Built from the bare literal, the
    // string would be empty and the name would be the plain, existing file.
    for (const std::string& cut : {file + std::string(1, '\0'), file + std::string("\0.png", 5)}) {
        EXPECT_FALSE(g_platform.fileExists(cut));
        EXPECT_EQ(g_platform.getFileModificationTime(cut), 0);
        EXPECT_FALSE(g_platform.copyFile(cut, copy));
        EXPECT_FALSE(g_platform.copyFile(copy, cut));
        EXPECT_FALSE(g_platform.removeFile(cut));
    }
    // If a name had been cut at the zero byte, a.txt would now hold "other" or be gone, and b.txt
    // would hold "hello". Both contents show that no call in the loop touched a file.
    EXPECT_EQ(readFile(file), "hello");
    EXPECT_EQ(readFile(copy), "other");

    EXPECT_TRUE(g_platform.removeFile(file));
    // The file is already gone, so a second removal reports failure.
    EXPECT_FALSE(g_platform.removeFile(file));
    EXPECT_FALSE(g_platform.removeFile(dir.path.string()));
}

TEST(Platform, SystemQueriesAnswerInTheirFixedForms)
{
    // The empty name is the fixed answer here, not a sign of failure.
    EXPECT_EQ(g_platform.getOSName(), "");
    EXPECT_EQ(g_platform.getProcessId(), static_cast<int>(getpid()));
    EXPECT_GT(g_platform.getTotalSystemMemory(), 0.0);
    EXPECT_GT(g_platform.getMemoryUsage(), 0.0);
    // Also catches the two values being given in different units.
    EXPECT_LT(g_platform.getMemoryUsage(), g_platform.getTotalSystemMemory());
    EXPECT_FALSE(g_platform.getUserName().empty());
    // A machine with no hardware address gives an empty list, and the loop then checks nothing.
    for (const auto& mac : g_platform.getMacAddresses())
        EXPECT_EQ(mac.size(), 16u) << mac;
    EXPECT_EQ(g_platform.traceback("Foo::bar"), "\nat:\n\t[C++]: Foo::bar");
}

TEST(Platform, SpawnProcessStartsTheProgramByPathWithArgumentsVerbatim)
{
    TempDir dir;
    // The blanks matter: if the argument were split or went through a shell, touch would create
    // "made", "by" and "touch" instead of this one file.
    const fs::path target = dir.path / "made by touch";
    EXPECT_TRUE(g_platform.spawnProcess("/usr/bin/touch", {target.string()}));
    // spawnProcess doesn't wait for the program to finish, so the file may appear only after the
    // call has returned.
    EXPECT_TRUE(eventually([&] { return fs::exists(target); }));

    EXPECT_FALSE(g_platform.spawnProcess((dir.path / "no-such-program").string(), {}));
    // The file exists already, so only the return value can show that a bare name isn't looked up.
    EXPECT_FALSE(g_platform.spawnProcess("touch", {target.string()})); // no PATH search
    EXPECT_FALSE(g_platform.spawnProcess("", {}));
}

// Children of this process that ended and were never waited for.
int zombieChildren()
{
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        // /proc also holds entries that are no processes, and a process may vanish during the
        // scan. Neither gives a line to read, so both are skipped.
        if (!std::getline(in, line)) continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        // For "42 (a) b) Z 7" the last parenthesis is the one after b, which leaves " Z 7": state
        // Z, parent 7. Searching from the front would read b as the state.
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int parent = 0;
        rest >> state >> parent;
        if (parent == getpid() && state == 'Z') ++count;
    }
    return count;
}

// Without room for a thread's stack no thread can wait for the child: the start still succeeds, and
// the child is waited for later.
TEST(Platform, ASpawnedProgramIsStartedAndReapedAlsoWhenNoThreadCanWaitForIt)
{
    if (!kAddressSpaceLimitsTestable) GTEST_SKIP() << "the sanitizer ends the process where a thread cannot be made";
    TempDir dir;
    constexpr int kSpawns = 12; // more than the stacks of ended threads kept for reuse
    int started = 0;
    {
        // The limit object lives only in this block, so the checks after it run once it has been
        // destroyed.
        const AddressSpaceLimit limit(1 << 20);
        ASSERT_TRUE(limit.set());
        for (int i = 0; i < kSpawns; ++i) {
            // Caught inside the loop, so that one failed start is recorded and the remaining ones
            // are still tried.
            try {
                started += g_platform.spawnProcess("/usr/bin/touch", {(dir.path / std::to_string(i)).string()});
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
    EXPECT_EQ(started, kSpawns);
    // Looks for the file of the last start, number 11, which comes after any stacks kept for reuse
    // are used up.
    EXPECT_TRUE(eventually([&] { return fs::exists(dir.path / std::to_string(kSpawns - 1)); }));
    // Each round starts one more short program, which gives the earlier children another chance to
    // be waited for. The new child may itself be a zombie for a moment, so a count above zero just
    // leads to the next round.
    EXPECT_TRUE(eventually([&] {
        g_platform.spawnProcess("/bin/true", {});
        return zombieChildren() == 0;
    }));
}

TEST(Platform, ProcessesAreFoundAndKilledByName)
{
    TempDir dir;
    // The process id keeps parallel runs apart. With seven letters and at most five digits the
    // name has 12 bytes, below the 15 the kernel keeps.
    const std::string name = "vxsleep" + std::to_string(getpid() % 100000);
    const fs::path program = dir.path / name;
    // A copy under its own name, so that killing by name can't hit some other sleep on the
    // machine.
    fs::copy_file("/bin/sleep", program);
    EXPECT_FALSE(g_platform.isProcessRunning(name));
    EXPECT_FALSE(g_platform.killProcess(name));

    // Thirty seconds is longer than the waits below, so the process ends because it was killed and
    // not by itself.
    ASSERT_TRUE(g_platform.spawnProcess(program.string(), {"30"}));
    EXPECT_TRUE(eventually([&] { return g_platform.isProcessRunning(name); }));
    EXPECT_TRUE(g_platform.killProcess(name));
    EXPECT_TRUE(eventually([&] { return !g_platform.isProcessRunning(name); }));
    EXPECT_FALSE(g_platform.isProcessRunning(""));
}

// The kernel keeps only the first 15 bytes of a program's name: a longer program must not answer
// for its cut-off prefix, and a name of exactly that length must still be found.
TEST(Platform, ProcessNamesAreMatchedWholeNotByTheKernelsShortenedName)
{
    TempDir dir;
    // Adding less than a million to 1000000000000 always leaves 13 digits, which makes 15 bytes
    // with "vx".
    const std::string exact = "vx" + std::to_string(1000000000000LL + getpid() % 1000000); // 15 bytes
    const std::string longer = exact + "tail";
    ASSERT_EQ(exact.size(), 15u);
    fs::copy_file("/bin/sleep", dir.path / longer);
    ASSERT_TRUE(g_platform.spawnProcess((dir.path / longer).string(), {"30"}));
    ASSERT_TRUE(eventually([&] { return g_platform.isProcessRunning(longer); }));

    // Only the longer program runs here, and the kernel's short name for it equals this one
    // exactly.
    EXPECT_FALSE(g_platform.isProcessRunning(exact));
    EXPECT_FALSE(g_platform.killProcess(exact));
    // Shows that the killProcess call above did not hit the longer program.
    EXPECT_TRUE(g_platform.isProcessRunning(longer));

    fs::copy_file("/bin/sleep", dir.path / exact);
    ASSERT_TRUE(g_platform.spawnProcess((dir.path / exact).string(), {"30"}));
    // Both programs now share one short name in the kernel, and each must still be found and
    // killed by its full name.
    EXPECT_TRUE(eventually([&] { return g_platform.isProcessRunning(exact); }));
    EXPECT_TRUE(g_platform.killProcess(exact));
    EXPECT_TRUE(g_platform.killProcess(longer));
    EXPECT_TRUE(eventually([&] { return !g_platform.isProcessRunning(exact) && !g_platform.isProcessRunning(longer); }));
}

// Puts a script named xdg-open into a temporary directory and makes that directory the whole PATH,
// so that no real desktop opener can be started. The script runs as a separate process, so tests
// poll for its output.
struct FakeOpener
{
    FakeOpener()
    {
        saved = std::getenv("PATH") ? std::getenv("PATH") : "";
        writeFile(dir.path / "bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"${0%/*}/../opened\"\n");
        fs::permissions(dir.path / "bin/xdg-open", fs::perms::owner_all);
        setenv("PATH", (dir.path / "bin").c_str(), 1);
    }
    // The destructor body runs before the members are destroyed, so PATH is back before the
    // directory is deleted.
    ~FakeOpener() { setenv("PATH", saved.c_str(), 1); }
    std::string opened() const { return readFile(dir.path / "opened"); }
    bool wasOpened() const { return fs::exists(dir.path / "opened"); }

    TempDir dir;
    std::string saved;
};

TEST(Platform, OpenUrlNowHandsTheUrlToTheOpenerAsOneArgument)
{
    FakeOpener opener;
    // Blanks, quotes, & and $( ) all mean something to a shell. The recorded text equals the URL
    // only if no shell has read it on the way.
    const std::string url = "https://example.invalid/a b?c=$(rm -rf ~)&d='x'";
    EXPECT_TRUE(g_platform.openUrl(url, true));
    // Comparing the whole text makes a file that is only half written count as not ready yet.
    EXPECT_TRUE(eventually([&] { return opener.opened() == url; })) << opener.opened();
}

// The opener would read a name starting with '-' as one of its options; it gets the same entry by "./".
TEST(Platform, OpenNowHandsANameStartingWithADashAsARelativeName)
{
    FakeOpener opener;
    EXPECT_TRUE(g_platform.openDir("-maps", true));
    EXPECT_TRUE(eventually([&] { return opener.opened() == "./-maps"; })) << opener.opened();
    // Clears the first answer, so that what is read next can come only from the second call.
    fs::remove(opener.dir.path / "opened");
    EXPECT_TRUE(g_platform.openUrl("--help", true));
    EXPECT_TRUE(eventually([&] { return opener.opened() == "./--help"; })) << opener.opened();
}

TEST(Platform, OpenLaterRunsFromTheLogicDispatcherAndAlwaysAnswersTrue)
{
    FakeOpener opener;
    g_clock.update();
    // True says only that the request was accepted. Nothing polls the dispatcher before the next
    // check, so the opener can't have run yet.
    EXPECT_TRUE(g_platform.openDir("/some/dir", false));
    EXPECT_FALSE(opener.wasOpened());
    // The request runs from the dispatcher, so each round updates the clock and polls. The script
    // then needs some time of its own, which may take further rounds.
    EXPECT_TRUE(eventually([&] {
        g_clock.update();
        g_dispatcher.poll();
        return opener.opened() == "/some/dir";
    }));

    // Needs no undo here, as the destructor of opener restores the saved PATH.
    setenv("PATH", "/nonexistent", 1); // no opener at all
    // Opening at once can report the missing opener; the deferred call below has answered before
    // anything is tried.
    EXPECT_FALSE(g_platform.openUrl("https://example.invalid", true));
    EXPECT_TRUE(g_platform.openUrl("https://example.invalid", false));
    // Let the deferred request run (and fail quietly) while the opener is still missing.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // A quiet failure leaves nothing to wait for, so the loop runs for a fixed 200 ms.
    while (std::chrono::steady_clock::now() < until) {
        g_clock.update();
        g_dispatcher.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace
