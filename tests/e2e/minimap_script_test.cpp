// g_minimap from init.lua in the running client: an empty save stays under its temporary name, a file
// that does not exist fails the load, and a file loaded and saved again replaces the minimap file in the
// write directory with the same bytes.
#include "e2e_support.h"

#include <support/ZummFiles.h>

using namespace e2e;

namespace {

const char* const kMinimapScript = R"lua(
APP_NAME = "e2eminimap"
g_minimap.saveZumm('/minimap.zumm')
g_logger.info("missing loads: " .. tostring(g_minimap.loadZumm('/minimap.zumm')))
g_logger.info("big loads: " .. tostring(g_minimap.loadZumm('/big.zumm')))
g_minimap.saveZumm('/minimap.zumm')
g_logger.info("saved loads: " .. tostring(g_minimap.loadZumm('/minimap.zumm')))
g_app.onRun = function() g_app.exit() end
)lua";

// The one file of that name below the directory, "" when there is none.
fs::path findBelow(const fs::path& dir, const std::string& name)
{
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.path().filename() == name) return entry.path();
    return {};
}

} // namespace

TEST_F(ClientRun, MinimapFilesFromTheInitScript)
{
    // One block of varied records: far above the 1024 bytes that a replacing save needs.
    std::string records;
    for (uint32_t seed = 7; records.size() < size_t(zumm::kBlockBytes);) {
        seed = seed * 1103515245 + 12345;
        records += char(seed >> 16);
    }
    const std::string big = zumm::header() + zumm::block(64, 192, 7, zumm::compressed(records)) + zumm::end;
    writeFile(work / "big.zumm", big);
    script("init.lua", kMinimapScript);
    start({});
    ASSERT_EQ(finish(), 0) << output();
    EXPECT_TRUE(inOrder(log("e2eminimap"), {"ERROR: failed to load ZUMM minimap: unable to open file",
                                            "missing loads: false", "big loads: true", "saved loads: true"}))
        << log("e2eminimap");

    const fs::path saved = findBelow(root / "home", "minimap.zumm");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(readFile(saved), big);
    EXPECT_FALSE(fs::exists(saved.string() + ".tmp"));
}
