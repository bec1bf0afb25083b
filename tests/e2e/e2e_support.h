#pragma once

// Runs the built client as a child process on a work directory of its own under a temporary root, with
// HOME and XDG_DATA_HOME there too (so the write directory is private) and message boxes suppressed.
// Needs an X display: every fixture skips without DISPLAY.
#include <support/Files.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

inline const std::string kClient = VELORIX_BINARY_DIR "/velorix";

inline bool haveTool(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null").c_str()) == 0; }


// True when every text appears in `haystack`, each after the previous one.
inline bool inOrder(const std::string& haystack, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const auto& text : texts) {
        at = haystack.find(text, at);
        if (at == std::string::npos)
            return false;
        at += text.size();
    }
    return true;
}

class ClientRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display";
        ASSERT_TRUE(fs::exists(kClient)) << kClient;
        std::string pattern = (fs::temp_directory_path() / "velorix-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        work = root / "work";
        fs::create_directories(work);
        fs::create_directories(root / "home" / "data");
    }

    void TearDown() override
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
    }

    // Starts `program` (the built client unless given) in the work directory.
    void start(const std::vector<std::string>& args, const std::string& program = kClient)
    {
        const std::string output = (root / "output.txt").string();
        const std::string home = (root / "home").string();
        const std::string data = (root / "home" / "data").string();
        const std::string dir = work.string();
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());

        pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0)
                _exit(127);
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            if (dialogs)
                unsetenv("VELORIX_NO_DIALOGS");
            else
                setenv("VELORIX_NO_DIALOGS", "1", 1);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            setenv("SDL_VIDEODRIVER", "x11", 1);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
            for (const int closed : closedStreams)
                close(closed);
            std::vector<char*> raw;
            for (auto& arg : argv)
                raw.push_back(arg.data());
            raw.push_back(nullptr);
            execv(program.c_str(), raw.data());
            _exit(127);
        }
    }

    // The exit status, or -1 when the client had to be killed after `seconds`.
    int finish(int seconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (running()) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
                pid = -1;
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return exitStatus;
    }

    // Reaps the client when it has ended and keeps its status.
    bool running()
    {
        if (pid <= 0)
            return false;
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == 0)
            return true;
        exitStatus = done < 0 ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid = -1;
        return false;
    }

    // Waits until the log of `compactName` holds `text` (false when the client ended or time ran out).
    bool waitForLog(const std::string& compactName, const std::string& text, int seconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (log(compactName).find(text) != std::string::npos)
                return true;
            if (!running())
                return log(compactName).find(text) != std::string::npos;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string log(const std::string& compactName) const { return readFile(work / (compactName + ".log")); }
    std::string output() const { return readFile(root / "output.txt"); }
    void script(const std::string& name, const std::string& text) { writeFile(work / name, text); }

    fs::path root;
    fs::path work;
    // Set for the client of each start.
    std::vector<std::pair<std::string, std::string>> environment;
    pid_t pid = -1;
    int exitStatus = -2;
    // For the next start: an X display other than the test's own, and message boxes shown.
    std::string display;
    bool dialogs = false;
    // Standard streams (0 to 2) the client starts without.
    std::vector<int> closedStreams;
};

// An Xvfb of the test's own, on the first free display number, which the test may kill under a client.
class PrivateDisplay
{
public:
    // False when Xvfb is missing or did not come up.
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "+extension", "GLX",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (pid < 0 || number.empty()) return false;
        name = ":" + number;
        return true;
    }
    void kill()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    ~PrivateDisplay() { kill(); }

    std::string name;
    pid_t pid = -1;
};

} // namespace e2e
