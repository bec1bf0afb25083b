// g_things' item types and lookups: ZUB item files and items XML built here byte by byte, read through
// the resource layer, and the periodic check's walk over the records.
#include <client/Client.h>
#include <client/data/SpriteManager.h>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/DatFiles.h>
#include <support/Errors.h>
#include <support/Files.h>
#include <support/HeapBytes.h>
#include <support/ItemFiles.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/SpriteFiles.h>
#include <support/WriteDirSandbox.h>

using namespace zubfile;
using ::testing::ElementsAre;
using ::testing::StartsWith;

namespace {

// The tests work on the process-wide g_things, g_game, g_sprites and g_clock, so what a test
// leaves behind reaches the next one. SetUp puts the item tables and the Lua side into a known
// state, and a test that loads sprites or starts the client undoes that itself before it ends.
class ItemTypeTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because run() below needs its Lua state.
        OpenLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        // The Lua global g_things is replaced by a table whose callback records the name of each
        // loaded ZUB file. The tests read that list to see which loads counted as finished.
        run("loaded = {} g_things = { onLoadZub = function(name) table.insert(loaded, name) end }");
        // A version below 960 keeps server ids from 30001 as the file gives them. Tests of the
        // low-id rule set their own version.
        g_game.setClientVersion(860);
        g_things.init();
        // The gap rule's previous id lives for the whole run: an item with server id 0 read last gives
        // each test the start of the run's first load, whatever an earlier test loaded.
        put("start.zub", file(noVersion(), {item(0, serverId(0))}));
        g_things.loadZub("/start.zub");
        // The second init drops the record for id 0 and the loaded flag that start.zub left, while
        // the previous id survives. Without it the lookup of id 0 would find an item, and XML
        // would be accepted before a test's own ZUB.
        g_things.init();
        // The start load has called the callback too, so its name is taken out of the list.
        run("loaded = {}");
    }
    void TearDown() override
    {
        g_things.terminate();
        g_game.setClientVersion(0);
        OpenLuaTest::TearDown();
    }

    // The name has no leading slash here because it is joined to a disk path. The loaders get the
    // same file as "/name" through the resource layer.
    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    std::string loadedNames() { return eval("return table.concat(loaded, ',')"); }
    // Keeps the order of the lookup's result, so an ElementsAre on these ids checks the order as
    // well as the set.
    static std::vector<uint16> serverIds(const ItemTypeList& types)
    {
        std::vector<uint16> ids;
        for (const auto& type : types)
            ids.push_back(type->getServerId());
        return ids;
    }
    // Items 100, 101 and 105 with names, client ids and groups, one writable.
    void loadItems()
    {
        // The first argument of item() is the group, which becomes the category: 5 for item 100, 1
        // for 101 and 105. Items 100 and 105 share client id 2000 and the name "rope" on purpose,
        // to show which one each lookup picks.
        put("items.zub",
            file(versionAttr(3, 57),
                 {item(5, serverId(100) + clientId(2000) + name("rope")),
                  item(1, serverId(101) + clientId(2001) + attr(29, "") + attr(40, "skip") + name("small rope")),
                  item(1, serverId(105) + clientId(2000) + name("rope") + le(0, 1) + name("after"))}));
        g_things.loadZub("/items.zub");
        // A failing ASSERT in a helper returns from the helper alone, so the calling test would
        // still go on with its own checks.
        ASSERT_TRUE(g_things.isZubLoaded());
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so the directory
    // exists for every put() and load of a test.
    WriteDirSandbox m_sandbox{"items"};
};

TEST_F(ItemTypeTest, LookupsOfMissingIdsLogAndAnswerTheNullRecords)
{
    LogLines log;
    // No DAT file is loaded at this point, so even a plain client id such as 1 misses.
    EXPECT_EQ(g_things.getThingType(1, ThingCategory::Item), g_things.getNullThingType());
    EXPECT_EQ(g_things.getThingType(0, ThingCategory::Invalid), g_things.getNullThingType());
    EXPECT_EQ(g_things.getItemType(100), g_things.getNullItemType());
    EXPECT_EQ(g_things.getItemType(0), g_things.getNullItemType());
    // One line per failed lookup, in call order: the two thing type calls name the client id and
    // category number, the two item type calls the server id.
    EXPECT_THAT(log.newLines(),
                ElementsAre("ERROR: invalid thing type client id 1 in category 0",
                            "ERROR: invalid thing type client id 0 in category 4",
                            "ERROR: invalid thing type, server id: 100", "ERROR: invalid thing type, server id: 0"));

    // Quiet lookups: no line for a client id nothing holds or a category beyond the four.
    EXPECT_EQ(g_things.findItemTypeByClientId(0), g_things.getNullItemType());
    EXPECT_EQ(g_things.findItemTypeByClientId(5), g_things.getNullItemType());
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttr::Ground, ThingCategory::Invalid).empty());
    EXPECT_TRUE(g_things.findItemTypesByString("").empty());
    EXPECT_TRUE(log.newLines().empty());
    EXPECT_TRUE(g_things.getNullItemType()->isNull());
    EXPECT_EQ(g_things.getNullItemType()->getCategory(), ItemCategory::None);
}

