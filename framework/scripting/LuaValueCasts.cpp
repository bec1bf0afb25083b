#include <framework/scripting/LuaContainerCasts.h>
#include <framework/scripting/LuaValueCasts.h>

#include <framework/markup/ZUMLNode.h>
#include <framework/scripting/LuaInterface.h>
#include <framework/scripting/LuaNumbers.h>
#include <framework/scripting/LuaRecordFields.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/color.h>
#include <framework/stdext/format.h>
#include <framework/stdext/rect.h>

#include <lua.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <vector>

namespace {

// Nested tables deeper than this (or tables that contain themselves) do not become nodes.
constexpr size_t maxTableDepth = 256;
// Nor do tables that make more nodes than this: a table held under two keys is copied for each, so
// tables shared at every level double the nodes with each level.
constexpr size_t maxTableNodes = 1 << 20;

int absIndex(int index)
{
    return (index < 0 && index > LUA_REGISTRYINDEX) ? g_lua.stackSize() + index + 1 : index;
}

// The number conversions of LuaNumbers.h, shared with the typed reads of bound calls.
long long toInt64(double d) { return luanumbers::to_int64(d); }

bool readNumber(int index, double& out) { return luanumbers::read_number(g_lua, index, out); }

// The integer route: the number truncated to 64 bits (callers take the low bits they need).
bool readInteger(int index, long long& out)
{
    double d = 0;
    const bool ok = readNumber(index, d);
    out = toInt64(d);
    return ok;
}

template<typename T>
bool readLowBits(int index, T& out)
{
    long long v = 0;
    const bool ok = readInteger(index, v);
    out = static_cast<T>(v); // modular since C++20
    return ok;
}

// A field of the table at the absolute index, read with the integer route (missing or non-numeric: 0).
// A script's __index runs only under a protected call (see LuaRecordFields.h).
int intField(int table, const char* key)
{
    luarecord::pushField(table, key);
    long long v = 0;
    readInteger(-1, v);
    g_lua.pop();
    return static_cast<int>(v);
}

// Text of a string or number without converting the Lua value itself.
std::string copyText(int index)
{
    g_lua.pushValue(index);
    return g_lua.popString();
}

// Shared shape of the colour and geometry casts: table, text (strings and numbers) or nil.
template<typename T, typename FromTable>
bool castValueType(int index, T& out, const T& nilValue, FromTable fromTable)
{
    index = absIndex(index);
    if (g_lua.isTable(index)) {
        g_lua.checkStack(2);
        out = fromTable(index);
        return true;
    }
    if (g_lua.isString(index))
        return stdext::try_from_string<T>(copyText(index), out);
    if (g_lua.isNil(index)) {
        out = nilValue;
        return true;
    }
    return false;
}

int pushIntField(const char* key, long long value)
{
    g_lua.pushInteger(value);
    g_lua.setField(key, -2);
    return 1;
}

} // namespace

// ---------------------------------------------------------------- booleans, numbers, texts

int luavalue_push(bool b)
{
    g_lua.pushBoolean(b);
    return 1;
}
int luavalue_push(int i)
{
    g_lua.pushInteger(i);
    return 1;
}
int luavalue_push(double d)
{
    g_lua.pushNumber(d);
    return 1;
}
int luavalue_push(float f) { return luavalue_push(static_cast<double>(f)); }
int luavalue_push(char c) { return luavalue_push(static_cast<int>(c)); }
int luavalue_push(signed char c) { return luavalue_push(static_cast<int>(c)); }
int luavalue_push(unsigned char c) { return luavalue_push(static_cast<int>(c)); }
int luavalue_push(short s) { return luavalue_push(static_cast<int>(s)); }
int luavalue_push(unsigned short s) { return luavalue_push(static_cast<int>(s)); }
// Wider values travel as the nearest Lua number (exact up to 2^53), never negative when unsigned.
int luavalue_push(unsigned int u) { return luavalue_push(static_cast<double>(u)); }
int luavalue_push(long l) { return luavalue_push(static_cast<double>(l)); }
int luavalue_push(unsigned long l) { return luavalue_push(static_cast<double>(l)); }
int luavalue_push(long long l) { return luavalue_push(static_cast<double>(l)); }
int luavalue_push(unsigned long long l) { return luavalue_push(static_cast<double>(l)); }

int luavalue_push(const std::string& str)
{
    g_lua.pushString(str);
    return 1;
}

int luavalue_push(const char* cstr)
{
    g_lua.pushCString(cstr);
    return 1;
}

int luavalue_push(const LuaNativeFunction& func)
{
    g_lua.pushNative(func);
    return 1;
}

bool luavalue_cast(int index, bool& b)
{
    b = g_lua.toBoolean(index);
    return true;
}

bool luavalue_cast(int index, int& i) { return readLowBits(index, i); }
bool luavalue_cast(int index, char& c) { return readLowBits(index, c); }
bool luavalue_cast(int index, signed char& c) { return readLowBits(index, c); }
bool luavalue_cast(int index, unsigned char& c) { return readLowBits(index, c); }
bool luavalue_cast(int index, short& s) { return readLowBits(index, s); }
bool luavalue_cast(int index, unsigned short& s) { return readLowBits(index, s); }
bool luavalue_cast(int index, unsigned int& u) { return readLowBits(index, u); }
bool luavalue_cast(int index, long& l) { return readLowBits(index, l); }
bool luavalue_cast(int index, long long& l) { return readInteger(index, l); }

