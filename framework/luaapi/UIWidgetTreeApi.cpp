/*
 * Adds the widget tree operations to the UIWidget class: changing the children, moving a widget
 * among its siblings, and finding relatives. Registered first among the parts, before geometry,
 * states and style.
 */
#include <framework/luaapi/UIWidgetApi.h>

void luaapi::registerUIWidgetTree(UIWidgetTable& table)
{
    table.bind(LUA_MEMBER(UIWidget, addChild));
    table.bind(LUA_MEMBER(UIWidget, insertChild));
    table.bind(LUA_MEMBER(UIWidget, removeChild));
    table.bind(LUA_MEMBER(UIWidget, lowerChild));
    table.bind(LUA_MEMBER(UIWidget, raiseChild));
    table.bind(LUA_MEMBER(UIWidget, moveChildToIndex));
    // Locking, lowering and raising come in two forms, one named for a child and one for the
    // widget itself, so a script can act from either end.
    table.bind(LUA_MEMBER(UIWidget, lockChild));
    table.bind(LUA_MEMBER(UIWidget, unlockChild));
    table.bind(LUA_MEMBER(UIWidget, lock));
    table.bind(LUA_MEMBER(UIWidget, unlock));
    table.bind(LUA_MEMBER(UIWidget, lower));
    table.bind(LUA_MEMBER(UIWidget, raise));
    table.bind(LUA_MEMBER(UIWidget, destroy));
    table.bind(LUA_MEMBER(UIWidget, destroyChildren));
    table.bind(LUA_MEMBER(UIWidget, setId));
    // The link between parent and child can be changed from both sides: from the parent with
    // addChild or removeChild, from the child here.
    table.bind(LUA_MEMBER(UIWidget, setParent));
    table.bind(LUA_MEMBER(UIWidget, isChildLocked));
    table.bind(LUA_MEMBER(UIWidget, hasChild));
    table.bind(LUA_MEMBER(UIWidget, getChildIndex));
    table.bind(LUA_MEMBER(UIWidget, getRootParent));
    table.bind(LUA_MEMBER(UIWidget, getChildAfter));
    table.bind(LUA_MEMBER(UIWidget, getChildBefore));
    table.bind(LUA_MEMBER(UIWidget, getChildById));
    table.bind(LUA_MEMBER(UIWidget, getChildByPos));
    table.bind(LUA_MEMBER(UIWidget, getChildByIndex));
    // The recursive searches have names of their own; the plain getChild lookups above are
    // separate methods.
    table.bind(LUA_MEMBER(UIWidget, recursiveGetChildById));
    table.bind(LUA_MEMBER(UIWidget, recursiveGetChildByPos));
    table.bind(LUA_MEMBER(UIWidget, recursiveGetChildren));
    table.bind(LUA_MEMBER(UIWidget, recursiveGetChildrenByPos));
    table.bind(LUA_MEMBER(UIWidget, recursiveGetChildrenByMarginPos));
    table.bind(LUA_MEMBER(UIWidget, backwardsGetWidgetById));
    // A script may still hold a reference to a widget after destroy has been called, and can ask
    // about it here.
    table.bind(LUA_MEMBER(UIWidget, isDestroyed));
    table.bind(LUA_MEMBER(UIWidget, hasChildren));
    table.bind(LUA_MEMBER(UIWidget, getId));
    table.bind(LUA_MEMBER(UIWidget, getSource));
    table.bind(LUA_MEMBER(UIWidget, getParent));
    table.bind(LUA_MEMBER(UIWidget, getChildren));
    table.bind(LUA_MEMBER(UIWidget, getFirstChild));
    table.bind(LUA_MEMBER(UIWidget, getLastChild));
    table.bind(LUA_MEMBER(UIWidget, getChildCount));
}
