// The session's open containers as scripts reach them through g_game: by id (nil for one not open,
// which stays not open), all of them keyed by id, the first item of an id in ascending container order,
// and the close of each, in ascending id, when the session resets.
#include <client/world/Container.h>
#include <client/world/Item.h>
#include <gmock/gmock.h>
#include <support/GameLuaTest.h>
#include <support/WorldItems.h>

using namespace worlditems;

namespace {

class GameContainers : public GameLuaTest
{
protected:
    void SetUp() override
    {
        GameLuaTest::SetUp();
        ASSERT_TRUE(m_sandbox.ok());
        ASSERT_TRUE(load(m_sandbox));
    }
    void TearDown() override
    {
        GameTestState::restart(g_game); // the containers go before their item types
        unload();
        GameLuaTest::TearDown();
    }

    // An open container holding the items, whose script field "onClose" notes its id.
    ContainerPtr open(int id, std::vector<ItemPtr> items)
    {
        const ContainerPtr container(new Container(id, 8, "bag " + std::to_string(id), Item::create(Box, 1), false,
                                                   true, false, static_cast<int>(items.size()), 0));
        container->onAddItems(items);
        GameTestState::openContainer(g_game, id, container);
        run("g_game.getContainer(" + std::to_string(id) +
            ").onClose = function(c) closed[#closed + 1] = c:getId() end");
        return container;
    }

    WriteDirSandbox m_sandbox{"gamecontainers"};
};

TEST_F(GameContainers, ScriptsFindTheOpenContainersAndTheirItems)
{
    run("closed = {}");
    open(9, {Item::create(Plain, 1), Item::create(Fluid, 3)});
    open(2, {Item::create(Coins, 7), Item::create(Fluid, 5)});

    EXPECT_EQ(eval("return g_game.getContainer(9):getName() .. ' ' .. tostring(g_game.getContainer(4))"), "bag 9 nil");
    EXPECT_EQ(eval("local n = 0 for id, c in pairs(g_game.getContainers()) do n = n + id end return n"), "11");
    const auto found = [&](uint16 id, int subType) {
        return eval("local item = g_game.findItemInContainers(" + std::to_string(id) + ", " + std::to_string(subType) +
                    ") return item and item:getCountOrSubType() or 'none'");
    };
    EXPECT_EQ(found(Fluid, -1), "5"); // the lower container id first
    EXPECT_EQ(found(Fluid, 3), "3");
    EXPECT_EQ(found(Coins, -1), "7");
    EXPECT_EQ(found(Hanger, -1), "none");

    g_game.resetGameStates();
    EXPECT_EQ(eval("return table.concat(closed, ' ')"), "2 9");
    EXPECT_EQ(eval("return tostring(next(g_game.getContainers()))"), "nil");
}

} // namespace
