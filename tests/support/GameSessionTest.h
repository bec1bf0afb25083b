#pragma once

// Sessions of g_game against the game-server stand-in (GameSessionServer): the Lua state with the
// client's names, g_game's callbacks recorded, a 1024-bit RSA key whose public half the client gets
// through g_crypt, the application version "3.2" (build number 320), and the frame clock at a fixed
// start that only the test moves. g_proxy stays empty: "127.0.0.1" would go to a relay otherwise.
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <framework/app/GraphicalApplication.h>
#include <framework/core/Clock.h>
#include <framework/resources/Crypt.h>
#include <support/GameCallbacks.h>
#include <support/GameLuaTest.h>
#include <support/GameSessionServer.h>
#include <support/ProtocolTest.h>
#include <support/RsaTestKey.h>

namespace sessiontest {

// The four server generations the client speaks to, and the newest without the checksum (sequence
// numbers alone).
inline const standin::Profile Legacy{"legacy760", 760, {}};
inline const standin::Profile Classic{"classic860", 860, {1, 2, 24, 63}};
inline const standin::Profile Challenge{"challenge1098", 1098, {1, 2, 3, 24, 35, 61, 63, 64, 65, 67}};
inline const standin::Profile Newest{
    "newest1281", 1281, {1, 2, 3, 25, 35, 61, 62, 63, 64, 65, 69, 73, 82, 88, 89, 103, 110, 111}};
inline const standin::Profile NewestWithoutChecksum{
    "newest1281nochecksum", 1281, {2, 3, 25, 35, 61, 62, 63, 64, 65, 69, 73, 82, 88, 89, 103, 110, 111}};

inline const RsaTestKey& rsaKey()
{
    static const RsaTestKey key;
    return key;
}

} // namespace sessiontest

class GameSessionTest : public GameLuaTest
{
protected:
    static constexpr ticks_t kStartMicros = 5000000000LL;

    void SetUp() override
    {
        GameLuaTest::SetUp();
        ASSERT_TRUE(sessiontest::rsaKey().valid());
        g_crypt.rsaSetPublicKey(sessiontest::rsaKey().n, "65537");
        g_app.setVersion("3.2");
        g_clock.updateTo(kStartMicros);
        recordGameCallbacks();
    }
    void TearDown() override
    {
        if (const ProtocolGamePtr protocol = g_game.getProtocolGame()) protocol->disconnect();
        pollLogicUntil([] { return false; }, std::chrono::milliseconds(5));
        GameLuaTest::TearDown();
    }

    standin::RsaPrivateKey privateKey() const
    {
        const RsaTestKey& key = sessiontest::rsaKey();
        return {key.n, key.d, key.p, key.q};
    }

    // g_game speaks the profile: its features, its protocol version and the same client version. The
    // callbacks of the version changes are not kept.
    static void useProfile(const standin::Profile& profile)
    {
        g_game.resetFeatures();
        for (int feature : profile.features)
            g_game.enableFeature(Kav::GameFeature(feature));
        g_game.setProtocolVersion(profile.version);
        g_game.setClientVersion(profile.version);
        takeGameCallbacks();
    }

    // What loginTo sends for the profile.
    static standin::LoginExpectation loginOf(const standin::Profile& profile)
    {
        standin::LoginExpectation login;
        login.account = profile.has(2) ? "knight.account" : "8675309";
        login.password = "correct horse";
        login.characterName = "Sir Velorix";
        login.worldName = "Aurora";
        login.authenticatorToken = "246810";
        login.sessionKey = "session-key-1";
        login.clientVersion = static_cast<uint32_t>(profile.version);
        login.contentRevision = g_things.getContentRevision(); // of whatever thing types are loaded
        return login;
    }

    // Starts the stand-in and logs in to it from a script, as the login module does.
    void loginTo(standin::GameSessionServer& server, const standin::LoginExpectation& login,
                 const std::string& recordFile = "")
    {
        server.start();
        run("g_game.loginWorld('" + login.account + "', '" + login.password + "', '" + login.worldName +
            "', '127.0.0.1', " + std::to_string(server.port()) + ", '" + login.characterName + "', '" +
            login.authenticatorToken + "', '" + login.sessionKey + "', '" + recordFile + "')");
    }

    // Polls the client until the stand-in has played `steps` steps.
    static bool driveTo(const standin::GameSessionServer& server, size_t steps)
    {
        return pollLogicUntil([&] { return server.played() >= steps || server.done(); }) && server.played() >= steps;
    }
    // Polls the client until the stand-in's script is over; "" when every step passed.
    static std::string driveToEnd(standin::GameSessionServer& server)
    {
        pollLogicUntil([&] { return server.done(); });
        return server.finish();
    }
    // Moves the frame clock and runs what falls due; a repeating event left behind runs once per poll
    // until it has caught up.
    static void advance(int millis)
    {
        g_clock.updateTo(g_clock.micros() + int64(millis) * 1000);
        for (int polls = 0; polls < 1000; ++polls) {
            g_dispatcher.poll();
            const ticks_t due = g_dispatcher.nextDueMillis();
            if (due < 0 || due > g_clock.millis()) break;
        }
    }
};
