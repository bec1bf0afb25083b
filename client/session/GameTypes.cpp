/*
 * Turns the kill counters and skull time into one Lua table by looping over key and value pairs.
 */
#include <client/session/GameTypes.h>
#include <framework/scripting/LuaInterface.h>

int luavalue_push(const UnjustifiedPoints& points)
{
    const std::pair<const char*, uint8> fields[] = {
        {"killsDay", points.killsDay},     {"killsDayRemaining", points.killsDayRemaining},
        {"killsWeek", points.killsWeek},   {"killsWeekRemaining", points.killsWeekRemaining},
        {"killsMonth", points.killsMonth}, {"killsMonthRemaining", points.killsMonthRemaining},
        {"skullTime", points.skullTime},
    };
    // Two slots serve all seven fields: the table, and one value that setField pops before the
    // next push.
    g_lua.checkStack(2);
    g_lua.createTable(0, static_cast<int>(std::size(fields)));
    for (const auto& [key, value] : fields) {
        g_lua.pushInteger(value);
        g_lua.setField(key);
    }
    return 1;
}
