// Creature types: creature files read into names and outfits, the monsters index with its path rules,
// NPC folders, the errors the loaders raise, the lookups by name and by look, and cast.
#include <client/data/CreatureManager.h>
#include <client/data/const.h>
#include <client/world/Creature.h>
#include <framework/stdext/exception.h>
#include <gtest/gtest.h>
#include <support/GameDataXmlTest.h>
#include <support/LogLines.h>

namespace {

using gamexml::creatureFile;
using gamexml::monstersIndex;

std::vector<std::string> namesOf(const CreatureManager& creatures)
{
    std::vector<std::string> names;
    for (const CreatureTypePtr& type : creatures.getCreatures())
        names.push_back(type->getName());
    return names;
}

// The message a call raises, "" when it raises nothing.
template<typename F> std::string raised(F&& call)
{
    try {
        call();
    } catch (const stdext::exception& e) {
        return e.what();
    }
    return "";
}

TEST(CreatureType, FilesGiveNormalisedNamesAndOutfits)
{
    struct Case
    {
        const char* name;
        const char* look;
        const char* root;
        const char* typeName;
        int category, lookType, auxType, head, addons;
    };
    const int creature = static_cast<int>(ThingCategory::Creature), item = static_cast<int>(ThingCategory::Item);
    const Case cases[] = {
        {"  OLD stone golem  ", R"(type="67" head="1" body="2" legs="3" feet="4" addons="3" mount="5")", "monster",
         "Old Stone Golem", creature, 67, 0, 1, 3},
        {"Rat", R"(type="0" typeex="2148")", "monster", "Rat", item, 128, 2148, 0, 0},
        {"rat", R"(type="abc" typeex="12" head="x")", "monster", "Rat", item, 128, 12, 0, 0},
        {"rat", R"(type="-5" typeex="7x")", "monster", "Rat", item, 128, 0, 0, 0},
        {"rat", R"(head="9")", "npc", "Rat", item, 128, 0, 9, 0},
        // Latin-1 letters: 0xC4 lowers to 0xE4, which the word start raises back.
        {"\xC4RGER ork", R"(type="5")", "npc", "\xC4rger Ork", creature, 5, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typeName);
        CreatureManager creatures;
        creatures.loadCreatureBuffer(creatureFile(c.name, c.look, c.root));
        ASSERT_EQ(creatures.getCreatures().size(), 1u);
        const CreatureTypePtr& type = creatures.getCreatures()[0];
        EXPECT_EQ(type->getName(), c.typeName);
        const Outfit& outfit = type->getOutfit();
        EXPECT_EQ(outfit.getCategory(), c.category);
        EXPECT_EQ(outfit.getId(), c.lookType);
        EXPECT_EQ(outfit.getAuxId(), c.auxType);
        EXPECT_EQ(outfit.getHead(), c.head);
        EXPECT_EQ(outfit.getAddons(), c.addons);
        EXPECT_FALSE(type->getRace().has_value());
        EXPECT_EQ(type->getSpawnTime(), 0);
    }

    CreatureManager creatures;
    creatures.loadCreatureBuffer(creatureFile("Rat", R"(type="21" body="2" legs="3" feet="4" mount="5")"));
    const Outfit& outfit = creatures.getCreatures()[0]->getOutfit();
    EXPECT_EQ(std::vector<int>({outfit.getBody(), outfit.getLegs(), outfit.getFeet(), outfit.getMount()}),
              std::vector<int>({2, 3, 4, 5}));

    // Without a look element nothing is added, and nothing is raised.
    EXPECT_EQ(raised([&] { creatures.loadCreatureBuffer(creatureFile("Ghost", "")); }), "");
    EXPECT_EQ(namesOf(creatures), std::vector<std::string>{"Rat"});
}

TEST(CreatureType, MalformedFilesRaiseTheirErrors)
{
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<monster name=\"a\">";
    // Far deeper, after markup the parser passes over without nesting: end tags before the root,
    // an unknown tag holding a quote, a declaration whose value holds a '>', a comment opened by
    // "<!-->" holding end tags.
    std::string deeper;
    for (int i = 0; i < 200000; ++i)
        deeper += "<a>";
    const std::string strayEnds = [] {
        std::string ends;
        for (int i = 0; i < 200000; ++i)
            ends += "</";
        return ends + ">";
    }();
    const std::pair<std::string, std::string> cases[] = {
        {"", "cannot load creature buffer: Error document empty."},
        {"<monster name=\"Rat\"><look type=\"2\"></monster>", "cannot load creature buffer: Error reading end tag."},
        {deep, "cannot load creature buffer: elements nested too deeply"},
        {strayEnds + deeper, "cannot load creature buffer: elements nested too deeply"},
        {"< '>" + deeper, "cannot load creature buffer: elements nested too deeply"},
        {"<?xml version='>' <x '?>" + deeper, "cannot load creature buffer: elements nested too deeply"},
        {"<r><!-->" + strayEnds + " -->" + deeper, "cannot load creature buffer: elements nested too deeply"},
        // Read as UTF-8 (after a byte-order mark, or after a first declaration naming no other encoding),
        // the parser passes over byte-order marks inside a declaration as blanks; otherwise it does not.
        {"\xEF\xBB\xBF<?xml \xEF\xBB\xBFversion='><!--'?>" + deeper,
         "cannot load creature buffer: elements nested too deeply"},
        {"\xEF\xBB\xBF<?xml version=\xEF\xBB\xBF'1'?>" + deeper,
         "cannot load creature buffer: elements nested too deeply"},
        {"<?xml version='1'?><?xml \xEF\xBB\xBFversion='><!--'?>" + deeper,
         "cannot load creature buffer: elements nested too deeply"},
        {"<?xml \xEF\xBB\xBFversion='x>" + deeper + "'?><!--\xE9-->",
         "cannot load creature buffer: elements nested too deeply"},
        // A character reference runs to the first ';' after it when only (hex) digits stand just before
        // it: the parser reads the "<!--" between as part of it.
        {"<r>&#x<!--x;" + deeper, "cannot load creature buffer: elements nested too deeply"},
        {"<r>&#<!--#;" + deeper, "cannot load creature buffer: elements nested too deeply"},
        {"<r a='&#x'><!--x;'>" + deeper, "cannot load creature buffer: elements nested too deeply"},
        {"<?xml version='&#x'><!--x;'?>" + deeper, "cannot load creature buffer: elements nested too deeply"},
        {"<creature name=\"Rat\"><look type=\"2\"/></creature>", "invalid root tag name"},
        {"<!-- only a comment -->", "invalid root tag name"},
    };
    CreatureManager creatures;
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(raised([&, &text = text] { creatures.loadCreatureBuffer(text); }), message);
    }
    EXPECT_TRUE(creatures.getCreatures().empty());
}

