// Server as scripts use it, with plain sockets or a Connection as clients, and network messages
// built and read by a script on both ends of a loopback connection.
#include <framework/net/Connection.h>
#include <framework/net/Server.h>
#include <framework/scripting/LuaValueCasts.h>
#include <framework/stdext/Logger.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/ApiTest.h>
#include <support/Files.h>
#include <support/LoopbackPeer.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int LoopbackIp = 127 | 1 << 24; // 127.0.0.1, first octet in the low byte

// Every test gets a fresh script-side server and an accepts table that its onAccept callback
// fills, so a test asks for accepts in Lua, polls the network from C++ and then reads the outcome
// back through eval or objectOf.
class ServerTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        // Port 0 lets the system pick a free port, so clients must take the real one from
        // m_server->getPort(). The callback only records its arguments; "same" tells whether the
        // object passed in is the very server the script created.
        run(R"(
            accepts = {}
            server = Server.create(0)
            function server.onAccept(s, connection, text, value)
                table.insert(accepts, {same = s == server, connection = connection, text = text, value = value})
            end)");
        // This second reference keeps the server usable from C++ after the script drops its own
        // global in TearDown.
        m_server = serverOf("server");
    }
    void TearDown() override
    {
        run("for _, accept in ipairs(accepts) do accept.connection = nil end accepts = nil server = nil");
        m_server->close();
        m_server = nullptr;
        // Reports still due after the close are given a few polls to run here, while the script
        // environment exists, rather than during or after the base class's clean-up.
        for (int i = 0; i < 5; ++i)
            Connection::poll();
        ApiTest::TearDown();
    }

    void run(const std::string& code) { g_lua.executeBuffer(code, "=test"); }
    // tostring makes numbers, booleans and nil comparable as text, and it uses just the first
    // value when the expression yields several.
    std::string eval(const std::string& expression) { return textOf("tostring(" + expression + ")"); }
    int acceptCount() { return std::stoi(eval("#accepts")); }

    // The chunk leaves exactly one result on top of the Lua stack, which is read at index -1 and
    // popped again so that the stack stays balanced. A value of the wrong type is recorded as a
    // test failure, but the function still returns.
    template<class T> stdext::shared_object_ptr<T> objectOf(const std::string& expression)
    {
        g_lua.compileChunk("return " + expression, "=test");
        g_lua.protectedCall(0, 1);
        stdext::shared_object_ptr<T> object;
        EXPECT_TRUE(luavalue_cast(-1, object));
        g_lua.pop();
        return object;
    }
    ServerPtr serverOf(const std::string& expression) { return objectOf<Server>(expression); }

    ServerPtr m_server;
};

TEST_F(ServerTest, EachAcceptNextAcceptsOneClient)
{
    // One accept is asked for while two clients connect; the second connection can complete in the
    // system's listen queue without the server having accepted it.
    run("server:acceptNext()");
    auto first = PeerSocket::connectTo(m_server->getPort());
    auto second = PeerSocket::connectTo(m_server->getPort());
    ASSERT_TRUE(pollNetworkUntil([&] { return acceptCount() == 1; }));
    // The condition is never true, so this simply keeps the network running for 50 ms, long enough
    // for an unwanted second accept to show up.
    pollNetworkUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(acceptCount(), 1); // the second waits for the next acceptNext

    EXPECT_EQ(eval("accepts[1].same"), "true");
    EXPECT_EQ(eval("accepts[1].value"), "0");
    EXPECT_EQ(eval("accepts[1].connection:getIp()"), std::to_string(LoopbackIp));
    auto connection = objectOf<Connection>("accepts[1].connection");
    EXPECT_TRUE(connection->isConnected());
    EXPECT_FALSE(connection->isConnecting());

    // No new client is needed: the second one has been waiting since the start and satisfies this
    // accept.
    run("server:acceptNext()");
    ASSERT_TRUE(pollNetworkUntil([&] { return acceptCount() == 2; }));
    EXPECT_EQ(eval("accepts[2].value"), "0");
}

TEST_F(ServerTest, CloseReportsEachPendingAcceptAsAborted)
{
    // All three calls run in one chunk with no poll between them, so both accepts are still
    // pending when the close comes.
    run("server:acceptNext() server:acceptNext() server:close()");
    EXPECT_EQ(eval("server:isOpen()"), "false");
    ASSERT_TRUE(pollNetworkUntil([&] { return acceptCount() == 2; }));
    for (int i = 1; i <= 2; ++i) {
        const std::string accept = "accepts[" + std::to_string(i) + "]";
        EXPECT_EQ(eval(accept + ".value"), "995");
        EXPECT_NE(eval(accept + ".text"), ""); // the system's own words
        EXPECT_FALSE(objectOf<Connection>(accept + ".connection")->isConnected());
    }

    // A closed server still answers acceptNext, with the closed-socket error.
    run("server:acceptNext()");
    ASSERT_TRUE(pollNetworkUntil([&] { return acceptCount() == 3; }));
    EXPECT_EQ(eval("accepts[3].value"), "10009");
    EXPECT_FALSE(objectOf<Connection>("accepts[3].connection")->isConnected());
}

