// The game protocol where a player waits on it.
//
// BM_ConnectToGameStart: g_game.loginWorld to the game start (the combat modes sent, "onGameStart"
// raised) over loopback against the game-server stand-in, profiles 860 and 1281, beside a bare socket
// that exchanges the same bytes with the same stand-in (its login made once, under a fixed XTEA key).
// Both sides wait for the same server, whose RSA decryption is part of either run. Wall time (a
// session is mostly waiting), alternating; the best run of each side counts, as in every comparison
// here: on a shared machine a run's wall time is mostly the other processes' (medians reported too).
//
// BM_DispatchPerOpcode: one network message of 64 login-phase server messages read by
// ProtocolGame::parseMessage (a statistics sample, the script-hook look-up and the table per opcode)
// beside a loop that reads each opcode and calls the same g_game handlers through a switch; thread CPU
// time, per opcode.
#include <algorithm>
#include <bench/support/Compare.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <client/Client.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <cstdio>
#include <cstdlib>
#include <framework/app/GraphicalApplication.h>
#include <framework/core/EventDispatcher.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/net/Connection.h>
#include <framework/net/InputMessage.h>
#include <framework/resources/Crypt.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/stdext/exception.h>
#include <openssl/bn.h>
#include <support/GameSessionServer.h>
#include <support/RsaTestKey.h>
#include <vector>

namespace {

using namespace standin;

const Profile kClassic{"classic860", 860, {1, 2, 24, 63}};
const Profile kNewest{"newest1281", 1281, {1, 2, 3, 25, 35, 61, 62, 63, 64, 65, 69, 73, 82, 88, 89, 103, 110, 111}};
const XteaKey kBareKey{0x01234567, 0x89abcdef, 0xfedcba98, 0x76543210};
// What the stand-in sends as its challenge when nothing else is asked for.
constexpr uint32_t kChallengeTimestamp = 0x5F3A1B2C;
constexpr uint8_t kChallengeRandom = 0x7E;

LoginExpectation loginOf(const Profile& profile)
{
    LoginExpectation login;
    login.account = "knight.account";
    login.password = "correct horse";
    login.characterName = "Sir Velorix";
    login.worldName = "Aurora";
    login.authenticatorToken = "246810";
    login.sessionKey = "session-key-1";
    login.clientVersion = static_cast<uint32_t>(profile.version);
    return login;
}

// The Lua state with the client's names, g_game speaking the profile, the key's public half in g_crypt.
class Client860Or1281
{
public:
    explicit Client860Or1281(const Profile& profile)
    {
        g_lua.init();
        luaapi::registerFramework();
        Client::registerLuaFunctions();
        g_game.init();
        g_things.init(); // no thing types loaded: the login sends content revision 0
        g_app.setVersion("3.2");
        g_crypt.rsaSetPublicKey(m_key.n, "65537");
        for (int feature : profile.features)
            g_game.enableFeature(Kav::GameFeature(feature));
        g_game.setProtocolVersion(profile.version);
        g_game.setClientVersion(profile.version);
    }
    ~Client860Or1281()
    {
        g_game.resetFeatures();
        g_game.terminate();
        g_things.terminate();
        g_lua.closeState();
    }

