// Whole thing-type files, built here byte by byte, through g_things' reader and writer: the header and
// the record range of each category, the file written back byte for byte for several client versions
// and feature sets, and the files that fail to load.
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <map>
#include <support/DatFiles.h>
#include <support/Errors.h>
#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/HeapBytes.h>
#include <support/ItemFiles.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/WriteDirSandbox.h>
#include <thread>

using namespace datfile;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

constexpr auto AnimationTimings = Kav::GameAnimationTimings;
constexpr auto CreatureFrameGroups = Kav::GameCreatureFrameGroups;

class ThingTypeManagerTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        run("loaded = {} g_things = { onLoadDat = function(name) table.insert(loaded, name) end }");
    }
    void TearDown() override
    {
        g_game.resetFeatures();
        g_game.setClientVersion(0);
        OpenLuaTest::TearDown();
    }

    void put(const std::string& name, const std::string& bytes) { writeFile(m_sandbox.writeDir() / name, bytes); }
    std::string loadedNames() { return eval("return table.concat(loaded, ',')"); }

    WriteDirSandbox m_sandbox{"things"};
    ThingTypeManager things;
};

TEST_F(ThingTypeManagerTest, EachCategoryHoldsItsRecordsFromItsFirstId)
{
    use(860);
    const std::string market = u8(33) + u16(5) + u16(100) + u16(100) + u16(4) + "rope" + u16(0) + u16(0);
    const std::string otherMarket = u8(33) + u16(2) + u16(101) + u16(101) + u16(0) + u16(0) + u16(0);
    put("things.dat",
        file(0x1234ABCD, {.items = 101, .creatures = 2, .effects = 0, .missiles = 1},
             {plain(market, 1), plain(otherMarket + u8(5), 2), plain("", 3), plain("", 4), plain("", 5)}));
    put("noitems.dat", file(7, {.items = 99, .creatures = 1}, {plain("", 9)}));

    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        ASSERT_TRUE(things.loadDat("/things"));
        EXPECT_TRUE(things.isDatLoaded());
        EXPECT_EQ(things.getDatSignature(), 0x1234ABCDu);
        EXPECT_EQ(things.getContentRevision(), 0xABCD);
        EXPECT_EQ(things.getMarketCategories(), (std::set<int>{2, 5}));

        const ThingTypeList& items = things.getThingTypes(ThingCategory::Item);
        ASSERT_EQ(items.size(), 102u);
        for (size_t id = 0; id < 100; ++id)
            EXPECT_EQ(items[id], things.getNullThingType()) << id;
        EXPECT_EQ(items[100]->getId(), 100);
        EXPECT_EQ(items[100]->getMarketData().name, "rope");
        EXPECT_TRUE(items[101]->isStackable());
        EXPECT_EQ(things.getThingTypes(ThingCategory::Creature).size(), 3u);
        EXPECT_EQ(things.getThingTypes(ThingCategory::Creature)[2]->getSprites(), std::vector<int>{4});
        EXPECT_EQ(things.getThingTypes(ThingCategory::Effect).size(), 1u);
        const ThingTypePtr missile = things.getThingTypes(ThingCategory::Missile)[1];
        EXPECT_EQ(missile->getCategory(), ThingCategory::Missile);
        EXPECT_EQ(missile->getId(), 1);
        EXPECT_FALSE(missile->isNull());

        // An item count of 99 leaves the items without records.
        ASSERT_TRUE(things.loadDat("/noitems.dat"));
        EXPECT_EQ(things.getThingTypes(ThingCategory::Item).size(), 100u);
        EXPECT_EQ(things.getThingTypes(ThingCategory::Item)[99], things.getNullThingType());
        EXPECT_EQ(things.getThingTypes(ThingCategory::Creature)[1]->getSprites(), std::vector<int>{9});
        EXPECT_TRUE(things.getMarketCategories().empty());
    }
    EXPECT_EQ(loadedNames(), "/things.dat,/noitems.dat,/things.dat,/noitems.dat");
    EXPECT_EQ(thrownMessage([&] { things.getThingTypes(ThingCategory::Invalid); }), "invalid thing type category 4");
}

