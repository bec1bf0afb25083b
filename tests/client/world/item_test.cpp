// Items over a small set of item types: ids and server ids, counts and sub-types, draw patterns and
// animation phases, attributes and clones, the items held inside, and the map file's item nodes read
// from bytes built here and written back.
#include <client/world/Item.h>
#include <framework/core/Clock.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/resources/BinaryTree.h>
#include <framework/resources/FileStream.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/Errors.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/WorldItems.h>

using namespace worlditems;
using datfile::u16;
using datfile::u8;

namespace {

// Checks items from outside through their public operations: each test makes items by client id or
// server id, changes them, and compares what the getters, the draw queue or the written bytes then
// show. The fixture loads the item types that id lookups and names depend on, so no item is made
// before SetUp has run. Attribute tests send bytes through nodeOf into an item and back out
// through written, so reader and writer are each held to literal bytes as well as to each other.
// Client version, features, clock and draw queue are global, and a test sets the ones it depends
// on before it looks at a result.
constexpr auto FluidColors = static_cast<Kav::GameFeature>(47);

// Four bytes, lowest first: u32(2) is 02 00 00 00. Attribute 23 and the wide records below use it.
std::string u32(uint32_t value)
{
    return standin::le(value, 4);
}

// The length goes first in 16 bits, without a terminator, so str("x") is 01 00 78. A text past
// 65,535 bytes would not fit its length field.
std::string str(const std::string& text)
{
    return u16(uint32_t(text.size())) + text;
}

// An item node read from its content (type byte first), its type and server id already taken.
BinaryTreePtr nodeOf(const std::string& content, uint16 expectedServerId)
{
    const FileStreamPtr stream(new FileStream("node", zubfile::node(content)));
    BinaryTreePtr node = stream->getBinaryTree();
    // These two reads are more than checks: they move the node past its type byte and server id,
    // so that unserializeAttributes starts at the first attribute record.
    EXPECT_EQ(node->getU8(), 6);
    EXPECT_EQ(node->getU16(), expectedServerId);
    return node;
}

// The bytes the item writes, without the root node's start.
std::string written(const ItemPtr& item)
{
    const FileStreamPtr stream(new FileStream("out", std::string()));
    item->serializeAttributes(OutputBinaryTreePtr(new OutputBinaryTree(stream)));
    // The item is a child of the output tree's root, whose two opening bytes are cut off. What
    // remains runs from the item's own 0xFE to its 0xFF.
    return datfile::contents(*stream).substr(2);
}

// Both start at -1, which no expected pair holds, so an axis that computeDrawPatterns left unset
// would fail the comparison. The z pattern is dropped here; tests that need it call
// computeDrawPatterns themselves.
std::pair<int, int> patterns(const ItemPtr& item)
{
    int x = -1, y = -1, z = -1;
    item->computeDrawPatterns(x, y, z);
    return {x, y};
}

class ItemTest : public OpenLuaTest
{
protected:
    void SetUp() override
    {
        // The base comes first here and last in TearDown, so the item types are loaded and
        // unloaded while the base fixture is set up.
        OpenLuaTest::SetUp();
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // missing item types.
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
    }
    void TearDown() override
    {
        unload();
        // Some tests pin the clock with updateTo; this keeps their made-up time from reaching the
        // next test.
        g_clock.update();
        OpenLuaTest::TearDown();
    }

