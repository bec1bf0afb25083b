/*
 * Lets scripts create a widget that shows a creature and control its outfit, direction, scale and
 * animation. The general widget names come from the UIWidget base.
 */
#include <client/luaapi/ClientLuaApi.h>
#include <client/view/UICreature.h>
#include <client/world/Creature.h>

void clientapi::registerUICreature()
{
    ClassTable<UICreature, UIWidget> table;
    // Widgets are made with make_shared_object, not with the plain new that things, towns and
    // spawns use.
    table.staticFunction("create", [] { return stdext::make_shared_object<UICreature>(); });
    table.bind(LUA_MEMBER(UICreature, setCreature));
    table.bind(LUA_MEMBER(UICreature, setOutfit));
    table.bind(LUA_MEMBER(UICreature, setFixedCreatureSize));
    table.bind(LUA_MEMBER(UICreature, getCreature));
    table.bind(LUA_MEMBER(UICreature, getOutfit));
    table.bind(LUA_MEMBER(UICreature, isFixedCreatureSize));
    table.bind(LUA_MEMBER(UICreature, setAutoRotating));
    table.bind(LUA_MEMBER(UICreature, setDirection));
    table.bind(LUA_MEMBER(UICreature, getDirection));
    table.bind(LUA_MEMBER(UICreature, setScale));
    table.bind(LUA_MEMBER(UICreature, getScale));
    table.bind(LUA_MEMBER(UICreature, setAnimate));
    table.bind(LUA_MEMBER(UICreature, isAnimating));
    // Neither this setting nor setOldScaling has a getter in this table.
    table.bind(LUA_MEMBER(UICreature, setCenter));
    table.bind(LUA_MEMBER(UICreature, setOldScaling));
}
