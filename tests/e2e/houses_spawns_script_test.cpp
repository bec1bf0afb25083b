// Houses, creature types and spawns from init.lua in the running client: the files read through the
// search path, and the writers putting theirs under "data" in the work directory, where the search
// path finds them again; a name leaving the data folder is refused and nothing is written outside it.
#include "e2e_support.h"

using namespace e2e;

namespace {

// The clear between saving and loading again matters: without it the house could still be the one
// from the first load, and "again" would prove nothing about the saved file. The refused save sits
// in between to show that the script carries on after it.
const char* const kScript = R"lua(
APP_NAME = "e2ehouses"
local function report(...) g_logger.info(table.concat({...}, ' ')) end
g_houses.load('/world/houses.xml')
report('house', g_houses.getHouse(7):getName())
g_houses.save('/world/houses.xml')
g_houses.save('/../escape.xml')
g_houses.clear()
g_houses.load('/data/world/houses.xml')
report('again', g_houses.getHouse(7):getName(), #g_houses.getHouseList())
g_creatures.loadMonsters('/monsters/monsters.xml')
g_creatures.loadSpawns('/world/spawns.xml')
local spawn = g_creatures.getSpawn({x = 100, y = 100, z = 7})
report('spawn', spawn:getRadius(), #spawn:getCreatures(), spawn:getCreatures()[1]:getName())
g_creatures.saveSpawns('/world/spawns.xml')
g_app.onRun = function() g_app.exit() end
)lua";

} // namespace

TEST_F(ClientRun, HousesAndSpawnsFromTheInitScript)
{
    // Only the id is given, so the name "Unnamed house #7" has to be made from it, and the saved
    // file then spells out that name and a zero for each other attribute.
    writeFile(work / "world" / "houses.xml", "<houses><house houseid=\"7\"/></houses>");
    // The entry "rat" stands for rat.xml beside this list.
    writeFile(work / "monsters" / "monsters.xml", "<monsters><monster file=\"rat\"/></monsters>");
    writeFile(work / "monsters" / "rat.xml", "<monster name=\"rat\"><look type=\"21\"/></monster>");
    writeFile(work / "world" / "spawns.xml",
              "<spawns><spawn centerx=\"100\" centery=\"100\" centerz=\"7\" radius=\"3\">"
              "<monster name=\"rat\" spawntime=\"60\" x=\"1\" y=\"-2\" z=\"7\"/></spawn></spawns>");
    // Both saves land in this folder. Making it first keeps the test independent of whether the
    // writers create folders.
    fs::create_directories(work / "data" / "world");
    script("init.lua", kScript);

    start({});
    ASSERT_EQ(finish(), 0) << output();
    // The monster is called "rat" in the files but comes back as "Rat", here and in the saved
    // spawns.
    EXPECT_TRUE(inOrder(log("e2ehouses"),
                        {"house Unnamed house #7",
                         "ERROR: Failed to save '/../escape.xml': '/../escape.xml' is no file name inside the data "
                         "folder",
                         "again Unnamed house #7 1", "spawn 3 1 Rat"}))
        << log("e2ehouses");
    // The comparison is exact, so a change to indentation, attribute order or the final line break
    // in the writer fails it.
    EXPECT_EQ(readFile(work / "data" / "world" / "houses.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<houses>\n    <house name=\"Unnamed house #7\" "
              "houseid=\"7\" entryx=\"0\" entryy=\"0\" entryz=\"0\" rent=\"0\" townid=\"0\" size=\"0\" "
              "guildhall=\"0\" />\n</houses>\n");
    // The direction missing from the input is written as 0, while the offsets 1 and -2 come back
    // unchanged.
    EXPECT_EQ(readFile(work / "data" / "world" / "spawns.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<spawns>\n    <spawn centerx=\"100\" centery=\"100\" "
              "centerz=\"7\" radius=\"3\">\n        <monster name=\"Rat\" spawntime=\"60\" direction=\"0\" x=\"1\" "
              "y=\"-2\" z=\"7\" />\n    </spawn>\n</spawns>\n");
    // One step up from "data" would put the file here; the next check covers a path that climbs
    // further.
    EXPECT_FALSE(fs::exists(work / "escape.xml"));
    EXPECT_FALSE(fs::exists(root / "escape.xml"));
}