    // Being a member, it is built before SetUp and destroyed after TearDown, so the directory
    // outlasts both load and unload.
    WriteDirSandbox m_sandbox{"item"};
};

TEST_F(ItemTest, ClientAndServerIdsFollowEachOtherThroughTheItemTypes)
{
    const ItemPtr coins = Item::create(Coins, 5);
    EXPECT_EQ(coins->getId(), Coins);
    EXPECT_EQ(coins->getServerId(), serverId(Coins));
    EXPECT_EQ(coins->getCountOrSubType(), 5);
    EXPECT_EQ(coins->getName(), "item 106");
    EXPECT_TRUE(coins->isValid());
    // Compares addresses: the item refers to the shared entry of the type list, not to a copy of
    // it.
    EXPECT_EQ(coins->getThingType(), g_things.getThingTypes(ThingCategory::Item)[Coins]);

    // Ids beyond the item thing types become 0, which is no valid item and draws nothing.
    for (const int id : {Last + 1, 70000, -1, 0}) {
        const ItemPtr item = Item::create(id, 3);
        EXPECT_EQ(item->getId(), 0u) << id;
        EXPECT_EQ(item->getServerId(), 0) << id;
        EXPECT_FALSE(item->isValid()) << id;
        EXPECT_EQ(item->getName(), "");
    }

    // The opposite direction to create: the server id is given and the client id is looked up from
    // it.
    EXPECT_EQ(Item::createZub(serverId(Board))->getId(), Board);
    EXPECT_EQ(Item::createZub(serverId(Board))->getServerId(), serverId(Board));
    LogLines log;
    // A script's id past 16 bits is no server id either, not the id of its low bits.
    for (const int id : {0, serverId(Last) + 1, 65535, 65536 + serverId(Board), serverId(Board) - 65536}) {
        const ItemPtr item = Item::createZub(id);
        EXPECT_EQ(item->getServerId(), 0) << id;
        EXPECT_EQ(item->getId(), 0u) << id;
    }
    // The message names server id 0 whichever id was passed, because an id that is refused has
    // already become 0 when the type is looked up.
    EXPECT_THAT(log.lines(), ::testing::Each("ERROR: invalid thing type, server id: 0"));

    // setId through the thing's virtual operation.
    ThingPtr thing = Item::create(Plain, 1);
    thing->setId(Box);
    EXPECT_EQ(thing->getId(), Box);
    // The static cast is valid because the object was made by Item::create; ThingPtr has to be
    // cast here to reach the server id.
    EXPECT_EQ(static_cast<Item*>(thing.get())->getServerId(), serverId(Box));
    EXPECT_TRUE(thing->isItem());
}

TEST_F(ItemTest, CountsOfStacksAndSubTypesOfFluidsByClientVersion)
{
    EXPECT_EQ(Item::create(Coins, 42)->getCount(), 42);
    // An item type that does not stack reports one piece whatever number it was made with.
    EXPECT_EQ(Item::create(Plain, 42)->getCount(), 1);
    EXPECT_EQ(Item::create(Fluid, 2)->getSubType(), 2);
    EXPECT_EQ(Item::create(Splash, 9)->getSubType(), 9);
    // For an item that is neither stack nor fluid the sub-type is fixed by the client version: 1
    // up to 859 and 0 from 860, never the 7 passed in.
    for (const auto& [version, subType] : {std::pair{854, 1}, {859, 1}, {860, 0}, {1100, 0}}) {
        g_game.setClientVersion(version);
        EXPECT_EQ(Item::create(Plain, 7)->getSubType(), subType) << version;
    }
    const ItemPtr item = Item::create(Coins, 1);
    item->setCount(70000); // 16 bits
    // Only the low 16 bits are kept: 70000 - 65536 = 4464.
    EXPECT_EQ(item->getCountOrSubType(), 70000 & 0xFFFF);
}

TEST_F(ItemTest, PatternsFromStackBandsFluidColoursHooksAndPositions)
{
    // Stacks up to 4 take the column count - 1 in the first row; larger ones take the second row,
    // with columns starting at 5, 10, 25 and 50. A fluid's colour c lands at x = c % 4, y = c / 4
    // % 2, so colour 6 gives (2, 1) and 65535 gives (3, 1). Under the feature the sub-type is
    // first turned into a colour, and 18 gives the same pattern as 0.
    const struct
    {
        uint16 id;
        int count;
        bool fluidColors;
        std::pair<int, int> expected;
    } cases[] = {
        {Coins, 0, false, {0, 0}},
        {Coins, 1, false, {0, 0}},
        {Coins, 4, false, {3, 0}},
        {Coins, 5, false, {0, 1}},
        {Coins, 9, false, {0, 1}},
        {Coins, 10, false, {1, 1}},
        {Coins, 24, false, {1, 1}},
        {Coins, 25, false, {2, 1}},
        {Coins, 49, false, {2, 1}},
        {Coins, 50, false, {3, 1}},
        {Coins, 100, false, {3, 1}},
        // Colour 2 without feature 47; with it sub-type 2 is colour 7.
        {Fluid, 2, false, {2, 0}},
        {Fluid, 2, true, {3, 1}},
        {Splash, 2, true, {3, 1}},
        {Fluid, 6, false, {2, 1}},
        {Fluid, 17, true, {3, 0}},
        {Fluid, 0, true, {0, 0}},
        {Fluid, 18, true, {0, 0}},
        {Fluid, 65535, false, {3, 1}},
        // No tile under it: a hangable item keeps the first pattern.
        {Hanger, 1, false, {0, 0}},
    };
    for (const auto& c : cases) {
        // Set in both directions for each row, because the feature is global and would otherwise
        // carry over from the row before.
        g_game.setFeature(FluidColors, c.fluidColors);
        EXPECT_EQ(patterns(Item::create(c.id, c.count)), c.expected)
            << c.id << " count " << c.count << (c.fluidColors ? " with" : " without") << " feature 47";
    }

    // Everything else takes its patterns from the position (2 x 2 x 2 here).
    const ItemPtr item = Item::create(Animated, 1);
    // Each pattern is the coordinate modulo 2: (5, 6, 7) gives (1, 0, 1). The negative row matters
    // because -3 % 2 is -1 in C++, while a pattern index must not be negative; 1 is expected.
    for (const auto& [pos, expected] : {std::pair{Position(5, 6, 7), std::tuple{1, 0, 1}},
                                        {Position(100, 101, 8), std::tuple{0, 1, 0}},
                                        {Position(-3, -4, -1), std::tuple{1, 0, 1}}}) {
        item->setPosition(pos);
        int x = -1, y = -1, z = -1;
        item->computeDrawPatterns(x, y, z);
        EXPECT_EQ(std::tuple(x, y, z), expected) << pos;
    }
}

// Placing and renewing in one step (map loads and messages) against the setters it stands for: the
// same ids, count, position and patterns, and the draw stamp and epoch moved on exactly when the
// setters move them.
TEST_F(ItemTest, PlaceAtAndRenewAtLeaveWhatTheSettersLeave)
{
    // Holds whether the stamp and epoch moved, not their values: the epoch is shared by all things
    // and has gone on between the two runs, so the raw numbers could differ although both routes
    // behave alike.
    struct Seen
    {
        uint16 id, serverId;
        int count;
        Position pos;
        std::tuple<int, int, int> patterns;
        bool stampMoved, epochMoved;
        bool operator==(const Seen&) const = default;
    };
    // The caller passes the stamp and epoch it read just before the change. Reading them any
    // earlier would count the moves made while the item was being set up.
    const auto seen = [](const ItemPtr& item, uint32 stamp, uint32 epoch) {
        int x = -1, y = -1, z = -1;
        item->computeDrawPatterns(x, y, z);
        return Seen{uint16(item->getId()), item->getServerId(), item->getCountOrSubType(), item->getPosition(),
                    {x, y, z}, item->getDrawStamp() != stamp, Thing::drawEpoch() != epoch};
    };
    const struct
    {
        uint16 from;
        int fromCount;
        Position at; // where the item lies before
        uint16 to;
        int count;
        Position pos;
    } cases[] = {
        {Plain, 1, Position(), Animated, 1, Position(5, 6, 7)},
        {Animated, 1, Position(5, 6, 7), Animated, 1, Position(5, 6, 7)}, // already there
        {Animated, 1, Position(5, 6, 7), Animated, 1, Position(100, 101, 8)},
        {Coins, 7, Position(5, 6, 7), Coins, 25, Position(5, 6, 7)},
        {Fluid, 2, Position(1, 2, 3), Splash, 6, Position(1, 2, 4)},
        {Coins, 3, Position(5, 6, 7), Plain, 1, Position()}, // to no square
    };
    for (const auto& c : cases) {
        // Both routes need the same starting state, and the first one alters its item, so each
        // gets a fresh one.
        const auto made = [&] {
            const ItemPtr item = Item::create(c.from, c.fromCount);
            item->setPosition(c.at);
            return item;
        };
        // The first half compares placeAt with setPosition alone; it uses the row's start and
        // target square and ignores the new id and count.
        const ItemPtr plain = made(), placed = made();
        uint32 stamp = plain->getDrawStamp(), epoch = Thing::drawEpoch();
        plain->setPosition(c.pos);
        const Seen byThing = seen(plain, stamp, epoch);
        // Read again because the setter run may have moved the shared epoch; with the old value
        // placeAt would seem to have moved it.
        stamp = placed->getDrawStamp(), epoch = Thing::drawEpoch();
        placed->placeAt(c.pos);
        EXPECT_EQ(seen(placed, stamp, epoch), byThing) << c.pos;

        const ItemPtr renewed = made(), renewedAt = made();
        stamp = renewed->getDrawStamp(), epoch = Thing::drawEpoch();
        renewed->renew(c.to, serverId(c.to));
        // renew is expected to leave a count of 1, so only other counts need the setter. The last
        // row depends on this: 3 coins become one plain item, and a count left at 3 would differ
        // from what renewAt leaves.
        if (c.count != 1) renewed->setCount(c.count);
        renewed->setPosition(c.pos);
        const Seen bySetters = seen(renewed, stamp, epoch);
        stamp = renewedAt->getDrawStamp(), epoch = Thing::drawEpoch();
        renewedAt->renewAt(c.to, serverId(c.to), uint16(c.count), c.pos);
        EXPECT_EQ(seen(renewedAt, stamp, epoch), bySetters) << c.to << " at " << c.pos;
        // The same values must be recognised as already in place, after each kind of change in the
        // table.
        EXPECT_TRUE(renewedAt->isRenewedAs(c.to, serverId(c.to), uint16(c.count), 0, 0, c.pos));
    }
}

TEST_F(ItemTest, ClockDrivenPhasesLast500MillisecondsOr100WithFeature59)
{
    const ItemPtr item = Item::create(Animated, 1);
    // The type has three phases, chosen by time / length % 3: 1500 / 500 = 3 wraps to 0, and 250 /
    // 100 gives 2. The last row, 3,000,000,100 ms, is past the signed 32-bit range; it is
    // 30,000,001 steps of 100, which leaves phase 1.
    const struct
    {
        bool fast;
        int64 millis;
        int phase;
    } cases[] = {{false, 0, 0},    {false, 499, 0},  {false, 500, 1},         {false, 999, 1},
                 {false, 1000, 2}, {false, 1499, 2}, {false, 1500, 0},        {true, 99, 0},
                 {true, 250, 2},   {true, 300, 0},   {true, 3'000'000'100, 1}};
    for (const auto& c : cases) {
        g_game.setFeature(Kav::GameAnimationTimings, c.fast);
        // updateTo takes microseconds, hence the factor of 1000.
        g_clock.updateTo(c.millis * 1000);
        EXPECT_EQ(item->calculateAnimationPhase(true), c.phase) << c.millis << (c.fast ? " fast" : "");
    }
    // With false the clock plays no part and the last of the three phases is shown. A type with a
    // single phase gives 0 either way, as the next two lines check.
    EXPECT_EQ(item->calculateAnimationPhase(false), 2);
    EXPECT_EQ(Item::create(Plain, 1)->calculateAnimationPhase(true), 0);
    EXPECT_EQ(Item::create(Plain, 1)->calculateAnimationPhase(false), 0);
}

TEST_F(ItemTest, CloneCopiesEverythingAndSharesOnlyTheItemsInside)
{
    const ItemPtr inside = Item::create(Plain, 1);
    const ItemPtr item = Item::create(Box, 3);
    item->setPosition(Position(1, 2, 3));
    item->setMarked("blue");
    item->hide();
    item->setActionId(1000);
    item->setUniqueId(7);
    item->setText("words");
    item->setDescription("a note");
    item->setTeleportDestination(Position(100, 200, 7));
    // A value of 40 bits, so a copy that went through 32 bits would lose its upper part.
    item->setCustomAttribute(700, 0xFFFFFFFFFFull);
    item->setTooltip("tip");
    item->setShader("glow");
    item->setColor(Color::red);
    item->setQuickLootFlags(3);
    item->setRarityId(4);
    item->addContainerItem(inside);

    const ItemPtr copy = item->clone();
    ASSERT_NE(copy, item);
    EXPECT_EQ(copy->getPosition(), Position(1, 2, 3));
    EXPECT_TRUE(copy->isMarked());
    EXPECT_TRUE(copy->isHidden());
    EXPECT_EQ(copy->getId(), Box);
    EXPECT_EQ(copy->getServerId(), serverId(Box));
    EXPECT_EQ(copy->getCountOrSubType(), 3);
    EXPECT_EQ(copy->getActionId(), 1000);
    EXPECT_EQ(copy->getUniqueId(), 7);
    EXPECT_EQ(copy->getText(), "words");
    EXPECT_EQ(copy->getDescription(), "a note");
    EXPECT_EQ(copy->getTeleportDestination(), Position(100, 200, 7));
    EXPECT_EQ(copy->getCustomAttribute(700), 0xFFFFFFFFFFull);
    EXPECT_EQ(copy->getTooltip(), "tip");
    EXPECT_EQ(copy->getShader(), "glow");
    EXPECT_EQ(copy->getColor(), Color::red);
    EXPECT_EQ(copy->getQuickLootFlags(), 3u);
    EXPECT_EQ(copy->getRarityId(), 4u);
    // The same pointer: the list is copied but the items in it are not, so a change to the inner
    // item shows through both outer ones.
    EXPECT_EQ(copy->getContainerItem(0), inside);
    const Color mark = copy->getMarkedColor();
    // Only red, green and blue are compared, since the mark blinks and its alpha depends on the
    // clock.
    EXPECT_EQ(Color(mark.rF(), mark.gF(), mark.bF()), Color::blue);

    // Each keeps its own attributes and list from here on, also once the other is gone.
    copy->setText("other");
    copy->setCustomAttribute(700, 1);
    copy->setTooltip("");
    // Empties only the copy's own list; the original still holds its one item, as checked below.
    copy->clearContainerItems();
    copy->setMarked("red");
    EXPECT_EQ(item->getText(), "words");
    EXPECT_EQ(item->getCustomAttribute(700), 0xFFFFFFFFFFull);
    EXPECT_EQ(item->getTooltip(), "tip");
    EXPECT_EQ(item->getContainerItems().size(), 1u);
    const Color itemMark = item->getMarkedColor();
    EXPECT_EQ(Color(itemMark.rF(), itemMark.gF(), itemMark.bF()), Color::blue);
    // The other direction: this time the original changes after cloning, and the clone must keep
    // the old text.
    const ItemPtr second = item->clone();
    item->setDescription("changed");
    EXPECT_EQ(second->getDescription(), "a note");
}

TEST_F(ItemTest, AbsentValuesAndIndexedOperationsOutsideTheList)
{
    const ItemPtr item = Item::create(Plain, 1);
    // Reading an attribute that was never set is no error; each getter has its own empty value,
    // such as 0, an empty text or an invalid position.
    EXPECT_EQ(item->getActionId(), 0);
    EXPECT_EQ(item->getText(), "");
    EXPECT_FALSE(item->getTeleportDestination().isValid());
    EXPECT_EQ(item->getCustomAttribute(1), 0u);
    EXPECT_EQ(item->getQuickLootFlags(), 0u);
    EXPECT_EQ(item->getRarityId(), 0u);
    EXPECT_EQ(item->getColor(), Color::alpha);
    EXPECT_EQ(item->getContainerItem(0), nullptr);

    const ItemPtr a = Item::create(Coins, 1), b = Item::create(Coins, 2), c = Item::create(Coins, 3);
    item->addContainerItemIndexed(a, 0); // nothing there yet
    item->removeContainerItem(0);
    EXPECT_TRUE(item->getContainerItems().empty());
    item->addContainerItem(a);
    item->addContainerItem(b);
    // The indexed form only replaces an existing entry: c takes b's place at 1. Index 2 equals the
    // size and -1 lies before the start, so both calls change nothing and the list stays {a, c}.
    item->addContainerItemIndexed(c, 1);
    item->addContainerItemIndexed(a, 2);
    item->addContainerItemIndexed(a, -1);
    EXPECT_EQ(item->getContainerItems(), (std::vector<ItemPtr>{a, c}));
    // Removing by index empties the slot without closing the gap, so c keeps index 1. Code that
    // walks the list must therefore expect null entries.
    item->removeContainerItem(0);
    item->removeContainerItem(5);
    item->removeContainerItem(-1);
    EXPECT_EQ(item->getContainerItems(), (std::vector<ItemPtr>{nullptr, c}));
    EXPECT_EQ(item->getContainerItem(-1), nullptr);
    EXPECT_EQ(item->getContainerItem(1), c);
    EXPECT_EQ(item->getContainerItem(2), nullptr);
    item->clearContainerItems();
    EXPECT_TRUE(item->getContainerItems().empty());
}

TEST_F(ItemTest, NodeWrittenInItsOrderWithBothCountsAndReadBack)
{
    // A node as a map file may hold it: records in another order, one the writer does not know (19),
    // both counts (the U16 one wins), then the end record and bytes after it.
    const std::string attrs = u8(4) + u16(1000) + u8(5) + u16(7) + u8(7) + str("a note") + u8(8) + u16(100) + u16(200) +
                              u8(7) + u8(10) + u16(3) + u8(14) + u8(9) + u8(6) + str("words") + u8(19) + str("x") +
                              u8(15) + u8(5) + u8(22) + u16(300) + u8(0) + "after the end";
    const std::string common = u8(22) + u16(300) + u8(8) + u16(100) + u16(200) + u8(7) + u8(10) + u16(3) + u8(14) +
                               u8(9) + u8(4) + u16(1000) + u8(5) + u16(7);
    // The writer has a fixed order, whatever order the records came in. The one-byte count for
    // coins is 300 & 0xFF = 44, so record 22 is needed to bring back the full 300.
    const struct
    {
        uint16 id;
        std::string expected; // after the node start
    } cases[] = {
        // The U8 count of a stackable item is the count's low byte, else 1; the text only for a writable
        // item type.
        {Coins, u8(6) + u16(serverId(Coins)) + u8(15) + u8(300 & 0xFF) + common + u8(7) + str("a note")},
        {Board, u8(6) + u16(serverId(Board)) + u8(15) + u8(1) + common + u8(6) + str("words") + u8(7) + str("a note")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const ItemPtr item = Item::createZub(serverId(c.id));
        // The item is made from the server id beforehand; nodeOf has already consumed the id in
        // the node, so only attribute records reach the item.
        item->unserializeAttributes(nodeOf(u8(6) + u16(serverId(c.id)) + attrs, serverId(c.id)));
        // The record is kept in memory although the writer leaves it out, as the byte comparison
        // on the next line shows.
        EXPECT_TRUE(item->hasAttribute(19));
        ASSERT_EQ(written(item), "\xFE" + c.expected + "\xFF");

        const ItemPtr back = Item::createZub(serverId(c.id));
        back->unserializeAttributes(nodeOf(c.expected, serverId(c.id)));
        // Record 15 gives 44 for coins and 1 for the board; record 22 comes after it and settles
        // the count at 300.
        EXPECT_EQ(back->getCountOrSubType(), 300);
        EXPECT_EQ(back->getActionId(), 1000);
        EXPECT_EQ(back->getUniqueId(), 7);
        EXPECT_EQ(back->getDescription(), "a note");
        EXPECT_EQ(back->getTeleportDestination(), Position(100, 200, 7));
        EXPECT_EQ(back->getText(), c.id == Board ? "words" : "");
        // Once in the writer's order, a node comes back unchanged from another read and write, so
        // repeated saving does not drift.
        EXPECT_EQ(written(back), written(item));
    }

    // Nothing optional: the ids and the counts only (a plain item's count record says 1).
    EXPECT_EQ(written(Item::create(Plain, 9)),
              "\xFE" + u8(6) + u16(serverId(Plain)) + u8(15) + u8(1) + u8(22) + u16(9) + "\xFF");
}

TEST_F(ItemTest, ItemsInsideAreWrittenAsChildNodesAfterAttribute23)
{
    const ItemPtr box = Item::create(Box, 1), inner = Item::create(Box, 1);
    inner->addContainerItem(Item::create(Coins, 2));
    box->addContainerItem(Item::create(Plain, 1));
    box->addContainerItem(nullptr); // empty entries are skipped
    box->addContainerItem(inner);

    // Children sit between the parent's last attribute and its closing 0xFF. The number after
    // attribute 23 counts the nodes really written: 2 for the outer box, although its list has
    // three entries.
    const std::string bytes = written(box);
    const std::string plainNode = "\xFE" + u8(6) + u16(serverId(Plain)) + u8(15) + u8(1) + u8(22) + u16(1) + "\xFF";
    const std::string coinsNode = "\xFE" + u8(6) + u16(serverId(Coins)) + u8(15) + u8(2) + u8(22) + u16(2) + "\xFF";
    const std::string innerNode =
        "\xFE" + u8(6) + u16(serverId(Box)) + u8(15) + u8(1) + u8(22) + u16(1) + u8(23) + u32(1) + coinsNode + "\xFF";
    EXPECT_EQ(bytes, "\xFE" + u8(6) + u16(serverId(Box)) + u8(15) + u8(1) + u8(22) + u16(1) + u8(23) + u32(2) +
                         plainNode + innerNode + "\xFF");

    // Read back as the map reader reads it: attribute 23, then the child nodes.
    const FileStreamPtr stream(new FileStream("box", bytes));
    const BinaryTreePtr node = stream->getBinaryTree();
    // Type byte and server id have to be taken by hand here, in this order, before the attributes
    // can be read.
    node->getU8();
    const ItemPtr back = Item::createZub(node->getU16());
    back->unserializeAttributes(node);
    EXPECT_TRUE(back->hasAttribute(Item::ContainerItems));
    const BinaryTreeVec children = node->getChildren();
    ASSERT_EQ(children.size(), 2u);
    // The second child is the inner box: the skipped null entry leaves no gap among the nodes.
    EXPECT_EQ(children[1]->getU8(), 6);
    EXPECT_EQ(children[1]->getU16(), serverId(Box));

    // An item inside itself cannot be written: an error instead of endless nesting.
    inner->addContainerItem(box);
    EXPECT_EQ(thrownMessage([&] { written(box); }), "item 210 is inside itself");
    inner->clearContainerItems(); // the loop would keep both alive
}

TEST_F(ItemTest, ItemsNestedFarDeeperThanTheStackAllowsAreFreed)
{
    // Runs in a child process and reports through its exit code: 0 when both releases finish, 1
    // when the chain has the wrong length. If each nested item were freed from inside its parent's
    // destructor, the depth would exhaust the stack and the child would crash instead.
    const auto buildAndFree = [] {
        ItemPtr top = Item::create(Box, 1);
        ItemPtr last = top, kept;
        for (int i = 1; i <= 300000; ++i) {
            const ItemPtr inside = Item::create(Box, 1);
            last->addContainerItem(inside);
            last = inside;
            if (i == 200000) kept = inside;
        }
        // last still points at the innermost item and has to go first. Dropping top then frees the
        // outer 200,000 boxes, top and numbers 1 to 199,999, and stops at the one kept holds.
        last = nullptr;
        top = nullptr;
        // An item held elsewhere keeps the items inside it; dropping them goes as deep.
        int depth = 0;
        for (ItemPtr item = kept; item; item = item->getContainerItem(0))
            ++depth;
        // From box 200,000 to box 300,000, both included, makes 100,001.
        if (depth != 100001) std::_Exit(1);
        kept->clearContainerItems();
        // _Exit ends the process without running destructors or exit handlers, so the result
        // depends only on the two releases above.
        std::_Exit(0);
    };
    // The statement runs in a separate process, so a stack overflow there fails this test without
    // ending the whole run. The empty pattern accepts whatever is printed.
    EXPECT_EXIT(buildAndFree(), testing::ExitedWithCode(0), "");
}

TEST_F(ItemTest, EachAttributeRecordTakesItsWidthAndUnknownOnesFail)
{
    // Each record followed by an action id: the id reads right only when the record took its width.
    const std::string after = u8(4) + u16(77);
    // The payload's size is what is tested. One byte too few or too many would shift the reader,
    // and the action id behind it would no longer read as 77; the empty string shows that a length
    // of 0 still takes its two bytes.
    std::vector<std::pair<int, std::string>> records = {
        {5, u16(1)},     {10, u16(1)},    {6, str("ab")}, {7, str("ab")},
        {19, str("ab")}, {30, str("ab")}, {41, str("")},  {8, u16(1) + u16(2) + u8(3)},
        {14, u8(1)},     {17, u8(1)},     {42, u8(1)},    {43, u8(1)}};
    for (const int id : {16, 18, 20, 21, 23, 33, 34, 35, 36, 37, 38, 39, 128})
        records.emplace_back(id, u32(0xFDFEFFFF));
    for (const auto& [id, payload] : records) {
        const ItemPtr item = Item::create(Plain, 1);
        item->unserializeAttributes(nodeOf(u8(6) + u16(1) + u8(id) + payload + after, 1));
        EXPECT_TRUE(item->hasAttribute(uint8(id))) << id;
        EXPECT_EQ(item->getActionId(), 77) << id;
    }
    // Records 12 and 15 hold the count in one byte and 22 in two; each of them alone is enough to
    // set it.
    for (const auto& [bytes, count] :
         {std::pair{u8(12) + u8(250), 250}, {u8(15) + u8(3), 3}, {u8(22) + u16(4000), 4000}}) {
        const ItemPtr item = Item::create(Plain, 1);
        item->unserializeAttributes(nodeOf(u8(6) + u16(1) + bytes + after, 1));
        EXPECT_EQ(item->getCountOrSubType(), count);
        EXPECT_EQ(item->getActionId(), 77);
    }

    // The first three stop at an id the reader rejects, the second of them after a valid record.
    // The other three end too early: one byte where two are needed, two where four are, and a text
    // of length 10 with only 5 bytes left.
    const struct
    {
        std::string bytes;
        std::string error;
    } bad[] = {
        {u8(9), "invalid item attribute 9"},
        {u8(4) + u16(1) + u8(1), "invalid item attribute 1"},
        {u8(255), "invalid item attribute 255"},
        {u8(4) + u8(1), "BinaryTree: getU16 failed"},
        {u8(16) + u16(1), "BinaryTree: getU32 failed"},
        {u8(6) + u16(10) + "short", "BinaryTree: getString failed: string length exceeded buffer size."},
    };
    for (const auto& c : bad) {
        const ItemPtr item = Item::create(Plain, 1);
        EXPECT_EQ(thrownMessage([&] { item->unserializeAttributes(nodeOf(u8(6) + u16(1) + c.bytes, 1)); }), c.error);
    }
}

TEST_F(ItemTest, DrawingQueuesTheFrameTintedAndMarksWhatItQueued)
{
    g_drawQueue = DrawQueuePtr(new DrawQueue);
    // Both items end up with id 0, so draw has to return before it queues anything.
    Item::create(0, 1)->draw(Point(64, 64), true, nullptr);
    Item::create(Last + 1, 1)->draw(Point(64, 64), true, nullptr);
    EXPECT_EQ(g_drawQueue->size(), 0u);

    const ItemPtr item = Item::create(Plain, 1);
    item->draw(Point(64, 64), true, nullptr);
    ASSERT_EQ(g_drawQueue->size(), 1u);
    EXPECT_EQ(g_drawQueue->getItem(0)->getColor(), Color::white);
    EXPECT_EQ(g_drawQueue->conditionCount(), 0u);

    // Marked: the mark covers exactly what this draw queued, in the blinking colour.
    g_clock.updateTo(0);
    item->setColor(Color::red);
    item->setMarked("blue");
    item->draw(Point(64, 64), true, nullptr);
    ASSERT_EQ(g_drawQueue->size(), 2u);
    EXPECT_EQ(g_drawQueue->getItem(1)->getColor(), Color::red);
    ASSERT_EQ(g_drawQueue->conditionCount(), 1u);
    const auto* mark = dynamic_cast<const DrawQueueConditionMark*>(g_drawQueue->getCondition(0));
    ASSERT_NE(mark, nullptr);
    // The range is half open, from 1 up to but not including 2: it covers the second drawing and
    // leaves the unmarked first one at index 0 alone.
    EXPECT_EQ(mark->getStart(), 1u);
    EXPECT_EQ(mark->getEnd(), 2u);
    EXPECT_EQ(mark->getColor(), Color(0.0f, 0.0f, 1.0f, 0.6f));

    // Into a rectangle: tinted, never marked.
    item->drawInRect(Rect(0, 0, 64, 64), false);
    EXPECT_EQ(g_drawQueue->size(), 3u);
    EXPECT_EQ(g_drawQueue->getItem(2)->getColor(), Color::red);
    EXPECT_EQ(g_drawQueue->conditionCount(), 1u);
    // The queue is global; releasing it here drops the queued drawings before TearDown unloads the
    // item types.
    g_drawQueue = nullptr;
}

} // namespace
