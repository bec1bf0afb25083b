// Every framework name that the client's hostile pass leaves out called with hostile values
// (hostile_calls.lua), with g_http running and a module discovered (g_window without a window: the
// test program opens none). Nothing may crash, hang or end the process; under the sanitizer build
// nothing may be reported.
//
// Left out: the names that end the process as they are meant to (g_app.exit, quick_exit, restart and
// restartArgs; g_modules.ensureModuleLoaded and g_resources.updateData and updateExecutable, whose
// refusals are fatal) and those that start other programs (g_platform.openUrl and openDir).
#include <framework/core/ConfigManager.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/ModuleManager.h>
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/net/Connection.h>
#include <framework/net/Http.h>
#include <gtest/gtest.h>
#include <support/Files.h>
#include <support/LuaTest.h>
#include <support/QuietStdout.h>
#include <support/WriteDirSandbox.h>

namespace {

class HostileCallsTest : public LuaTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.ok());
        g_lua.init();
        luaapi::registerFramework();
        g_http.init();
        std::filesystem::create_directories(m_sandbox.writeDir() / "modules" / "hostile");
        writeFile(m_sandbox.writeDir() / "modules" / "hostile" / "hostile.zumod", "Module\n  name: hostile\n");
        run("MODULE = g_modules.discoverModule('/modules/hostile/hostile.zumod')");
        run("SKIP = {['g_app.exit'] = true, ['g_app.quick_exit'] = true, ['g_app.restart'] = true,"
            " ['g_app.restartArgs'] = true, ['g_modules.ensureModuleLoaded'] = true,"
            " ['g_resources.updateData'] = true, ['g_resources.updateExecutable'] = true,"
            " ['g_platform.openUrl'] = true, ['g_platform.openDir'] = true}");
        g_lua.executeBuffer(readFile(VELORIX_SOURCE_DIR "/tests/support/hostile_names.lua"), "@hostile_names.lua");
        g_lua.executeBuffer(readFile(VELORIX_SOURCE_DIR "/tests/framework/luaapi/hostile_calls.lua"),
                            "@hostile_calls.lua");
    }
    void TearDown() override
    {
        run("endPass()");
        // What the calls queued runs, as the program's loop would run it.
        for (int i = 0; i < 3; ++i) {
            g_dispatcher.poll();
            Connection::poll();
        }
        g_http.terminate();
        g_configs.terminate();
        g_modules.clear();
        g_lua.closeState();
    }

    WriteDirSandbox m_sandbox{"hostile"};
};

TEST_F(HostileCallsTest, EveryNameEndsWithoutACrash)
{
    {
        QuietStdout quiet;
        run("hostilePass()");
    }
    // 247 names, more than 250 calls each.
    EXPECT_GT(std::stoi(eval("return CALLS")), 247 * 250);
}

} // namespace