TEST_F(ThingTypeManagerTest, SavedFileIsTheFileRead)
{
    const Layout old{.patternZ = false};
    const Layout u32{.u32Sprites = true};
    const Layout u32Groups{.u32Sprites = true, .groupBytes = true};
    const auto timing2 = animatorBlock(0, 0, -1, {{100, 150}, {200, 200}});
    const auto timing3 = animatorBlock(1, 3, 0, {{50, 50}, {60, 90}, {70, 70}});
    const auto market = u16(6) + u16(2000) + u16(2001) + u16(5) + "spear" + u16(3) + u16(25);
    const auto offsets = u16(1) + u16(0) + u16(0) + u16(2) + u16(3) + u16(0) + u16(0) + u16(4);
    std::vector<uint32_t> outfit(16);
    for (size_t i = 0; i < outfit.size(); ++i)
        outfit[i] = 200 + i;

    const struct
    {
        const char* name;
        int version;
        std::vector<Kav::GameFeature> features;
        std::string bytes;
    } cases[] = {
        {"800",
         800,
         {},
         file(0xC0DE0800, {.items = 101, .creatures = 1, .effects = 1, .missiles = 1},
              {plain(u8(1) + u8(9) + u16(250) + u8(22) + u16(2) + u16(215) + u8(25) + u16(8) + u16(8) + u8(8), 10),
               plain(u8(6) + u8(34) + market, 11), record("", {{0, 2, 2, 64, 1, 4, 1, 1, 1, {}, outfit}}),
               record("", {{0, 1, 1, 0, 1, 1, 1, 1, 3, {}, {30, 31, 32}}}),
               record("", {{0, 1, 1, 0, 1, 3, 3, 1, 1, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9}}})})},
        {"1010 with U32 ids, animators and creature groups",
         1010,
         {Kav::GameSpritesU32, AnimationTimings, CreatureFrameGroups},
         file(0xC0DE1010, {.items = 100, .creatures = 3, .effects = 1},
              {plain(u8(34) + market + u8(39) + offsets + u8(16), 70000, u32),
               record("",
                      {{0, 1, 1, 0, 1, 1, 1, 1, 2, timing2, {1, 2}}, {1, 1, 1, 0, 1, 1, 1, 1, 3, timing3, {3, 4, 5}}},
                      u32Groups),
               record(u8(2), {}, u32Groups),
               record("", {{0, 2, 1, 32, 1, 1, 1, 1, 3, timing3, {6, 7, 8, 9, 10, 11}}}, u32Groups),
               record("", {{0, 1, 1, 0, 1, 1, 1, 1, 2, timing2, {12, 13}}}, u32)})},
        {"750",
         750,
         {},
         file(0xC0DE0750, {.items = 100, .creatures = 1},
              {plain(u8(0) + u16(150) + u8(16) + u16(4) + u16(200) + u8(20) + u8(19) + u16(8) + u8(18), 100, old),
               record("", {{0, 2, 1, 32, 1, 4, 2, 9, 1, {}, std::vector<uint32_t>(outfit.begin(), outfit.end())}},
                      old)})},
        {"770, streamed",
         770,
         {Kav::GameStreamDataFiles},
         file(0xC0DE0770, {.items = 100}, {plain(u8(24) + u16(5) + u16(7) + u8(23), 1)})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.version, c.features);
        put("in.dat", c.bytes);
        ASSERT_TRUE(things.loadDat("/in"));
        things.saveDat("/out.dat");
        EXPECT_EQ(readFile(m_sandbox.writeDir() / "out.dat"), c.bytes);
        ASSERT_TRUE(things.loadDat("/out"));
    }
}

TEST_F(ThingTypeManagerTest, HighAttributesCostNoMoreThanLowOnes)
{
    // 40,000 items, each carrying one attribute, by the code that reads as it in some client version.
    const struct
    {
        int attr, version, code;
    } cases[] = {{1, 860, 1}, {252, 760, 23}, {253, 1000, 16}, {254, 800, 8}};
    std::map<int, double> bytesPerRecord;
    for (const auto& c : cases) {
        use(c.version);
        put("many.dat", file(1, {.items = 40099}, std::vector<std::string>(40000, plain(u8(c.code), 1))));
        const size_t before = heapBytesInUse();
        {
            ThingTypeManager many;
            ASSERT_TRUE(many.loadDat("/many"));
            ASSERT_TRUE(many.getThingType(40099, ThingCategory::Item)->hasAttribute(ThingAttr(c.attr))) << c.attr;
            bytesPerRecord[c.attr] = double(heapBytesInUse() - before) / 40000;
        }
    }
    // A byte a record of slack: a run of many tests leaves a few hundred stray bytes in the counts,
    // while a high attribute kept in a slot array would cost hundreds a record.
    for (const int attr : {252, 253, 254})
        EXPECT_LE(bytesPerRecord[attr], bytesPerRecord[1] + 1) << attr;
    // The whole record (object, sprite list, phase caches), not 2 KB of empty attribute slots.
    EXPECT_LT(bytesPerRecord[1], 600) << bytesPerRecord[1];
}

TEST_F(ThingTypeManagerTest, RecordsOutliveTheLoadThatMadeThem)
{
    // Records of a file are made many to a block of memory: a reload gives back every record that
    // nobody else holds; one kept from the first block and one from the last outlive a reload and
    // the manager's stop, and the last may go on another thread.
    use(860);
    std::vector<std::string> records;
    for (int i = 0; i < 600; ++i)
        records.push_back(plain("", uint32_t(1 + i)));
    put("first.dat", file(1, {.items = 699}, records));
    put("second.dat", file(2, {.items = 100}, {plain("", 7)}));
    ASSERT_TRUE(things.loadDat("/first"));
    const size_t loaded = heapBytesInUse();
    ASSERT_TRUE(things.loadDat("/first"));
    EXPECT_LT(heapBytesInUse(), loaded + 600 * sizeof(ThingType) / 2);
    ThingTypePtr early = things.getThingType(100, ThingCategory::Item);
    ThingTypePtr late = things.getThingType(699, ThingCategory::Item);
    ASSERT_TRUE(things.loadDat("/second"));
    things.terminate();
    EXPECT_EQ(early->getSprites(), std::vector<int>{1});
    EXPECT_EQ(late->getId(), 699);
    EXPECT_EQ(late->getSprites(), std::vector<int>{600});
    early = nullptr;
    std::thread([&] { late = nullptr; }).join();
}

