// Spawns: the square a spawn covers, the spawns XML read into g_creatures' table (offsets, floors,
// directions, the shared values of a creature type, refusals and errors) and written back under
// "data" in the working directory.
#include <client/data/CreatureManager.h>
#include <client/world/Creature.h>
#include <client/world/Item.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <filesystem>
#include <framework/stdext/cast.h>
#include <gtest/gtest.h>
#include <support/GameDataXmlTest.h>
#include <support/LogLines.h>

namespace {

using gamexml::spawnElement;
using gamexml::spawnsFile;

class SpawnTest : public GameDataXmlTest
{
protected:
    void SetUp() override
    {
        GameDataXmlTest::SetUp();
        put("monsters/rat.xml", gamexml::creatureFile("rat", R"(type="21")"));
        put("monsters/deer.xml", gamexml::creatureFile("deer", R"(type="31")"));
        put("monsters/sam.xml", gamexml::creatureFile("sam", R"(type="128")", "npc"));
        put("monsters/monsters.xml", gamexml::monstersIndex({"rat", "deer", "sam"}));
    }
    void loadMonsters() { g_creatures.loadMonsters("/monsters/monsters.xml"); }
    CreatureTypePtr type(const std::string& name) { return g_creatures.getCreatureByName(name); }
    // The text as "/spawns.xml", loaded into g_creatures.
    void loadSpawns(const std::string& text)
    {
        put("spawns.xml", text);
        g_creatures.loadSpawns("/spawns.xml");
    }
    // The creatures of the spawn at the centre as "name@x,y,z".
    std::vector<std::string> creaturesAt(const Position& center)
    {
        std::vector<std::string> found;
        const SpawnPtr spawn = g_creatures.getSpawn(center);
        if (!spawn) return found;
        for (const auto& [pos, t] : spawn->getCreatureTable())
            found.push_back(t->getName() + "@" + stdext::to_string(pos));
        return found;
    }
    // The names of the creatures standing on the map's square, bottom first.
    static std::vector<std::string> onMap(const Position& pos)
    {
        std::vector<std::string> names;
        if (const TilePtr& tile = g_map.getTile(pos))
            for (const CreaturePtr& creature : tile->getCreatures())
                names.push_back(creature->getName());
        return names;
    }
};

TEST_F(SpawnTest, TheSquareOfTheRadiusTakesCreatures)
{
    loadMonsters();
    const SpawnPtr spawn = g_creatures.addSpawn(Position(100, 100, 7), 2);
    LogLines log;
    for (const Position& pos : {Position(102, 98, 7), Position(98, 102, 3), Position(100, 100, 7)})
        spawn->addCreature(pos, type("Rat"));
    spawn->addCreature(Position(103, 100, 7), type("Rat"));
    spawn->addCreature(Position(101, 97, 7), type("Deer"));
    spawn->addCreature(Position(101, 101, 7), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "WARNING: cannot place creature at 103,100,7 (spawn's center position: 100,100,7, "
                               "spawn radius: 2) (increment radius)",
                               "WARNING: cannot place creature at 101,97,7 (spawn's center position: 100,100,7, "
                               "spawn radius: 2) (increment radius)",
                           }));
    // A position keeps its first type.
    spawn->addCreature(Position(102, 98, 7), type("Deer"));
    EXPECT_EQ(creaturesAt(Position(100, 100, 7)),
              (std::vector<std::string>{"Rat@98,102,3", "Rat@100,100,7", "Rat@102,98,7"}));
    // Every placed creature stands on the map, the one whose type its position refused too; the
    // creatures refused by the square do not.
    EXPECT_EQ(onMap(Position(102, 98, 7)), (std::vector<std::string>{"Rat", "Deer"}));
    EXPECT_EQ(onMap(Position(98, 102, 3)), std::vector<std::string>{"Rat"});
    EXPECT_FALSE(g_map.getTile(Position(103, 100, 7)));
    EXPECT_FALSE(g_map.getTile(Position(101, 97, 7)));
    spawn->removeCreature(Position(100, 100, 7));
    spawn->removeCreature(Position(1, 1, 1));
    EXPECT_EQ(spawn->getCreatures().size(), 2u);
    EXPECT_EQ(onMap(Position(100, 100, 7)), std::vector<std::string>{"Rat"});

    // On a square of six things the creature goes in at stack position 4.
    const Position crowded(99, 99, 7);
    for (int i = 0; i < 6; ++i)
        g_map.addThing(ItemPtr(new Item), crowded, i);
    spawn->addCreature(crowded, type("Deer"));
    const TilePtr& tile = g_map.getTile(crowded);
    ASSERT_EQ(tile->getThingCount(), 7);
    EXPECT_TRUE(tile->getThing(4)->isCreature());

    // An unlimited radius takes any position; a spawn made by a script has radius 0 and no centre.
    const SpawnPtr everywhere = g_creatures.addSpawn(Position(10, 10, 7), Spawn::kUnlimitedRadius);
    everywhere->addCreature(Position(60000, 3, 15), type("Deer"));
    EXPECT_EQ(everywhere->getCreatures(), std::vector<CreatureTypePtr>{type("Deer")});
    const SpawnPtr fresh(new Spawn);
    fresh->addCreature(Position(1, 1, 7), type("Deer"));
    EXPECT_EQ(log.lines().back(), "WARNING: cannot place creature at 1,1,7 (spawn's center position: 65535,65535,255, "
                                  "spawn radius: 0) (increment radius)");
    // Huge radii and coordinates do not overflow the square's bounds.
    fresh->setCenterPos(Position(2147483647, -2147483647 - 1, 7));
    fresh->setRadius(2147483647);
    EXPECT_TRUE(fresh->covers(Position(0, -1, 7)));
    EXPECT_FALSE(fresh->covers(Position(-1, -1, 7)));
    EXPECT_FALSE(fresh->covers(Position(0, 0, 7)));
}

