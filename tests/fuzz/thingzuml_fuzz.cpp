// ZUML thing files as g_things applies them to loaded thing types (items 100 to 102, creatures 1 and
// 2, effect 1, missile 1). A file either applies and answers true, or answers false after logging its
// error; the thing types stay the records read, whatever the file did to them.
#include "FuzzWriteDir.h"

#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <cstdint>
#include <cstdlib>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <string>

namespace {

// Records of one cell, one phase, sprite 1: attribute codes, 255, then width, height, layers, the
// three pattern counts, phases and the U16 sprite id.
std::string datFile()
{
    const std::string record("\xFF\x01\x01\x01\x01\x01\x01\x01\x01\x00", 10);
    std::string file("\x01\x00\x00\x00\x66\x00\x02\x00\x01\x00\x01\x00", 12);
    for (int i = 0; i < 7; ++i)
        file += record;
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (setUpFuzzWriteDir("thingzuml", nullptr), g_game.setClientVersion(860),
                               g_resources.writeFileContents("things.dat", datFile()), true);
    (void)ready;
    if (!g_things.loadDat("/things")) std::abort();
    if (!g_resources.writeFileContents("in.zuml", std::string(reinterpret_cast<const char*>(data), size))) std::abort();

    const size_t logged = g_logger.getHistory().size();
    const bool applied = g_things.loadZuml("/in");
    const auto& history = g_logger.getHistory();
    if (!applied && (history.empty() || history.back().level != Fw::LogError)) std::abort();
    if (applied && history.size() != logged && history.size() < 1000) {
        // Only ids beyond a category log on a successful load, and such an id fails the load.
        std::abort();
    }
    for (int c = 0; c < 4; ++c) {
        const ThingTypeList& types = g_things.getThingTypes(static_cast<ThingCategory>(c));
        for (size_t id = c == 0 ? 100 : 1; id < types.size(); ++id)
            if (types[id]->isNull() || types[id]->getId() != id || types[id]->getSprites().size() != 1) std::abort();
    }
    return 0;
}
