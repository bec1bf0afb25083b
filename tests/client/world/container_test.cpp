// Containers: shown items by absolute slot with and without pages, renumbering to slot positions, the
// script events of every change and their order with a refill item, and the slots outside the page.
#include <client/Client.h>
#include <client/world/Container.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/LogLines.h>
#include <support/LuaTest.h>
#include <support/WorldItems.h>

using namespace worlditems;
using ::testing::ElementsAre;

namespace {

// Drives a Container through its add, update, remove, open and close handlers and checks both the
// items it shows and the events its script fields receive. open() builds the container, publishes
// it to Lua as the global c and installs handlers that append lines to a global table. events()
// reads that table and empties it, so a check covers only what happened since the one before, and
// it needs open() to have run. shown() looks at the C++ side, including whether the items were
// renumbered.
class ContainerTest : public OpenLuaTest
{
protected:
    // A fatal failure here skips the test body, but TearDown still runs and calls unload().
    void SetUp() override
    {
        OpenLuaTest::SetUp();
        Client::registerLuaFunctions();
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
    }
    void TearDown() override
    {
        unload();
        OpenLuaTest::TearDown();
    }

    // A container whose script fields write each event as a line; items are coins told by their count.
    ContainerPtr open(int id, int capacity, bool hasPages, int size, int firstIndex)
    {
        ContainerPtr container(
            new Container(id, capacity, "bag", Item::create(Box, 1), false, true, hasPages, size, firstIndex));
        // The script below assigns its handlers to fields of c, so the global has to exist first.
        setGlobalObject("c", container);
        run(R"lua(
            events = {}
            local function name(item) return item and tostring(item:getCountOrSubType()) or 'nil' end
            c.onOpen = function(self, previous) table.insert(events, 'open ' .. (previous and previous:getId() or 'nil')) end
            c.onClose = function(self) table.insert(events, 'close') end
            c.onSizeChange = function(self, size) table.insert(events, 'size ' .. size) end
            c.onAddItem = function(self, i, item) table.insert(events, 'add ' .. i .. ' ' .. name(item)) end
            c.onUpdateItem = function(self, i, item, old) table.insert(events, 'update ' .. i .. ' ' .. name(item) .. ' ' .. name(old)) end
            c.onRemoveItem = function(self, i, item) table.insert(events, 'remove ' .. i .. ' ' .. name(item)) end
        )lua");
        return container;
    }
    // The old table is held in e while a new one takes its place, so reading also resets the
    // record.
    std::string events() { return eval("local e = events events = {} return table.concat(e, ', ')"); }
    static ItemPtr coins(int count) { return Item::create(Coins, count); }
    // The counts of the shown items, and whether each sits at its slot position.
    static std::string shown(const ContainerPtr& container)
    {
        std::string out;
        // Counts the shown items, not getSize(), which can be larger when items lie on other
        // pages.
        for (int i = 0; i < container->getItemsCount(); ++i) {
            const ItemPtr item = container->getItem(i);
            out += (out.empty() ? "" : " ") + std::to_string(item->getCountOrSubType());
            if (item->getPosition() != container->getSlotPosition(i)) out += "(misplaced)";
        }
        return out;
    }

