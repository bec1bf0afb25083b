// Houses: the attribute list, tiles and doors of one house; g_houses' list, lookups and stable sort;
// the houses XML read through the resource layer and written under "data" in the working directory,
// with names that would leave the data folder refused.
#include <client/data/HouseManager.h>
#include <client/world/Item.h>
#include <client/world/Tile.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <support/FileSizeLimit.h>
#include <support/GameDataXmlTest.h>
#include <support/LogLines.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

HousePtr house(uint32 id, const std::string& name, uint32 town = 0)
{
    const HousePtr h(new House(id, name, Position()));
    if (town) h->setTownId(town);
    return h;
}

std::vector<std::string> namesOf(const std::list<HousePtr>& houses)
{
    std::vector<std::string> names;
    for (const HousePtr& h : houses)
        names.push_back(h->getName() + "#" + std::to_string(h->getId()));
    return names;
}

TEST(House, AttributesTilesAndDoors)
{
    const HousePtr plain(new House);
    EXPECT_EQ(plain->getId(), 0u);
    EXPECT_EQ(plain->getName(), "");
    EXPECT_FALSE(plain->getEntry().isValid());
    const House entered(4, "Villa", Position(10, 20, 7));
    EXPECT_EQ(entered.getEntry(), Position(10, 20, 7));

    // Tiles take the house's flag and id; a position keeps its first tile.
    plain->setId(9);
    const TilePtr tile(new Tile(Position(5, 5, 7))), again(new Tile(Position(5, 5, 7)));
    plain->setTile(tile);
    plain->setTile(again);
    plain->setTile(nullptr);
    EXPECT_TRUE(tile->hasFlag(Tile::kHouseFlag));
    EXPECT_EQ(tile->getHouseId(), 9u);
    EXPECT_EQ(again->getHouseId(), 9u);
    EXPECT_EQ(plain->getTile(Position(5, 5, 7)), tile);
    EXPECT_FALSE(plain->getTile(Position(5, 5, 6)));

    // The item attribute holds 8 bits while the slots grow: the 257th door is numbered 0 in slot 256.
    std::vector<ItemPtr> doors;
    for (int i = 0; i < 257; ++i) {
        doors.push_back(ItemPtr(new Item));
        plain->addDoor(doors.back());
    }
    plain->addDoor(nullptr);
    EXPECT_EQ(doors[0]->getDoorId(), 0);
    EXPECT_EQ(doors[255]->getDoorId(), 255);
    EXPECT_EQ(doors[256]->getDoorId(), 0);
    EXPECT_EQ(plain->getDoor(256), doors[256]);
    EXPECT_EQ(plain->getLastDoorId(), 257u);
    // Removing by the item goes by its attribute: the 257th door empties slot 0.
    plain->removeDoor(doors[256]);
    EXPECT_FALSE(plain->getDoor(0));
    EXPECT_EQ(plain->getDoor(256), doors[256]);

    House three;
    for (int i = 0; i < 3; ++i)
        three.addDoor(ItemPtr(new Item));
    try {
        three.removeDoorById(3);
        ADD_FAILURE() << "door 3 was never handed out";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "Failed to remove door of id 3 (would overflow), max id: 3");
    }
    three.removeDoorById(2);
    EXPECT_FALSE(three.getDoor(2));
    three.removeDoorById(2);
    EXPECT_EQ(three.getLastDoorId(), 3u);
}

TEST(HouseManager, ListLookupsAndStableByteWiseSort)
{
    HouseManager houses;
    houses.addHouse(house(1, "b", 3));
    houses.addHouse(house(1, "other"));
    houses.addHouse(nullptr);
    houses.addHouse(HousePtr(new House)); // no id, no name, no town
    houses.addHouse(house(2, "A", 0));
    houses.addHouse(house(3, "a", 3));
    houses.addHouse(house(4, "A", 5));
    EXPECT_EQ(houses.getHouse(1)->getName(), "b");
    EXPECT_EQ(houses.getHouseByName("")->getId(), 0u);
    EXPECT_EQ(houses.getHouseByName("A")->getId(), 2u);
    EXPECT_FALSE(houses.getHouse(7));
    EXPECT_FALSE(houses.getHouseByName("B"));
    EXPECT_EQ(namesOf(houses.filterHouses(0)), (std::vector<std::string>{"#0", "A#2"}));
    EXPECT_EQ(namesOf(houses.filterHouses(3)), (std::vector<std::string>{"b#1", "a#3"}));

    houses.sort();
    EXPECT_EQ(namesOf(houses.getHouseList()), (std::vector<std::string>{"#0", "A#2", "A#4", "a#3", "b#1"}));
    houses.removeHouse(2);
    houses.removeHouse(77);
    EXPECT_EQ(namesOf(houses.getHouseList()), (std::vector<std::string>{"#0", "A#4", "a#3", "b#1"}));
    houses.clear();
    EXPECT_TRUE(houses.getHouseList().empty());
}