TEST_F(ItemTypeTest, ThingTypesAreFoundByIdAndAttribute)
{
    using namespace datfile;
    // Item ids start at 100 and .items gives the last one, so the four records are items 100, 101
    // and 102 and then creature 1. Their sprites are numbered 1 to 4 in the same order, which
    // makes sprite 2 the mark of item 101.
    put("things.dat", datfile::file(1, {.items = 102, .creatures = 1},
                                    {plain(u8(5), 1), plain("", 2), plain(u8(5), 3), plain("", 4)}));
    ASSERT_TRUE(g_things.loadDat("/things"));
    EXPECT_EQ(g_things.getThingType(101, ThingCategory::Item)->getSprites(), std::vector<int>{2});
    EXPECT_EQ(g_things.getThingType(1, ThingCategory::Creature)->getCategory(), ThingCategory::Creature);
    // The attribute byte 5 stands in the first and third records, hence items 100 and 102 below.
    const ThingTypeList stackable = g_things.findThingTypeByAttr(ThingAttr::Stackable, ThingCategory::Item);
    ASSERT_EQ(stackable.size(), 2u);
    EXPECT_EQ(stackable[0]->getId(), 100);
    EXPECT_EQ(stackable[1]->getId(), 102);
    EXPECT_TRUE(g_things.findThingTypeByAttr(ThingAttr::Stackable, ThingCategory::Creature).empty());
}

TEST_F(ItemTypeTest, ZubFileGivesItemTypesByServerAndClientId)
{
    LogLines log;
    loadItems();
    EXPECT_EQ(g_things.getZubMajorVersion(), 3u);
    EXPECT_EQ(g_things.getZubMinorVersion(), 57u);
    EXPECT_EQ(loadedNames(), "/items.zub");

    const ItemTypePtr rope = g_things.getItemType(100);
    EXPECT_FALSE(rope->isNull());
    EXPECT_EQ(rope->getClientId(), 2000);
    EXPECT_EQ(rope->getName(), "rope");
    // The group number of the file is the category's value, so a cast is enough to compare them.
    EXPECT_EQ(rope->getCategory(), static_cast<ItemCategory>(5));
    EXPECT_FALSE(rope->isWritable());
    // Code 29 takes no bytes: the skipped attribute and the name after it still read.
    EXPECT_TRUE(g_things.getItemType(101)->isWritable());
    EXPECT_EQ(g_things.getItemType(101)->getName(), "small rope");
    // Code 0 ends the attributes.
    EXPECT_EQ(g_things.getItemType(105)->getName(), "rope");

    // The ids the file skips between two items hold null fillers, found without an error.
    for (const uint16 id : {102, 103, 104}) {
        const ItemTypePtr filler = g_things.getItemType(id);
        EXPECT_NE(filler, g_things.getNullItemType());
        EXPECT_TRUE(filler->isNull());
        EXPECT_EQ(filler->getServerId(), id);
    }
    EXPECT_TRUE(log.lines().empty());

    // A later item with the same client id takes it.
    EXPECT_EQ(g_things.findItemTypeByClientId(2000)->getServerId(), 105);
    EXPECT_EQ(g_things.findItemTypeByClientId(2001)->getServerId(), 101);
    EXPECT_EQ(g_things.findItemTypeByClientId(1999), g_things.getNullItemType());
    // The largest uint16 checks that a client id far beyond the table is answered and not used as
    // an index.
    EXPECT_EQ(g_things.findItemTypeByClientId(65535), g_things.getNullItemType());

    // Two items have this name. The lookup of one gives the lower server id, while the client id
    // lookup above gives the item read last.
    EXPECT_EQ(g_things.findItemTypeByName("rope")->getServerId(), 100);
    // Names are compared with case.
    EXPECT_EQ(g_things.findItemTypeByName("Rope"), g_things.getNullItemType());
    EXPECT_THAT(serverIds(g_things.findItemTypesByName("rope")), ElementsAre(100, 105));
    // This lookup matches a part of the name at any position, so "small rope" is found as well.
    EXPECT_THAT(serverIds(g_things.findItemTypesByString("rop")), ElementsAre(100, 101, 105));
    // The empty text is part of every name, so this lists all stored records, fillers included, by
    // rising server id. Later tests use it to see exactly what a load has stored.
    EXPECT_THAT(serverIds(g_things.findItemTypesByString("")), ElementsAre(100, 101, 102, 103, 104, 105));
    // The fillers have the empty name.
    EXPECT_THAT(serverIds(g_things.findItemTypesByName("")), ElementsAre(102, 103, 104));
    EXPECT_THAT(serverIds(g_things.findItemTypeByCategory(static_cast<ItemCategory>(1))), ElementsAre(101, 105));

    // A second file replaces the client ids; server ids it does not reach stay until replaced.
    put("one.zub", file(noVersion(), {item(0, serverId(100) + clientId(7))}));
    g_things.loadZub("/one.zub");
    EXPECT_EQ(g_things.findItemTypeByClientId(2000), g_things.getNullItemType());
    // Server id 100 now holds the second file's item. Both lookups must give that same record.
    EXPECT_EQ(g_things.findItemTypeByClientId(7), g_things.getItemType(100));
    EXPECT_EQ(loadedNames(), "/items.zub,/one.zub");
}

