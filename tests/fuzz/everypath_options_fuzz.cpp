// findEveryPath's option texts, as scripts pass them: the "destination" and "maxDistanceFrom" position
// texts and the switches, on an empty map. Any text is read or ignored, never crashes, and the start
// square is always in the result.
#include <client/world/Map.h>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    // The first byte: the switches and the step limit; then the texts, one a line.
    const uint8_t bits = data[0];
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::string destination, distanceFrom, margin;
    std::getline(in, destination);
    std::getline(in, distanceFrom);
    std::getline(in, margin);
    std::map<std::string, std::string> options{{"destination", destination}, {"maxDistanceFrom", distanceFrom}};
    if (bits & 1) options["allowUnseen"] = "1";
    if (bits & 2) options["ignoreNonWalkable"] = "1";
    if (bits & 4) options["ignoreCost"] = margin;
    if (bits & 8) options["marginMin"] = margin;
    const Position start(100, 100, 7);
    const auto result = g_map.findEveryPath(start, (bits >> 4) & 3, options);
    if (!result.contains("100,100,7")) std::abort();
    return 0;
}