bool luavalue_cast(int index, unsigned long& l)
{
    double d = 0;
    const bool ok = readNumber(index, d);
    l = luanumbers::from_number<unsigned long>(d);
    return ok;
}

bool luavalue_cast(int index, unsigned long long& l)
{
    double d = 0;
    const bool ok = readNumber(index, d);
    l = luanumbers::from_number<unsigned long long>(d);
    return ok;
}

bool luavalue_cast(int index, double& d) { return readNumber(index, d); }

bool luavalue_cast(int index, float& f)
{
    double d = 0;
    const bool ok = readNumber(index, d);
    f = luanumbers::to_float(d); // beyond the float range the largest float (plain narrowing is undefined)
    return ok;
}

bool luavalue_cast(int index, std::string& str)
{
    str = g_lua.isString(index) ? copyText(index) : std::string();
    return true;
}

// ---------------------------------------------------------------- colours and geometry

int luavalue_push(const Color& color)
{
    // Channel times 255.0, truncated, low 8 bits: 1.0 gives 255, 1.5 wraps to 126.
    const auto byte = [](float channel) { return toInt64(channel * 255.0) & 0xFF; };
    g_lua.checkStack(2);
    g_lua.createTable(0, 4);
    pushIntField("r", byte(color.rF()));
    pushIntField("g", byte(color.gF()));
    pushIntField("b", byte(color.bF()));
    pushIntField("a", byte(color.aF()));
    return 1;
}

bool luavalue_cast(int index, Color& color)
{
    return castValueType(index, color, Color::white, [](int table) {
        // The float factor 0.003921, not 1/255: 255 becomes 0.999855. A missing field reads 0.
        const auto channel = [table](const char* key) { return static_cast<float>(intField(table, key)) * Color::byteFactor; };
        const float r = channel("r");
        const float g = channel("g");
        const float b = channel("b");
        const float a = channel("a");
        return Color(r, g, b, a);
    });
}

int luavalue_push(const TRect<int>& rect)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 4);
    pushIntField("x", rect.left());
    pushIntField("y", rect.top());
    pushIntField("width", static_cast<long long>(rect.right()) - rect.left() + 1);
    pushIntField("height", static_cast<long long>(rect.bottom()) - rect.top() + 1);
    return 1;
}

bool luavalue_cast(int index, TRect<int>& rect)
{
    return castValueType(index, rect, TRect<int>(), [](int table) {
        const long long x = intField(table, "x");
        const long long y = intField(table, "y");
        // The sizes in 64 bits, as the push gives them: a rectangle spanning the whole int range
        // comes back as it went. A far edge past the end of the int range stops there, as the text
        // form's does (wrapped, a very wide rectangle would come out turned inside out).
        const long long width = luarecord::integerField(table, "width");
        const long long height = luarecord::integerField(table, "height");
        const auto end = [](long long start, long long size) {
            constexpr long long span = 1LL << 33; // wider than any int range, and no overflow below
            return static_cast<int>(std::clamp<long long>(start + std::clamp(size, -span, span) - 1, INT_MIN, INT_MAX));
        };
        return TRect<int>::fromCorners(static_cast<int>(x), static_cast<int>(y), end(x, width), end(y, height));
    });
}

int luavalue_push(const TPoint<int>& point)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 2);
    pushIntField("x", point.x);
    pushIntField("y", point.y);
    return 1;
}

bool luavalue_cast(int index, TPoint<int>& point)
{
    return castValueType(index, point, TPoint<int>(0, 0), [](int table) {
        const int x = intField(table, "x");
        const int y = intField(table, "y");
        return TPoint<int>(x, y);
    });
}

int luavalue_push(const TSize<int>& size)
{
    g_lua.checkStack(2);
    g_lua.createTable(0, 2);
    pushIntField("width", size.width());
    pushIntField("height", size.height());
    return 1;
}

bool luavalue_cast(int index, TSize<int>& size)
{
    return castValueType(index, size, TSize<int>(-1, -1), [](int table) {
        const int width = intField(table, "width");
        const int height = intField(table, "height");
        return TSize<int>(width, height);
    });
}

// ---------------------------------------------------------------- objects

int luavalue_pushObject(const LuaObjectPtr& obj)
{
    if (obj)
        g_lua.pushShared(obj);
    else
        g_lua.pushNil();
    return 1;
}

bool luavalue_cast(int index, LuaObjectPtr& obj)
{
    // Only nil and our own object userdata: a foreign one (an io file, a boxed function) is refused.
    LuaObject* object = nullptr;
    if (!g_lua.readObject(index, object)) return false;
    obj = object;
    return true;
}

// ---------------------------------------------------------------- markup nodes

