// ZUBM map files as g_map reads them from disk. The first input byte switches feature 118 (streamed
// reading); the rest is the file. Whatever the load leaves in the world is saved, loads back and, once
// saved again, keeps the same bytes over a further round trip.
#include "FuzzMapWorld.h"

#include <client/world/Map.h>
#include <cstdint>
#include <cstdlib>
#include <framework/resources/ResourceManager.h>
#include <string>

// The map keeps its attributes packed, their pointers unaligned, where the leak checker looks for none
// unless told to: the attribute list a load sets would be reported lost. Here alone of the targets,
// which share the seed runner.
extern "C" const char* __lsan_default_options()
{
    return "use_unaligned=1";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzMapWorld("zubm"), true);
    (void)ready;
    if (size < 1) return 0;
    g_game.setFeature(Kav::GameStreamDataFiles, data[0] & 1);
    if (!g_resources.writeFileContents("in.zubm", std::string(reinterpret_cast<const char*>(data) + 1, size - 1)))
        std::abort();

    g_map.clean();
    g_map.loadZubm("/in.zubm");
    g_resources.deleteFile("/out.zubm");
    g_map.saveZubm("/out.zubm");
    // A house or spawn file name climbing out of the data folder refuses the save.
    if (!g_resources.fileExists("/out.zubm")) return 0;
    // The first save may still drop what the writer does not keep (the house flag of a tile of house
    // id 0); from then on a round trip changes nothing.
    g_map.clean();
    g_map.loadZubm("/out.zubm");
    g_map.saveZubm("/again.zubm");
    const std::string saved = g_resources.readFileContents("/again.zubm");
    g_map.clean();
    g_map.loadZubm("/again.zubm");
    g_map.saveZubm("/third.zubm");
    if (g_resources.readFileContents("/third.zubm") != saved) std::abort();
    return 0;
}
