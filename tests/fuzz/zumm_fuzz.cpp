// ZUMM minimap files as g_minimap reads them from disk. The first input byte switches feature 118
// (streamed reading); the rest is the file. Whatever the load leaves saved is written, read back
// without a fault into another minimap, and written again with the same blocks.
#include "FuzzWriteDir.h"

#include <client/session/Game.h>
#include <client/world/Minimap.h>
#include <cstdint>
#include <cstdlib>
#include <framework/resources/ResourceManager.h>
#include <map>
#include <string>
#include <tuple>
#include <zlib.h>

namespace {

// Saves into "<name>" (or leaves "<name>.tmp" when small) and returns the blocks of what was written,
// by (x, y, z) with their records uncompressed.
std::map<std::tuple<int, int, int>, std::string> saveAndRead(Minimap& minimap, const std::string& name)
{
    g_resources.deleteFile(name);
    g_resources.deleteFile(name + ".tmp");
    minimap.saveZumm(name);
    const std::string written = g_resources.fileExists(name) ? name : name + ".tmp";
    const std::string file = g_resources.readFileContents(written);
    auto u16 = [&](size_t at) { return int(uint8_t(file[at]) | uint8_t(file[at + 1]) << 8); };
    if (file.size() < 27 || file.compare(0, 4, "ZUMM") != 0 || u16(4) != 22) std::abort();

    std::map<std::tuple<int, int, int>, std::string> blocks;
    size_t at = 22;
    while (true) {
        if (at + 5 > file.size()) std::abort();
        const int x = u16(at), y = u16(at + 2), z = uint8_t(file[at + 4]);
        if (x == 0xFFFF && y == 0xFFFF && z == 0xFF) break;
        if (at + 7 > file.size() || z > 15 || x % 64 || y % 64) std::abort();
        const size_t length = size_t(u16(at + 5));
        if (at + 7 + length > file.size()) std::abort();
        std::string records(MinimapBlock::kBytes, '\0');
        uLongf size = records.size();
        if (uncompress(reinterpret_cast<Bytef*>(records.data()), &size,
                       reinterpret_cast<const Bytef*>(file.data() + at + 7), uLong(length)) != Z_OK ||
            size != records.size() || !blocks.emplace(std::tuple(x, y, z), records).second)
            std::abort();
        at += 7 + length;
    }
    if (at + 5 != file.size()) std::abort();
    return blocks;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzWriteDir("zumm", nullptr), true);
    (void)ready;
    if (size < 1) return 0;
    g_game.setFeature(Kav::GameStreamDataFiles, data[0] & 1);
    if (!g_resources.writeFileContents("in.zumm", std::string(reinterpret_cast<const char*>(data) + 1, size - 1)))
        std::abort();

    Minimap loaded;
    loaded.loadZumm("/in.zumm");
    const auto blocks = saveAndRead(loaded, "/out.zumm");

    Minimap again;
    const std::string saved = g_resources.fileExists("/out.zumm") ? "/out.zumm" : "/out.zumm.tmp";
    if (!again.loadZumm(saved)) std::abort();
    if (saveAndRead(again, "/again.zumm") != blocks) std::abort();
    return 0;
}
