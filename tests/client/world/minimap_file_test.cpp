// The ZUMM minimap file through the write directory: what a save writes and when it replaces the old
// file, a round trip into a minimap that already holds blocks, hand-built files (the block of a square,
// the data start), the files that fail or end early, and readers on the worker during loads.
#include <atomic>
#include <client/session/Game.h>
#include <client/world/Minimap.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <support/FileSizeLimit.h>
#include <support/Files.h>
#include <support/LogLines.h>
#include <support/WriteDirSandbox.h>
#include <support/ZummFiles.h>
#include <thread>
#include <tuple>

namespace {

using standin::getLE;

std::string bytesOf(const MinimapTile& tile)
{
    return {char(tile.flags), char(tile.color), char(tile.speed)};
}

class MinimapFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_sandbox.ok()); }
    void TearDown() override { g_game.resetFeatures(); }

    std::filesystem::path path(const std::string& name) const { return m_sandbox.writeDir() / name; }
    void put(const std::string& name, const std::string& bytes) { writeFile(path(name), bytes); }
    std::string read(const std::string& name) const { return readFile(path(name)); }

    WriteDirSandbox m_sandbox{"minimap-file"};
};

// The block records of a saved file by (x, y, z), their data uncompressed; the file must end with the
// end record.
std::map<std::tuple<int, int, int>, std::string> blocksOf(const std::string& file)
{
    std::map<std::tuple<int, int, int>, std::string> blocks;
    size_t at = getLE(file, 4, 2);
    while (at + 5 <= file.size()) {
        const int x = int(getLE(file, at, 2)), y = int(getLE(file, at + 2, 2)), z = int(getLE(file, at + 4, 1));
        if (x == 0xFFFF && y == 0xFFFF && z == 0xFF) {
            EXPECT_EQ(at + 5, file.size()) << "bytes after the end record";
            return blocks;
        }
        const size_t length = getLE(file, at + 5, 2);
        blocks[{x, y, z}] = zumm::uncompressed(file.substr(at + 7, length));
        at += 7 + length;
    }
    ADD_FAILURE() << "no end record";
    return blocks;
}

TEST_F(MinimapFileTest, SavedBlocksReplaceTheOldFileAndLoadIntoAnotherMinimap)
{
    Minimap saved;
    // A whole block of varied records (compressed it is far above 1024 bytes), on the last block of
    // floor 0; one square of block (64, 192, 7); a block that holds records but was never seen.
    uint32_t seed = 1;
    for (int y = 65472; y <= 65535; ++y)
        for (int x = 65472; x <= 65535; ++x) {
            seed = seed * 1103515245 + 12345;
            saved.updateRecord(Position(x, y, 0), {uint8(seed >> 8 & 7), uint8(seed >> 16), uint8(seed >> 24)});
        }
    saved.updateRecord(Position(100, 200, 7), {5, 40, 15});
    saved.getBlock(Position(5000, 5000, 7))->tile(0) = {0, 40, 10};
    put("minimap.zumm", "the old file");

    saved.saveZumm("/minimap.zumm");
    EXPECT_FALSE(std::filesystem::exists(path("minimap.zumm.tmp")));
    const std::string file = read("minimap.zumm");
    ASSERT_GT(file.size(), 1024u);
    EXPECT_EQ(file.substr(0, 22), zumm::header());
    const auto blocks = blocksOf(file);
    ASSERT_EQ(blocks.size(), 2u);
    for (const auto& [x, y, z] : {std::tuple(65472, 65472, 0), std::tuple(64, 192, 7)}) {
        ASSERT_TRUE(blocks.count({x, y, z})) << x << "," << y << "," << z;
        const std::string& data = blocks.at({x, y, z});
        ASSERT_EQ(data.size(), size_t(zumm::kBlockBytes));
        EXPECT_EQ(data, std::string(reinterpret_cast<const char*>(saved.getBlock(Position(x, y, z))->bytes()),
                                    zumm::kBlockBytes));
    }

    // Loading adds: a block absent from the file stays; a block in it is replaced whole.
    Minimap loaded;
    loaded.updateRecord(Position(3000, 3000, 7), {1, 9, 9});
    loaded.updateRecord(Position(65, 193, 7), {1, 9, 9});
    loaded.getBlock(Position(65472, 65472, 0))->getTexture(); // built: the load asks for a new one
    ASSERT_TRUE(loaded.loadZumm("/minimap.zumm"));
    for (int y = 65472; y <= 65535; ++y)
        for (int x = 65472; x <= 65535; ++x)
            ASSERT_EQ(bytesOf(loaded.getTile(Position(x, y, 0))), bytesOf(saved.getTile(Position(x, y, 0))));
    EXPECT_EQ(bytesOf(loaded.getTile(Position(100, 200, 7))), bytesOf({5, 40, 15}));
    EXPECT_EQ(bytesOf(loaded.getTile(Position(65, 193, 7))), bytesOf({0, 255, 10}));
    EXPECT_EQ(bytesOf(loaded.getTile(Position(3000, 3000, 7))), bytesOf({1, 9, 9}));
    EXPECT_EQ(bytesOf(loaded.getTile(Position(5000, 5000, 7))), bytesOf({0, 255, 10}));
    const MinimapBlockPtr block = loaded.getBlock(Position(65472, 65472, 0));
    EXPECT_TRUE(block->mustUpdate());
    EXPECT_TRUE(block->wasSeen());
}