TEST_F(ItemTypeTest, ServerIdsFrom30001StandForLowIdsAfterVersion959)
{
    // The three ids sit on the edges of the range: 30001 becomes 1 and 30099 becomes 99 by taking
    // off 30000, while 30100 is the first id left alone.
    put("high.zub", file(noVersion(), {item(0, serverId(30001)), item(0, serverId(30099)), item(0, serverId(30100))}));
    for (const auto& [version, ids] :
         std::vector<std::pair<int, std::vector<uint16>>>{{960, {1, 99, 30100}}, {959, {30001, 30099, 30100}}}) {
        SCOPED_TRACE(version);
        g_game.setClientVersion(version);
        // Clears the records of the pass before, so an id found below comes from this version's
        // load.
        g_things.init();
        g_things.loadZub("/high.zub");
        // isNull() must be false, since a filler at the id would also be found without an error.
        for (const uint16 id : ids)
            EXPECT_FALSE(g_things.getItemType(id)->isNull()) << id;
    }
}

TEST_F(ItemTypeTest, IdsThatRunBackwardsMakeNoFillers)
{
    put("down.zub", file(noVersion(), {item(0, serverId(300)), item(0, serverId(200)), item(0, serverId(0)),
                                       item(0, serverId(205))}));
    // Traced: 300 comes after the 0 of SetUp, 200 and 0 step backwards, and 205 follows 0. No step
    // goes up from an id above 99, so four items give four records.
    g_things.loadZub("/down.zub");
    ASSERT_TRUE(g_things.isZubLoaded());
    // Only the gap ahead (none after 0, which is not above 99) is filled; 300 keeps its item.
    EXPECT_THAT(serverIds(g_things.findItemTypesByString("")), ElementsAre(0, 200, 205, 300));
    EXPECT_FALSE(g_things.getItemType(300)->isNull());
}

// A gap over ids that hold item types leaves them: an item read before, and fillers made before (a file
// going back and forth over one wide gap made them all again at each pass).
TEST_F(ItemTypeTest, AGapKeepsTheItemTypesItsIdsHold)
{
    // Traced: 100 to 200 fills 101-199, 150 then replaces its filler, and 150 to 300 fills 201-299
    // but passes over 200. The last step from 100 to 300 finds each id between them held.
    put("back.zub",
        file(noVersion(), {item(0, serverId(100)), item(0, serverId(200) + name("kept")), item(0, serverId(150)),
                           item(0, serverId(300)), item(0, serverId(100)), item(0, serverId(300))}));
    g_things.loadZub("/back.zub");
    ASSERT_TRUE(g_things.isZubLoaded());
    EXPECT_EQ(g_things.getItemType(200)->getName(), "kept");
    EXPECT_EQ(g_things.findItemTypesByString("").size(), 201u); // 100 to 300
    EXPECT_TRUE(g_things.getItemType(250)->isNull());

    // What an earlier load stored in a gap makes way for a filler (the second file has enough items for
    // the table to keep the first one's up to 200).
    std::vector<std::string> ends = {item(0, serverId(100)), item(0, serverId(300))};
    // These 200 items and the two ends make 202 in all, more than the 200 slots that must survive.
    // The gap that matters is the first one, 101 to 299.
    for (int id = 301; id <= 500; ++id)
        ends.push_back(item(0, serverId(id)));
    put("ends.zub", file(noVersion(), ends));
    g_things.loadZub("/ends.zub");
    EXPECT_EQ(g_things.getItemType(200)->getName(), "");
    EXPECT_TRUE(g_things.getItemType(200)->isNull());
}

