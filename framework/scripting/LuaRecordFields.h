#pragma once

// Fields of record tables (colours, rectangles, points, sizes, positions, outfits) read from the
// Lua stack of g_lua. A field the table holds itself, or any field of a table without an __index
// metamethod, is read raw: no script code runs. A missing field of a table with __index is looked
// up through a protected call, so a failing metamethod becomes a LuaException (thrown after the
// stack is restored) instead of a Lua error unwinding through native frames.
// Thread: only the thread that owns the Lua state.
#include <initializer_list>
#include <string>
#include <vector>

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

// The field names of one record kind, interned once per Lua state (kept in the registry): a record
// pushed or read through them skips hashing its names again. Reads follow integerField and
// stringField; a table with a metatable is read through them. Keys are numbered in list order.
class RecordKeys
{
public:
    RecordKeys(std::initializer_list<const char*> names);

    // Set key i of the new table on top of the stack (raw: the table is the pusher's own).
    void setInteger(int key, long long value);
    void setString(int key, const std::string& value);
    // Pushes a new table holding the values under the first keys, in order (one stack check for all).
    void pushIntegers(std::initializer_list<long long> values);

    // Reads one record from the table at an index (its own object: a script's __index may read
    // another record meanwhile).
    class Reader
    {
    public:
        long long integer(int key) const;
        std::string text(int key) const;

    private:
        friend class RecordKeys;
        Reader(RecordKeys& keys, int table);
        RecordKeys& m_keys;
        int m_table = 0;
        bool m_plain = false;
    };
    Reader read(int table) { return Reader(*this, table); }

private:
    void pushKey(int key);

    std::vector<const char*> m_names;
    std::vector<int> m_refs;
    int m_generation = -1;
};

} // namespace luarecord