TEST_F(SpawnTest, TheTableByCentre)
{
    loadMonsters();
    const SpawnPtr a = g_creatures.addSpawn(Position(100, 100, 7), 2);
    const SpawnPtr b = g_creatures.addSpawn(Position(200, 100, 7), -1);
    EXPECT_EQ(g_creatures.addSpawn(Position(100, 100, 7), 5), a);
    EXPECT_EQ(a->getRadius(), 5);
    EXPECT_EQ(g_creatures.getSpawn(Position(100, 100, 7)), a);
    EXPECT_FALSE(g_creatures.getSpawn(Position(100, 100, 6)));

    // The floor is not compared; the first covering spawn in centre order answers.
    EXPECT_EQ(g_creatures.getSpawnForPlacePos(Position(105, 95, 2)), a);
    EXPECT_EQ(g_creatures.getSpawnForPlacePos(Position(106, 100, 7)), b);
    g_creatures.deleteSpawn(b);
    g_creatures.deleteSpawn(nullptr);
    EXPECT_FALSE(g_creatures.getSpawnForPlacePos(Position(106, 100, 7)));
    EXPECT_EQ(g_creatures.getSpawns(), std::vector<SpawnPtr>{a});

    // The entry stays under the centre the spawn had when it was added.
    a->setCenterPos(Position(500, 500, 7));
    EXPECT_EQ(g_creatures.getSpawn(Position(100, 100, 7)), a);
    EXPECT_EQ(g_creatures.getSpawnForPlacePos(Position(101, 101, 7)), a);
    EXPECT_FALSE(g_creatures.getSpawnForPlacePos(Position(500, 500, 7)));

    a->addCreature(Position(501, 501, 7), type("Rat"));
    g_creatures.clearSpawns();
    EXPECT_TRUE(g_creatures.getSpawns().empty());
    EXPECT_TRUE(a->getCreatures().empty());
}