class HousesXml : public GameDataXmlTest
{
protected:
    HouseManager m_houses;
};

TEST_F(HousesXml, ElementsBecomeHousesOfTheirIds)
{
    const HousePtr listed = house(5, "Listed");
    m_houses.addHouse(listed);
    put("h.xml", R"(<?xml version="1.0"?>
<houses>
  <house houseid="7" rent="abc" guildhall="1"/>
  <house name="b" entryx="100" entryy="200" entryz="7" rent="3000000000" townid="2" size="40" guildhall="1"/>
  <house name="zero again" townid="x" guildhall="true"/>
  <house houseid="5" name="a" guildhall="2"/>
  <house houseid="8" name="A" entryx="1" entryy="2" entryz="3" size="9"/>
  <house houseid="8" name="A" rent="12" townid="4"/>
</houses>)");
    LogLines log;
    m_houses.load("/h.xml");
    EXPECT_TRUE(log.lines().empty());

    // Sorted byte-wise after the load; the listed house 5 was read into, not replaced.
    EXPECT_EQ(namesOf(m_houses.getHouseList()),
              (std::vector<std::string>{"A#8", "Unnamed house #7#7", "a#5", "zero again#0"}));
    EXPECT_EQ(m_houses.getHouse(5), listed);

    const HousePtr seven = m_houses.getHouse(7);
    EXPECT_EQ(seven->getRent(), 0u);
    EXPECT_TRUE(seven->isGuildHall());
    EXPECT_EQ(seven->getEntry(), Position(0, 0, 0));
    // An element without an id is house 0, and the second one reads every attribute again.
    const HousePtr zero = m_houses.getHouse(0);
    EXPECT_EQ(zero->getEntry(), Position(0, 0, 0));
    EXPECT_EQ(zero->getRent(), 0u);
    EXPECT_EQ(zero->getSize(), 0u);
    EXPECT_EQ(zero->getTownId(), 0u);
    EXPECT_FALSE(zero->isGuildHall());
    EXPECT_FALSE(listed->isGuildHall());
    // The same for a repeated id.
    const HousePtr eight = m_houses.getHouse(8);
    EXPECT_EQ(eight->getRent(), 12u);
    EXPECT_EQ(eight->getTownId(), 4u);
    EXPECT_EQ(eight->getSize(), 0u);
    EXPECT_EQ(eight->getEntry(), Position(0, 0, 0));
}

TEST_F(HousesXml, FailuresAreLoggedAndKeepWhatWasReadSorted)
{
    struct Case
    {
        const char* text;
        const char* logged; // after "ERROR: Failed to load '/h.xml': "
        std::vector<std::string> houses;
    };
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<houses>";
    const Case cases[] = {
        {"<house houseid=\"1\" name=\"x\"/>", "invalid root tag name", {"b#2", "c#1"}},
        {"", "failed to load '/h.xml': Error document empty. (House XML)", {"b#2", "c#1"}},
        {"<houses><house houseid=\"3\"",
         "failed to load '/h.xml': Error parsing Element. (House XML)",
         {"b#2", "c#1"}},
        {deep.c_str(), "failed to load '/h.xml': elements nested too deeply (House XML)", {"b#2", "c#1"}},
        {"<houses><house houseid=\"3\" name=\"a\"/><home houseid=\"4\"/><house houseid=\"5\"/></houses>",
         "invalid house tag.",
         {"a#3", "b#2", "c#1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        m_houses.clear();
        m_houses.addHouse(house(1, "c"));
        m_houses.addHouse(house(2, "b"));
        put("h.xml", c.text);
        LogLines log;
        m_houses.load("/h.xml");
        EXPECT_EQ(log.lines(), std::vector<std::string>{std::string("ERROR: Failed to load '/h.xml': ") + c.logged});
        EXPECT_EQ(namesOf(m_houses.getHouseList()), c.houses);
    }

    LogLines log;
    m_houses.load("/missing.xml");
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0].rfind("ERROR: Failed to load '/missing.xml': unable to open file '/missing.xml'", 0), 0u)
        << log.lines()[0];
}

