/*
 * Gives Lua scripts the two message classes of the network layer, one for reading and one for
 * writing. Each function fills its own class table with a static create function and a set of
 * instance methods, and the two tables share no state, so neither registration relies on the
 * other.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/net/InputMessage.h>
#include <framework/net/OutputMessage.h>

void luaapi::registerInputMessage()
{
    ClassTable<InputMessage, LuaObject> table;
    // The new object goes straight into an InputMessagePtr, so it has an owner before it reaches
    // the binder and nothing here has to delete it.
    table.staticFunction("create", [] { return InputMessagePtr(new InputMessage); });
    table.bind(LUA_MEMBER(InputMessage, setBuffer));
    table.bind(LUA_MEMBER(InputMessage, getBuffer));
    table.bind(LUA_MEMBER(InputMessage, skipBytes));
    table.bind(LUA_MEMBER(InputMessage, getU8));
    table.bind(LUA_MEMBER(InputMessage, getU16));
    table.bind(LUA_MEMBER(InputMessage, getU32));
    table.bind(LUA_MEMBER(InputMessage, getU64));
    table.bind(LUA_MEMBER(InputMessage, getString));
    // The four integer widths that get reads can be peeked as well; there is no peek for strings.
    table.bind(LUA_MEMBER(InputMessage, peekU8));
    table.bind(LUA_MEMBER(InputMessage, peekU16));
    table.bind(LUA_MEMBER(InputMessage, peekU32));
    table.bind(LUA_MEMBER(InputMessage, peekU64));
    table.bind(LUA_MEMBER(InputMessage, decryptRsa));
    table.bind(LUA_MEMBER(InputMessage, getReadSize));
    table.bind(LUA_MEMBER(InputMessage, getUnreadSize));
    table.bind(LUA_MEMBER(InputMessage, getMessageSize));
    table.bind(LUA_MEMBER(InputMessage, eof));
}

void luaapi::registerOutputMessage()
{
    ClassTable<OutputMessage, LuaObject> table;
    table.staticFunction("create", [] { return OutputMessagePtr(new OutputMessage); });
    table.bind(LUA_MEMBER(OutputMessage, setBuffer));
    table.bind(LUA_MEMBER(OutputMessage, getBuffer));
    table.bind(LUA_MEMBER(OutputMessage, reset));
    table.bind(LUA_MEMBER(OutputMessage, addU8));
    table.bind(LUA_MEMBER(OutputMessage, addU16));
    table.bind(LUA_MEMBER(OutputMessage, addU32));
    table.bind(LUA_MEMBER(OutputMessage, addU64));
    table.bind(LUA_MEMBER(OutputMessage, addString));
    table.bind(LUA_MEMBER(OutputMessage, addPaddingBytes));
    table.bind(LUA_MEMBER(OutputMessage, encryptRsa));
    table.bind(LUA_MEMBER(OutputMessage, getMessageSize));
    table.bind(LUA_MEMBER(OutputMessage, setMessageSize));
    // The write position can be set outright, while InputMessage binds no such setter for reading
    // and offers skipBytes.
    table.bind(LUA_MEMBER(OutputMessage, getWritePos));
    table.bind(LUA_MEMBER(OutputMessage, setWritePos));
}
