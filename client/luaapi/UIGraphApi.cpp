/*
 * Lets scripts create a graph widget, feed it values and adjust its look. None of its settings can
 * be read back through the names bound here.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UIGraph.h>

void clientapi::registerUIGraph()
{
    ClassTable<UIGraph, UIWidget> table;
    table.staticFunction("create", [] { return stdext::make_shared_object<UIGraph>(); });
    table.bind(LUA_MEMBER(UIGraph, addValue));
    table.bind(LUA_MEMBER(UIGraph, clear));
    table.bind(LUA_MEMBER(UIGraph, setLineWidth));
    table.bind(LUA_MEMBER(UIGraph, setCapacity));
    table.bind(LUA_MEMBER(UIGraph, setTitle));
    table.bind(LUA_MEMBER(UIGraph, setShowLabels));
}