TEST_F(ThingTypeManagerTest, AFileLoadedAfterTheStopAnswersAttributeSearches)
{
    // The stop drops the null thing type, which a later load puts in the slots below the first id.
    use(860);
    put("things.dat", file(1, {.items = 101}, {plain("", 1), plain(u8(5), 2)}));
    things.terminate();
    ASSERT_TRUE(things.loadDat("/things"));
    const ThingTypeList found = things.findThingTypeByAttr(ThingAttr::Stackable, ThingCategory::Item);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->getId(), 101);
}

TEST_F(ThingTypeManagerTest, AfterTheStopNothingIsLoadedAndNothingIsSaved)
{
    // Scripts still run after the stop (a widget's destroy handler): saving then wrote a file that
    // claims 65,535 records of each category and holds none, over the good one.
    use(860);
    put("things.dat", file(1, {.items = 100}, {plain("", 1)}));
    put("items.zub", zubfile::file(zubfile::noVersion(), {zubfile::item(0, zubfile::serverId(100))}));
    ASSERT_TRUE(things.loadDat("/things"));
    things.loadZub("/items.zub");
    ASSERT_TRUE(things.isZubLoaded());
    things.terminate();
    EXPECT_FALSE(things.isDatLoaded());
    EXPECT_FALSE(things.isZubLoaded());
    EXPECT_EQ(thrownMessage([&] { things.saveDat("/things.dat"); }), "failed to save, dat is not loaded");
    EXPECT_TRUE(things.loadDat("/things"));
}

TEST_F(ThingTypeManagerTest, AReloadKeepsNothingOfTheRecordsItReplaces)
{
    // A reload makes each record nobody else holds anew where the old one of its id was: the new
    // record has only what the new file gives, and a record held elsewhere keeps what it had.
    use(1010, {Kav::GameSpritesU32, AnimationTimings, CreatureFrameGroups});
    const Layout u32{.u32Sprites = true};
    const Layout u32Groups{.u32Sprites = true, .groupBytes = true};
    const auto market = u8(33) + u16(6) + u16(2000) + u16(2001) + u16(5) + "spear" + u16(3) + u16(25);
    const auto timing = animatorBlock(0, 0, -1, {{100, 150}, {200, 200}});
    put("full.dat", file(1, {.items = 101, .creatures = 1},
                         {plain(market + u8(22) + u16(3) + u16(215) + u8(4) + u8(25) + u16(3) + u16(4) + u8(26) +
                                    u16(16),
                                70000, u32),
                          plain(u8(0) + u16(150), 5, u32),
                          record("", {{0, 2, 2, 64, 1, 1, 1, 1, 2, timing, {1, 2, 3, 4, 5, 6, 7, 8}}}, u32Groups)}));
    put("bare.dat", file(2, {.items = 101, .creatures = 1},
                         {plain("", 9, u32), plain(u8(4), 10, u32), record("", {}, u32Groups)}));
    ASSERT_TRUE(things.loadDat("/full"));
    const ThingTypePtr held = things.getThingType(101, ThingCategory::Item);
    ASSERT_EQ(things.getThingType(100, ThingCategory::Item)->getElevation(), 16);
    things.getThingType(100, ThingCategory::Item)->setOpacity(0.5f);
    things.getThingType(100, ThingCategory::Item)->setCustomImage("/images/custom");
    ASSERT_TRUE(things.loadDat("/bare"));

    const ThingTypePtr item = things.getThingType(100, ThingCategory::Item);
    EXPECT_EQ(item->getSprites(), std::vector<int>{9});
    EXPECT_FALSE(item->isMarketable());
    EXPECT_FALSE(item->hasLight());
    EXPECT_FALSE(item->isContainer());
    EXPECT_FALSE(item->hasDisplacement());
    EXPECT_EQ(item->getDisplacement(), Point(0, 0));
    EXPECT_EQ(item->getElevation(), 0);
    EXPECT_EQ(item->getOpacity(), 1.0f);
    EXPECT_EQ(item->getCustomImage(), "");
    EXPECT_EQ(item->getRealSize(), 0);
    EXPECT_TRUE(things.getMarketCategories().empty());
    const ThingTypePtr container = things.getThingType(101, ThingCategory::Item);
    EXPECT_NE(container, held);
    EXPECT_TRUE(container->isContainer());
    EXPECT_FALSE(container->isGround());
    const ThingTypePtr creature = things.getThingType(1, ThingCategory::Creature);
    EXPECT_EQ(creature->getSize(), Size(-1, -1));
    EXPECT_EQ(creature->getAnimationPhases(), 0);
    EXPECT_TRUE(creature->getSprites().empty());
    EXPECT_FALSE(creature->getAnimator());

    EXPECT_EQ(held->getGroundSpeed(), 150);
    EXPECT_EQ(held->getSprites(), std::vector<int>{5});

    // A reload that fails leaves the null thing type where the old records were not read over.
    put("cut.dat", file(3, {.items = 101, .creatures = 1}, {plain(u8(5), 11, u32), plain("", 12, u32).substr(0, 4)}));
    LogLines log;
    EXPECT_FALSE(things.loadDat("/cut"));
    EXPECT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(things.getThingType(100, ThingCategory::Item)->isStackable());
    EXPECT_EQ(things.getThingTypes(ThingCategory::Item)[101], things.getNullThingType());
    EXPECT_EQ(things.getThingTypes(ThingCategory::Creature)[1], things.getNullThingType());
}