TEST_F(HousesXml, SavedUnderDataInTheWorkingDirectoryAndReadBack)
{
    const HousePtr unnamed(new House);
    unnamed->setId(3);
    m_houses.addHouse(unnamed);
    const HousePtr villa(new House(4000000000u, "Villa \"Rose\"", Position(100, 200, 7)));
    villa->setRent(3000000000u);
    villa->setTownId(2);
    villa->setSize(40);
    villa->setGuildHall(true);
    m_houses.addHouse(villa);
    fs::create_directories(m_dir / "data" / "world");

    LogLines log;
    m_houses.save("/world/houses.xml");
    EXPECT_TRUE(log.lines().empty());
    // TinyXML's writer: a value holding a double quote goes in single quotes.
    EXPECT_EQ(saved("/world/houses.xml"),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<houses>\n"
              "    <house name=\"\" houseid=\"3\" entryx=\"65535\" entryy=\"65535\" entryz=\"255\" rent=\"0\" "
              "townid=\"0\" size=\"0\" guildhall=\"0\" />\n"
              "    <house name='Villa &quot;Rose&quot;' houseid=\"4000000000\" entryx=\"100\" entryy=\"200\" "
              "entryz=\"7\" rent=\"3000000000\" townid=\"2\" size=\"40\" guildhall=\"1\" />\n"
              "</houses>\n");

    // Read back through the resource layer: the absent entry comes back as the invalid position.
    put("world/houses.xml", saved("/world/houses.xml"));
    HouseManager again;
    again.load("/world/houses.xml");
    EXPECT_FALSE(again.getHouse(3)->getEntry().isValid());
    const HousePtr read = again.getHouse(4000000000u);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getName(), "Villa \"Rose\"");
    EXPECT_EQ(read->getRent(), 3000000000u);
    EXPECT_EQ(read->getEntry(), Position(100, 200, 7));
    EXPECT_TRUE(read->isGuildHall());

    // TinyXML makes no folders.
    m_houses.save("/nowhere/houses.xml");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Failed to save '/nowhere/houses.xml': failed to save "
                                                    "houses XML /nowhere/houses.xml: No such file or directory"});
}

// A save that fails midway (a full disk) keeps the file saved before and leaves no temporary.
TEST_F(HousesXml, ASaveThatFailsKeepsTheFileBeforeIt)
{
    fs::create_directories(m_dir / "data" / "world");
    const HousePtr house(new House(1, "Villa", Position(100, 200, 7)));
    m_houses.addHouse(house);
    m_houses.save("/world/houses.xml");
    const std::string before = saved("/world/houses.xml");
    for (uint32 id = 2; id < 100; ++id)
        m_houses.addHouse(HousePtr(new House(id, "House", Position(100, 200, 7))));

    LogLines log;
    {
        const FileSizeLimit fullDisk(before.size());
        m_houses.save("/world/houses.xml");
    }
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Failed to save '/world/houses.xml': failed to save "
                                                    "houses XML /world/houses.xml: File too large"});
    EXPECT_EQ(saved("/world/houses.xml"), before);
    EXPECT_FALSE(fs::exists(m_dir / "data" / "world" / "houses.xml.tmp"));

    m_houses.save("/world/houses.xml");
    EXPECT_NE(saved("/world/houses.xml").find("houseid=\"99\""), std::string::npos) << "a save that works replaces it";
}

// A houses file its owner made read-only does not open for writing: the save fails on it as it would
// writing it in place, and does not move its replacement over it. Run as an ordinary user, since the
// superuser writes any file.
TEST_F(HousesXml, AReadOnlyFileIsNotReplaced)
{
    constexpr uid_t kNobody = 65534;
    const fs::path locked = m_dir / "data" / "houses.xml";
    writeFile(locked, "old");
    fs::permissions(locked, fs::perms::owner_read);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((m_dir / "data").c_str(), kNobody, kNobody), 0);
        ASSERT_EQ(::chown(locked.c_str(), kNobody, kNobody), 0);
    }
    m_houses.addHouse(HousePtr(new House(1, "Villa", Position(100, 200, 7))));
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(2);
        LogLines log;
        m_houses.save("/houses.xml");
        ::_exit(log.lines() == std::vector<std::string>{"ERROR: Failed to save '/houses.xml': failed to save houses "
                                                        "XML /houses.xml: Permission denied"}
                    ? 0
                    : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(saved("/houses.xml"), "old");
    EXPECT_FALSE(fs::exists(m_dir / "data" / "houses.xml.tmp"));
}

// Written in place, the file kept its permissions; its replacement keeps them too, so a file kept
// private does not become readable by others with a save.
TEST_F(HousesXml, TheFileKeepsItsPermissions)
{
    using enum fs::perms;
    const fs::path file = m_dir / "data" / "houses.xml";
    m_houses.addHouse(HousePtr(new House(1, "Villa", Position(100, 200, 7))));
    const mode_t oldMask = ::umask(022);
    for (const fs::perms mode : {owner_read | owner_write, owner_read | owner_write | group_read | group_write}) {
        writeFile(file, "old");
        fs::permissions(file, mode);
        m_houses.save("/houses.xml");
        EXPECT_NE(saved("/houses.xml"), "old");
        EXPECT_EQ(fs::status(file).permissions() & all, mode);
    }
    ::umask(oldMask);
}

