/*
 * Puts identifiers, encryption, hashes and RSA key handling into one table, g_crypt. Every
 * function is bound to the same Crypt object, so the key setters and the calls that use keys work
 * on shared state.
 */
#include <framework/luaapi/LuaApi.h>
#include <framework/resources/Crypt.h>

void luaapi::registerCrypt()
{
    SingletonTable<Crypt> table("g_crypt", g_crypt);
    table.bind(LUA_MEMBER(Crypt, genUUID));
    table.bind(LUA_MEMBER(Crypt, setMachineUUID));
    table.bind(LUA_MEMBER(Crypt, getMachineUUID));
    table.bind(LUA_MEMBER(Crypt, encrypt));
    table.bind(LUA_MEMBER(Crypt, decrypt));
    table.bind(LUA_MEMBER(Crypt, sha1Encode));
    table.bind(LUA_MEMBER(Crypt, md5Encode));
    table.bind(LUA_MEMBER(Crypt, crc32));
    table.bind(LUA_MEMBER(Crypt, rsaGenerateKey));
    table.bind(LUA_MEMBER(Crypt, rsaSetPublicKey));
    table.bind(LUA_MEMBER(Crypt, rsaSetPrivateKey));
    table.bind(LUA_MEMBER(Crypt, rsaCheckKey));
    table.bind(LUA_MEMBER(Crypt, rsaGetSize));
}