// Every record of every category, described.
std::vector<std::string> described(const ThingTypeManager& manager)
{
    std::vector<std::string> out;
    for (int category = 0; category < 4; ++category)
        for (const ThingTypePtr& type : manager.getThingTypes(ThingCategory(category)))
            out.push_back(describe(*type));
    return out;
}

TEST_F(ThingTypeManagerTest, PlainRecordsReadAsTheStreamedReaderReadsThem)
{
    // A file held in memory has its plain records (flags, small values, market data, one group
    // without an animator block) read a shorter way than the others, fresh or over the records of
    // another file; streamed reading takes the long way for every record. Both give the same records.
    const Layout u32{.u32Sprites = true};
    const Layout old{.patternZ = false};
    std::string flags200, flags253, flags254, values100;
    for (int i = 0; i < 200; ++i)
        flags200 += u8(5);
    flags253 = flags200 + std::string(53, '\x10');
    flags254 = flags200 + std::string(54, '\x10');
    for (int i = 0; i < 100; ++i)
        values100 += u8(0) + u16(uint32_t(i));
    const auto market = u8(33) + u16(6) + u16(2000) + u16(2001) + u16(5) + "spear" + u16(3) + u16(25);
    const auto offsets = u8(38) + u16(1) + u16(2) + u16(3) + u16(4) + u16(5) + u16(6) + u16(7) + u16(8);
    const auto two = record("", {{0, 1, 1, 32, 1, 2, 1, 1, 1, {}, {1, 2}}});
    const auto big = record("", {{0, 2, 2, 64, 1, 1, 1, 1, 1, {}, {1, 2, 3, 4}}});
    // Outfit-like groups: layers, patterns and phases, without an animator block.
    std::vector<uint32_t> ids576;
    for (uint32_t i = 0; i < 576; ++i)
        ids576.push_back(1 + i * 7 % 3000);
    const auto outfit = record("", {{0, 2, 2, 64, 2, 4, 3, 2, 3, {}, ids576}});
    const auto phases = record("", {{0, 1, 1, 32, 1, 1, 1, 1, 2, {}, {5, 6}}});
    const auto noPhase = record("", {{0, 1, 1, 32, 1, 1, 1, 1, 0, {}, {}}});
    const auto market2 = u8(33) + u16(7) + u16(3000) + u16(3001) + u16(5) + "sword" + u16(0) + u16(8);
    const auto marketLong =
        u8(33) + u16(2) + u16(1) + u16(2) + u16(26) + "a name past the short size" + u16(1) + u16(1);
    const auto over860 = [&] {
        // Market data, groups and offsets where the other file has others.
        std::vector<std::string> over = {
            plain(market + u8(25) + u16(7) + u8(0) + u16(1) + u8(28) + u16(2) + u8(29) + u16(3), 70), big, two,
            plain(offsets + u8(24) + u16(1) + u16(1), 71), plain(u8(21) + u16(9) + u16(9) + u8(4), 72)};
        for (int i = 5; i < 9; ++i)
            over.push_back(plain(u8(5), uint32_t(i)));
        over.insert(over.end(), {plain(market2, 9), plain(market, 10), big, outfit, plain(marketLong, 13), phases,
                                 plain(u8(4), 15), plain(market, 16), plain(u8(7), 17), two, plain(market, 19),
                                 plain(marketLong, 20), outfit});
        return over;
    }();
    // Market names of every length class over names of the same length: the same, or one byte
    // changed at the start, in the middle or at the end.
    const auto named = [](const std::string& name) {
        return u8(33) + u16(1) + u16(2) + u16(3) + u16(uint32_t(name.size())) + name + u16(4) + u16(5);
    };
    std::vector<std::string> names, namesOver;
    for (const size_t length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 30}) {
        const std::string name = std::string("abcdefghijklmnopqrstuvwxyz0123").substr(0, length);
        std::vector<std::string> others = {name};
        for (const size_t at : {size_t(0), length / 2, length - 1}) {
            if (at >= length) continue;
            std::string other = name;
            other[at] = 'Z';
            others.push_back(other);
        }
        for (const std::string& other : others) {
            names.push_back(plain(named(name), uint32_t(names.size() + 1)));
            namesOver.push_back(plain(named(other), 1));
        }
    }
    const struct
    {
        std::string name;
        int version;
        std::vector<Kav::GameFeature> features;
        std::vector<std::string> records, over;
    } cases[] = {
        {"860",
         860,
         {},
         {plain("", 1), plain(u8(5) + u8(16) + u8(7), 2), plain(u8(0) + u16(150) + u8(28) + u16(129), 3),
          plain(u8(4) + u8(21) + u16(3) + u16(215), 4), plain(u8(25) + u16(16), 5),
          plain(u8(24) + u16(8) + u16(65535), 6), plain(u8(0) + u16(1) + u8(6) + u8(0) + u16(2), 7),
          plain(u8(0) + u16(1) + u8(28) + u16(2) + u8(29) + u16(3) + u8(32) + u16(4), 8),
          plain(u8(24) + u16(8) + u16(4) + u8(25) + u16(3) + u8(21) + u16(1) + u16(2) + u8(34) + u16(5), 9),
          plain(market + u8(5), 10), plain(offsets, 11), two, big, plain(u8(101), 12), plain(flags200, 13),
          plain(flags254, 14), plain(values100, 15), plain(u8(5) + u8(0) + u16(9), 16), outfit,
          plain(marketLong + u8(5), 17), phases, noPhase, plain(market, 18),
          // The end code in the last place the short way takes; the flag of attribute 63 (with codes
          // after it that would read as a group); a value given again after another.
          plain(flags253, 19), plain(u8(5) + u8(63) + u8(7), 20),
          // Flags of attributes 61 and 62 in each place of a run, before a value or the end.
          plain(u8(61) + u8(62) + u8(5), 24), plain(u8(5) + u8(4) + u8(62), 25), plain(u8(62) + u8(0) + u16(9), 26),
          plain(u8(4) + u8(61) + u8(5) + u8(7) + u8(62) + u8(28) + u16(3), 27),
          plain(u8(63) + std::string(7, '\x01') + u8(2) + u8(3), 21),
          plain(u8(0) + u16(1) + u8(28) + u16(2) + u8(0) + u16(3), 22),
          plain(u8(21) + u16(1) + u16(2) + u8(5) + u8(21) + u16(3) + u16(4), 23)},
         over860},
        {"860: market names over others of their length", 860, {}, names, namesOver},
        // Displacements past 16 bits and flags of ids past 191, kept elsewhere than most, read over
        // records that have others.
        {"860: displacements and high flags",
         860,
         {},
         {plain(u8(24) + u16(32767) + u16(32768), 1), plain(u8(200) + u8(247) + u8(5), 2),
          plain(u8(248) + u8(252) + u8(253) + u8(254), 3), plain(u8(24) + u16(7) + u16(8) + u8(192), 4),
          plain(u8(5), 5)},
         {plain(u8(24) + u16(40000) + u16(1), 1), plain(u8(24) + u16(65535) + u16(65535) + u8(200), 2),
          plain(u8(253), 3), plain(u8(201), 4), plain("", 5)}},
        {"1000: the high flags", 1000, {}, {plain(u8(16) + u8(17) + u8(5), 1), plain(u8(16), 2), plain("", 3)}, {}},
        {"750: no pattern Z",
         750,
         {},
         {plain(u8(20) + u8(4), 1, old), plain(u8(16) + u16(3) + u16(215) + u8(23), 2, old), plain("", 3, old)},
         {}},
        {"1010: 32-bit sprite ids",
         1010,
         {Kav::GameSpritesU32},
         {plain("", 70000, u32), plain(u8(5), 5, u32), plain(u8(0) + u16(1), 65536, u32), plain("", 9, u32)},
         {plain("", 7, u32), plain(market, 8, u32)}},
        {"1010: groups with 32-bit ids",
         1010,
         {Kav::GameSpritesU32},
         {record("", {{0, 2, 1, 64, 1, 2, 1, 1, 2, {}, {1, 70000, 3, 4, 5, 6, 7, 8}}}, u32),
          record("", {{0, 1, 1, 32, 1, 1, 1, 1, 3, {}, {1, 2, 3}}}, u32), plain(u8(34) + market.substr(1), 4, u32)},
         {plain(u8(34) + market2.substr(1), 7, u32), record("", {{0, 1, 1, 32, 1, 1, 1, 1, 2, {}, {1, 2}}}, u32),
          plain(u8(34) + marketLong.substr(1), 8, u32)}},
        {"1010: animated groups with timings",
         1010,
         {AnimationTimings},
         {record("", {{0, 1, 1, 32, 1, 2, 1, 1, 2, animatorBlock(0, 0, -1, {{100, 150}, {200, 200}}), {1, 2, 3, 4}}}),
          record("", {{0, 1, 1, 32, 2, 1, 1, 1, 1, {}, {5, 6}}}), plain(u8(34) + market.substr(1), 4)},
         {plain(u8(34) + market.substr(1), 7), plain(u8(34) + market2.substr(1), 8), plain("", 9)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.version, c.features);
        const int items = 99 + int(c.records.size());
        put("plain.dat", file(1, {.items = items}, c.records));
        put("over.dat", file(2, {.items = 99 + int(c.over.size())}, c.over));
        g_game.setFeature(Kav::GameStreamDataFiles, true);
        ThingTypeManager streamed;
        ASSERT_TRUE(streamed.loadDat("/plain"));
        g_game.setFeature(Kav::GameStreamDataFiles, false);
        ThingTypeManager fresh;
        ASSERT_TRUE(fresh.loadDat("/plain"));
        EXPECT_EQ(described(fresh), described(streamed));
        if (c.over.empty()) continue;
        ASSERT_TRUE(things.loadDat("/over"));
        things.getThingType(100, ThingCategory::Item)->setOpacity(0.5f);
        things.getThingType(100, ThingCategory::Item)->setCustomImage("/images/custom");
        ASSERT_TRUE(things.loadDat("/plain"));
        EXPECT_EQ(described(things), described(streamed));
        EXPECT_EQ(things.getThingType(100, ThingCategory::Item)->getOpacity(), 1.0f);
        EXPECT_EQ(things.getThingType(100, ThingCategory::Item)->getCustomImage(), "");
    }

    // A plain record cut anywhere fails as any record does (the streamed reader adds the file
    // system's words).
    use(860);
    const std::string whole = file(1, {.items = 100}, {plain(u8(21) + u16(3) + u16(215) + u8(0) + u16(7), 1)});
    const std::string failed = "ERROR: Failed to read dat '/cut.dat': in file '/cut.dat': read failed";
    for (size_t cut = 12; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        put("cut.dat", whole.substr(0, cut));
        for (const bool streamed : {false, true}) {
            g_game.setFeature(Kav::GameStreamDataFiles, streamed);
            LogLines log;
            EXPECT_FALSE(things.loadDat("/cut"));
            ASSERT_EQ(log.lines().size(), 1u);
            if (streamed)
                EXPECT_THAT(log.lines()[0], StartsWith(failed));
            else
                EXPECT_EQ(log.lines()[0], failed + "'");
        }
    }
}

