// os.execute and io.popen: the command's shell starts as any program the client starts, with the
// signals the client ignores at their defaults and none of the client's descriptors, and the results
// keep the C library's forms.
#include <framework/scripting/LuaInterface.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

class ShellCommandsTest : public ::testing::Test
{
protected:
    // The client ignores both for itself while it runs.
    void SetUp() override
    {
        m_savedPipe = std::signal(SIGPIPE, SIG_IGN);
        m_savedSize = std::signal(SIGXFSZ, SIG_IGN);
        g_lua.init();
    }
    void TearDown() override
    {
        g_lua.closeState();
        std::signal(SIGPIPE, m_savedPipe);
        std::signal(SIGXFSZ, m_savedSize);
    }

    std::string eval(const std::string& code)
    {
        g_lua.executeBuffer("__result = (function() " + code + " end)()", "=test");
        g_lua.getGlobal("__result");
        return g_lua.popString();
    }

private:
    sighandler_t m_savedPipe = SIG_DFL;
    sighandler_t m_savedSize = SIG_DFL;
};

TEST_F(ShellCommandsTest, CommandsGetTheSignalsTheClientIgnoresAtTheirDefaults)
{
    // A shell that ignored the signal would live on and exit 0; with the default it ends by it.
    EXPECT_EQ(eval("return os.execute('kill -PIPE $$')"), std::to_string(SIGPIPE));
    EXPECT_EQ(eval("return os.execute('ulimit -c 0; kill -XFSZ $$')"), std::to_string(SIGXFSZ));
    EXPECT_EQ(eval("local f = io.popen('kill -PIPE $$; echo alive') local s = f:read('*a') f:close() return s"), "");
    // The writer of a pipeline ends when its reader has gone: a loop that goes on after a failed write
    // would otherwise run for ever.
    EXPECT_EQ(eval("local f = io.popen('exec 3>&1; (while echo y 2>/dev/null; do :; done; echo survived >&3) | head -n1 >/dev/null')"
                   " local s = f:read('*a') f:close() return s"),
              "");
}

// As with system(): while a command runs, an interrupt from the terminal ends the command, not the client.
TEST_F(ShellCommandsTest, InterruptsReachTheCommandOnly)
{
    struct sigaction before = {};
    sigaction(SIGINT, nullptr, &before);
    EXPECT_EQ(eval("return os.execute('kill -INT $$')"), std::to_string(SIGINT));
    EXPECT_EQ(eval("return os.execute('kill -INT $PPID')"), "0");
    struct sigaction after = {};
    sigaction(SIGINT, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(ShellCommandsTest, CommandsGetNoDescriptorOfTheClient)
{
    const int fd = open("/dev/null", O_RDONLY); // as asio opens its sockets: no close-on-exec
    ASSERT_GT(fd, STDERR_FILENO);
    const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(eval("return os.execute('" + probe + "')"), std::to_string(1 << 8));
    EXPECT_EQ(eval("local f = io.popen('" + probe + " && echo open || echo closed') local s = f:read('*l') f:close() return s"),
              "closed");
    close(fd);
}

TEST_F(ShellCommandsTest, ResultsKeepTheirForms)
{
    const struct
    {
        const char* code;
        const char* expected;
    } cases[] = {
        {"return os.execute('exit 3')", "768"},
        {"return os.execute('-x 2>/dev/null')", "32512"}, // a command, not an option of the shell
        {"return os.execute()", "1"},
        {"local f = io.popen('echo \"a b\"; echo c') local s = f:read('*a') return s .. tostring(f:close())", "a b\nc\ntrue"},
        {"local f = io.popen('exit 5') f:read('*a') return tostring(f:close()) .. io.type(f)", "trueclosed file"},
        {"local f = io.popen('cat > /dev/null', 'w') f:write('x') return tostring(f:close())", "true"},
        {"local f, m, e = io.popen('true', 'x') return tostring(f) .. '|' .. m .. '|' .. e", "nil|true: Invalid argument|22"},
        {"local n = 0 for l in io.popen('printf \"1\\\\n2\\\\n\"'):lines() do n = n + l end return n", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(eval(c.code), c.expected);
    }
}

// As with pclose(), a last write into a pipe nobody reads fails the close only when the command ended
// with 0; otherwise the command's end is the answer.
TEST_F(ShellCommandsTest, ClosingAPipeAfterAFailedWrite)
{
    const struct
    {
        int exitCode;
        const char* expected;
    } cases[] = {{0, "nil|Broken pipe|32"}, {3, "true|nil|nil"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        // The command closes its input and then leaves a mark, which the script waits for.
        const std::string code = "local m = os.tmpname() os.remove(m)"
                                 " local f = io.popen('exec <&-; : > ' .. m .. '; exit " +
                                 std::to_string(c.exitCode) +
                                 "', 'w')"
                                 " repeat local g = io.open(m) if g then g:close() end until g"
                                 " os.remove(m) f:write('x') local a, b, e = f:close()"
                                 " return tostring(a) .. '|' .. tostring(b) .. '|' .. tostring(e)";
        EXPECT_EQ(eval(code), c.expected);
    }
}

// As io.popen always did: the streams the script has open are flushed before the command starts, so
// the command sees what the script wrote just before.
TEST_F(ShellCommandsTest, ACommandSeesWhatTheScriptWroteBefore)
{
    const std::string code = "local n = os.tmpname() local g = io.open(n, 'w') g:write('written')"
                             " local f = io.popen('cat ' .. n) local s = f:read('*a') f:close()"
                             " g:close() os.remove(n) return s";
    EXPECT_EQ(eval(code), "written");
}

} // namespace