TEST_F(MinimapFileTest, SmallSavesStayInTheTemporaryFile)
{
    const struct
    {
        const char* name;
        bool oneSquare;
        size_t size;
    } cases[] = {
        {"empty", false, 27}, // the header and the end record
        {"one square", true,
         22 + 7 +
             zumm::compressed(zumm::records(std::string("\x00\xFF\x0A", 3), 0, std::string("\x01\x28\x0F", 3))).size() +
             5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("minimap.zumm", "the old file");
        Minimap minimap;
        minimap.getBlock(Position(100, 100, 7)); // not seen: never saved
        if (c.oneSquare) minimap.updateRecord(Position(0, 0, 7), {1, 40, 15});
        LogLines log;
        minimap.saveZumm("/minimap.zumm");
        EXPECT_TRUE(log.lines().empty());
        const std::string temporary = read("minimap.zumm.tmp");
        EXPECT_EQ(temporary.size(), c.size);
        EXPECT_EQ(temporary.substr(0, 22), zumm::header());
        EXPECT_EQ(temporary.substr(temporary.size() - 5), zumm::end);
        EXPECT_EQ(read("minimap.zumm"), "the old file");
    }
}

TEST_F(MinimapFileTest, ASaveThatCannotBeWrittenIsLogged)
{
    Minimap minimap;
    minimap.updateRecord(Position(0, 0, 7), {1, 40, 15});
    LogLines log;
    minimap.saveZumm("/no/such/folder/minimap.zumm");
    EXPECT_TRUE(
        log.contains("ERROR: failed to save ZUMM minimap: failed to create file '/no/such/folder/minimap.zumm.tmp'"))
        << ::testing::PrintToString(log.lines());
}

// The file system reads a name only up to a zero byte: the temporary of "minimap.zumm\0" would be the
// file itself, and a full disk would leave it cut short.
TEST_F(MinimapFileTest, ANameHoldingAZeroByteIsNeverWrittenOver)
{
    put("minimap.zumm", "the old file");
    Minimap minimap;
    minimap.updateRecord(Position(0, 0, 7), {1, 40, 15});
    LogLines log;
    {
        const FileSizeLimit fullDisk(10);
        minimap.saveZumm(std::string("/minimap.zumm\0", 14));
    }
    EXPECT_EQ(read("minimap.zumm"), "the old file");
    EXPECT_FALSE(log.lines().empty());
}

// A name ending in "/" names a directory: its temporary would be ".tmp" inside it, another file.
TEST_F(MinimapFileTest, ANameOfADirectoryIsRefused)
{
    std::filesystem::create_directories(path("sub"));
    put(".tmp", "kept");
    put("sub/.tmp", "kept");
    Minimap minimap;
    minimap.updateRecord(Position(0, 0, 7), {1, 40, 15});
    for (const char* name : {"/", "sub/", "/sub/", ""}) {
        SCOPED_TRACE(name);
        LogLines log;
        minimap.saveZumm(name);
        EXPECT_TRUE(log.contains(std::string("ERROR: failed to save ZUMM minimap: failed to create file '") + name + "'"))
            << ::testing::PrintToString(log.lines());
    }
    EXPECT_EQ(read(".tmp"), "kept");
    EXPECT_EQ(read("sub/.tmp"), "kept");
}

TEST_F(MinimapFileTest, ABlockRecordLoadsIntoTheBlockOfItsSquareFromTheDataStart)
{
    // Square (100, 200) is record 8 * 64 + 36 of block (64, 192); the data start leaves 6 bytes unread.
    const std::string data = zumm::records(std::string("\x01\x05\x03", 3), 548, std::string("\x01\x28\x0F", 3));
    put("hand.zumm", zumm::header(1, 28) + "junk.." + zumm::block(100, 200, 7, zumm::compressed(data)) + zumm::end);
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "in memory");
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        Minimap minimap;
        ASSERT_TRUE(minimap.loadZumm("/hand.zumm"));
        EXPECT_EQ(bytesOf(minimap.getTile(Position(64, 192, 7))), "\x01\x05\x03");
        EXPECT_EQ(bytesOf(minimap.getTile(Position(100, 200, 7))), "\x01\x28\x0F");
        EXPECT_EQ(bytesOf(minimap.getTile(Position(127, 255, 7))), "\x01\x05\x03");
        EXPECT_EQ(bytesOf(minimap.getTile(Position(128, 200, 7))), bytesOf({0, 255, 10}));
    }
}