    WriteDirSandbox m_sandbox{"container"};
};

TEST_F(ContainerTest, AnItemGoesFirstOnlyAtIndexZeroAndEveryItemMovesToItsSlot)
{
    const ContainerPtr bag = open(5, 20, false, 2, 10);
    // Filling the page raises no event and leaves the size at the 2 given to the constructor.
    bag->onAddItems({coins(1), coins(2)});
    EXPECT_EQ(shown(bag), "1 2");
    EXPECT_EQ(events(), "");

    bag->onAddItem(coins(3), 10);
    // Slot 15 less the first index 10 is 5. That is not 0, so the item goes to the back, at index
    // 3, while the event still reports 5.
    bag->onAddItem(coins(4), 15);
    bag->onAddItem(coins(5), 11);
    EXPECT_EQ(shown(bag), "3 1 2 4 5");
    EXPECT_EQ(events(), "size 3, add 0 3, size 4, add 5 4, size 5, add 1 5");
    EXPECT_EQ(bag->getSize(), 5);
    // The y is 0x40 with container id 5, and the z is the index on the page, without the first
    // index 10. Coin 1 began at index 0 and was moved on by coin 3.
    EXPECT_EQ(bag->getItem(1)->getPosition(), Position(65535, 0x45, 1));
    EXPECT_EQ(bag->getItem(1)->getStackPos(), 1);
}

TEST_F(ContainerTest, PagedContainerCountsItemsBeyondItsCapacityWithoutShowingThem)
{
    const ContainerPtr bag = open(1, 20, true, 0, 0);
    // Slot 21 lies past the capacity of 20, so the size grows but no add event follows.
    bag->onAddItem(coins(1), 21);
    EXPECT_EQ(shown(bag), "");
    EXPECT_EQ(events(), "size 1");
    bag->onAddItem(coins(2), 20); // greater than, not equal
    EXPECT_EQ(shown(bag), "2");
    EXPECT_EQ(events(), "size 2, add 20 2");

    // Removing beyond the shown items only shrinks the size.
    bag->onRemoveItem(25, nullptr);
    EXPECT_EQ(events(), "size 1");
    EXPECT_EQ(shown(bag), "2");
}

TEST_F(ContainerTest, RemovalWithARefillRaisesItsEventsInOrder)
{
    const ContainerPtr bag = open(2, 3, true, 7, 4);
    bag->onAddItems({coins(1), coins(2), coins(3)});
    // Slot 5 less the first index 4 is index 1, coin 2. The refill is added first, at the page's
    // last index 3 - 1 = 2, and raises the size from 7 to 8. It was already part of the 7, so the
    // size then drops by two, to 6, before the removal is reported.
    bag->onRemoveItem(5, coins(9));
    EXPECT_EQ(events(), "size 8, add 2 9, size 6, remove 1 2");
    EXPECT_EQ(shown(bag), "1 3 9");
    EXPECT_EQ(bag->getSize(), 6);

    bag->onRemoveItem(4, nullptr);
    EXPECT_EQ(events(), "size 5, remove 0 1");
    EXPECT_EQ(shown(bag), "3 9");
}

TEST_F(ContainerTest, UpdatesReplaceInPlaceAndSlotsOutsideThePageAreReported)
{
    const ContainerPtr bag = open(3, 20, false, 2, 0);
    bag->onAddItems({coins(1), coins(2)});
    const ItemPtr fresh = coins(7);
    bag->onUpdateItem(1, fresh);
    EXPECT_EQ(events(), "update 1 7 2");
    EXPECT_EQ(shown(bag), "1 7");

    LogLines log;
    // Two items are shown, so 2 is the first index past the end. Without pages this is an error
    // for removals too, and neither the size nor the items change, even with a refill given.
    bag->onUpdateItem(2, coins(8));
    bag->onUpdateItem(-1, coins(8));
    bag->onRemoveItem(2, coins(8));
    bag->onRemoveItem(-1, nullptr);
    EXPECT_THAT(log.firstLines(), ElementsAre("ERROR: slot not found", "ERROR: slot not found", "ERROR: slot not found",
                                              "ERROR: slot not found"));
    EXPECT_TRUE(log.contains("Container::onUpdateItem"));
    EXPECT_TRUE(log.contains("Container::onRemoveItem"));
    EXPECT_EQ(events(), "");
    EXPECT_EQ(shown(bag), "1 7");
    EXPECT_EQ(bag->getSize(), 2);
}

TEST_F(ContainerTest, LookupsOpenAndClose)
{
    const ContainerPtr bag = open(5, 20, false, 0, 0);
    EXPECT_EQ(bag->getSlotPosition(3), Position(65535, 69, 3));
    // The slot is kept in 8 bits: 259 - 256 = 3.
    EXPECT_EQ(bag->getSlotPosition(256 + 3), Position(65535, 69, 3));
    EXPECT_EQ(bag->getItem(-1), nullptr);
    EXPECT_EQ(bag->getItem(0), nullptr);

    const ItemPtr water = Item::create(Fluid, 2), beer = Item::create(Fluid, 3);
    bag->onAddItems({coins(1), water, beer});
    // A subtype of -1 matches any, and the first match wins, so water is found before beer.
    EXPECT_EQ(bag->findItemById(Fluid, -1), water);
    EXPECT_EQ(bag->findItemById(Fluid, 3), beer);
    EXPECT_EQ(bag->findItemById(Fluid, 4), nullptr);
    EXPECT_EQ(bag->findItemById(Plain, -1), nullptr);

    // Shares id 5 with the bag, so "open 5" below is the id of this previous container; a null one
    // is passed to the script as nil.
    const ContainerPtr previous(new Container(5, 8, "old", nullptr, false, true, false, 0, 0));
    bag->onOpen(previous);
    bag->onOpen(nullptr);
    EXPECT_FALSE(bag->isClosed());
    bag->onClose();
    EXPECT_TRUE(bag->isClosed());
    EXPECT_EQ(events(), "open 5, open nil, close");
}

} // namespace