TEST_F(SpawnTest, EntriesArePlacedFromTheFile)
{
    loadMonsters();
    LogLines log;
    loadSpawns(spawnsFile({
        spawnElement(R"(centerx="100" centery="100" centerz="7" radius="2")",
                     {{"monster", "rat", R"(spawntime="60" direction="3" x="-1" y="2" z="6")"},
                      {"monster", "Rat", R"(spawntime="90" direction="4" x="1" y="1")"},
                      {"npc", "sam", R"(spawntime="x" direction="-1" x="0" z="7")"},
                      {"monster", "ghost", R"(x="2" y="2" z="7")"},
                      {"monster", "deer", R"(direction="2" x="abc" y="-2" z="7")"}}),
        spawnElement(R"(centerx="100" centery="100" centerz="7" radius="9")",
                     {{"npc", "deer", R"(direction="1" z="7")"}}),
        spawnElement(R"(centerx="300" centery="300" centerz="6" radius="x")", {{"npc", "deer", R"(x="1" z="6")"}}),
    }));
    EXPECT_TRUE(g_creatures.isSpawnLoaded());

    // Offsets from the centre, the floor as it stands (0 when missing), the centre's coordinate for a
    // missing or unreadable offset; an unknown name is skipped after the lookup's warning.
    EXPECT_EQ(creaturesAt(Position(100, 100, 7)),
              (std::vector<std::string>{"Rat@99,102,6", "Deer@100,98,7", "Sam@100,100,7", "Rat@101,101,0"}));
    EXPECT_EQ(g_creatures.getSpawn(Position(100, 100, 7))->getRadius(), 2);
    // A second spawn of one centre is dropped; a radius of "x" is 0, which refuses its own offset.
    EXPECT_EQ(g_creatures.getSpawns().size(), 2u);
    EXPECT_TRUE(creaturesAt(Position(300, 300, 6)).empty());
    // The dropped spawn's creature still went onto the map, facing as its entry said.
    EXPECT_EQ(onMap(Position(100, 100, 7)), (std::vector<std::string>{"Sam", "Deer"}));
    EXPECT_EQ(g_map.getTile(Position(100, 100, 7))->getCreatures()[1]->getDirection(), Kav::East);
    EXPECT_EQ(onMap(Position(99, 102, 6)), std::vector<std::string>{"Rat"});
    EXPECT_FALSE(g_map.getTile(Position(301, 300, 6)));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "WARNING: could not find creature with name: Ghost",
                               "WARNING: cannot place creature at 301,300,6 (spawn's center position: 300,300,6, "
                               "spawn radius: 0) (increment radius)",
                           }));

    // The type carries the values of its last entry: spawn time 90 and a direction of 4 read as north;
    // the deer's last entry faced east from an npc element.
    const CreatureTypePtr rat = type("Rat"), sam = type("Sam"), deer = type("Deer");
    EXPECT_EQ(rat->getSpawnTime(), 90);
    EXPECT_EQ(rat->getDirection(), Kav::North);
    EXPECT_EQ(rat->getRace(), CreatureType::kMonsterRace);
    EXPECT_EQ(sam->getSpawnTime(), 0);
    EXPECT_EQ(sam->getDirection(), Kav::North);
    EXPECT_EQ(sam->getRace(), CreatureType::kNpcRace);
    EXPECT_EQ(deer->getDirection(), Kav::North);
    EXPECT_EQ(deer->getRace(), CreatureType::kNpcRace);
}

TEST_F(SpawnTest, DirectionsOtherThanEastSouthAndWestFaceNorth)
{
    const std::pair<const char*, Kav::Direction> cases[] = {
        {"1", Kav::East},  {"2", Kav::South},  {"3", Kav::West}, {"0", Kav::North},
        {"4", Kav::North}, {"-1", Kav::North}, {"", Kav::North}, {"2x", Kav::North},
    };
    for (const auto& [direction, expected] : cases) {
        SCOPED_TRACE(direction);
        gamexml::restartGameData();
        loadMonsters();
        loadSpawns(spawnsFile({spawnElement(R"(centerx="10" centery="10" centerz="7" radius="1")",
                                            {{"monster", "rat", std::string("direction=\"") + direction + "\""}})}));
        EXPECT_EQ(type("Rat")->getDirection(), expected);
    }
}