TEST_F(ThingTypeManagerTest, AReloadOverPlainRecordsReadsAsAFreshLoad)
{
    // A reload over records that only the lists hold and that have no extras reads the plain ones in a
    // loop of its own and leaves the others, one at a time, to the usual way: records of every kind in
    // a row, and the file cut anywhere, end as a load into a new manager ends.
    std::string flags254;
    for (int i = 0; i < 254; ++i)
        flags254 += u8(5);
    const struct
    {
        int version;
        std::vector<Kav::GameFeature> features;
        Layout layout;
        int light, displacement, minimap, lensHelp, cloth, market; // the codes of the version
    } cases[] = {{860, {}, {}, 21, 24, 28, 29, 32, 33},
                 {1010, {Kav::GameSpritesU32}, {.u32Sprites = true}, 22, 25, 29, 30, 33, 34},
                 // Without the pattern-Z byte the group's head is a byte shorter.
                 {750, {}, {.patternZ = false}, 16, 20, 22, 29, 32, 33},
                 {750, {Kav::GameSpritesU32}, {.patternZ = false, .u32Sprites = true}, 16, 20, 22, 29, 32, 33}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        use(c.version, c.features);
        const Layout& l = c.layout;
        const auto market = u8(c.market) + u16(6) + u16(2000) + u16(2001) + u16(5) + "spear" + u16(3) + u16(25);
        std::vector<std::string> records = {
            plain(u8(4) + u8(15), 1, l),
            plain(u8(0) + u16(150) + u8(c.minimap) + u16(129), 70000, l),
            plain(market + u8(4), 3, l),
            plain(u8(4) + u8(c.light) + u16(3) + u16(215), 4, l),
            record("", {{0, 1, 1, 32, 1, 2, 1, 1, 1, {}, {1, 2}}}, l),
            plain(u8(c.displacement) + u16(16) + u16(8) + u8(5), 5, l),
            plain(flags254, 6, l),
            plain(u8(0) + u16(1) + u8(c.minimap) + u16(2) + u8(c.lensHelp) + u16(3) + u8(c.cloth) + u16(4), 7, l),
            plain("", 8, l),
            // Past what a record keeps in itself: a displacement beyond 16 bits, flags of high ids.
            plain(l.patternZ ? u8(c.displacement) + u16(40000) + u16(32767) : u8(c.displacement), 10, l),
            plain(u8(200) + u8(252) + u8(253) + u8(5), 11, l),
            // Flags at the top of the low ones, which the short way leaves to the long one from 62 on.
            plain(u8(61) + u8(62) + u8(63) + u8(5), 12, l)};
        // Runs of flags ending at every place of the reader's four-code steps, before a value or the end.
        for (int n = 3; n <= 8; ++n) {
            std::string run;
            for (int i = 0; i < n; ++i)
                run += u8(i % 2 ? 4 : 5);
            records.push_back(plain(n % 2 ? run + u8(c.minimap) + u16(uint32_t(n)) : run, uint32_t(n), l));
        }
        const int items = 99 + int(records.size());
        put("bare.dat", file(1, {.items = items}, std::vector<std::string>(records.size(), plain(u8(6), 9, l))));
        const std::string mixed = file(2, {.items = items}, records);
        for (size_t cut = 12; cut <= mixed.size(); ++cut) {
            SCOPED_TRACE(cut);
            put("mixed.dat", mixed.substr(0, cut));
            LogLines log;
            ThingTypeManager fresh;
            const bool loaded = fresh.loadDat("/mixed");
            EXPECT_EQ(loaded, cut == mixed.size());
            const std::vector<std::string> freshLines = log.newLines();
            ASSERT_TRUE(things.loadDat("/bare"));
            EXPECT_EQ(things.loadDat("/mixed"), loaded);
            EXPECT_EQ(log.newLines(), freshLines);
            EXPECT_EQ(described(things), described(fresh));
            EXPECT_EQ(things.getMarketCategories(), fresh.getMarketCategories());
        }
        // And the plain records back over the whole file's.
        ThingTypeManager freshBare;
        ASSERT_TRUE(freshBare.loadDat("/bare"));
        ASSERT_TRUE(things.loadDat("/bare"));
        EXPECT_EQ(described(things), described(freshBare));
    }
}