TEST(CreatureType, LookupsByNameAndLookAndCast)
{
    CreatureManager creatures;
    creatures.loadCreatureBuffer(creatureFile("Rat", R"(type="21")"));
    creatures.loadCreatureBuffer(creatureFile("rat", R"(type="22")"));
    creatures.loadCreatureBuffer(creatureFile("Stone", R"(typeex="1285")"));
    const CreatureTypePtr firstRat = creatures.getCreatures()[0];

    LogLines log;
    EXPECT_EQ(creatures.getCreatureByName("rat"), firstRat);
    EXPECT_EQ(creatures.getCreatureByName("  RAT "), firstRat);
    EXPECT_EQ(creatures.getCreatureByLook(22), creatures.getCreatures()[1]);
    EXPECT_EQ(creatures.getCreatureByLook(1285), creatures.getCreatures()[2]);
    EXPECT_TRUE(log.lines().empty());

    const CreatureTypePtr& null = creatures.getCreatureByName("dragon LORD");
    EXPECT_EQ(null, creatures.getNullCreatureType());
    EXPECT_EQ(creatures.getCreatureByLook(999), null);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING: could not find creature with name: Dragon Lord",
                                                     "WARNING: could not find creature with looktype: 999"}));

    // Names a script changes are found as they now stand.
    firstRat->setName("Big Rat");
    EXPECT_EQ(creatures.getCreatureByName("rat"), creatures.getCreatures()[1]);
    EXPECT_EQ(creatures.getCreatureByName("big rat"), firstRat);
    creatures.getCreatures()[2]->setName("Rat");
    creatures.getCreatures()[1]->setName("Mouse");
    EXPECT_EQ(creatures.getCreatureByName("Rat"), creatures.getCreatures()[2]);

    // cast: the name put through the same rules, the direction and the outfit.
    const CreatureTypePtr type(new CreatureType);
    type->setName("  young SEA serpent");
    type->setDirection(Kav::West);
    // Look 0: no thing types are loaded, and a creature takes only the looks that exist.
    Outfit outfit;
    outfit.setId(0);
    outfit.setHead(7);
    type->setOutfit(outfit);
    const CreaturePtr creature = type->cast();
    EXPECT_EQ(creature->getName(), "Young Sea Serpent");
    EXPECT_EQ(creature->getDirection(), Kav::West);
    EXPECT_EQ(creature->getOutfit(), outfit);
    EXPECT_NE(type->cast(), creature);
    EXPECT_EQ(CreatureType().cast()->getDirection(), Kav::North);

    // clear keeps the monsters counted as loaded; terminate drops the null type.
    creatures.clear();
    EXPECT_TRUE(creatures.getCreatures().empty());
    EXPECT_EQ(creatures.getCreatureByName("Rat"), creatures.getNullCreatureType());
    creatures.terminate();
    EXPECT_FALSE(creatures.getCreatureByName("Rat"));
    EXPECT_FALSE(creatures.getCreatureByLook(21));
}

class CreatureFiles : public GameDataXmlTest
{
protected:
    CreatureManager m_creatures;
};