namespace {

void pushChildValues(const ZUMLNode& node, bool topLevel);

// A text of digits (a '-' first at most) as a Lua number: exact within 2^53, the nearest beyond, so a
// script's number stored in a node (a time in milliseconds) comes back as it went; not cut to the
// int range. "-" and "-0" give 0.
double wholeNumberValue(const std::string& text)
{
    const double value = std::strtod(text.c_str(), nullptr);
    return value == 0 ? 0.0 : value;
}

// One value for a child: its text as boolean, integer, number or string; else its children's table.
void pushNodeValue(const ZUMLNode& node)
{
    if (node.hasValue()) {
        const std::string& text = node.rawValue();
        if (text == "true" || text == "false")
            g_lua.pushBoolean(text == "true");
        else if (ZUMLNode::isIntegerText(text))
            g_lua.pushNumber(wholeNumberValue(text));
        else if (ZUMLNode::isDecimalText(text) && text.find('.') != std::string::npos)
            g_lua.pushNumber(std::strtod(text.c_str(), nullptr));
        else
            g_lua.pushString(text);
    } else if (node.hasChildren())
        pushChildValues(node, false);
    else
        g_lua.pushNil();
}

// At the top level every list item takes an index, nil or not; deeper down nil values are skipped,
// keyed children include those with an empty tag, and a table that received nothing becomes nil.
// Keyed children are stored raw: the table is new, so that is the ordinary assignment too.
void pushChildValues(const ZUMLNode& node, bool topLevel)
{
    const std::vector<ZUMLNodePtr> children = node.children();
    const auto keyed = [topLevel](const ZUMLNode& child) { return child.isUnique() && (child.hasTag() || !topLevel); };
    int narr = 0;
    for (const ZUMLNodePtr& child : children)
        narr += keyed(*child) ? 0 : 1;

    g_lua.checkStack(3);
    g_lua.createTable(narr, static_cast<int>(children.size()) - narr);
    int n = 1;
    bool stored = false;
    for (const ZUMLNodePtr& child : children) {
        pushNodeValue(*child);
        if (!topLevel && g_lua.isNil()) {
            g_lua.pop();
            continue;
        }
        stored = true;
        if (!keyed(*child))
            g_lua.rawSeti(n++, -2);
        else {
            // The whole tag: as a C string one with a zero byte would lose its tail and collide.
            g_lua.pushString(child->tag());
            g_lua.insert(-2);
            g_lua.rawSet(-3);
        }
    }
    if (!topLevel && !stored) {
        g_lua.pop();
        g_lua.pushNil();
    }
}

bool tableToNode(int index, ZUMLNodePtr& node, std::vector<const void*>& ancestors, size_t& nodes)
{
    node = ZUMLNode::create();
    node->setUnique(true);
    if (!g_lua.isTable(index))
        return false;
    index = absIndex(index);

    const void* self = lua_topointer(g_lua.getState(), index);
    if (ancestors.size() >= maxTableDepth || std::find(ancestors.begin(), ancestors.end(), self) != ancestors.end() ||
        ++nodes > maxTableNodes)
        return false;
    ancestors.push_back(self);

    g_lua.checkStack(4);
    g_lua.pushNil();
    while (g_lua.next(index)) {
        // The key's text comes from a copy, so that next() still sees the original key.
        std::string name;
        if (g_lua.isString(-2))
            name = copyText(-2);

        if (g_lua.isTable(-1)) {
            ZUMLNodePtr child;
            if (!tableToNode(-1, child, ancestors, nodes)) {
                g_lua.pop(2);
                ancestors.pop_back();
                return false;
            }
            if (!name.empty())
                child->setTag(name);
            else
                child->setUnique(false);
            node->addChild(child);
        } else {
            if (++nodes > maxTableNodes) {
                g_lua.pop(2);
                ancestors.pop_back();
                return false;
            }
            std::string text;
            if (g_lua.isBoolean(-1))
                text = g_lua.toBoolean(-1) ? "true" : "false";
            else if (g_lua.isString(-1))
                text = g_lua.toString(-1);
            if (!name.empty())
                node->writeAt(name, text);
            else
                node->writeIn(text);
        }
        g_lua.pop();
    }
    ancestors.pop_back();
    return true;
}

} // namespace

int luavalue_push(const ZUMLNodePtr& node)
{
    if (!node || node->isNull())
        g_lua.pushNil();
    else
        pushChildValues(*node, true);
    return 1;
}

bool luavalue_cast(int index, ZUMLNodePtr& node)
{
    std::vector<const void*> ancestors;
    size_t nodes = 0;
    return tableToNode(index, node, ancestors, nodes);
}

// ---------------------------------------------------------------- common container instances

template int luavalue_push(const std::vector<std::string>&);
template int luavalue_push(const std::vector<int>&);
template int luavalue_push(const std::vector<unsigned int>&);
template int luavalue_push(const std::list<std::string>&);
template int luavalue_push(const std::set<int>&);
template int luavalue_push(const std::map<std::string, std::string>&);
template bool luavalue_cast(int, std::vector<std::string>&);
template bool luavalue_cast(int, std::set<std::string>&);
template bool luavalue_cast(int, std::map<std::string, std::string>&);
