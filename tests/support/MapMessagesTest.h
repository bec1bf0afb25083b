#pragma once

// Server messages that describe the map and its creatures, fed to the game protocol as a replayed
// session (g_game.playRecord) over the thing types of MapMessages.h, g_game speaking version 860 with
// features 1, 2, 24 and 63. Messages are replayed at the times given; the replay's end lies far beyond
// them, so the session stays online until the test ends. Afterwards the map, the thing types and the
// fonts are back at their start.
#include <client/world/Creature.h>
#include <framework/net/Connection.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Minimap.h>
#include <client/world/Tile.h>
#include <framework/graphics/FontManager.h>
#include <functional>
#include <gmock/gmock.h>
#include <new>
#include <sstream>
#include <support/Files.h>
#include <support/GameSessionTest.h>
#include <support/LogLines.h>
#include <support/MapMessages.h>
#include <support/NameFont.h>
#include <support/WriteDirSandbox.h>

// The callbacks raised since the last take, without the version change of a case and the game start
// that a replay brings.
inline std::vector<std::string> callbacksAfterStart()
{
    std::vector<std::string> calls = takeGameCallbacks();
    std::erase_if(calls, [](const std::string& call) {
        return call == "onGameStart()" || call.starts_with("onProtocolVersionChange(");
    });
    return calls;
}

class MapMessagesTest : public GameSessionTest
{
protected:
    struct Timed
    {
        int millis;
        std::string message;
    };

    void SetUp() override
    {
        GameSessionTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        g_things.init();
        ASSERT_TRUE(mapmsg::loadThings(m_sandbox.writeDir()));
        importNameFont(m_sandbox.writeDir());
        useProfile(sessiontest::Classic);
    }
    void TearDown() override
    {
        if (const ProtocolGamePtr protocol = g_game.getProtocolGame()) protocol->disconnect();
        g_map.clean();
        g_minimap.clean(); // described squares leave their records there
        GameSessionTest::TearDown();
        // Scripts hold only its address, which stays.
        g_map.~Map();
        new (&g_map) Map();
        g_things.terminate();
        g_fonts.clearFonts();
    }

    // Starts the replay and runs it up to the first message's delivery and the events it queued.
    void play(const std::vector<Timed>& messages)
    {
        std::string record;
        for (const Timed& m : messages)
            record += "< " + std::to_string(m.millis) + " " + standin::hex(m.message) + "\n";
        record += "< 100000000 1e\n";
        // Replays are read from the current directory, which the resource layer's set-up may change.
        writeFile(std::filesystem::current_path() / "records" / "map.rec", record);
        run("g_game.playRecord('map.rec')");
        g_map.setAwareRange(m_awareRange); // a session starts with the default
        pass(60);
    }
    // Moves the clock on and runs what falls due: replayed messages go through the network loop to the
    // protocol, and the events they queue run on the logic dispatcher.
    static void pass(int millis)
    {
        g_clock.updateTo(g_clock.micros() + int64(millis) * 1000);
        for (int round = 0; round < 8; ++round) {
            Connection::poll();
            g_dispatcher.poll();
        }
    }
    // Each message its own network message, all at once.
    void play(const std::vector<std::string>& messages)
    {
        std::vector<Timed> timed;
        for (const std::string& m : messages)
            timed.push_back({0, m});
        play(timed);
    }

    static std::string text(const Position& pos)
    {
        std::ostringstream out;
        out << pos;
        return out.str();
    }
    // The ids of the things on the square, bottom first; creatures by name.
    static std::vector<std::string> things(const Position& pos)
    {
        std::vector<std::string> out;
        const TilePtr& tile = g_map.getTile(pos);
        if (!tile) return out;
        for (const ThingPtr& thing : tile->getThings())
            out.push_back(thing->isCreature() ? stdext::static_pointer_cast<Creature>(thing)->getName()
                                              : std::to_string(thing->getId()));
        return out;
    }

    // A case of a table: the messages, replayed under the version and the features (beside those of
    // the profile), with a world-light message of intensity 7 after the last; the text logged, when
    // one is; and the check of the world afterwards.
    struct Case
    {
        const char* name;
        int version;
        std::vector<int> features;
        std::vector<std::string> messages;
        const char* logged;
        std::function<void()> check;
        // The light message read: the message was read to its end.
        bool inStep = true;
    };
    void runCases(const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            useProfile(sessiontest::Classic);
            g_game.setProtocolVersion(c.version);
            for (int feature : c.features)
                g_game.enableFeature(Kav::GameFeature(feature));
            LogLines log;
            std::vector<std::string> messages = c.messages;
            messages.back() += mapmsg::lightMark();
            play(messages);
            if (c.logged)
                EXPECT_TRUE(log.contains(c.logged)) << ::testing::PrintToString(log.firstLines());
            else
                EXPECT_THAT(log.firstLines(), ::testing::IsEmpty());
            EXPECT_EQ(g_map.getLight().intensity, c.inStep ? 7 : 0);
            c.check();
            endSession();
        }
    }
    // Ends the replayed session and empties the map for the next.
    void endSession()
    {
        run("g_game.cancelLogin()");
        pass(10);
        takeGameCallbacks();
        g_map.clean();
        g_map.setLight(Light());
    }
    // The aware range each replay's session gets before its first message.
    AwareRange m_awareRange;
    WriteDirSandbox m_sandbox{"mapmessages"};
    const ScratchCurrentDir m_dir{"mapmessages"};
};