TEST_F(ThingTypeManagerTest, AReloadOverMarketRecordsTakesEachNewName)
{
    // A reload reads market data over what the record kept: the same name, another of its length, a
    // shorter, a longer one or none. (A record after it: the file's last one is read the long way.)
    use(860);
    const auto item = [](const std::string& name) {
        return plain(u8(33) + u16(6) + u16(2000) + u16(2001) + u16(uint32_t(name.size())) + name + u16(3) + u16(25), 1);
    };
    const struct
    {
        const char *before, *after;
    } cases[] = {{"spear", "spear"},
                 {"spear", "sword"},
                 {"spear", "axe"},
                 {"axe", "halberd"},
                 {"spear", ""},
                 {"", "spear"},
                 {"a name past sixteen bytes", "a name past sixteen bytez"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        put("before.dat", file(1, {.items = 101}, {item(c.before), plain("", 2)}));
        put("after.dat", file(1, {.items = 101}, {item(c.after), plain("", 2)}));
        ThingTypeManager fresh;
        ASSERT_TRUE(fresh.loadDat("/after"));
        ASSERT_TRUE(things.loadDat("/before"));
        ASSERT_TRUE(things.loadDat("/after"));
        const ThingTypePtr& read = things.getThingType(100, ThingCategory::Item);
        EXPECT_EQ(read->getMarketData().name, c.after);
        EXPECT_EQ(describe(*read), describe(*fresh.getThingType(100, ThingCategory::Item)));
    }
}

TEST_F(ThingTypeManagerTest, AReloadOverAGroupOfIdsTakesTheNewIds)
{
    // A reload over a record of several sprite ids finds the same ids, others of the same count, fewer
    // or more, in files of 16-bit and of 32-bit ids, and ends as a load into a new manager ends. (A
    // record after it: the file's last one is read the long way.)
    using Ids = std::vector<uint32_t>;
    const struct
    {
        Ids before, after;
    } cases[] = {{{1, 2, 3, 4}, {1, 2, 3, 4}},  {{1, 2, 3, 4}, {1, 2, 3, 5}}, {{1, 2, 3, 4}, {9, 2, 3, 4}},
                 {{1, 2, 3, 4}, {1, 2}},        {{1, 2}, {1, 2, 3, 4}},       {{0, 0, 0, 0}, {0, 0, 0, 0}},
                 {{70000, 2, 3, 4}, {1, 2, 3, 4}}, {{1, 2, 3, 4}, {70000, 2, 3, 4}}};
    for (const bool u32 : {false, true}) {
        use(u32 ? 1010 : 860, u32 ? std::vector{Kav::GameSpritesU32} : std::vector<Kav::GameFeature>{});
        const Layout layout{.u32Sprites = u32};
        const auto item = [&](const Ids& ids) {
            Group g;
            g.patternX = int(ids.size());
            g.sprites = ids;
            return file(1, {.items = 101}, {record(u8(4), {g}, layout), plain("", 2, layout)});
        };
        for (const auto& c : cases) {
            if (!u32 && (c.before[0] > 0xFFFF || c.after[0] > 0xFFFF)) continue;
            SCOPED_TRACE(testing::Message() << "u32 " << u32 << ", " << c.before.size() << " ids to " << c.after.size()
                                            << ", first " << c.before[0] << " to " << c.after[0]);
            put("before.dat", item(c.before));
            put("after.dat", item(c.after));
            ThingTypeManager fresh;
            ASSERT_TRUE(fresh.loadDat("/after"));
            ASSERT_TRUE(things.loadDat("/before"));
            ASSERT_TRUE(things.loadDat("/after"));
            const ThingTypePtr& read = things.getThingType(100, ThingCategory::Item);
            EXPECT_EQ(read->getSprites(), std::vector<int>(c.after.begin(), c.after.end()));
            EXPECT_EQ(describe(*read), describe(*fresh.getThingType(100, ThingCategory::Item)));
        }
    }
}

TEST_F(ThingTypeManagerTest, BadFilesLogOneErrorAndLeaveNoFileLoaded)
{
    use(860);
    std::string codes;
    for (int i = 0; i < 255; ++i)
        codes += u8(10);
    const struct
    {
        std::string name, bytes, line;
        size_t itemsKept;
    } cases[] = {
        {"/missing", {}, "ERROR: Failed to read dat '/missing.dat': unable to open file '/missing.dat': ", 0},
        {"/short", "\x01\x02\x03\x04\x65", "ERROR: Failed to read dat '/short.dat': in file '/short.dat': read failed",
         0},
        {"/cut", file(1, {.items = 100, .creatures = 1}, {plain("", 1), plain("", 2).substr(0, 5)}),
         "ERROR: Failed to read dat '/cut.dat': in file '/cut.dat': read failed", 1},
        {"/cutsprites",
         file(1, {.items = 101}, {plain("", 1), record("", {{0, 1, 1, 0, 1, 2, 1, 1, 1, {}, {1, 2}}})}).substr(0, 33),
         "ERROR: Failed to read dat '/cutsprites.dat': in file '/cutsprites.dat': read failed", 1},
        {"/corrupt", file(1, {.items = 101}, {plain("", 1), plain(codes, 2)}),
         "ERROR: Failed to read dat '/corrupt.dat': corrupt data (id: 101, category: 0, count: 255, lastAttr: 10)'", 1},
        {"/huge", file(1, {.items = 65535, .creatures = 65535}, {record("", {{0, 64, 64, 0, 2, 1, 1, 1, 1, {}, {}}})}),
         "ERROR: Failed to read dat '/huge.dat': a thing type has more than 4096 sprites'", 0},
    };
    for (const bool streamed : {false, true}) {
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name + (streamed ? " streamed" : ""));
            if (!c.bytes.empty()) put(c.name.substr(1) + ".dat", c.bytes);
            LogLines log;
            EXPECT_FALSE(things.loadDat(c.name));
            EXPECT_FALSE(things.isDatLoaded());
            ASSERT_EQ(log.lines().size(), 1u);
            EXPECT_THAT(log.lines()[0], StartsWith(c.line));
            EXPECT_THAT(log.lines()[0], EndsWith("'"));
            // The records read before the failure stay; every other slot holds the null thing type.
            for (int category = 0; category < 4; ++category)
                for (const ThingTypePtr& type : things.getThingTypes(ThingCategory(category)))
                    ASSERT_TRUE(type) << category;
            if (c.itemsKept) {
                EXPECT_EQ(things.getThingTypes(ThingCategory::Item)[100]->getSprites(), std::vector<int>{1});
            }
        }
    }
    EXPECT_EQ(loadedNames(), "");
    EXPECT_EQ(thrownMessage([&] { things.saveDat("/out.dat"); }), "failed to save, dat is not loaded");

    put("good.dat", file(1, {.items = 100}, {plain("", 1)}));
    ASSERT_TRUE(things.loadDat("/good"));
    EXPECT_EQ(thrownMessage([&] { things.saveDat("/no/such/dir/out.dat"); }),
              "failed to open file '/no/such/dir/out.dat' for write");

    // A record the file cannot say (its animated group of another type lost its timing) leaves the
    // file on disk as it was.
    use(1010, {AnimationTimings, CreatureFrameGroups});
    const auto timing = animatorBlock(0, 0, 0, {{100, 100}, {100, 100}});
    put("typed.dat",
        file(1, {.creatures = 1}, {record("", {{2, 1, 1, 0, 1, 1, 1, 1, 2, timing, {1, 2}}}, {.groupBytes = true})}));
    put("kept.dat", "kept");
    ASSERT_TRUE(things.loadDat("/typed"));
    EXPECT_EQ(thrownMessage([&] { things.saveDat("/kept.dat"); }),
              "thing type 1 (category 1) does not fit the file's frame layout");
    EXPECT_EQ(readFile(m_sandbox.writeDir() / "kept.dat"), "kept");

    // So does a disk that fills up while the file is written.
    ASSERT_TRUE(things.loadDat("/good"));
    {
        const FileSizeLimit fullDisk(8);
        EXPECT_THAT(thrownMessage([&] { things.saveDat("/kept.dat"); }),
                    StartsWith("in file '/kept.dat': write failed"));
    }
    EXPECT_EQ(readFile(m_sandbox.writeDir() / "kept.dat"), "kept");
    EXPECT_FALSE(std::filesystem::exists(m_sandbox.writeDir() / "kept.dat.tmp"));
}

} // namespace
