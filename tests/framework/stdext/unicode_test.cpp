#include <framework/stdext/text.h>
#include <gtest/gtest.h>

namespace {

TEST(Unicode, IsValidUtf8)
{
    struct Case
    {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"plain text\t\r\n", true},
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},     // euro sign
        {"\xF0\x9F\x98\x80", true}, // four-byte sequence
        {"\x7F", false},            // DEL is a control byte
        {"\x01", false},
        {"\xC0\xAF", false},         // overlong
        {"\xE0\x80\xAF", false},     // overlong
        {"\xED\xA0\x80", false},     // surrogate
        {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
        {"\xC3", false},             // truncated at the end
        {"\xE2\x82", false},
        {std::string("ok\0\xFF", 4), true}, // checked up to the first zero
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::is_valid_utf8(c.text), c.valid) << testing::PrintToString(c.text);
}

TEST(Unicode, Latin1ToUtf8)
{
    EXPECT_EQ(stdext::latin1_to_utf8("\xE9"), "\xC3\xA9");
    EXPECT_EQ(stdext::latin1_to_utf8("a\x7F\t"), "a\x7F\t");
    EXPECT_EQ(stdext::latin1_to_utf8("\xA0\xBF\xC0"), "\xC2\xA0\xC2\xBF\xC3\x80");
    // Other control bytes come out as U+0080 plus their low six bits.
    EXPECT_EQ(stdext::latin1_to_utf8("\x01"), "\xC2\x81");
}

TEST(Unicode, Utf8ToLatin1)
{
    struct Case
    {
        std::string in, out;
    };
    const Case cases[] = {
        {"\xC3\xA9", "\xE9"},
        {"\xC2\xA0", ""}, // no-break space is dropped
        {"\xC2\xA2\xC2\xBA", "\xA2\xBA"},
        {"a\xE2\x82\xAC"
         "b",
         "ab"}, // three-byte sequences are dropped whole
        {"\xF0\x9F\x98\x80!", "!"},
        {"\x80\xEE\xFFx", "x"},
        // A lead byte at the end has no follower: nothing is invented from beyond the text.
        {"ab\xC3", "ab"},
        {"ab\xC2", "ab"},
        {"ab\xE2\x82", "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stdext::utf8_to_latin1(c.in), c.out) << testing::PrintToString(c.in);
    // Every Latin-1 byte that the round trip keeps comes back unchanged.
    for (int b = 0xC0; b <= 0xFF; ++b) {
        const std::string one(1, static_cast<char>(b));
        EXPECT_EQ(stdext::utf8_to_latin1(stdext::latin1_to_utf8(one)), one) << b;
    }
}

TEST(Unicode, Utf8AndUtf16)
{
    const std::wstring euro_smile{0x20AC, 0xD83D, 0xDE00};
    EXPECT_EQ(stdext::utf8_to_utf16("\xE2\x82\xAC\xF0\x9F\x98\x80"), euro_smile);
    EXPECT_EQ(stdext::utf16_to_utf8(euro_smile), "\xE2\x82\xAC\xF0\x9F\x98\x80");
    EXPECT_EQ(stdext::utf8_to_utf16(std::string("ab\0cd", 5)), L"ab");
    // Invalid input becomes U+FFFD, a truncated sequence included.
    EXPECT_EQ(stdext::utf8_to_utf16("a\xFF"
                                    "b\xE2\x82"),
              (std::wstring{L'a', 0xFFFD, L'b', 0xFFFD}));
    EXPECT_EQ(stdext::utf16_to_utf8(std::wstring{0xD800, L'x'}), "\xEF\xBF\xBDx");
    EXPECT_EQ(stdext::latin1_to_utf16("\xE9t\xE9"), (std::wstring{0xE9, L't', 0xE9}));
    EXPECT_EQ(stdext::utf16_to_latin1(std::wstring{0xE9, L't', 0x20AC}), "\xE9t");
}

TEST(Unicode, ResultsThatDoNotFitTheBufferAreEmpty)
{
    EXPECT_EQ(stdext::utf8_to_utf16(std::string(65535, 'a')).size(), 65535u);
    EXPECT_TRUE(stdext::utf8_to_utf16(std::string(65536, 'a')).empty());
    EXPECT_EQ(stdext::utf16_to_utf8(std::wstring(65535, L'a')).size(), 65535u);
    EXPECT_TRUE(stdext::utf16_to_utf8(std::wstring(32768, 0xE9)).empty()); // 65536 bytes
}

} // namespace
