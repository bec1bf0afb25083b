// Configuration files as scripts open them through g_configs.
#include <support/ApiTest.h>
#include <framework/core/ConfigManager.h>
#include <support/Files.h>

namespace {

namespace fs = std::filesystem;

// The scratch directory is also the write directory, mounted as "/" like the user's directory.
class ConfigCallsTest : public ApiTest
{
protected:
    void SetUp() override
    {
        ApiTest::SetUp();
        ASSERT_NE(PHYSFS_setWriteDir(m_root.c_str()), 0);
        fs::create_directories(m_root / "modules/notes");
        g_configs.init();
    }
    void TearDown() override
    {
        g_configs.terminate();
        ApiTest::TearDown();
    }

    // Runs the code as a script of the module "notes", where relative names resolve.
    std::string inModule(const std::string& code)
    {
        g_lua.compileChunk("return tostring(" + code + ")", "@/modules/notes/notes.lua");
        g_lua.protectedCall(0, 1);
        return g_lua.popString();
    }
};

} // namespace

// A relative name is read beside the script but written to the write directory: the next start read
// nothing, and create() then wrote an empty file over what the script had saved.
TEST_F(ConfigCallsTest, ARelativeNameReadsBackWhatItSaved)
{
    EXPECT_EQ(inModule("(function() local c = g_configs.create('notes.zuml') c:setValue('last', 'a: b') "
                       "c:setList('seen', {'x', 'y z'}) return c:save() end)()"),
              "true");
    g_configs.terminate();
    g_configs.init();
    EXPECT_EQ(inModule("(function() local c = g_configs.create('notes.zuml') "
                       "return c:getValue('last') .. '|' .. table.concat(c:getList('seen'), ',') end)()"),
              "a: b|x,y z");
    EXPECT_EQ(readFile(m_root / "notes.zuml"), "last: a: b\nseen:\n  - x\n  - y z\n");

    // With nothing saved yet, the file beside the script is still the one read.
    g_configs.terminate();
    g_configs.init();
    fs::remove(m_root / "notes.zuml");
    std::ofstream(m_root / "modules/notes/notes.zuml") << "last: shipped\n";
    EXPECT_EQ(inModule("g_configs.load('notes.zuml'):getValue('last')"), "shipped");

    // Saved texts that no longer parse are each kept aside in the write directory.
    for (const char* text : {"\tbad\n", "\tworse\n"}) {
        g_configs.terminate();
        g_configs.init();
        std::ofstream(m_root / "notes.zuml") << text;
        EXPECT_EQ(inModule("g_configs.create('notes.zuml'):getFileName()"), "notes.zuml");
    }
    EXPECT_EQ(readFile(m_root / "notes.zuml.bak"), "\tbad\n");
    EXPECT_EQ(readFile(m_root / "notes.zuml.bak.1"), "\tworse\n");
}

// A script's key starting with '!' is its error, caught like any other: the program and the settings
// go on.
TEST_F(ConfigCallsTest, ABangKeyIsAScriptError)
{
    EXPECT_EQ(inModule("(function() local c = g_configs.create('notes.zuml') c:setValue('volume', '3') "
                       "local ok, err = pcall(c.getValue, c, '!volume') "
                       "return tostring(ok) .. '|' .. tostring(err):match('Invalid childTag !volume') .. '|' .. "
                       "c:getValue('volume') .. '|' .. tostring(c:save()) end)()"),
              "false|Invalid childTag !volume|3|true");
}
