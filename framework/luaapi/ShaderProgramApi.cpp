#include <framework/graphics/ShaderProgram.h>
#include <framework/luaapi/LuaApi.h>

void luaapi::registerShaderPrograms()
{
    // ShaderProgram has no names: the class only gives its objects a metatable. PainterShaderProgram
    // derives from LuaObject for scripts, so it answers none of ShaderProgram's.
    ClassTable<ShaderProgram, LuaObject> shaderProgram;
    ClassTable<PainterShaderProgram, LuaObject> painterShaderProgram;
    painterShaderProgram.bind(LUA_MEMBER(PainterShaderProgram, addMultiTexture));
}
