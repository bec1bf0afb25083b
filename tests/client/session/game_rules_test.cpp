// The game-action rule and the bot-protection rule: a script's call is refused from a timer and
// allowed from a key handler (the application's input path) or from an event that a key handler made.
#include <framework/app/GraphicalApplication.h>
#include <framework/platform/InputEvent.h>
#include <gmock/gmock.h>
#include <support/GameLuaTest.h>
#include <support/LogLines.h>

using ::testing::AllOf;
using ::testing::HasSubstr;

namespace {

const char* const kRefusal = "caught a lua call to a bot protected game function, the call was cancelled";

class GameBotProtection : public GameLuaTest
{
protected:
    void SetUp() override
    {
        GameLuaTest::SetUp();
        // Each place a script can ask from writes its answer under its name.
        run(R"lua(
answers = {}
local function ask(where) answers[where] = tostring(g_game.checkBotProtection()) end
local function later(callback) g_dispatcher.scheduleEvent('later', callback, 0) end
function fromTimer() later(function() ask('timer') end) end
function g_ui.onKeyDown()
    ask('key handler')
    later(function()
        ask('event of a key handler')
        later(function() ask('event of that event') end)
    end)
end
)lua");
    }

    // Asks from every place: a timer, a key press through the application, and the events after.
    std::string askEverywhere()
    {
        run("answers = {} fromTimer()");
        InputEvent key;
        key.reset(Fw::InputKeyDown);
        key.keyCode = Fw::KeyA;
        g_app.onInputEvent(key);
        for (int i = 0; i < 3; ++i)
            g_dispatcher.poll();
        return eval("return table.concat({answers['timer'], answers['key handler'], answers['event of a key handler'], "
                    "answers['event of that event']}, ' ')");
    }
};

TEST_F(GameBotProtection, RefusesScriptsOutsideInputOnceArmedUnderItsFeature)
{
    struct Case
    {
        const char* name;
        bool feature, armed;
        const char* answers; // timer, key handler, its event, that event's event
    };
    const Case cases[] = {
        {"feature off", false, true, "true true true true"},
        {"not armed", true, false, "true true true true"},
        {"armed", true, true, "false true true false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.resetGameStates();
        g_game.setFeature(Kav::GameBotProtection, c.feature);
        if (c.armed) g_game.actOnOwnBehalf([] {});
        LogLines log;
        EXPECT_EQ(askEverywhere(), c.answers);
        // The engine's own requests: no native function called from a script is running.
        EXPECT_TRUE(g_game.checkBotProtection());

        const auto lines = log.lines();
        const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find(kRefusal) != std::string::npos;
        });
        EXPECT_EQ(refusals, std::string(c.answers).find("false") == std::string::npos ? 0 : 2);
        for (const std::string& line : lines) {
            if (line.find(kRefusal) != std::string::npos) {
                EXPECT_THAT(line, AllOf(HasSubstr("ERROR: "), HasSubstr("stack traceback:")));
            }
        }
    }
}

TEST_F(GameBotProtection, ActionsOnTheSessionsOwnBehalfPassAndArmTheRuleAfterwards)
{
    g_game.enableFeature(Kav::GameBotProtection);
    run("function fromScript() return g_game.checkBotProtection() end");
    std::string during;
    g_game.actOnOwnBehalf([&] { during = eval("return fromScript()"); });
    EXPECT_EQ(during, "true");
    EXPECT_EQ(eval("return fromScript()"), "false");

    // A reset disarms it until the session acts again (or the game starts).
    g_game.resetGameStates();
    EXPECT_EQ(eval("return fromScript()"), "true");
}

TEST_F(GameBotProtection, NoGameActionOutsideASession)
{
    g_game.enableFeature(Kav::GameBotProtection);
    g_game.actOnOwnBehalf([] {});
    LogLines log;
    EXPECT_EQ(eval("return g_game.canPerformGameAction()"), "false");
    EXPECT_FALSE(log.contains(kRefusal)); // refused before the bot protection is asked
}

} // namespace
