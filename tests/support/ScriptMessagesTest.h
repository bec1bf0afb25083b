#pragma once

// Server messages whose contents go to scripts (store, prey, imbuements, windows), replayed as
// MapMessagesTest replays them, so items can be made from the tests' thing types. Each case is one
// message read under a version and features; it expects the g_game callbacks it raised (the game's
// start and the version's change left out) and, when reading stayed in step, the world-light mark after it. Items reach the
// record as "item <id>x<count or sub-type>".
#include <functional>
#include <gmock/gmock.h>
#include <support/MapMessagesTest.h>

class ScriptMessagesTest : public MapMessagesTest
{
protected:
    void SetUp() override
    {
        MapMessagesTest::SetUp();
        run(R"(local meta = getmetatable(g_game)
               local record = meta.__index
               local function plain(value)
                 if type(value) == 'userdata' then
                   return 'item ' .. value:getId() .. 'x' .. value:getCountOrSubType()
                 end
                 if type(value) ~= 'table' then return value end
                 local out = {}
                 for key, v in pairs(value) do out[key] = plain(v) end
                 return out
               end
               meta.__index = function(t, field)
                 local call = record(t, field)
                 if not call then return nil end
                 return function(...)
                   local args = {n = select('#', ...), ...}
                   for i = 1, args.n do args[i] = plain(args[i]) end
                   call(unpack(args, 1, args.n))
                 end
               end)");
    }

    struct Expect
    {
        const char* name;
        int version;
        std::vector<int> features;
        std::string message;
        std::vector<std::string> calls;
        // A line expected in the log; none when null.
        const char* logged = nullptr;
        bool inStep = true;
        // Runs after the calls were checked.
        std::function<void()> check = [] {};
    };
    void expectCalls(const std::vector<Expect>& cases)
    {
        std::vector<Case> mapped;
        for (const Expect& e : cases)
            mapped.push_back({e.name, e.version, e.features, {e.message}, e.logged,
                              [e] {
                                  EXPECT_THAT(scriptCalls(), ::testing::ElementsAreArray(e.calls));
                                  e.check();
                              },
                              e.inStep});
        runCases(mapped);
    }
    // The callbacks raised since the last look, without the game's start and the case's version.
    static std::vector<std::string> scriptCalls()
    {
        std::vector<std::string> calls = takeGameCallbacks();
        std::erase_if(calls, [](const std::string& call) {
            return call == "onGameStart()" || call.starts_with("onProtocolVersionChange(");
        });
        return calls;
    }
    // The report of a message that ran out of bytes.
    static constexpr const char* kEof = "InputMessage eof reached";
};