TEST_F(SpawnTest, LoadsAreRefusedBeforeTheMonstersAndAfterASuccess)
{
    const std::string file =
        spawnsFile({spawnElement(R"(centerx="10" centery="10" centerz="7" radius="1")", {{"monster", "rat", ""}})});
    LogLines log;
    loadSpawns(file);
    EXPECT_EQ(log.newLines(), std::vector<std::string>{"WARNING: creatures aren't loaded yet to load spawns."});
    EXPECT_FALSE(g_creatures.isSpawnLoaded());

    loadMonsters();
    loadSpawns(file);
    EXPECT_TRUE(log.newLines().empty());
    g_creatures.getSpawn(Position(10, 10, 7))->setRadius(4);
    loadSpawns(spawnsFile({spawnElement(R"(centerx="20" centery="20" centerz="7" radius="1")", {})}));
    EXPECT_EQ(log.newLines(), std::vector<std::string>{"WARNING: attempt to reload spawns."});
    EXPECT_EQ(g_creatures.getSpawns().size(), 1u);
    EXPECT_EQ(g_creatures.getSpawn(Position(10, 10, 7))->getRadius(), 4);

    // Even after the table was emptied.
    g_creatures.clearSpawns();
    loadSpawns(file);
    EXPECT_EQ(log.newLines(), std::vector<std::string>{"WARNING: attempt to reload spawns."});
    EXPECT_TRUE(g_creatures.getSpawns().empty());
    EXPECT_TRUE(g_creatures.isSpawnLoaded());
}

TEST_F(SpawnTest, MalformedFilesAreLoggedAndKeepTheSpawnsRead)
{
    const std::string good =
        spawnElement(R"(centerx="10" centery="10" centerz="7" radius="1")", {{"monster", "rat", ""}});
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<spawns>";
    const std::pair<std::string, std::string> cases[] = {
        // The quote after the file name is missing in the message itself.
        {"<spawns><spawn centerx=\"10\">", "cannot load spawns xml file '/spawns.xml: 'Error reading Element value.'"},
        {deep, "cannot load spawns xml file '/spawns.xml: 'elements nested too deeply'"},
        // Nothing after a zero byte is read, though a UTF-8 lead byte before it would step the parser over it.
        {std::string("<?xml version=\"1.0\"?><spawns><spawn centerx=\"10\xdd") + '\0' +
             "\" centery=\"10\" centerz=\"7\" radius=\"1\"/></spawns>",
         "cannot load spawns xml file '/spawns.xml: 'Error parsing Element.'"},
        {"<spawn/>", "malformed spawns file"},
        {spawnsFile({good, "  <area/>\n"}), "invalid spawn node"},
        {spawnsFile({good, spawnElement(R"(centerx="20" centery="20" centerz="7" radius="1")",
                                        {{"monster", "rat", ""}, {"creature", "deer", ""}, {"monster", "deer", ""}})}),
         "invalid spawn-subnode creature"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        gamexml::restartGameData();
        loadMonsters();
        LogLines log;
        loadSpawns(text);
        EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Failed to load '/spawns.xml': " + message});
        // What was read stays, and the file may be loaded again once it is mended.
        EXPECT_EQ(g_creatures.getSpawns().size(), message.starts_with("invalid spawn") ? 1u : 0u);
        EXPECT_FALSE(g_creatures.isSpawnLoaded());
    }
    loadSpawns(spawnsFile({good}));
    EXPECT_TRUE(g_creatures.isSpawnLoaded());

    LogLines log;
    gamexml::restartGameData();
    loadMonsters();
    g_creatures.loadSpawns("/none.xml");
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "ERROR: Failed to load '/none.xml': unable to open file '/none.xml': not found"});
}

