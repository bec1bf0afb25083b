#pragma once

// A fixture base for tests of the framework's Lua API: a scratch directory mounted as "/" and a
// Lua state with the whole framework registration.
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/resources/ResourceManager.h>
#include <framework/scripting/LuaInterface.h>

#include <gtest/gtest.h>
#include <physfs.h>
#include <unistd.h>

#include <filesystem>
#include <string>

class ApiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_root = std::filesystem::temp_directory_path() / ("velorix_api_" + std::to_string(::getpid()));
        std::filesystem::remove_all(m_root);
        std::filesystem::create_directories(m_root);
        ASSERT_TRUE(g_resources.init(nullptr));
        ASSERT_NE(PHYSFS_mount(m_root.c_str(), "/", 1), 0);
        g_lua.init();
        luaapi::registerFramework();
    }
    void TearDown() override
    {
        g_lua.closeState();
        g_resources.terminate();
        std::filesystem::remove_all(m_root);
    }

    // The value of a Lua expression that yields a text.
    std::string textOf(const std::string& expression)
    {
        g_lua.compileChunk("return " + expression, "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popString();
    }

    std::filesystem::path m_root;
};