TEST_F(ItemTypeTest, BadZubFilesLogOneErrorAndLoadNothing)
{
    // The one valid file here serves twice: cut short by three bytes as a failing case, and whole
    // at the end to set the loaded flag.
    const std::string good = file(versionAttr(1, 1), {item(0, serverId(100))});
    const struct
    {
        // Empty bytes mean that no file is written, which is the missing case. The error is the
        // beginning of the message after the common prefix, so text that depends on the system may
        // follow it. In "nostart" the 120 is the character code of 'x'.
        std::string name, bytes, error;
    } cases[] = {
        {"missing", "", "unable to open file '/missing.zub': "},
        {"identifier", file(noVersion(), {}, 1), "invalid zub file"},
        {"flags", file(noVersion(), {}, 0, 2), "invalid zub file"},
        {"version139", file(versionAttr(1, 1, 139), {}), "invalid zub root attr version size"},
        {"noattr", le(0, 4) + node(le(0, 1) + le(0, 4)), "BinaryTree: getU8 failed"},
        {"shortversion", le(0, 4) + node(le(0, 1) + le(0, 4) + le(1, 1) + le(140, 2) + le(1, 4)),
         "BinaryTree: getU32 failed"},
        {"nostart", le(0, 4) + "x", "failed to read node start (getBinaryTree): 120"},
        {"cut", good.substr(0, good.size() - 3), "in file '/cut.zub': read failed"},
        {"skip", file(noVersion(), {item(0, le(40, 1) + le(50, 2) + "ab")}), "BinaryTree: seek failed"},
        {"longname", file(noVersion(), {item(0, le(18, 1) + le(50, 2) + "abc")}),
         "BinaryTree: getString failed: string length exceeded buffer size."},
    };
    // Each case runs with the file read both ways, and the messages must be the same.
    for (const bool streamed : {false, true}) {
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (streamed ? " streamed" : ""));
            // A fresh start for each case, so that the flag checked below can't come from another
            // load.
            g_things.init();
            if (!c.bytes.empty()) put(c.name + ".zub", c.bytes);
            // Made after the file is written and just before the load, so the count of one line
            // belongs to this case's load.
            LogLines log;
            g_things.loadZub("/" + c.name + ".zub");
            EXPECT_FALSE(g_things.isZubLoaded());
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_THAT(log.lines()[0],
                        StartsWith("ERROR: Failed to load '/" + c.name + ".zub' (ZUB file): " + c.error));
        }
    }
    // The feature belongs to the global g_game, so it is switched off for the loads below and the
    // tests that follow.
    g_game.setFeature(Kav::GameStreamDataFiles, false);
    // The Lua callback is not called for a load that fails, in any of the cases.
    EXPECT_EQ(loadedNames(), "");

    // The items read before a failure stay; a loaded flag stays set through a later failure.
    put("half.zub", file(noVersion(), {item(0, serverId(100) + name("kept")), item(0, le(16, 1))}));
    // The second item has an attribute code with no length after it, so the load fails once item
    // 100 is already stored.
    g_things.loadZub("/half.zub");
    EXPECT_EQ(g_things.getItemType(100)->getName(), "kept");
    put("good.zub", good);
    g_things.loadZub("/good.zub");
    g_things.loadZub("/half.zub");
    EXPECT_TRUE(g_things.isZubLoaded());
}

