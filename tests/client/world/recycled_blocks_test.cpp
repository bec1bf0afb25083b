// The recycled blocks' slabs: blocks cut in a row lie side by side on whole cache lines, and freed ones
// are taken again before new ones are cut.
#include <client/world/RecycledBlocks.h>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

// A size of its own, so that no other user of the pools shares the slab.
using Blocks = RecycledBlocks<192, 4>;

TEST(RecycledBlocksTest, BlocksLieSideBySideOnWholeLinesAndFreedOnesComeBackFirst)
{
    if (!VELORIX_RECYCLE_BLOCKS) GTEST_SKIP() << "blocks come from the heap under the address sanitizer";
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i)
        blocks.push_back(Blocks::take());
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(blocks[i]) % 64, 0u);
        if (i > 0) {
            EXPECT_EQ(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 192);
        }
    }
    Blocks::give(blocks[2]);
    Blocks::give(blocks[5]);
    EXPECT_EQ(Blocks::take(), blocks[5]);
    EXPECT_EQ(Blocks::take(), blocks[2]);
    EXPECT_EQ(Blocks::take(), static_cast<char*>(blocks[7]) + 192);
}

} // namespace
