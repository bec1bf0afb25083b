// The framework's global Lua functions, called from Lua as scripts call them.
#include <framework/luaapi/FrameworkLuaApi.h>
#include <framework/scripting/LuaInterface.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;

namespace {

class GlobalFunctionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_lua.init();
        luaapi::registerFramework();
        g_lua.executeBuffer(R"(
            function show(t)
                if type(t) ~= 'table' then return tostring(t) end
                local keys = {}
                for k in pairs(t) do keys[#keys + 1] = k end
                table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
                local parts = {}
                for _, k in ipairs(keys) do parts[#parts + 1] = tostring(k) .. '=' .. show(t[k]) end
                return '{' .. table.concat(parts, ',') .. '}'
            end)",
                            "=helper");
    }
    void TearDown() override { g_lua.closeState(); }

    std::string eval(const std::string& expression)
    {
        g_lua.compileChunk("return show(" + expression + ")", "=test");
        g_lua.protectedCall(0, 1);
        return g_lua.popString();
    }
    // The error a call raises, "" when it succeeds.
    std::string errorOf(const std::string& call) { return eval("select(2, pcall(function() " + call + " end)) or ''"); }
};

TEST_F(GlobalFunctionsTest, ParsersReadTheWholeTextOrGiveTheDefaultWithOneCastErrorLine)
{
    struct Case
    {
        const char* call;
        const char* result;
        bool castError;
    };
    const Case cases[] = {
        {"torect('10 20 30 40')", "{height=40,width=30,x=10,y=20}", false},
        {"torect('10 20 30 40 ')", "{height=0,width=0,x=0,y=0}", true},
        {"torect({})", "{height=0,width=0,x=0,y=0}", true},
        {"topoint('  5 -6')", "{x=5,y=-6}", false},
        {"topoint('5')", "{x=0,y=0}", true},
        {"tosize('3 4')", "{height=4,width=3}", false},
        {"tosize('abc')", "{height=-1,width=-1}", true},
        {"tocolor('red')", "{a=255,b=0,g=0,r=255}", false},
        {"tocolor('alpha')", "{a=0,b=0,g=0,r=0}", false},
        {"tocolor('#zz')", "{a=255,b=255,g=255,r=255}", true},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        const std::string result = eval(c.call);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result) << c.call;
        if (c.castError) {
            EXPECT_THAT(err, ::testing::StartsWith("CAST ERROR: ")) << c.call;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.call;
        } else {
            EXPECT_EQ(err, "") << c.call;
        }
    }
}

TEST_F(GlobalFunctionsTest, FormattersWriteWhatTheParsersRead)
{
    EXPECT_EQ(eval("recttostring(torect('10 20 30 40'))"), "10 20 30 40");
    EXPECT_EQ(eval("recttostring({x = -1, y = 2, width = 0, height = 7})"), "-1 2 0 7");
    EXPECT_EQ(eval("pointtostring({x = 1, y = -2})"), "1 -2");
    EXPECT_EQ(eval("sizetostring({width = 3, height = 4})"), "3 4");
    // Channels are truncated, modulo 256: the cast stores 255 as 0.999855, which writes "fe", as
    // stored files and scripts expect; a colour that went through a script's table loses one more step.
    const struct
    {
        const char* color;
        const char* text;
    } colors[] = {
        {"'#ff0000'", "#fe0000fe"},
        {"tocolor('#ff0000')", "#fd0000fd"},
        {"{r = 0, g = 255, b = 128, a = 1}", "#00fe7f00"},
        {"{r = 300, g = -1, b = 0, a = 255}", "#2b0000fe"},
        {"tocolor('white')", "#fefefefe"},
    };
    for (const auto& c : colors)
        EXPECT_EQ(eval(std::string("colortostring(") + c.color + ")"), c.text) << c.color;
}

TEST_F(GlobalFunctionsTest, AddressesHoldTheFirstOctetInTheLowestByte)
{
    EXPECT_EQ(eval("iptostring(127 + 1 * 2^24)"), "127.0.0.1");
    EXPECT_EQ(eval("stringtoip('10.0.0.1')"), "16777226");
    EXPECT_EQ(eval("iptostring(stringtoip('192.168.1.77'))"), "192.168.1.77");
    // Bad text is a script error, never the end of the program.
    for (const char* text : {"abc", "256.0.0.1", "1.2.3", " 1.2.3.4", ""})
        EXPECT_THAT(errorOf(std::string("stringtoip('") + text + "')"), HasSubstr("invalid IPv4 address")) << text;
}

