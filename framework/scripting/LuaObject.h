#pragma once

// Base of every native object that scripts can see: a shared object with an optional Lua table
// of per-object fields (values and callbacks such as "onClick").
// Thread: the field operations touch the Lua state, so only the thread owning it may call them;
// an object whose last reference drops elsewhere hands its field table to the owning thread.
// Ownership: the object owns one registry reference to its field table (-1 while it has none).
#include <framework/scripting/declarations.h>
#include <string>

class LuaObject : public stdext::shared_object
{
public:
    LuaObject() = default;
    // A copy is a new object: it shares neither the reference count nor the fields.
    LuaObject(const LuaObject&) : stdext::shared_object() {}
    LuaObject& operator=(const LuaObject&) { return *this; }
    ~LuaObject() override;

    // True when the field table holds a non-nil value under key.
    bool hasField(const std::string& key);
    // Pops the top of the stack into the field table under key (creates the table on first use).
    void setField(const std::string& key);
    // Pushes the value under key, nil when there is none.
    void getField(const std::string& key);
    // Pushes the field table, nil when there is none.
    void pushFields();
    // Drops the field table; the object has no fields afterwards.
    void releaseFields();

    int getUseCount() const { return ref_count(); }
    // Demangled name of the dynamic class ("LocalPlayer" for a LocalPlayer held as a Creature).
    std::string getClassName() const;
    // Pushes the "<class>_mt" metatable of the dynamic class, nil when the class was never bound.
    void classMetatable();

    // --- field calls (defined in framework/scripting/LuaFieldCalls.h) ---
    // Calls the field (own field, else the class's method of that name) with the object and the
    // arguments through callHandlers, timed as "<class>:<field>"; returns the number of results
    // left on the stack (0 when the field is nil), which the caller pops.
    template<typename... T> int invokeField(const std::string& field, const T&... args);
    // The top result as R (R's default when there is none); every result is popped.
    template<typename R, typename... T> R invokeFieldAs(const std::string& field, const T&... args);
    // A notification: the results are popped.
    template<typename... T> void notifyField(const std::string& field, const T&... args);
    // A yes/no question: the truth of the top result, false without one; the results are popped.
    template<typename... T> bool askField(const std::string& field, const T&... args);

    int getFieldsTableRef() const { return m_fieldsTableRef; }
    LuaObjectPtr asLuaObject() { return LuaObjectPtr(this); }

private:
    friend struct LuaObjectAccess; // the scripting layer's look-ups read the reference directly
    int m_fieldsTableRef = -1;
    int m_fieldsGeneration = 0; // the state the reference belongs to (tests re-create the state)
};