TEST_F(ItemTypeTest, ItemsXmlNamesDescribesAndGroupsItems)
{
    // The gap rule adds fillers here as well: 201 lies between 200 and 202, and the XML below
    // names it. The step from 1 to 100 adds none, since 1 is not above 99.
    put("ids.zub", file(noVersion(), {item(0, serverId(10)), item(0, serverId(11)), item(0, serverId(20)),
                                      item(0, serverId(21)), item(0, serverId(1) + name("zub")), item(0, serverId(100)),
                                      item(0, serverId(200)), item(0, serverId(202)), item(0, serverId(300))}));
    // In id, ";" separates entries and "-" gives a range, so "100;200-202" is four ids. The lists
    // in fromid and toid pair up by position: 10 with 11 and 20 with 21. The odd case of the key
    // and of "Door" checks that both are read without regard to case.
    put("items.xml", R"(<?xml version="1.0"?>
<!-- <deep><deep> inside a comment -->
<items>
  <item id="100;200-202" name="torch">
    <attribute key="DescriptION" value="It burns."/>
    <attribute key="type" value="Door"/>
    <attribute key="" value="ignored"/>
  </item>
  <item fromid="10;20" toid="11;21" name="stone">
    <attribute key="weaponType" value="sword"/>
  </item>
  <item id="300" name="wand"><attribute key="type" value="key"/><attribute key="type" value="box"/></item>
  <thing id="300" name="not an item"/>
  <item id="30001" name="new"/>
  <item id="abc" name="unread"/>
  <item id="400" name="missing"/>
</items>)");
    // From version 960 on, id 30001 means 1, which the "new" element relies on.
    g_game.setClientVersion(960);
    g_things.loadZub("/ids.zub");
    // Taken before the XML is read. Holding the pointer keeps the old record alive for the
    // comparison after id 1 has been given a new one.
    const ItemTypePtr fromZub = g_things.getItemType(1);
    LogLines log;
    g_things.loadXml("/items.xml");
    EXPECT_TRUE(g_things.isXmlLoaded());
    // Of the elements that change nothing, the unknown id 400 alone is logged. The "thing" tag and
    // the id "abc" are passed over silently.
    EXPECT_THAT(log.lines(), ElementsAre("ERROR: invalid thing type, server id: 400"));

    EXPECT_THAT(serverIds(g_things.findItemTypesByName("torch")), ElementsAre(100, 200, 201, 202));
    // 201 was a filler with no text of its own, so this shows that the XML writes to fillers as
    // well.
    EXPECT_EQ(g_things.getItemType(201)->getDescription(), "It burns.");
    EXPECT_THAT(serverIds(g_things.findItemTypeByCategory(ItemCategory::Door)), ElementsAre(100, 200, 201, 202));
    EXPECT_THAT(serverIds(g_things.findItemTypesByName("stone")), ElementsAre(10, 11, 20, 21));
    EXPECT_THAT(serverIds(g_things.findItemTypeByCategory(ItemCategory::Weapon)), ElementsAre(10, 11, 20, 21));
    // A type value the reader does not know leaves the category.
    EXPECT_EQ(g_things.getItemType(300)->getCategory(), ItemCategory::Key);
    EXPECT_EQ(g_things.getItemType(300)->getName(), "wand");

    // 30001 under version 960 is a new item type at 1 in place of the ZUB's.
    const ItemTypePtr made = g_things.getItemType(1);
    EXPECT_NE(made, fromZub);
    // The new record has a name from the XML but nothing from a ZUB item, so it still counts as
    // null.
    EXPECT_TRUE(made->isNull());
    EXPECT_EQ(made->getName(), "new");
    EXPECT_EQ(fromZub->getName(), "zub");
    // The record that stands for missing ids takes nothing from the file.
    EXPECT_EQ(g_things.getNullItemType()->getName(), "");
    EXPECT_TRUE(g_things.findItemTypesByName("missing").empty());
    EXPECT_TRUE(g_things.findItemTypesByName("unread").empty());
}