TEST_F(SpawnTest, SavedWithOffsetsFromTheCentre)
{
    loadMonsters();
    loadSpawns(spawnsFile({spawnElement(R"(centerx="100" centery="100" centerz="7" radius="5")",
                                        {{"monster", "rat", R"(spawntime="60" x="-5" y="5" z="7")"},
                                         {"monster", "rat", R"(spawntime="90" direction="2" x="0" y="0" z="8")"}})}));
    const SpawnPtr spawn = g_creatures.addSpawn(Position(100, 100, 7), 5);
    // A type no spawns file named has no race: it is written as an npc.
    spawn->addCreature(Position(105, 95, 7), type("Deer"));
    g_creatures.addSpawn(Position(50, 60, 7), -1);
    std::filesystem::create_directories(m_dir / "data" / "world");

    LogLines log;
    g_creatures.saveSpawns("/world/spawns.xml");
    EXPECT_TRUE(log.lines().empty());
    // Both rat entries carry the type's last spawn time and direction.
    EXPECT_EQ(saved("/world/spawns.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<spawns>\n"
              "    <spawn centerx=\"50\" centery=\"60\" centerz=\"7\" radius=\"-1\" />\n"
              "    <spawn centerx=\"100\" centery=\"100\" centerz=\"7\" radius=\"5\">\n"
              "        <monster name=\"Rat\" spawntime=\"90\" direction=\"2\" x=\"-5\" y=\"5\" z=\"7\" />\n"
              "        <monster name=\"Rat\" spawntime=\"90\" direction=\"2\" x=\"0\" y=\"0\" z=\"8\" />\n"
              "        <npc name=\"Deer\" spawntime=\"0\" direction=\"0\" x=\"5\" y=\"-5\" z=\"7\" />\n"
              "    </spawn>\n"
              "</spawns>\n");

    for (const std::string name : {"/../spawns.xml", "spawns.xml"}) {
        g_creatures.saveSpawns(name);
        EXPECT_EQ(log.newLines().back(),
                  "ERROR: Failed to save '" + name + "': '" + name + "' is no file name inside the data folder");
    }
    g_creatures.saveSpawns("/nowhere/spawns.xml");
    EXPECT_EQ(log.newLines().back(), "ERROR: Failed to save '/nowhere/spawns.xml': failed to save spawns XML "
                                     "/nowhere/spawns.xml: No such file or directory");
    EXPECT_FALSE(std::filesystem::exists(m_dir.parent_path() / "spawns.xml"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "dataspawns.xml"));
}

TEST_F(SpawnTest, SavedCreaturesReadBackWhereTheyStoodAtTheEdgesOfTheCoordinates)
{
    loadMonsters();
    const Position center(1, -1, 7);
    const std::vector<Position> places = {Position(-2147483647 - 1, 2147483647, -32768),
                                          Position(2147483647, -2147483647 - 1, 32767), Position(0, 0, 0)};
    const SpawnPtr spawn = g_creatures.addSpawn(center, Spawn::kUnlimitedRadius);
    for (const Position& pos : places)
        spawn->addCreature(pos, type("Rat"));
    std::filesystem::create_directories(m_dir / "data" / "world");
    g_creatures.saveSpawns("/world/spawns.xml");
    const std::vector<std::string> before = creaturesAt(center);
    ASSERT_EQ(before.size(), places.size());

    const std::string text = saved("/world/spawns.xml");
    gamexml::restartGameData();
    loadMonsters();
    LogLines log;
    loadSpawns(text);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(creaturesAt(center), before);
    g_creatures.saveSpawns("/world/spawns.xml");
    EXPECT_EQ(saved("/world/spawns.xml"), text);
}

// A creature named with a zero byte was read back up to that byte: another type's name, or none.
TEST_F(SpawnTest, ANameHoldingAZeroByteReadsBackWhole)
{
    loadMonsters();
    const std::string name("Rat\0ling", 8);
    type("Deer")->setName(name);
    const Position center(10, 10, 7);
    g_creatures.addSpawn(center, 1)->addCreature(Position(11, 10, 7), type(name));
    std::filesystem::create_directories(m_dir / "data" / "world");
    g_creatures.saveSpawns("/world/spawns.xml");
    const std::vector<std::string> before = creaturesAt(center);
    ASSERT_EQ(before, std::vector<std::string>{name + "@11,10,7"});

    const std::string text = saved("/world/spawns.xml");
    g_creatures.clearSpawns();
    loadSpawns(text);
    EXPECT_EQ(creaturesAt(center), before);
}

} // namespace
