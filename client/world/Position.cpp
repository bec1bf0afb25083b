#include <client/world/Position.h>

#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaRecordFields.h>

#include <istream>
#include <limits>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const Position& pos)
{
    return out << pos.x << ' ' << pos.y << ' ' << pos.z;
}

std::istream& operator>>(std::istream& in, Position& pos)
{
    int32 x = 0;
    int32 y = 0;
    int z = 0;
    if (!(in >> x >> y >> z))
        return in;
    if (z < std::numeric_limits<int16>::min() || z > std::numeric_limits<int16>::max()) {
        in.setstate(std::ios::failbit);
        return in;
    }
    pos = Position(x, y, static_cast<int16>(z));
    return in;
}

int luavalue_push(const Position& pos)
{
    if (!pos.isValid()) {
        g_lua.pushNil();
        return 1;
    }
    g_lua.checkStack(2);
    g_lua.createTable(0, 3);
    g_lua.pushInteger(pos.x);
    g_lua.setField("x");
    g_lua.pushInteger(pos.y);
    g_lua.setField("y");
    g_lua.pushInteger(pos.z);
    g_lua.setField("z");
    return 1;
}

bool luavalue_cast(int index, Position& pos)
{
    if (!g_lua.isTable(index))
        return false;
    // Modular narrowing (defined since C++20): the low 32 and 16 bits.
    const auto x = static_cast<int32>(luarecord::integerField(index, "x"));
    const auto y = static_cast<int32>(luarecord::integerField(index, "y"));
    const auto z = static_cast<int16>(luarecord::integerField(index, "z"));
    pos = Position(x, y, z);
    return true;
}