// An element's name and description are held once for all its ids, and ids it names again are applied
// (and logged) once.
TEST_F(ItemTypeTest, AnElementNamingManyIdsHoldsItsTextsOnceAndAppliesEachIdOnce)
{
    put("wide.zub", file(noVersion(), {item(0, serverId(101)), item(0, serverId(30000))})); // fillers between
    // The same range of 29,900 ids is named 21 times, 627,900 ids in all if repeats were not
    // dropped.
    std::string ids = "101-30000";
    for (int i = 0; i < 20; ++i)
        ids += ";101-30000";
    // Name and description are 4 KiB each, so an element's texts come to 8 KiB. A copy for each of
    // the 29,900 ids would take about 234 MiB, far over the 8 MiB allowed below.
    const std::string text(4096, 't');
    put("wide.xml", "<items><item id=\"" + ids + "\" name=\"" + text + "\"><attribute key=\"description\" value=\"" +
                        text + "\"/></item><item id=\"40001;40000-40002;40001\" name=\"missing\"/></items>");
    g_things.loadZub("/wide.zub");
    LogLines log;
    // Measured after the ZUB load and the building of the file, so that the difference covers the
    // XML load. The signed type keeps a drop in heap use a negative number instead of a huge one.
    const int64_t before = int64_t(heapBytesInUse());
    g_things.loadXml("/wide.xml");
    EXPECT_LT(int64_t(heapBytesInUse()) - before, int64_t(8) << 20) << "not 30,000 copies of 8 KiB";
    EXPECT_EQ(g_things.getItemType(29999)->getName(), text);
    EXPECT_EQ(g_things.getItemType(101)->getDescription(), text);
    // The list is "40001;40000-40002;40001": 40001 is logged first, the range then adds 40000 and
    // 40002, and the last entry adds nothing.
    EXPECT_THAT(log.lines(), ElementsAre("ERROR: invalid thing type, server id: 40001",
                                         "ERROR: invalid thing type, server id: 40000",
                                         "ERROR: invalid thing type, server id: 40002"));
}

TEST_F(ItemTypeTest, BadItemsXmlLogsOneError)
{
    std::string deep;
    // None of these elements is closed. The error expected is the one about depth, so the reader
    // must stop at its nesting limit before it reaches the end of the text.
    for (int i = 0; i < 5000; ++i)
        deep += "<item>";
    const struct
    {
        // An empty text again means that no file is written, so the "empty" case uses a single
        // space to have a file with no element in it.
        std::string name, text, error;
    } cases[] = {
        {"missing", "", "unable to open file '/missing.xml': "},
        {"empty", " ", "failed to parse '/empty.xml': '"},
        {"broken", "<items><item></items>", "failed to parse '/broken.xml': '"},
        {"root", "<things/>", "invalid root tag name"},
        {"deep", "<items>" + deep, "failed to parse '/deep.xml': 'elements nested too deeply'"},
    };
    {
        // The file itself is well formed. It is refused because no ZUB has been loaded since the
        // init in SetUp.
        put("early.xml", "<items/>");
        LogLines log;
        g_things.loadXml("/early.xml");
        EXPECT_THAT(log.lines(),
                    ElementsAre("ERROR: Failed to load '/early.xml' (XML file): ZUB must be loaded before XML"));
    }
    // From here on the order rule is met, so each case fails for its own reason.
    put("one.zub", file(noVersion(), {item(0, serverId(100))}));
    g_things.loadZub("/one.zub");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.text.empty()) put(c.name + ".xml", c.text);
        LogLines log;
        g_things.loadXml("/" + c.name + ".xml");
        EXPECT_FALSE(g_things.isXmlLoaded());
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_THAT(log.lines()[0], StartsWith("ERROR: Failed to load '/" + c.name + ".xml' (XML file): " + c.error));
    }
}

