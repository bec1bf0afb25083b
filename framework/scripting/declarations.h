#pragma once

// Forward declarations and pointer aliases of the scripting layer.
#include <framework/stdext/shared_object.h>
#include <functional>

class LuaInterface;
class LuaObject;
class LuaException;
class LuaBadValueCastException;
class LuaBadNumberOfArgumentsException;

// A native function callable from Lua: reads its arguments from the stack, pushes its
// results and returns how many it pushed.
using LuaNativeFunction = std::function<int(LuaInterface*)>;

using LuaObjectPtr = stdext::shared_object_ptr<LuaObject>;