    RsaPrivateKey privateKey() const { return {m_key.n, m_key.d, m_key.p, m_key.q}; }
    const RsaTestKey& key() const { return m_key; }

private:
    RsaTestKey m_key;
};

// The server's side of a session up to the game start; it then holds the connection open until resumed.
// Returns the steps before the hold.
size_t scriptToGameStart(GameSessionServer& server)
{
    server.expectLogin(loginOf(server.profile())).send(server.loginAnswer(7, 50));
    if (server.profile().has(35))
        server.send("\x0a").expect("\x0f").send("\x0f");
    else
        server.send("\x0f");
    server.expect(std::string("\xa0\x02\x00\x01", 4));
    const size_t steps = server.stepCount();
    server.pause();
    return steps;
}

void mustPass(GameSessionServer& server)
{
    if (const std::string failure = server.finish(); !failure.empty()) {
        std::fprintf(stderr, "the stand-in failed: %s\n", failure.c_str());
        std::abort();
    }
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double clientSession(const Profile& profile, const RsaPrivateKey& key)
{
    GameSessionServer server(profile, key);
    const size_t steps = scriptToGameStart(server);
    server.start();
    const LoginExpectation login = loginOf(profile);
    const auto start = std::chrono::steady_clock::now();
    g_game.loginWorld(login.account, login.password, login.worldName, "127.0.0.1", server.port(), login.characterName,
                      login.authenticatorToken, login.sessionKey, "");
    while (!g_game.isOnline() || server.played() < steps) {
        Connection::poll();
        g_dispatcher.poll();
        if (server.done()) mustPass(server);
    }
    const double seconds = secondsSince(start);
    g_game.getProtocolGame()->disconnect();
    g_game.cancelLogin();
    server.resume();
    mustPass(server);
    return seconds;
}

// ---------------------------------------------------------------- the bare side

std::string rsaEncrypt(const std::string& block, const RsaTestKey& key)
{
    BIGNUM *n = nullptr, *e = nullptr;
    BN_dec2bn(&n, key.n.c_str());
    BN_dec2bn(&e, key.e.c_str());
    BIGNUM* m =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(block.data()), static_cast<int>(block.size()), nullptr);
    BIGNUM* c = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    std::string out(block.size(), '\0');
    BN_mod_exp(c, m, e, n, ctx);
    BN_bn2binpad(c, reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(out.size()));
    BN_CTX_free(ctx);
    BN_free(c);
    BN_free(m);
    BN_free(e);
    BN_free(n);
    return out;
}

// The client's bytes of a session up to the game start, made once.
struct BareBytes
{
    std::string worldLine;
    std::string login;
    std::string enterGame;
    std::string fightModes;
};

BareBytes bareBytesOf(const Profile& p, const RsaTestKey& key)
{
    const LoginExpectation l = loginOf(p);
    std::string header = u8(0x0A) + u16(21) + u16(static_cast<uint32_t>(p.version));
    if (p.has(64)) header += u32(l.clientVersion);
    if (p.has(89) && p.version > 1239) header += str(std::to_string(l.clientVersion));
    if (p.has(65)) header += u16(0);
    if (p.has(62)) header += u8(0);
    std::string block = u8(0) + u32(kBareKey[0]) + u32(kBareKey[1]) + u32(kBareKey[2]) + u32(kBareKey[3]) + u8(0);
    if (p.has(69))
        block += str(l.sessionKey) + str(l.characterName);
    else
        block += str(l.account) + str(l.characterName) + str(l.password) + (p.has(67) ? str(l.authenticatorToken) : "");
    if (p.has(3)) block += u32(kChallengeTimestamp) + u8(kChallengeRandom);
    block += str("Kavex") + u16(320);
    block.resize(128, '\0');
    std::string login = header + rsaEncrypt(block, key);
    if (p.has(103)) {
        std::string device = u8(0) + str("player") + str("cpu") + u32(4096) + u8(0);
        device.resize(128, '\0');
        login += rsaEncrypt(device, key);
    }
    BareBytes bytes;
    if (p.has(82)) bytes.worldLine = l.worldName + "\n";
    Frame plain;
    plain.checksum = p.has(1);
    plain.big = p.has(110);
    bytes.login = gameFrame(login, plain);
    uint32_t sequence = 0;
    const auto after = [&](const std::string& payload) {
        Frame frame = plain;
        frame.xtea = kBareKey;
        if (p.has(88)) frame.sequence = sequence++;
        return gameFrame(payload, frame);
    };
    if (p.has(35)) bytes.enterGame = after("\x0f");
    bytes.fightModes = after(std::string("\xa0\x02\x00\x01", 4));
    return bytes;
}

std::string readFrame(PeerSocket& socket, int width)
{
    const std::string size = socket.receive(static_cast<size_t>(width));
    return size + socket.receive(size.size() == static_cast<size_t>(width) ? getLE(size, 0, width) : 0);
}

double bareSession(const Profile& profile, const RsaPrivateKey& key, const BareBytes& bytes)
{
    GameSessionServer server(profile, key);
    const size_t steps = scriptToGameStart(server);
    server.start();
    const int width = profile.has(110) ? 4 : 2;
    const auto start = std::chrono::steady_clock::now();
    PeerSocket socket = PeerSocket::connectTo(server.port());
    socket.setNoDelay(); // as the client's connection does
    if (!bytes.worldLine.empty()) socket.send(bytes.worldLine);
    if (profile.has(3)) readFrame(socket, width);
    socket.send(bytes.login);
    readFrame(socket, width); // the login answer
    if (profile.has(35)) {
        readFrame(socket, width);
        socket.send(bytes.enterGame);
    }
    readFrame(socket, width); // the enter-game message
    socket.send(bytes.fightModes);
    while (server.played() < steps) {
        if (server.done()) mustPass(server);
    }
    const double seconds = secondsSince(start);
    server.resume();
    mustPass(server);
    return seconds;
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + static_cast<long>(values.size() / 2), values.end());
    return values[values.size() / 2];
}