TEST_F(MinimapFileTest, BadFilesFailOrEndEarlyKeepingWhatWasRead)
{
    const std::string good = zumm::compressed(zumm::records(std::string("\x01\x28\x0F", 3)));
    const std::string blockA = zumm::block(0, 0, 7, good);
    const std::string blockC = zumm::block(128, 0, 7, good);
    const std::string loadError = "ERROR: failed to load ZUMM minimap: ";
    const std::string readError = loadError + "in file '/bad.zumm': ";
    const struct
    {
        const char* name;
        std::string bytes;
        bool result;
        std::string logged;
        bool loadedA, createdB, loadedC;
    } cases[] = {
        {"wrong magic", zumm::header(1, 22, "ZUMX") + blockA + zumm::end, false, loadError + "invalid ZUMM file", false,
         false, false},
        {"version 2", zumm::header(2) + blockA + zumm::end, false, loadError + "ZUMM version not supported", false,
         false, false},
        {"cut in the header", zumm::header().substr(0, 10), false, readError, false, false, false},
        {"data start past the end", zumm::header(1, 5000) + blockA + zumm::end, false, readError, false, false, false},
        {"cut in a block's data", zumm::header() + blockA + zumm::block(64, 0, 7, good).substr(0, 7 + good.size() / 2),
         false, readError, true, true, false},
        {"no end record", zumm::header() + blockA, false, readError, true, false, false},
        {"data that is not zlib", zumm::header() + blockA + zumm::block(64, 0, 7, "not zlib data") + blockC + zumm::end,
         true, loadError + "damaged block at 64,0,7", true, true, false},
        {"length above the zlib bound",
         zumm::header() + blockA + standin::le(64, 2) + standin::le(0, 2) + "\x07\xFF\xFF" + std::string(100, 'x'),
         true, loadError + "damaged block at 64,0,7", true, true, false},
        {"data short of a block",
         zumm::header() + blockA + zumm::block(64, 0, 7, zumm::compressed(std::string(100, '\x01'))) + blockC +
             zumm::end,
         true, loadError + "damaged block at 64,0,7", true, true, false},
        {"data longer than a block",
         zumm::header() + blockA + zumm::block(64, 0, 7, zumm::compressed(std::string(zumm::kBlockBytes + 1, '\x01'))) +
             blockC + zumm::end,
         true, loadError + "damaged block at 64,0,7", true, true, false},
        {"floor 16", zumm::header() + blockA + zumm::block(64, 0, 16, good) + blockC + zumm::end, true,
         loadError + "damaged block at 64,0,16", true, false, false},
    };
    for (const bool streamed : {false, true}) {
        g_game.setFeature(Kav::GameStreamDataFiles, streamed);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (streamed ? ", streamed" : ", in memory"));
            put("bad.zumm", c.bytes);
            Minimap minimap;
            LogLines log;
            EXPECT_EQ(minimap.loadZumm("/bad.zumm"), c.result);
            const std::vector<std::string> lines = log.lines();
            ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
            EXPECT_EQ(lines[0].rfind(c.logged, 0), 0u) << lines[0];
            EXPECT_EQ(minimap.getTile(Position(0, 0, 7)).color, c.loadedA ? 40 : 255);
            const MinimapBlockPtr b = minimap.getTileLocked(Position(64, 0, 7)).second;
            EXPECT_EQ(bool(b), c.createdB);
            if (b) {
                EXPECT_EQ(bytesOf(b->tile(0)), bytesOf({0, 255, 10})); // created, never filled
            }
            EXPECT_EQ(minimap.getTile(Position(128, 0, 7)).color, c.loadedC ? 40 : 255);
        }
    }

    Minimap minimap;
    LogLines log;
    EXPECT_FALSE(minimap.loadZumm("/missing.zumm"));
    EXPECT_EQ(log.lines(), std::vector<std::string>{loadError + "unable to open file"});

    // A damaged record over a block already held leaves that block's records as they were.
    put("good.zumm", zumm::header() + blockA + zumm::end);
    put("damaged.zumm", zumm::header() + zumm::block(0, 0, 7, zumm::compressed(std::string(100, '\x01'))) + zumm::end);
    ASSERT_TRUE(minimap.loadZumm("/good.zumm"));
    EXPECT_TRUE(minimap.loadZumm("/damaged.zumm"));
    EXPECT_EQ(bytesOf(minimap.getTile(Position(0, 0, 7))), bytesOf({1, 40, 15}));
}