TEST_F(CreatureFiles, TheIndexNamesFilesInItsOwnFolder)
{
    put("monsters/rat.xml", creatureFile("rat", R"(type="21")"));
    put("monsters/cave rat.xml", creatureFile("cave rat", R"(type="56")"));
    put("monsters/monsters.xml", monstersIndex({"rat", "rat.xml", "cave rat"}));
    EXPECT_FALSE(m_creatures.isLoaded());
    m_creatures.loadMonsters("/monsters/monsters.xml");
    EXPECT_TRUE(m_creatures.isLoaded());
    // The same file twice gives two types of one name.
    EXPECT_EQ(namesOf(m_creatures), (std::vector<std::string>{"Rat", "Rat", "Cave Rat"}));

    // An index name without a folder is the folder itself: "monsters.xml/rat.xml" (found here under
    // the search path's "/data", as no folder can share the index file's name).
    put("monsters.xml", monstersIndex({"rat"}));
    put("data/monsters.xml/rat.xml", creatureFile("Sewer Rat", R"(type="21")"));
    CreatureManager flat;
    flat.loadMonsters("monsters.xml");
    EXPECT_EQ(namesOf(flat), std::vector<std::string>{"Sewer Rat"});
}

TEST_F(CreatureFiles, IndexFailuresRaiseAndKeepTheTypesRead)
{
    put("m/rat.xml", creatureFile("rat", R"(type="21")"));
    put("m/bad.xml", "<monster name=\"Bad\"><look type=\"2\"></monster>");
    const std::pair<std::string, std::string> cases[] = {
        {"<monsters><monster file=\"rat\">",
         "cannot open monsters file '/m/index.xml': 'Error reading Element value.'"},
        {"<creatures><monster file=\"rat\"/></creatures>", "malformed monsters xml file"},
        {"<monsters><monster file=\"rat\"/><monster file=\"bad\"/></monsters>",
         "cannot load creature buffer: Error reading end tag."},
        {"<monsters><monster file=\"rat\"/><monster/></monsters>", "unable to open file '/m/.xml': not found"},
    };
    for (const auto& [index, message] : cases) {
        SCOPED_TRACE(message);
        CreatureManager creatures;
        put("m/index.xml", index);
        EXPECT_EQ(raised([&] { creatures.loadMonsters("/m/index.xml"); }), message);
        EXPECT_FALSE(creatures.isLoaded());
        EXPECT_EQ(creatures.getCreatures().size(),
                  message.starts_with("cannot load") || message.starts_with("unable") ? 1u : 0u);
    }
    EXPECT_EQ(raised([&] { m_creatures.loadMonsters("/m/none.xml"); }), "unable to open file '/m/none.xml': not found");
}

TEST_F(CreatureFiles, NpcFoldersAndSingleFiles)
{
    put("npcs/sam.xml", creatureFile("sam", R"(type="128")", "npc"));
    put("npcs/riona.npc", creatureFile("riona", R"(type="136")", "npc"));
    put("npcs/readme.txt", creatureFile("notes", "", "npc"));
    for (const std::string folder : {"/npcs", "/npcs/"}) {
        SCOPED_TRACE(folder);
        CreatureManager creatures;
        creatures.loadNpcs(folder);
        EXPECT_EQ(namesOf(creatures), (std::vector<std::string>{"Riona", "Sam"}));
        EXPECT_FALSE(creatures.isLoaded());
    }
    EXPECT_EQ(raised([&] { m_creatures.loadNpcs("/nowhere"); }), "NPCs folder '/nowhere' was not found.");
    EXPECT_EQ(raised([&] { m_creatures.loadNpcs("/npcs/sam.xml"); }), "NPCs folder '/npcs/sam.xml' was not found.");

    // A file that is no creature file stops the folder; the types before it stay.
    put("npcs/zed.xml", "not xml");
    EXPECT_EQ(raised([&] { m_creatures.loadNpcs("/npcs"); }), "cannot load creature buffer: Error document empty.");
    EXPECT_EQ(namesOf(m_creatures), (std::vector<std::string>{"Riona", "Sam"}));

    m_creatures.loadSingleCreature("/npcs/sam.xml");
    EXPECT_EQ(namesOf(m_creatures), (std::vector<std::string>{"Riona", "Sam", "Sam"}));
    EXPECT_EQ(raised([&] { m_creatures.loadSingleCreature("/npcs/none.xml"); }),
              "unable to open file '/npcs/none.xml': not found");
}

TEST_F(CreatureFiles, TenThousandFilesInOneFolder)
{
    for (int i = 0; i < 10000; ++i)
        put("many/" + std::to_string(i) + ".xml", creatureFile("npc " + std::to_string(i), R"(type="128")", "npc"));
    m_creatures.loadNpcs("/many");
    ASSERT_EQ(m_creatures.getCreatures().size(), 10000u);
    EXPECT_EQ(m_creatures.getCreatureByName("NPC 9999")->getName(), "Npc 9999");
}

} // namespace
