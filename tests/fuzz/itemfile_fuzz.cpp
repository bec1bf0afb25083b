// ZUB item files and items XML as g_things reads them from disk. The first input byte picks client
// version 959 or 960 (bit 0) and streamed reading (bit 1); the rest is read as a ZUB file and then,
// over that file or a small valid one, as the items XML. Every item type g_things then holds by server
// id is found at its own server id.
#include "FuzzWriteDir.h"

#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <cstdint>
#include <cstdlib>
#include <framework/resources/ResourceManager.h>
#include <string>

namespace {

// One item, server id 100.
const std::string MinimalZub{"\0\0\0\0\xFE\0\0\0\0\0\0\xFE\0\0\0\0\0\x10\x02\0\x64\0\xFF\xFF", 24};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzWriteDir("itemfile", nullptr), g_things.init(), true);
    (void)ready;
    if (size < 1) return 0;
    g_game.setClientVersion(data[0] & 1 ? 960 : 959);
    g_game.setFeature(Kav::GameStreamDataFiles, data[0] & 2);

    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (!g_resources.writeFileContents("in.zub", bytes) || !g_resources.writeFileContents("in.xml", bytes) ||
        !g_resources.writeFileContents("minimal.zub", MinimalZub))
        std::abort();
    g_things.loadZub("/in.zub");
    if (!g_things.isZubLoaded()) g_things.loadZub("/minimal.zub");
    if (!g_things.isZubLoaded()) std::abort();
    g_things.loadXml("/in.xml");

    for (const ItemTypePtr& itemType : g_things.findItemTypesByString("")) {
        if (g_things.getItemType(itemType->getServerId()) != itemType) std::abort();
    }
    return 0;
}