// A script that accepts again after every accept, failed ones included: once the server is closed each
// acceptNext fails at once, and the poll would go on running the script for ever.
TEST_F(ServerTest, AcceptingAgainAfterEachFailureOfAClosedServerLetsEachPollEnd)
{
    // The cap of 50 ends the chain of accepts even if one poll were to run them all, so a
    // regression fails the count check below instead of hanging the test.
    run(R"(
        function server.onAccept(s, connection, text, value)
            table.insert(accepts, {connection = connection, value = value})
            if #accepts < 50 then s:acceptNext() end
        end
        server:acceptNext()
        server:close())");
    int seen = 0;
    for (int poll = 0; poll < 5000 && seen < 3; ++poll) {
        Connection::poll();
        const int count = acceptCount();
        // At most one report may be added per poll: with seen at 1, a count of 1 or 2 passes and 3
        // fails.
        EXPECT_LE(count, seen + 1) << "failures reported in one poll";
        seen = count;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The first accept was pending at the close and gets 995; the later two were asked for on a
    // closed server and get 10009.
    EXPECT_EQ(eval("accepts[1].value .. ' ' .. accepts[2].value .. ' ' .. accepts[3].value"), "995 10009 10009");
    // The callback has asked for yet another accept by now. Its report may come during TearDown,
    // when accepts is already nil and table.insert would raise an error.
    run("server.onAccept = nil");
}

// An accept asked for inside a callback starts with the next poll; a close before then still counts
// it as pending, not as asked for after the close.
TEST_F(ServerTest, AcceptAskedForInACallbackThenClosedReportsAborted)
{
    // The callback asks and closes in one go, before control returns to the poll. The check for
    // the first entry keeps the second report from asking again.
    run(R"(
        function server.onAccept(s, connection, text, value)
            table.insert(accepts, {connection = connection, value = value})
            if #accepts == 1 then
                s:acceptNext()
                s:close()
            end
        end
        server:acceptNext())");
    auto client = PeerSocket::connectTo(m_server->getPort());
    ASSERT_TRUE(pollNetworkUntil([&] { return acceptCount() == 2; }));
    EXPECT_EQ(eval("accepts[1].value .. ' ' .. accepts[2].value"), "0 995");
    EXPECT_FALSE(objectOf<Connection>("accepts[2].connection")->isConnected());
    run("server.onAccept = nil");
}

TEST_F(ServerTest, CreateFailuresAreScriptErrors)
{
    const std::string port = std::to_string(m_server->getPort());
    const std::pair<std::string, std::string> cases[] = {
        {port, "unable to bind port " + port + ": "}, // in use: address reuse does not share a listening port
        {"-1", "invalid port -1"},
        {"65536", "invalid port 65536"},
    };
    for (const auto& [argument, message] : cases) {
        // select(2, ...) drops pcall's success flag and leaves the error message.
        EXPECT_THAT(eval("select(2, pcall(Server.create, " + argument + "))"), HasSubstr(message)) << argument;
    }
    EXPECT_EQ(eval("server:isOpen()"), "true");
}

// The sockets among this process's descriptors above standard error, as /proc names them.
std::set<std::string> ownSockets()
{
    std::set<std::string> sockets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        // The error code form is needed because a descriptor can vanish between being listed and
        // being read; such an entry is skipped instead of throwing.
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && std::stoi(entry.path().filename().string()) > 2 && target.rfind("socket:", 0) == 0)
            sockets.insert(target);
    }
    return sockets;
}

// A program the client starts (a browser for a link) must not get the client's sockets: the listening
// one would keep the port taken after the server closed, for as long as that program runs.
TEST_F(ServerTest, AProgramStartedBesideTheServerGetsNoneOfItsSockets)
{
    const std::set<std::string> sockets = ownSockets();
    ASSERT_FALSE(sockets.empty()); // the server's at least
    const std::filesystem::path bin = m_root / "bin";
    writeProgram(bin / "xdg-open", "for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > \"${0%/*}/fds.part\"\n"
                                   "mv \"${0%/*}/fds.part\" \"${0%/*}/fds\"");
    // The value is copied before setenv, which may invalidate the pointer from getenv, and an
    // unset PATH becomes an empty string because std::string must not be built from null.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    run("opened = g_platform.openUrl('https://example.invalid/', true)");
    // PATH is restored before the assertion, so a failed start doesn't leave later tests with the
    // changed one.
    setenv("PATH", path.c_str(), 1);
    ASSERT_EQ(eval("opened"), "true");

    // The program runs on its own, so its result is awaited for up to 500 times 10 ms, about five
    // seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(bin / "fds"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string descriptors = readFile(bin / "fds");
    ASSERT_THAT(descriptors, HasSubstr("fds.part")); // the listing itself
    for (const std::string& socket : sockets)
        EXPECT_THAT(descriptors, Not(HasSubstr(socket + "\n"))) << descriptors;
}

