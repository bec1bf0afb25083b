// The built client's init.lua makes a creature through Creature.create and reads back what it gave it.
// No data files are loaded, so only look type 0 is a look a creature can take.
#include "e2e_support.h"

using namespace e2e;

TEST_F(ClientRun, InitScriptMakesACreatureThatAnswersItsOutfitNameAndHealth)
{
    script("init.lua", R"lua(
APP_NAME = "e2ecreature"
local c = Creature.create()
c:setOutfit({type = 0, head = 10, body = 20, legs = 30, feet = 40})
c:setName("Rat")
c:setHealthPercent(40)
local o = c:getOutfit()
g_logger.info(string.format("%s %d%% look %d %d,%d,%d,%d %s", c:getName(), c:getHealthPercent(), o.type, o.head,
                            o.body, o.legs, o.feet, tostring(c:isCreature())))
c:setOutfit({type = 5})
g_logger.info("refused look, still " .. c:getOutfit().type)
g_app.onRun = function() g_app.exit() end
)lua");
    start({});
    EXPECT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2ecreature"), {"Rat 40% look 0 10,20,30,40 true", "refused look, still 0"}))
        << log("e2ecreature");
}