// The worker copies records while loads replace whole blocks, or fill blocks made anew after a clean:
// every copy is one record of one file (colour and speed always match) or the default record of a block
// not filled yet. Run under ThreadSanitizer too.
TEST_F(MinimapFileTest, WorkerReadsDuringLoadsSeeWholeRecords)
{
    for (const int v : {1, 200}) {
        const std::string record{char(1), char(v), char(v)};
        std::string file = zumm::header();
        for (int x = 0; x < 8 * 64; x += 64)
            file += zumm::block(uint16_t(x), 0, 7, zumm::compressed(zumm::records(record)));
        put("load" + std::to_string(v) + ".zumm", file + zumm::end);
    }
    Minimap minimap;
    ASSERT_TRUE(minimap.loadZumm("/load1.zumm")); // the blocks exist before the worker looks
    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    std::thread worker([&] {
        for (int i = 0; !done.load(); ++i) {
            const MinimapTile record = minimap.getTileLocked(Position((i * 37) % 512, i % 64, 7)).first;
            if (record.color != record.speed && record != MinimapTile{}) ++torn;
            ++reads;
        }
    });
    // Loads go on until the worker has read a good many times during them.
    for (int i = 0; i < 20 || reads.load() < 2000; ++i) {
        if (i % 4 == 3) minimap.clean();
        ASSERT_TRUE(minimap.loadZumm(i % 2 ? "/load1.zumm" : "/load200.zumm"));
    }
    done = true;
    worker.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