TEST_F(GlobalFunctionsTest, SubnetListsSkipNetworkAndBroadcastOctets)
{
    g_lua.executeBuffer("hosts = listSubnetAddresses(stringtoip('192.168.1.77'), 24)", "=test");
    EXPECT_EQ(eval("#hosts"), "254");
    EXPECT_EQ(eval("iptostring(hosts[1]) .. ' ' .. iptostring(hosts[254])"), "192.168.1.1 192.168.1.254");
    EXPECT_EQ(eval("iptostring(listSubnetAddresses(stringtoip('10.0.0.0'), 31)[1])"), "10.0.0.1");
    EXPECT_EQ(eval("#listSubnetAddresses(stringtoip('10.0.0.0'), 31)"), "1");
    EXPECT_EQ(eval("#listSubnetAddresses(stringtoip('10.1.2.3'), 16)"), "65024");
    for (const char* prefix : {"32", "40"})
        EXPECT_EQ(eval(std::string("show(listSubnetAddresses(5, ") + prefix + "))"), "{1=5}") << prefix;
    // A prefix of 0 would never end; wide prefixes are refused as script errors.
    EXPECT_THAT(errorOf("listSubnetAddresses(1, 0)"), HasSubstr("too wide"));
}

TEST_F(GlobalFunctionsTest, UcwordsRaisesTheFirstByteOfEveryWord)
{
    EXPECT_EQ(eval("ucwords('hello big world')"), "Hello Big World");
    EXPECT_EQ(eval("ucwords(' lead')"), " Lead");
    EXPECT_EQ(eval("ucwords('')"), "");
    EXPECT_EQ(eval("ucwords('1st x')"), "1st X");
    // Latin-1 lower-case letters from 0xE0 are raised too.
    EXPECT_EQ(eval("ucwords('\\233t\\233 \\224')"), "\xC9t\xE9 \xC0");
}

TEST_F(GlobalFunctionsTest, RegexMatchListsEveryMatchWithItsGroups)
{
    EXPECT_EQ(eval("regexMatch('a1b22', '([a-z])([0-9]+)')"), "{1={1=a1,2=a,3=1},2={1=b22,2=b,3=22}}");
    EXPECT_EQ(eval("regexMatch('b', '(a)?b')"), "{1={1=b,2=}}");
    EXPECT_EQ(eval("regexMatch('abc', '(')"), "{}");
    EXPECT_EQ(eval("regexMatch('', 'a')"), "{}");
    EXPECT_EQ(eval("regexMatch('abc', '')"), "{}");
    // The anchor holds again after each match, as on a fresh text.
    EXPECT_EQ(eval("#regexMatch('aaa', '^a')"), "3");

    // An empty match leaves the text unchanged: the limit ends it.
    g_lua.executeBuffer("empty = regexMatch('abc', 'x*')", "=test");
    EXPECT_EQ(eval("#empty"), "10000");
    EXPECT_EQ(eval("show(empty[1]) .. show(empty[10000])"), "{1=}{1=}");

    // A long text must not exhaust the stack.
    g_lua.executeBuffer("long = regexMatch(string.rep('ab', 100000), '(a|b)*c')", "=test");
    EXPECT_EQ(eval("type(long)"), "table");
}

// "." stops at a line break and "^" and "$" hold only at the ends of the (remaining) text: a pattern
// meant for one line must not run across lines or match again at each line of a longer text.
TEST_F(GlobalFunctionsTest, RegexDotAndAnchorsStopAtLineBreaks)
{
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"regexMatch('a b', 'a.b')", "{1={1=a b}}"},
        {"regexMatch('a\\nb', 'a.b')", "{}"},
        {"regexMatch('a\\rb', 'a.b')", "{}"},
        {"regexMatch('a1\\nb2', '^[a-z]\\\\d')", "{1={1=a1}}"},
        {"regexMatch('a1\\nb2', '[a-z]\\\\d$')", "{1={1=b2}}"},
        {"regexMatch('a1\\n', 'a1$')", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eval(c.call), c.result) << c.call;
}

TEST_F(GlobalFunctionsTest, ArgumentsOfTheWrongTypeAreScriptErrors)
{
    struct Case
    {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"recttostring(5)", "attempt to cast a 'number' lua value to 'TRect<int>'"},
        {"pointtostring(true)", "attempt to cast a 'boolean' lua value to 'TPoint<int>'"},
        {"sizetostring('x')", "attempt to cast a 'string' lua value to 'TSize<int>'"},
        {"colortostring('nocolour')", "attempt to cast a 'string' lua value to 'Color'"},
        {"iptostring({})", "attempt to cast a 'table' lua value to 'unsigned int'"},
        {"listSubnetAddresses('x', 24)", "attempt to cast a 'string' lua value to 'unsigned int'"},
        {"listSubnetAddresses(1, {})", "attempt to cast a 'table' lua value to 'unsigned char'"},
    };
    for (const Case& c : cases)
        EXPECT_THAT(errorOf(c.call), HasSubstr(c.error)) << c.call;

    // Text arguments take any value: a table reads as the empty text.
    EXPECT_EQ(errorOf("ucwords({}) regexMatch({}, {}) stringtoip('1.2.3.4')"), "");
}

} // namespace
