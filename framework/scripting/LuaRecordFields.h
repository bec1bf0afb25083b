#pragma once

// Fields of record tables (colours, rectangles, points, sizes, positions, outfits) read from the
// Lua stack of g_lua. A field the table holds itself, or any field of a table without an __index
// metamethod, is read raw: no script code runs. A missing field of a table with __index is looked
// up through a protected call, so a failing metamethod becomes a LuaException (thrown after the
// stack is restored) instead of a Lua error unwinding through native frames.
// Thread: only the thread that owns the Lua state.
#include <string>

namespace luarecord {

// Pushes exactly one value: the field under key of the table at index (nil when missing).
void pushField(int table, const char* key);
// The field through the integer route: numbers and numeric texts truncated to 64 bits without
// undefined behaviour; a missing or non-numeric field gives 0.
long long integerField(int table, const char* key);
// The field as text: a string's bytes or a number's Lua text; anything else gives "".
std::string stringField(int table, const char* key);

// Set a field of the table on top of the stack, as record pushers fill their tables.
void setIntegerField(const char* key, long long value);
void setStringField(const char* key, const std::string& value);

} // namespace luarecord
