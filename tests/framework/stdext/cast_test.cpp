/*
 * Pins down how text becomes values and values become text: which strings parse, what they yield,
 * and how failure is reported. The same parsing is reached three ways: try_from_string answers
 * with a bool, from_string throws cast_exception, and from_string_or prints to standard error and
 * returns the caller's default. A new type joins in through a string_cast specialisation with read
 * and write. The last tests cover printf-style formatting and the demangled type names, which have
 * the same spelling as those in the cast failure messages.
 */
#include <framework/stdext/cast.h>
#include <framework/stdext/color.h>
#include <framework/stdext/format.h>
#include <framework/stdext/rect.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Spelled as libstdc++ names std::string under its C++11 ABI; with another standard library the
// comparisons against it would fail.
const std::string kStringName = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";

TEST(Cast, IntUsesTheCharacterRule)
{
    struct Case
    {
        const char* text;
        bool ok;
        int value;
    };
    // A minus counts only as the first character, and no blanks are allowed on either side. Text
    // without digits still succeeds when it is empty or a lone "-", giving 0.
    const Case cases[] = {
        {"-12", true, -12},
        {"0123", true, 123},
        {"", true, 0},
        {"-", true, 0},
        {"12-3", false, 0},
        {"+5", false, 0},
        {" 5", false, 0},
        {"5 ", false, 0},
        {"--5", false, 0},
        {"1.5", false, 0},
        {"0x10", false, 0},
        // Beyond 32 bits the value saturates instead of wrapping.
        {"3000000000", true, 2147483647},
        {"-3000000000", true, -2147483647 - 1},
        {"99999999999999999999999", true, 2147483647},
    };
    for (const auto& c : cases) {
        // No row expects 42, so a reader that reports success without storing a result is caught,
        // even where the expected value is 0.
        int value = 42;
        EXPECT_EQ(stdext::try_from_string(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(Cast, UnsignedUsesTheStreamRule)
{
    struct Case
    {
        const char* text;
        bool ok;
        unsigned value;
    };
    // Stream extraction skips leading blanks but leaves trailing ones unread, which fails the
    // cast. A negative number wraps modulo 2^16, so "-1" gives 65536 - 1 = 65535, while 70000 is
    // out of range and is refused.
    const Case shorts[] = {{"65535", true, 65535}, {"70000", false, 0}, {"12 ", false, 0},
                           {" 12", true, 12},      {"-1", true, 65535}, {"x", false, 0}};
    for (const auto& c : shorts) {
        unsigned short value = 0;
        EXPECT_EQ(stdext::try_from_string(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    EXPECT_EQ(stdext::from_string<unsigned int>("4000000000"), 4000000000u);
    EXPECT_EQ(stdext::from_string<unsigned int>("-1"), 4294967295u);
    // Empty text is an error here, whereas the int reader takes it as 0.
    EXPECT_THROW(stdext::from_string<unsigned int>(""), stdext::cast_exception);
    // 8-bit integers are numbers, not characters.
    EXPECT_EQ(stdext::from_string<uint8>("200"), 200);
    // Above 255 the cast must fail, not wrap to 300 - 256 = 44.
    EXPECT_THROW(stdext::from_string<uint8>("300"), stdext::cast_exception);
    EXPECT_EQ(stdext::to_string(uint8(7)), "7");
}

TEST(Cast, GeometryTextForms)
{
    EXPECT_EQ(stdext::from_string<TSize<int>>("10 20"), TSize<int>(10, 20));
    // The number of values has to match exactly: one too few and one too many both fail.
    EXPECT_THROW(stdext::from_string<TSize<int>>("10"), stdext::cast_exception);
    EXPECT_THROW(stdext::from_string<TSize<int>>("10 20 30"), stdext::cast_exception);
    EXPECT_EQ(stdext::from_string<TPoint<int>>(" -3 4"), TPoint<int>(-3, 4));
    EXPECT_EQ(stdext::from_string<TRect<int>>("1 2 3 4"), TRect<int>(1, 2, 3, 4));
    // The four numbers are left, top, width and height, not two corners. In the extreme case
    // below, the width is 2147483647 + 2147483648 + 1 = 4294967296, which needs 64-bit arithmetic.
    EXPECT_EQ(stdext::to_string(TRect<int>(1, 2, 3, 4)), "1 2 3 4");
    // Corners at both ends of the int range: the sizes do not fit an int and are written whole.
    EXPECT_EQ(stdext::to_string(TRect<int>::fromCorners(INT_MIN, -1, INT_MAX, INT_MAX)),
              "-2147483648 -1 4294967296 2147483649");
    EXPECT_EQ(stdext::to_string(TSize<int>()), "-1 -1");
    EXPECT_EQ(stdext::to_string(TPoint<int>(5, -6)), "5 -6");
}

TEST(Cast, ToTextOfScalars)
{
    EXPECT_EQ(stdext::to_string(true), "true");
    EXPECT_EQ(stdext::to_string(false), "false");
    EXPECT_EQ(stdext::to_string(-15), "-15");
    EXPECT_EQ(stdext::to_string(4000000000u), "4000000000");
    EXPECT_EQ(stdext::to_string(Color::red), "#ff0000ff");
}

TEST(Cast, FailureMessageNamesBothTypes)
{
    try {
        stdext::from_string<Color>("nope");
        // Without this the test would pass silently if the cast stopped throwing, as the only
        // other check sits in the handler.
        FAIL() << "no exception";
    } catch (const stdext::cast_exception& e) {
        EXPECT_EQ(std::string(e.what()), "failed to cast value of type '" + kStringName + "' to type 'Color'");
    }
    // A cast_exception is caught where stdext::exception is.
    EXPECT_THROW(stdext::from_string<int>("x"), stdext::exception);
}

TEST(Cast, ForgivingFormsReportOnStandardErrorAndReturnTheDefault)
{
    const TRect<int> def(7, 7, 7, 7);
    // Capture has to start before the cast and ends when the text is fetched, so the second half
    // of the test starts a new one.
    testing::internal::CaptureStderr();
    const TRect<int> r = stdext::from_string_or<TRect<int>>("a b c d", def);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(r, def);
    EXPECT_EQ(err, "CAST ERROR: failed to cast value of type '" + kStringName + "' to type 'TRect<int>'\n");

    // Successful casts ignore the default and must print nothing.
    testing::internal::CaptureStderr();
    EXPECT_EQ(stdext::from_string_or<int>("15", 3), 15);
    EXPECT_EQ(stdext::to_string_or(TPoint<int>(1, 2), "x"), "1 2");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The unnamed namespace is closed after this type because a specialisation of a stdext template
// must be declared in a scope that encloses stdext; the global one does, an unnamed one does not.
struct Custom
{
    int v = 0;
};

} // namespace

// A later header can teach the casts a new type without touching cast.h.
template<> struct stdext::string_cast<Custom>
{
    // Reading follows the int rules, so "-9" works and "z" fails. The two directions are not
    // inverses: write puts "custom " in front, which read would refuse.
    static bool read(const std::string& text, Custom& out) { return stdext::try_from_string(text, out.v); }
    static std::string write(const Custom& c) { return "custom " + std::to_string(c.v); }
};

namespace {

TEST(Cast, ExtensibleBySpecialisation)
{
    EXPECT_EQ(stdext::to_string(Custom{4}), "custom 4");
    EXPECT_EQ(stdext::from_string<Custom>("-9").v, -9);
    EXPECT_THROW(stdext::from_string<Custom>("z"), stdext::cast_exception);
}

TEST(Format, PrintfStyle)
{
    EXPECT_EQ(stdext::format("%s=%d", std::string("a"), 5), "a=5");
    // With no arguments the text comes back untouched, its "%d" included.
    EXPECT_EQ(stdext::format("no arguments %d"), "no arguments %d");
    // The field is padded to 5000 characters, 4999 blanks and then the digit at index 4999, so a
    // result cut to a shorter buffer would show up.
    const std::string long_text = stdext::format("%5000d", 1);
    EXPECT_EQ(long_text.size(), 5000u);
    EXPECT_EQ(long_text.back(), '1');
    EXPECT_EQ(long_text.find_first_not_of(' '), 4999u);
}

TEST(Demangle, TypeNames)
{
    EXPECT_EQ(stdext::demangle_type<Color>(), "Color");
    EXPECT_EQ(stdext::demangle_type<uint16>(), "unsigned short");
    EXPECT_EQ(stdext::demangle_type<TRect<int>>(), "TRect<int>");
    EXPECT_EQ(stdext::demangle_type<std::string>(), kStringName);
    // Types with internal linkage carry a '*' in front of their mangled name.
    EXPECT_EQ(stdext::demangle_type<Custom>(), "(anonymous namespace)::Custom");
    // A name the demangler rejects comes back as given, not as the previous result.
    stdext::demangle_name(typeid(Color).name());
    EXPECT_STREQ(stdext::demangle_name("not a mangled name"), "not a mangled name");
}

TEST(Demangle, ResultsArePerThread)
{
    // Holds the returned pointer across the other thread's call. If both threads shared one result
    // buffer, it would now read "TSize<int>". The other result is copied into a string inside the
    // thread, and join makes it safe to read here.
    const char* mine = stdext::demangle_name(typeid(Color).name());
    std::string other;
    std::thread([&] { other = stdext::demangle_name(typeid(TSize<int>).name()); }).join();
    EXPECT_STREQ(mine, "Color");
    EXPECT_EQ(other, "TSize<int>");
}

} // namespace
