/*
 * Throws the error that ends a class-method call on a nil object.
 */
#include <framework/scripting/LuaMemberBinder.h>
#include <framework/scripting/LuaException.h>

namespace luabinder {

// Must never return: callers go on to dereference the null object.
void throw_nil_object() { throw LuaException("failed to call a member function because the passed object is nil", -1); }

} // namespace luabinder