TEST_F(HousesXml, NamesOfLatinOneAndUtf8LettersReadBackAsTheirBytes)
{
    // A Latin-1 letter at or near the end of a value, under the writer's UTF-8 declaration.
    const std::vector<std::string> names = {"Caf\xE9", "Gro\xDF", "\xE9t\xE9 x", "Rue \xF4z", "Caf\xC3\xA9"};
    for (size_t i = 0; i < names.size(); ++i)
        m_houses.addHouse(house(uint32(i + 1), names[i]));
    fs::create_directories(m_dir / "data" / "world");
    m_houses.save("/world/houses.xml");

    put("world/houses.xml", saved("/world/houses.xml"));
    HouseManager again;
    LogLines log;
    again.load("/world/houses.xml");
    EXPECT_TRUE(log.lines().empty());
    for (size_t i = 0; i < names.size(); ++i) {
        const HousePtr read = again.getHouse(uint32(i + 1));
        ASSERT_TRUE(read) << i;
        EXPECT_EQ(read->getName(), names[i]);
    }

    // The same with a byte-order mark before the declaration.
    put("marked.xml", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<houses><house houseid=\"9\" "
                      "name=\"Caf\xE9\"/></houses>");
    again.load("/marked.xml");
    EXPECT_TRUE(log.lines().empty());
    ASSERT_TRUE(again.getHouse(9));
    EXPECT_EQ(again.getHouse(9)->getName(), "Caf\xE9");
}

TEST_F(HousesXml, SavedHousesReadBackAsTheyWere)
{
    struct Case
    {
        std::string name;
        uint32 number; // id, rent, size and town
        Position entry;
        bool guildHall;
    };
    const Case cases[] = {
        {"A & B <c> \"d\" 'e'", 4294967295u, Position(-2147483647 - 1, 2147483647, -32768), true},
        {"&amp; &#x41; &#65;", 0, Position(0, 0, 0), false},
        {"  spaces  ", 1, Position(65535, 65535, 255), true},
        {"line\nbreak\r\n\ttab\x01\x7F", 2, Position(1, 2, 32767), false},
        {std::string("zero\0byte", 9), 3, Position(100, 200, 7), false},
        {"Caf\xC3\xA9", 5, Position(-1, -1, -1), true},
    };
    for (const Case& c : cases) {
        const HousePtr h(new House(c.number + 7, c.name, c.entry));
        h->setId(c.number);
        h->setRent(c.number);
        h->setSize(c.number);
        h->setTownId(c.number);
        h->setGuildHall(c.guildHall);
        m_houses.addHouse(h);
    }
    fs::create_directories(m_dir / "data" / "world");
    LogLines log;
    m_houses.save("/world/houses.xml");
    put("world/houses.xml", saved("/world/houses.xml"));
    HouseManager again;
    again.load("/world/houses.xml");
    EXPECT_TRUE(log.lines().empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const HousePtr read = again.getHouse(c.number);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getName(), c.name);
        EXPECT_EQ(read->getRent(), c.number);
        EXPECT_EQ(read->getSize(), c.number);
        EXPECT_EQ(read->getTownId(), c.number);
        EXPECT_EQ(read->getEntry(), c.entry);
        EXPECT_EQ(read->isGuildHall(), c.guildHall);
    }
    // Saved again, the file is the same.
    again.sort();
    m_houses.sort();
    m_houses.save("/world/first.xml");
    again.save("/world/houses.xml");
    EXPECT_EQ(saved("/world/houses.xml"), saved("/world/first.xml"));
}

TEST_F(HousesXml, NamesLeavingTheDataFolderAreRefused)
{
    m_houses.addHouse(house(1, "a"));
    fs::create_directories(m_dir / "data" / "world");
    for (const std::string& name :
         std::vector<std::string>{"/../houses.xml", "/world/../../houses.xml", "/world/..", "houses.xml", "", "/", "/.",
                                  std::string("/a\0/../../x.xml", 15)}) {
        SCOPED_TRACE(name);
        LogLines log;
        m_houses.save(name);
        EXPECT_EQ(log.lines(),
                  std::vector<std::string>{"ERROR: Failed to save '" + std::string(name.c_str()) + "': '" +
                                           std::string(name.c_str()) + "' is no file name inside the data folder"});
    }
    // Nothing was written beside or above the data folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(m_dir.parent_path() / "houses.xml"));
    EXPECT_TRUE(fs::is_empty(m_dir / "data" / "world"));

    // A name that only passes through a folder it comes back from stays inside.
    m_houses.save("/world/./houses.xml");
    EXPECT_FALSE(saved("/world/houses.xml").empty());
}

} // namespace
