// KAVM map files as g_map reads them from disk. The first input byte switches feature 118 (streamed
// reading); the rest is the file. Whatever the load leaves in the map is saved, loads back without a
// failure and saves again to the same bytes.
#include "FuzzMapWorld.h"

#include <client/world/Map.h>
#include <cstdint>
#include <cstdlib>
#include <framework/resources/ResourceManager.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzMapWorld("kavm"), true);
    (void)ready;
    if (size < 1) return 0;
    g_game.setFeature(Kav::GameStreamDataFiles, data[0] & 1);
    if (!g_resources.writeFileContents("in.kavm", std::string(reinterpret_cast<const char*>(data) + 1, size - 1)))
        std::abort();

    g_map.clean();
    g_map.loadKavm("/in.kavm");
    g_map.saveKavm("/out.kavm");
    const std::string saved = g_resources.readFileContents("/out.kavm");
    g_map.clean();
    if (!g_map.loadKavm("/out.kavm")) std::abort();
    g_map.saveKavm("/again.kavm");
    if (g_resources.readFileContents("/again.kavm") != saved) std::abort();
    return 0;
}