TEST_F(ItemTypeTest, DumpWritesEveryRecordAndReplacementStopsAtTheFirstMissingImage)
{
    using namespace datfile;
    {
        LogLines log;
        g_things.dumpTextures("");
        g_things.replaceTextures("");
        // Both calls log the same words, the replacement included, and neither throws.
        EXPECT_THAT(log.lines(), ElementsAre("ERROR: Empty dir for sprites dump", "ERROR: Empty dir for sprites dump"));
    }
    put("things.dat", datfile::file(1, {.items = 101, .creatures = 1}, {plain("", 1), plain("", 2), plain("", 3)}));
    ASSERT_TRUE(g_things.loadDat("/things"));
    put("things.spr", sprfile::classic(1, {std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_TRUE(g_sprites.loadSpr("/things"));
    g_things.dumpTextures("/dump");
    // The directory is the category's number, 0 for items and 1 for creatures, and the file name
    // is the id.
    for (const char* png : {"dump/0/100.png", "dump/0/101.png", "dump/1/1.png"})
        EXPECT_TRUE(std::filesystem::is_regular_file(m_sandbox.writeDir() / png)) << png;
    // Item ids begin at 100, so the unused slots below that get no image.
    EXPECT_FALSE(std::filesystem::exists(m_sandbox.writeDir() / "dump/0/99.png"));
    // The directory of the last of the four categories is made too, though none of the three
    // records belongs to it.
    EXPECT_TRUE(std::filesystem::is_directory(m_sandbox.writeDir() / "dump/3"));

    // Replacement looks for names with a suffix that the dump does not write, so the dump's own
    // 100.png does not serve. The exception leaves the walk at item 100, the first record.
    EXPECT_EQ(thrownMessage([] { g_things.replaceTextures("/dump"); }),
              "can't load image from /dump/0/100_[][x2.000000].png");
    // TearDown does not touch g_sprites, so the sprite file is let go here.
    g_sprites.unload();
}

TEST_F(ItemTypeTest, CheckWalksEachCategoryAHundredRecordsASecondUntilStopped)
{
    using namespace datfile;
    // Starting the clock at zero makes each check fall on a whole second. The clock counts in
    // microseconds.
    g_clock.updateTo(0);
    Client::init(); // the first check runs now and schedules the next one a second later
    put("many.dat", datfile::file(1, {.creatures = 250}, std::vector<std::string>(250, plain("", 1))));
    ASSERT_TRUE(g_things.loadDat("/many"));

    std::vector<size_t> creatures, items;
    for (int second = 1; second <= 4; ++second) {
        g_clock.updateTo(second * 1000000LL);
        // Moving the clock runs nothing by itself. The check that has come due runs inside poll().
        g_dispatcher.poll();
        creatures.push_back(g_things.getCheckCursor(ThingCategory::Creature));
        items.push_back(g_things.getCheckCursor(ThingCategory::Item));
    }
    // 0-99, 100-199, 200-249, then from 0 again; the 100 item slots are one turn each.
    EXPECT_THAT(creatures, ElementsAre(100, 200, 0, 100));
    EXPECT_THAT(items, ElementsAre(0, 0, 0, 0));

    // Must cancel the scheduled check: six more seconds pass below, and the cursor has to stay at
    // the 100 it had after the fourth second.
    Client::terminate();
    g_clock.updateTo(10000000LL);
    g_dispatcher.poll();
    EXPECT_EQ(g_things.getCheckCursor(ThingCategory::Creature), 100u);
}

TEST_F(ItemTypeTest, CheckReleasesTexturesNotAskedForDuringMoreThanAMinute)
{
    using namespace datfile;
    // One sprite with a single red pixel. The length 3 is given because the colour holds zero
    // bytes, which would otherwise end the string early.
    put("one.spr", sprfile::classic(1, {sprfile::pixelRun(0, 1, std::string("\xFF\x00\x00", 3))}));
    ASSERT_TRUE(g_sprites.loadSpr("/one"));
    g_clock.updateTo(0);
    Client::init();
    put("two.dat", datfile::file(1, {.items = 101}, {plain("", 1), plain("", 1)}));
    ASSERT_TRUE(g_things.loadDat("/two"));
    // The records are held by pointer so that their state can be asked for later.
    // hasTexturesLoaded() does not count as a use, whereas getTexture() would start the minute
    // again.
    const ThingTypePtr drawn = g_things.getThingType(100, ThingCategory::Item);
    const ThingTypePtr idle = g_things.getThingType(101, ThingCategory::Item);

    g_clock.updateTo(10000000LL);
    g_dispatcher.poll();
    // Creates the texture and sets this record's last use to second 10.
    ASSERT_TRUE(drawn->getTexture(0));
    g_clock.updateTo(40000000LL);
    ASSERT_TRUE(idle->getTexture(0)); // last use 40
    // Kept while the clock shows at most 70 seconds, released at the first check after that.
    for (long long second = 11; second <= 70; ++second) {
        g_clock.updateTo(second * 1000000LL);
        g_dispatcher.poll();
    }
    // At second 70 exactly 60 seconds have passed since the use at 10, which is not yet more than
    // a minute.
    EXPECT_TRUE(drawn->hasTexturesLoaded());
    // Now 61 seconds have passed for the first record and 31 for the second, so the same check
    // must release one and keep the other.
    g_clock.updateTo(71000000LL);
    g_dispatcher.poll();
    EXPECT_FALSE(drawn->hasTexturesLoaded());
    EXPECT_TRUE(idle->hasTexturesLoaded());

    // Stops the repeating check before the sprites go, so that no later poll in another test runs
    // it.
    Client::terminate();
    g_sprites.unload();
}

} // namespace
