/*
 * Checks the byte-string helpers against literal results. Most helpers change a string in place,
 * so those tests copy the input, call and compare; the split, path and hexadecimal helpers return
 * a new value. The tests share no state and can run in any order. Bytes above 0x7F are Latin-1
 * characters, written as escapes.
 */
#include <framework/stdext/text.h>
#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

TEST(String, CaseMappingCoversTheLatin1Range)
{
    // The literal is cut after \xC0 because a hex escape swallows every hex digit that follows, B
    // and C included.
    std::string s = "\xC0"
                    "BC\xD7\xDF"
                    "z";
    stdext::tolower(s);
    EXPECT_EQ(s, "\xE0"
                 "bc\xF7\xFF"
                 "z");
    stdext::toupper(s);
    EXPECT_EQ(s, "\xC0"
                 "BC\xD7\xDF"
                 "Z");
    // Case is a plain shift of 0x20: 0xFF - 0x20 = 0xDF, though neither sign is the other's
    // capital. 0xBF lies just below the range and stays.
    EXPECT_EQ(stdext::upchar('\xFF'), '\xDF');
    EXPECT_EQ(stdext::upchar('\xF7'), '\xD7');
    EXPECT_EQ(stdext::lochar('@'), '@');
    EXPECT_EQ(stdext::upchar('\xBF'), '\xBF');
}

TEST(String, Ucwords)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Only a blank starts a new word here: the b after the tab stays small.
    const Case cases[] = {{"hello big world", "Hello Big World"},
                          {"", ""},
                          {"  two", "  Two"},
                          {"a\tb", "A\tb"},
                          {"\xE9t\xE9 x", "\xC9t\xE9 X"}};
    for (const auto& c : cases) {
        std::string s = c.in;
        stdext::ucwords(s);
        EXPECT_EQ(s, c.out);
    }
}

TEST(String, TrimAndAffixes)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"   ", ""}, Case{"", ""}, Case{" \t a b \r\n\v\f", "a b"}, Case{"x", "x"}}) {
        std::string s = c.in;
        stdext::trim(s);
        EXPECT_EQ(s, c.out);
    }
    EXPECT_TRUE(stdext::starts_with("abc", ""));
    EXPECT_TRUE(stdext::starts_with("abc", "ab"));
    EXPECT_FALSE(stdext::starts_with("ab", "abc"));
    EXPECT_TRUE(stdext::ends_with("abc", "bc"));
    EXPECT_TRUE(stdext::ends_with("abc", ""));
    EXPECT_FALSE(stdext::ends_with("c", "bc"));
}

TEST(String, ReplaceAllDoesNotRescanReplacements)
{
    std::string s = "aaa";
    // Searching the inserted text again would find a new "a" each time and never end.
    stdext::replace_all(s, "a", "aa");
    EXPECT_EQ(s, "aaaaaa");
    s = "xyxyx";
    // The match takes indexes 0 to 2 and the search goes on at 3, so the overlapping "xyx" at 2 is
    // not found.
    stdext::replace_all(s, "xyx", "-");
    EXPECT_EQ(s, "-yx");
    stdext::replace_all(s, "", "!");
    EXPECT_EQ(s, "-yx");
}

TEST(String, SplitKeepsEmptyPieces)
{
    EXPECT_EQ(stdext::split("a,,b", ","), (Pieces{"a", "", "b"}));
    EXPECT_EQ(stdext::split("", ","), (Pieces{""}));
    // The separators are a set of characters, not one string: the blank and the semicolon each
    // split.
    EXPECT_EQ(stdext::split("a b;c", " ;"), (Pieces{"a", "b", "c"}));
    EXPECT_EQ(stdext::split(",a,", ","), (Pieces{"", "a", ""}));
    EXPECT_EQ(stdext::split("1 -2 3"), (Pieces{"1", "-2", "3"}));
}

TEST(String, SplitIntoIntegersUsesTheIntRule)
{
    // An empty piece converts to 0, but a blank before the digits throws.
    EXPECT_EQ(stdext::split<int>("1,-2,,30", ","), (std::vector<int>{1, -2, 0, 30}));
    EXPECT_THROW(stdext::split<int>("1, 2", ","), stdext::cast_exception);
}

TEST(String, ResolvePath)
{
    EXPECT_EQ(stdext::resolve_path("x.png", "/ui/styles/main.txt"), "/ui/styles/x.png");
    EXPECT_EQ(stdext::resolve_path("x.png", "/ui/styles/"), "/ui/styles/x.png");
    EXPECT_EQ(stdext::resolve_path("/abs/x.png", "main"), "/abs/x.png");
    // An empty path comes back as it is, even with a source that a relative path would reject.
    EXPECT_EQ(stdext::resolve_path("", "main"), "");
    try {
        stdext::resolve_path("x.png", "main");
        FAIL() << "no exception";
    } catch (const stdext::exception& e) {
        EXPECT_STREQ(e.what(), "invalid source path 'main', for file 'x.png'");
    }
}

TEST(String, Hexadecimal)
{
    // The width follows the type, two digits a byte: 8 for 32 bits, 16 for 64.
    EXPECT_EQ(stdext::dec_to_hex(255u), "000000ff");
    EXPECT_EQ(stdext::dec_to_hex(uint64(0xDEADBEEF12)), "000000deadbeef12");
    EXPECT_EQ(stdext::dec_to_hex(-1), "ffffffff");
    struct Case
    {
        const char* in;
        uint64 out;
    };
    // Reading skips leading blanks and stops at the first non-digit, so "12g4" gives 0x12; too
    // many digits give the largest value.
    const Case cases[] = {{"ff", 255},
                          {"zz", 0},
                          {"", 0},
                          {"  1A", 26},
                          {"12g4", 0x12},
                          {"0x10", 16},
                          {"ffffffffffffffffff", ~uint64(0)}};
    for (const auto& c : cases)
        EXPECT_EQ(stdext::hex_to_dec(c.in), c.out) << c.in;
}

} // namespace