void BM_ConnectToGameStart(benchmark::State& state, const Profile& profile)
{
    Client860Or1281 client(profile);
    const BareBytes bytes = bareBytesOf(profile, client.key());
    std::vector<double> subject, yardstick;
    for (auto _ : state) {
        subject.push_back(clientSession(profile, client.privateKey()));
        yardstick.push_back(bareSession(profile, client.privateKey(), bytes));
        state.SetIterationTime(subject.back());
    }
    const double best = *std::min_element(subject.begin(), subject.end());
    const double bestBare = *std::min_element(yardstick.begin(), yardstick.end());
    reportRatio(state, best / bestBare, 2.0);
    state.counters["client_us"] = best * 1e6;
    state.counters["bare_us"] = bestBare * 1e6;
    state.counters["client_median_us"] = median(subject) * 1e6;
    state.counters["bare_median_us"] = median(yardstick) * 1e6;
}
BENCHMARK_CAPTURE(BM_ConnectToGameStart, classic860, kClassic)->UseManualTime()->Iterations(200);
BENCHMARK_CAPTURE(BM_ConnectToGameStart, newest1281, kNewest)->UseManualTime()->Iterations(200);

// ---------------------------------------------------------------- dispatch

constexpr int kMessages = 64;

std::string loginPhaseMessages()
{
    std::string bytes;
    for (int i = 0; i < kMessages / 4; ++i) {
        bytes += u8(0x18) + u8(static_cast<uint32_t>(i & 1));
        bytes += u8(0x40) + u32(static_cast<uint32_t>(1000 + i)); // not an id the client sent
        bytes += u8(0x15) + str("The server restarts in five minutes.");
        bytes += u8(0x11) + str("a1b2c3d4");
    }
    return bytes;
}

void switchDispatch(InputMessage& msg)
{
    while (!msg.eof()) {
        switch (msg.getU8()) {
        case 0x18:
            g_game.processLoginToken(msg.getU8() == 0);
            break;
        case 0x40:
            g_game.processNewPingBack(msg.getU32());
            break;
        case 0x15:
            g_game.processLoginAdvice(msg.getString());
            break;
        case 0x11:
            g_game.processUpdateNeeded(msg.getString());
            break;
        default:
            stdext::throw_exception("unhandled opcode");
        }
    }
}

void BM_DispatchPerOpcode(benchmark::State& state)
{
    g_lua.init();
    luaapi::registerFramework();
    Client::registerLuaFunctions();
    g_game.init();
    g_game.setProtocolVersion(860);
    const std::string bytes = loginPhaseMessages();
    const ProtocolGamePtr protocol(new ProtocolGame);
    const InputMessagePtr subjectMessage(new InputMessage), yardstickMessage(new InputMessage);
    const double perRun = compare(
        state,
        [&] {
            subjectMessage->setBuffer(bytes);
            protocol->parseMessage(subjectMessage);
        },
        [&] {
            yardstickMessage->setBuffer(bytes);
            switchDispatch(*yardstickMessage);
        },
        2.0);
    state.counters["ns_per_opcode"] = perRun / kMessages * 1e9;
    g_game.terminate();
    g_lua.closeState();
}
BENCHMARK(BM_DispatchPerOpcode);

} // namespace
