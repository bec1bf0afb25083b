// The client's start and stop as the program runs them: what the first line of init.lua finds, a stop
// without data or a login, and game objects that scripts still hold (and use from a widget's
// destroy handler) after the game's managers have been emptied.
#include "e2e_support.h"

using namespace e2e;

namespace {

// Ends as soon as the frame loop runs.
const char* const kExitAtOnce = "g_app.onRun = function() g_app.exit() end\n";

// The script, then kExitAtOnce. Appended in place: GCC 12 warns falsely of `std::string(...) + ...`.
std::string exitingAtOnce(const char* script)
{
    std::string text = script;
    text += kExitAtOnce;
    return text;
}

TEST_F(ClientRun, FirstLineOfInitScriptSeesTheStartedClient)
{
    script("init.lua", exitingAtOnce(R"lua(local range = g_map.getAwareRange()
APP_NAME = "e2estart"
g_logger.info(string.format("range %dx%d, animations %s, dat %s, zub %s, things %s %s %s", range.width, range.height,
  tostring(g_map.isShowingAnimations()), tostring(g_things.isDatLoaded()), tostring(g_things.isZubLoaded()),
  type(g_game.loginWorld), type(UIMap.create), type(getDirectionFromPos)))
)lua"));
    start({});
    ASSERT_EQ(finish(), 0) << output();
    const std::string log = this->log("e2estart");
    EXPECT_NE(log.find("range 22x18, animations true, dat false, zub false, things function function function"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// Objects of every kind a script can make or reach, held in globals, some of them tied together (a
// widget showing an item, a tile holding things, a house with a tile); the root widget's child uses
// them once more from its destroy handler, which runs after the stop, before the state closes.
const char* const kHeldObjects = R"lua(APP_NAME = "e2eheld"
local at = {x = 100, y = 100, z = 7}
Held = {
  item = Item.create(0, 1), effect = Effect.create(), missile = Missile.create(), text = StaticText.create(),
  creature = Creature.create(), thingType = ThingType.create(), house = House.create(), spawn = Spawn.create(),
  town = Town.create(), creatureType = CreatureType.create(), protocol = ProtocolGame.create(),
  nullType = g_things.getThingType(0, 0),
  tile = g_map.createTile(at), map = UIMap.create(), itemWidget = UIItem.create(), creatureWidget = UICreature.create(),
  minimap = UIMinimap.create(), sprite = UISprite.create(), graph = UIGraph.create(), progress = UIProgressRect.create(),
}
Held.itemWidget:setItem(Held.item)
Held.creatureWidget:setCreature(Held.creature)
Held.tile:addThing(Held.effect, -1)
g_map.addThing(Item.create(0, 1), at, -1)
Held.house:setTile(Held.tile)
g_houses.addHouse(Held.house)
Held.town:setName("town")
g_towns.addTown(Held.town)
-- Each widget goes with the root widget, the map's destroy handler first.
for _, name in ipairs({"map", "itemWidget", "creatureWidget", "minimap", "sprite", "graph", "progress"}) do
  Held[name]:setParent(g_ui.getRootWidget())
end
Held.map.onDestroy = function()
  local names = {}
  for name, object in pairs(Held) do table.insert(names, tostring(object)) end
  for _, name in ipairs({"item", "effect", "missile", "text", "creature", "thingType", "house", "town", "nullType",
                         "map", "itemWidget", "minimap"}) do
    Held[name]:getId()
  end
  Held.spawn:getCreatures()
  Held.creatureType:getOutfit()
  for _, name in ipairs({"item", "effect", "missile", "text", "creature", "tile"}) do Held[name]:getPosition() end
  Held.item:getCount()
  Held.tile:getThings()
  Held.creature:getOutfit()
  Held.house:getName()
  g_map.getTile(at)
  g_things.isDatLoaded()
  g_logger.info("destroy handler used " .. #names .. " held objects")
end
)lua";

TEST_F(ClientRun, HeldGameObjectsOutliveTheStopWithoutDataOrLogin)
{
    script("init.lua", exitingAtOnce(kHeldObjects));
    start({});
    ASSERT_EQ(finish(), 0) << output() << log("e2eheld");
    const std::string log = this->log("e2eheld");
    EXPECT_NE(log.find("destroy handler used 20 held objects"), std::string::npos) << log;
    // No font is loaded here: the widgets' text asks for the default one.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(line.find("ERROR") == std::string::npos || line.find("font ") != std::string::npos) << line;
}

} // namespace
