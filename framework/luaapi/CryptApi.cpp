#include <framework/luaapi/LuaApi.h>
#include <framework/resources/Crypt.h>

void luaapi::registerCrypt()
{
    SingletonTable<Crypt>("g_crypt", g_crypt)
        (LUA_MEMBER(Crypt, genUUID))
        (LUA_MEMBER(Crypt, setMachineUUID))
        (LUA_MEMBER(Crypt, getMachineUUID))
        (LUA_MEMBER(Crypt, encrypt))
        (LUA_MEMBER(Crypt, decrypt))
        (LUA_MEMBER(Crypt, sha1Encode))
        (LUA_MEMBER(Crypt, md5Encode))
        (LUA_MEMBER(Crypt, crc32))
        (LUA_MEMBER(Crypt, rsaGenerateKey))
        (LUA_MEMBER(Crypt, rsaSetPublicKey))
        (LUA_MEMBER(Crypt, rsaSetPrivateKey))
        (LUA_MEMBER(Crypt, rsaCheckKey))
        (LUA_MEMBER(Crypt, rsaGetSize));
}
