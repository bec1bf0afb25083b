// Thing-type files (.dat) as g_things reads them from disk. The first input byte switches features 18
// (U32 sprite ids), 59 (animator blocks), 71 (creature frame groups) and 118 (streamed reading), the
// second picks a client version of each band of attribute codes; the rest is the file. A load fails
// with one logged line or gives records within the sprite limit; a loaded file that can be written
// reads back as itself, so writing it again gives the same bytes.
#include "FuzzWriteDir.h"

#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <cstdint>
#include <cstdlib>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/exception.h>
#include <string>

namespace {

constexpr int ClientVersions[] = {700, 745, 760, 800, 900, 1010};

void checkRecords(const ThingTypeManager& things)
{
    for (int c = 0; c < 4; ++c) {
        const auto category = static_cast<ThingCategory>(c);
        const ThingTypeList& types = things.getThingTypes(category);
        for (size_t id = 0; id < types.size(); ++id) {
            const ThingType& type = *types[id];
            if (type.getSprites().size() > 4096) std::abort();
            if (!type.isNull() && (type.getId() != id || type.getCategory() != category)) std::abort();
        }
    }
}

std::string fileBytes(const std::string& name)
{
    return g_resources.readFileContents(name);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzWriteDir("thingtype", nullptr), true);
    (void)ready;
    if (size < 2) return 0;
    const uint8_t flags = data[0];
    g_game.resetFeatures();
    g_game.setFeature(Kav::GameSpritesU32, flags & 1);
    g_game.setFeature(Kav::GameAnimationTimings, flags & 2);
    g_game.setFeature(Kav::GameCreatureFrameGroups, flags & 4);
    g_game.setFeature(Kav::GameStreamDataFiles, flags & 8);
    g_game.setClientVersion(ClientVersions[data[1] % std::size(ClientVersions)]);

    const std::string file(reinterpret_cast<const char*>(data) + 2, size - 2);
    if (!g_resources.writeFileContents("in.dat", file)) std::abort();
    if (!g_things.loadDat("/in")) {
        if (g_things.isDatLoaded()) std::abort();
        return 0;
    }
    checkRecords(g_things);
    try {
        g_things.saveDat("/out.dat");
    } catch (const stdext::exception&) {
        return 0; // a record the file cannot say as it was read
    }
    if (!g_things.loadDat("/out")) std::abort();
    g_things.saveDat("/again.dat");
    if (fileBytes("/out.dat") != fileBytes("/again.dat")) std::abort();
    return 0;
}
