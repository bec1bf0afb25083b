// Towns: lookups that fall back to the null town until the map's clean drops it, adding without
// duplicate ids, removal, and the stable byte-wise sort by name.
#include <client/data/TownManager.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

TownPtr town(uint32 id, const std::string& name, const Position& temple = Position())
{
    return TownPtr(new Town(id, name, temple));
}

std::vector<std::string> namesOf(const TownManager& towns)
{
    std::vector<std::string> names;
    for (const TownPtr& t : towns.getTowns())
        names.push_back(t->getName() + "#" + std::to_string(t->getId()));
    return names;
}

TEST(Towns, LookupsFallBackToTheNullTownUntilCleared)
{
    // A manager starts with its null town (a fresh one: every client stop cleans the map, which drops
    // g_towns' null town).
    TownManager fresh;
    const TownPtr& fallback = fresh.getTown(4711);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->getId(), 0u);
    EXPECT_EQ(fallback->getName(), "");
    EXPECT_FALSE(fallback->getPos().isValid());

    TownManager towns;
    towns.addTown(town(1, "Thais", Position(100, 200, 7)));
    towns.addTown(town(2, "Carlin"));
    towns.addTown(town(3, "Thais"));
    EXPECT_EQ(towns.getTown(3)->getId(), 3u);
    EXPECT_EQ(towns.getTownByName("Thais")->getId(), 1u);
    EXPECT_EQ(towns.getTown(1)->getPos(), Position(100, 200, 7));

    // Misses answer the null town, which no list holds.
    const TownPtr& null = towns.getTown(9);
    ASSERT_TRUE(null);
    EXPECT_EQ(towns.getTownByName("thais"), null);
    EXPECT_EQ(towns.getTownByName("Thais "), null);
    EXPECT_EQ(towns.getTowns().size(), 3u);

    towns.clear();
    EXPECT_TRUE(towns.getTowns().empty());
    EXPECT_FALSE(towns.getTown(0));
    EXPECT_FALSE(towns.getTownByName(""));
    towns.addTown(town(1, "Thais"));
    EXPECT_EQ(towns.getTown(1)->getName(), "Thais");
    EXPECT_FALSE(towns.getTown(2));
}

TEST(Towns, AddKeepsIdsUniqueAndRemoveTakesTheFirst)
{
    TownManager towns;
    towns.addTown(town(1, "Thais"));
    towns.addTown(town(1, "Venore")); // same id, another name: ignored
    towns.addTown(nullptr);
    towns.addTown(town(2, "Carlin"));
    EXPECT_EQ(namesOf(towns), (std::vector<std::string>{"Thais#1", "Carlin#2"}));

    // A script may give a listed town an id already in use; removal then takes the first.
    const TownPtr renamed = town(3, "Edron");
    towns.addTown(renamed);
    renamed->setId(1);
    towns.removeTown(1);
    towns.removeTown(77);
    EXPECT_EQ(namesOf(towns), (std::vector<std::string>{"Carlin#2", "Edron#1"}));

    // The list handed out is a copy.
    auto copy = towns.getTowns();
    copy.clear();
    EXPECT_EQ(towns.getTowns().size(), 2u);
}

TEST(Towns, SortIsByteWiseAndStable)
{
    TownManager towns;
    uint32 id = 0;
    for (const char* name : {"Bravo", "\xC3\x84rger", "Alpha", "alpha", "Bravo", "Alph", ""})
        towns.addTown(town(++id, name));
    towns.sort();
    EXPECT_EQ(namesOf(towns),
              (std::vector<std::string>{"#7", "Alph#6", "Alpha#3", "Bravo#1", "Bravo#5", "alpha#4", "\xC3\x84rger#2"}));
}

} // namespace