TEST_F(ServerTest, ScriptMessagesCrossALoopbackConnectionBothWays)
{
    // The values expose wrong widths and byte order: 513 is 0x0201 and would read as 258 if
    // swapped, 4000000000 doesn't fit a signed 32-bit integer, and 2^40 + 5 needs more than 32
    // bits. peekU16 must not advance, hence 513 twice in the results, and eof is true only if
    // everything was consumed.
    run(R"(
        function buildMessage(text)
            local message = OutputMessage.create()
            message:addU8(10)
            message:addU16(513)
            message:addU32(4000000000)
            message:addU64(2^40 + 5)
            message:addString(text)
            return message:getBuffer()
        end
        function readMessage(bytes)
            local message = InputMessage.create()
            message:setBuffer(bytes)
            local fields = {message:getU8(), message:peekU16(), message:getU16(), message:getU32(), message:getU64(),
                            message:getString(), tostring(message:eof())}
            return table.concat(fields, ' ')
        end
        server:acceptNext())");

    ConnectionPtr client(new Connection);
    bool connected = false;
    client->connect("127.0.0.1", m_server->getPort(), [&] { connected = true; });
    // The client's connect callback and the server's accept can come in either order, so both are
    // awaited before data is sent.
    ASSERT_TRUE(pollNetworkUntil([&] { return connected && acceptCount() == 1; }));
    auto accepted = objectOf<Connection>("accepts[1].connection");

    // Each side writes what the script built and hands what it read back to the script.
    auto exchange = [&](Connection& from, Connection& to, const std::string& text) {
        const std::string bytes = textOf("buildMessage('" + text + "')");
        std::string received;
        // The read is asked for exactly the size of the built message. Its callback writes to a
        // local of this lambda, copying by length since the bytes include zeros.
        to.read(uint32(bytes.size()),
                [&](const uint8* data, uint32 size) { received.assign(reinterpret_cast<const char*>(data), size); });
        from.write(reinterpret_cast<const uint8*>(bytes.data()), bytes.size());
        EXPECT_TRUE(pollNetworkUntil([&] { return !received.empty(); }));
        // The raw bytes go in as a global because, unlike the plain text above, they can't be
        // pasted into script source between quotes.
        g_lua.pushString(received);
        g_lua.setGlobal("received");
        return textOf("readMessage(received)");
    };
    EXPECT_EQ(exchange(*client, *accepted, "hello"), "10 513 513 4000000000 1099511627781 hello true");
    EXPECT_EQ(exchange(*accepted, *client, "welcome"), "10 513 513 4000000000 1099511627781 welcome true");
    client->close();
}

TEST_F(ServerTest, MessageFailuresAndWrappedPositionsAreScriptErrors)
{
    // A position of -1 wraps to a huge unsigned value and must be refused by the bounds checks,
    // not slip past them. 65536 is the first string length beyond the 65535 limit.
    const std::pair<const char*, const char*> cases[] = {
        {"InputMessage.create():getU8()", "InputMessage eof reached"},
        {"InputMessage.create():setBuffer(string.rep('x', 327669))", "InputMessage max buffer size reached"},
        {"local m = InputMessage.create() m:setBuffer('ab') m:skipBytes(-1) m:getU16()", "InputMessage eof reached"},
        {"OutputMessage.create():setWritePos(-1)", "OutputMessage max buffer size reached"},
        {"OutputMessage.create():setMessageSize(-1)", "OutputMessage max buffer size reached"},
        {"OutputMessage.create():addString(string.rep('x', 65536))", "string length > 65535"},
        {"OutputMessage.create():setBuffer(string.rep('x', 327669))", "OutputMessage max buffer size reached"},
    };
    // Wrapping the call in a function lets a case hold several statements and makes its errors
    // arise inside pcall, not while its arguments are evaluated.
    for (const auto& [call, message] : cases)
        EXPECT_THAT(eval("select(2, pcall(function() " + std::string(call) + " end))"), HasSubstr(message)) << call;
}

} // namespace
