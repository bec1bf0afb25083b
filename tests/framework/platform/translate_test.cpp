// Key, button, text, size and cursor translation of the SDL window: pure functions, no display needed.
#include <framework/platform/TextCodec.h>
#include <framework/platform/sdl/SDLTranslate.h>

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <limits>

namespace {

// One key press and the engine code expected for it: scancode is the position on the keyboard,
// keycode is what the active layout makes of it. An expected 0 means that the press gives no key.
struct KeyCase
{
    const char* what;
    int scancode;
    int keycode;
    bool numLock;
    int expected;
};

TEST(SDLTranslate, KeysFollowPositionLayoutLettersAndNumLock)
{
    // The table depends only on positions. Layout and Num Lock come in with each call, so one
    // table serves all rows.
    const auto table = SDLTranslate::buildKeyTable();
    // Only Latin letters follow the layout. The Q position typing a gives 'A', but the F position
    // typing 0x430, which is no Latin letter, gives 'F', and the 7 position typing 0xE8 stays '7'.
    // Num Lock changes the keypad digits and period only: keypad 8 is 149 without it and 56, the
    // character '8', with it, while the arrow keeps 14 either way.
    const KeyCase cases[] = {
        {"keypad 8, Num Lock off", SDL_SCANCODE_KP_8, SDLK_KP_8, false, 149},
        {"keypad 8, Num Lock on", SDL_SCANCODE_KP_8, SDLK_KP_8, true, 56},
        {"arrow up, Num Lock off", SDL_SCANCODE_UP, SDLK_UP, false, 14},
        {"arrow up, Num Lock on", SDL_SCANCODE_UP, SDLK_UP, true, 14},
        {"keypad 0, Num Lock on", SDL_SCANCODE_KP_0, SDLK_KP_0, true, 48},
        {"keypad 0, Num Lock off", SDL_SCANCODE_KP_0, SDLK_KP_0, false, 141},
        {"keypad 5, Num Lock off", SDL_SCANCODE_KP_5, SDLK_KP_5, false, 146},
        {"keypad period, Num Lock off", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, false, 7},
        {"keypad period, Num Lock on", SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD, true, 46},
        {"keypad enter", SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, false, 5},
        {"keypad multiply", SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, true, 42},
        {"home key", SDL_SCANCODE_HOME, SDLK_HOME, true, 10},
        {"left Windows key", SDL_SCANCODE_LGUI, SDLK_LGUI, false, 25},
        {"right Windows key", SDL_SCANCODE_RGUI, SDLK_RGUI, false, 25},
        {"application key", SDL_SCANCODE_APPLICATION, SDLK_APPLICATION, false, 26},
        {"F5", SDL_SCANCODE_F5, SDLK_F5, false, 132},
        {"F6", SDL_SCANCODE_F6, SDLK_F6, false, 134},
        {"F12", SDL_SCANCODE_F12, SDLK_F12, false, 140},
        {"F13", SDL_SCANCODE_F13, SDLK_F13, false, 124},
        {"Num Lock", SDL_SCANCODE_NUMLOCKCLEAR, SDLK_NUMLOCKCLEAR, true, 18},
        {"left control never becomes a key", SDL_SCANCODE_LCTRL, SDLK_LCTRL, false, 0},
        {"right alt never becomes a key", SDL_SCANCODE_RALT, SDLK_RALT, false, 0},
        {"shift never becomes a key", SDL_SCANCODE_LSHIFT, SDLK_LSHIFT, false, 0},
        {"AZERTY: the Q position typing a", SDL_SCANCODE_Q, SDLK_a, false, 'A'},
        {"AZERTY: the semicolon position typing m", SDL_SCANCODE_SEMICOLON, SDLK_m, false, 'M'},
        {"non-Latin layout falls back to the position", SDL_SCANCODE_F, 0x430, false, 'F'},
        {"digit row by position", SDL_SCANCODE_7, 0xE8, false, '7'},
        {"punctuation by position", SDL_SCANCODE_LEFTBRACKET, SDLK_CARET, false, '['},
        {"backspace", SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, false, 3},
        {"unmapped key", SDL_SCANCODE_MUTE, SDLK_MUTE, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SDLTranslate::translateKey(table, c.scancode, c.keycode, c.numLock), c.expected) << c.what;
}

// Every key of the engine's key table, as a US keyboard sends it.
TEST(SDLTranslate, EveryTableKeyGivesItsCode)
{
    const auto table = SDLTranslate::buildKeyTable();
    // Codes need not be unique: both minus keys give 45, slash and keypad divide give 47, and
    // backslash and the ISO hash key give 92. So a code can't be turned back into one position.
    // Shift, control and alt give 0, as do keys the table leaves out, such as F16.
    const KeyCase single[] = {
        {"tab", SDL_SCANCODE_TAB, SDLK_TAB, false, 2},
        {"return", SDL_SCANCODE_RETURN, SDLK_RETURN, false, 5},
        {"right shift", SDL_SCANCODE_RSHIFT, SDLK_RSHIFT, false, 0},
        {"right control", SDL_SCANCODE_RCTRL, SDLK_RCTRL, false, 0},
        {"left alt", SDL_SCANCODE_LALT, SDLK_LALT, false, 0},
        {"pause", SDL_SCANCODE_PAUSE, SDLK_PAUSE, false, 8},
        {"caps lock", SDL_SCANCODE_CAPSLOCK, SDLK_CAPSLOCK, false, 20},
        {"escape", SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, false, 1},
        {"space", SDL_SCANCODE_SPACE, SDLK_SPACE, false, 32},
        {"page up", SDL_SCANCODE_PAGEUP, SDLK_PAGEUP, false, 12},
        {"page down", SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN, false, 13},
        {"end", SDL_SCANCODE_END, SDLK_END, false, 11},
        {"arrow left", SDL_SCANCODE_LEFT, SDLK_LEFT, false, 16},
        {"arrow right", SDL_SCANCODE_RIGHT, SDLK_RIGHT, false, 17},
        {"arrow down", SDL_SCANCODE_DOWN, SDLK_DOWN, false, 15},
        {"print screen", SDL_SCANCODE_PRINTSCREEN, SDLK_PRINTSCREEN, false, 9},
        {"insert", SDL_SCANCODE_INSERT, SDLK_INSERT, false, 6},
        {"delete", SDL_SCANCODE_DELETE, SDLK_DELETE, false, 7},
        {"sleep", SDL_SCANCODE_SLEEP, SDLK_SLEEP, false, 95},
        {"keypad plus", SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, false, 43},
        {"keypad minus", SDL_SCANCODE_KP_MINUS, SDLK_KP_MINUS, false, 45},
        {"keypad divide", SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, false, 47},
        {"F14", SDL_SCANCODE_F14, SDLK_F14, false, 125},
        {"F15", SDL_SCANCODE_F15, SDLK_F15, false, 126},
        {"scroll lock", SDL_SCANCODE_SCROLLLOCK, SDLK_SCROLLLOCK, false, 19},
        {"semicolon", SDL_SCANCODE_SEMICOLON, SDLK_SEMICOLON, false, 59},
        {"equals", SDL_SCANCODE_EQUALS, SDLK_EQUALS, false, 61},
        {"comma", SDL_SCANCODE_COMMA, SDLK_COMMA, false, 44},
        {"minus", SDL_SCANCODE_MINUS, SDLK_MINUS, false, 45},
        {"period", SDL_SCANCODE_PERIOD, SDLK_PERIOD, false, 46},
        {"slash", SDL_SCANCODE_SLASH, SDLK_SLASH, false, 47},
        {"grave", SDL_SCANCODE_GRAVE, SDLK_BACKQUOTE, false, 96},
        {"left bracket", SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, false, 91},
        {"backslash", SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, false, 92},
        {"ISO hash key", SDL_SCANCODE_NONUSHASH, SDLK_HASH, false, 92},
        {"right bracket", SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, false, 93},
        {"apostrophe", SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, false, 39},
        {"ISO extra key", SDL_SCANCODE_NONUSBACKSLASH, SDLK_LESS, false, 0},
        {"F16", SDL_SCANCODE_F16, SDLK_F16, false, 0},
    };
    for (const auto& c : single)
        EXPECT_EQ(SDLTranslate::translateKey(table, c.scancode, c.keycode, c.numLock), c.expected) << c.what;

    // Binds the table and returns a plain int, because the expected values below are computed as
    // int.
    auto key = [&](int scancode, int keycode, bool numLock) {
        return static_cast<int>(SDLTranslate::translateKey(table, scancode, keycode, numLock));
    };
    for (int d = 0; d <= 9; ++d) {
        // SDL numbers these positions 1 to 9 and then 0, so zero needs its own case. For d = 3 the
        // position is SDL_SCANCODE_1 + 2, which is SDL_SCANCODE_3.
        const int row = d == 0 ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + d - 1;
        // The keypad has the same order, with 0 after 9, in its scancodes and in its keycodes.
        const int pad = d == 0 ? SDL_SCANCODE_KP_0 : SDL_SCANCODE_KP_1 + d - 1;
        const int padKey = d == 0 ? SDLK_KP_0 : SDLK_KP_1 + d - 1;
        // The keycodes of the digit row are the characters themselves and start at 0, so they need
        // no special case.
        EXPECT_EQ(key(row, SDLK_0 + d, false), '0' + d) << "digit " << d;
        EXPECT_EQ(key(pad, padKey, true), '0' + d) << "keypad " << d << ", Num Lock on";
        // Without Num Lock the ten keypad digits have codes in a row: 141 for 0, 146 for 5 and 149
        // for 8, as in the rows of the test above.
        EXPECT_EQ(key(pad, padKey, false), Fw::KeyNumpad0 + d) << "keypad " << d << ", Num Lock off";
    }
    // Letters are consecutive in the scancodes, in the keycodes and in the engine's codes. The
    // result is the capital letter, although the keycode is the small one.
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(key(SDL_SCANCODE_A + i, SDLK_a + i, false), 'A' + i) << char('A' + i);
    // F1 to F5 give 128 to 132 and F6 to F12 give 134 to 140. The loop stops at 12 because F13 to
    // F15 have codes lower down, 124 to 126.
    for (int f = 1; f <= 12; ++f) // 133 is skipped: F6 is 134
        EXPECT_EQ(key(SDL_SCANCODE_F1 + f - 1, SDLK_F1 + f - 1, false), f <= 5 ? 127 + f : 128 + f) << "F" << f;
}

TEST(SDLTranslate, NoKeyProducesAnUnassignedCode)
{
    // 133 (between F5 and F6) and the other gaps belong to no key.
    const auto table = SDLTranslate::buildKeyTable();
    // Goes through the whole range of scancodes, including numbers that belong to no key. Keycode
    // 0 is no letter, so the result comes from the position and Num Lock alone.
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        for (bool numLock : {false, true}) {
            const int key = SDLTranslate::translateKey(table, scancode, 0, numLock);
            EXPECT_NE(key, 133) << scancode;
            // The upper bound 150 is the code of keypad 9 without Num Lock, 141 + 9.
            EXPECT_TRUE(key != 4 && key != 24 && !(key >= 27 && key <= 31) && key <= 150) << scancode << " -> " << key;
        }
    }
}

TEST(SDLTranslate, MouseButtons)
{
    // SDL counts the middle button as 2 and the right one as 3, so the numbers can't be taken over
    // in the order left, right, middle.
    EXPECT_EQ(SDLTranslate::translateMouseButton(1), Fw::MouseButtonLeft);
    EXPECT_EQ(SDLTranslate::translateMouseButton(2), Fw::MouseButtonMiddle);
    EXPECT_EQ(SDLTranslate::translateMouseButton(3), Fw::MouseButtonRight);
    EXPECT_EQ(SDLTranslate::translateMouseButton(4), Fw::MouseButtonX1);
    EXPECT_EQ(SDLTranslate::translateMouseButton(5), Fw::MouseButtonX2);
    // Numbers on either side of 1 to 5 give no button.
    EXPECT_EQ(SDLTranslate::translateMouseButton(6), Fw::MouseButtonNone);
    EXPECT_EQ(SDLTranslate::translateMouseButton(0), Fw::MouseButtonNone);
}

TEST(SDLTranslate, TypedTextBecomesOneEngineBytePerCharacter)
{
    // Typed UTF-8 and the bytes expected from it. Whatever has no single byte is dropped without a
    // substitute, and the text around it stays: "x\xFFy" gives "xy". The literals before a "b" are
    // split because \x takes in all hex digits that follow, so "\x80b" would be read as one
    // escape.
    struct Case
    {
        const char* utf8;
        std::string bytes;
    } cases[] = {
        {"a", "a"},
        {"\xC3\xA9", "\xE9"},             // é, Latin-1
        {"\xE2\x82\xAC", "\x80"},         // €, the Windows-1252 byte
        {"\xE2\x80\x9A", "\x82"},         // ‚
        {"\xC2\xA0", "\xA0"},             // no-break space
        {"\r", ""},                       // control characters are no text
        {"\b", ""},
        {"\xC2\x81", ""},                 // C1 control
        {"\xF0\x9F\x98\x80", ""},         // outside the byte set
        {"\xD0\xB4", ""},                 // Cyrillic: no byte
        {"x\xFFy", "xy"},                 // malformed byte skipped
        {"\xC3", ""},                     // truncated sequence
        {"\xC0\xAF", ""},                 // overlong encoding
        {"a\xE2\x82\xAC" "b", "a\x80" "b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SDLTranslate::typedTextBytes(c.utf8), c.bytes) << c.utf8;
    // A null pointer counts as empty text.
    EXPECT_EQ(SDLTranslate::typedTextBytes(nullptr), "");
}

TEST(TextCodec, ByteTextRoundTripsThroughUtf8)
{
    // Collects every byte from 32 up that has a character in Windows-1252: 224 values less the
    // five without one, 219 in all.
    std::string all;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int b = 32; b < 256; ++b) {
        if (b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 && b != 0x9D) // unassigned in Windows-1252
            all += static_cast<char>(b);
    }
    const std::string utf8 = TextCodec::cp1252ToUtf8(all);
    // Checked on its own, since the way back accepts bytes that are not UTF-8 and could hide a
    // wrong encoding.
    EXPECT_TRUE(TextCodec::isValidUtf8(utf8));
    EXPECT_EQ(TextCodec::utf8ToCp1252(utf8), all);
    // Line breaks and tabs pass through here, while typedTextBytes drops control characters such
    // as "\r".
    EXPECT_EQ(TextCodec::utf8ToCp1252("line\nnext\ttab"), "line\nnext\ttab");
}

// Text from the desktop that is not UTF-8 is 8-bit text of an older program: its bytes stay as they
// are, and the UTF-8 around them still decodes.
TEST(TextCodec, BytesThatAreNotUtf8ComeBackAsThemselves)
{
    // In the mixed row the first E9 is followed by a blank, so it begins no valid sequence and
    // stays. C3 A9 decodes to E9, and the lone 80 stays. The two E9 bytes in the result therefore
    // come from different input. typedTextBytes differs here: it drops malformed bytes.
    const struct
    {
        const char* utf8;
        const char* bytes;
    } cases[] = {
        {"d\xE9j\xE0", "d\xE9j\xE0"},           // Latin-1
        {"x\xFFy", "x\xFFy"},
        {"\xC3", "\xC3"},                       // truncated sequence
        {"\xC0\xAF", "\xC0\xAF"},               // overlong encoding
        {"\xED\xA0\x80", "\xED\xA0\x80"},       // a surrogate
        {"\xE9 \xC3\xA9 \x80", "\xE9 \xE9 \x80"}, // mixed with UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextCodec::utf8ToCp1252(c.utf8), c.bytes) << c.utf8;
}

TEST(TextCodec, DisplayTextKeepsUtf8AndReadsOtherBytesAsLatin1)
{
    EXPECT_EQ(TextCodec::toDisplayUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
    // E9 would begin a three-byte sequence, but the text ends there, so this is not UTF-8. Read as
    // Latin-1 the byte is U+00E9, which is C3 A9 in UTF-8.
    EXPECT_EQ(TextCodec::toDisplayUtf8("Caf\xE9"), "Caf\xC3\xA9");
    EXPECT_EQ(TextCodec::toDisplayUtf8("plain"), "plain");
    // The bytes have the right pattern for three-byte UTF-8, but they encode U+D800, which UTF-8
    // doesn't allow.
    EXPECT_FALSE(TextCodec::isValidUtf8("\xED\xA0\x80")); // a surrogate
}

TEST(SDLTranslate, ClientSizeIsClamped)
{
    // Width and height are limited separately, the width to 32 to 7680 and the height to 32 to
    // 4320. Here 10 is raised to 32 and 5000 is lowered to 4320.
    EXPECT_EQ(SDLTranslate::clampClientSize(10, 5000), Size(32, 4320));
    // A negative size is raised to the minimum like any other small one.
    EXPECT_EQ(SDLTranslate::clampClientSize(9000, -3), Size(7680, 32));
    EXPECT_EQ(SDLTranslate::clampClientSize(800, 600), Size(800, 600));
}

TEST(SDLTranslate, MousePositionIsCappedThenScaled)
{
    const Size size(600, 480);
    // The second pair of limits: a position left of or above the window becomes 0 and never goes
    // negative.
    EXPECT_EQ(SDLTranslate::scaledMousePosition(-7, -1, size, 1.0f), Point(0, 0)); // captured, left/above
    EXPECT_EQ(SDLTranslate::scaledMousePosition(900, 700, size, 1.0f), Point(600, 480)); // cap is the size itself
    // Fractions are cut off, not rounded: 301 / 2 = 150.5 gives 150, and 99 / 2 = 49.5 gives 49.
    EXPECT_EQ(SDLTranslate::scaledMousePosition(301, 99, size, 2.0f), Point(150, 49));
    // 100 / 1.5 is about 66.7, which also goes down, to 66.
    EXPECT_EQ(SDLTranslate::scaledMousePosition(100, 100, size, 1.5f), Point(66, 66));
}

TEST(SDLTranslate, ClientPositionKeepsTheFrameOnScreen)
{
    // The second argument is the smallest y allowed: with 20, a y of 5 becomes 20 while 100 stays.
    // x passes through unchanged, even when it is negative. In the last case y is the smallest
    // int, so taking 20 away from it would overflow; the limit has to hold without such a step.
    EXPECT_EQ(SDLTranslate::clampedClientPosition(Point(100, 100), 20), Point(100, 100));
    EXPECT_EQ(SDLTranslate::clampedClientPosition(Point(-50, 5), 20), Point(-50, 20)); // left edge not corrected
    EXPECT_EQ(SDLTranslate::clampedClientPosition(Point(0, -10), 0), Point(0, 0));
    // A script may move the window to the very top of the int range: its frame still comes back.
    EXPECT_EQ(SDLTranslate::clampedClientPosition(Point(0, std::numeric_limits<int>::min()), 20), Point(0, 20));
}

// Builds a 32 by 32 image of four bytes per pixel, in which the top left pixel is first and all
// others are rest. Taking the arrays by reference fixes their length at four, so one of another
// length doesn't compile.
PlatformImage cursorImage(const uint8_t (&first)[4], const uint8_t (&rest)[4])
{
    PlatformImage image;
    image.size = Size(32, 32);
    image.pixels.resize(32 * 32 * 4);
    // Pixel i begins at byte i * 4. The same condition picks the start and the end of the source,
    // so that both always point into one array.
    for (size_t i = 0; i < 32 * 32; ++i)
        std::copy(i == 0 ? first : rest, (i == 0 ? first : rest) + 4, &image.pixels[i * 4]);
    return image;
}

TEST(CursorPlanes, OnlyAllZeroIsTransparentAndOnlyAll255IsWhite)
{
    // One pixel with its bits in both forms. AND 1 and XOR 0 is transparent, AND 0 and XOR 1 is
    // white, and both 0 is black. In SDL's form the mask bit is set for anything visible, and the
    // data bit for black only. There is no threshold: grey, and white with alpha 0, are neither
    // all 0 nor all 255, so they become black.
    struct Case
    {
        const char* what;
        uint8_t pixel[4];
        bool andBit, xorBit;
        bool sdlData, sdlMask;
    } cases[] = {
        {"transparent black", {0, 0, 0, 0}, true, false, false, false},
        {"opaque white", {255, 255, 255, 255}, false, true, false, true},
        {"white with alpha 0 shows black", {255, 255, 255, 0}, false, false, true, true},
        {"opaque black", {0, 0, 0, 255}, false, false, true, true},
        {"grey", {128, 128, 128, 255}, false, false, true, true},
    };
    // Opaque black has 0 in both planes, so a bit that is set can come only from the pixel under
    // test.
    const uint8_t filler[4] = {0, 0, 0, 255};
    for (const auto& c : cases) {
        const auto planes = SDLTranslate::buildCursorPlanes(cursorImage(c.pixel, filler));
        // 32 * 32 pixels at one bit each are 1024 bits, or 128 bytes. A wrong size ends the test
        // here, before the planes are indexed.
        ASSERT_EQ(planes.andPlane.size(), 128u);
        // 0x80 is the highest bit of the first byte and belongs to the top left pixel, the one
        // that differs from the filler.
        EXPECT_EQ((planes.andPlane[0] & 0x80) != 0, c.andBit) << c.what;
        EXPECT_EQ((planes.xorPlane[0] & 0x80) != 0, c.xorBit) << c.what;
        // The SDL form is made from the planes and not from the image, so this checks both steps
        // in a row.
        const auto bits = SDLTranslate::toSdlCursorBits(planes);
        EXPECT_EQ((bits.data[0] & 0x80) != 0, c.sdlData) << c.what;
        EXPECT_EQ((bits.mask[0] & 0x80) != 0, c.sdlMask) << c.what;
    }
}

TEST(CursorPlanes, PixelsFillBitsMostSignificantFirstInRowOrder)
{
    PlatformImage image;
    image.size = Size(32, 32);
    image.pixels.assign(32 * 32 * 4, 0); // all transparent
    // Pixel i is in byte i / 8 at bit 0x80 >> (i % 8). Pixel 1 gives byte 0 and 0x40, and pixel 9
    // gives byte 1 and 0x40. Pixel 32 gives byte 4 and 0x80, as a row takes four bytes.
    for (size_t i : {1u, 9u, 32u}) // second pixel, ninth of row 0, first of row 1
        std::fill_n(&image.pixels[i * 4], 4, uint8_t(255));
    const auto planes = SDLTranslate::buildCursorPlanes(image);
    EXPECT_EQ(planes.xorPlane[0], 0x40);
    EXPECT_EQ(planes.xorPlane[1], 0x40);
    EXPECT_EQ(planes.xorPlane[4], 0x80);
    // Transparent pixels set their AND bit, so a byte starts as 0xFF and each white pixel clears
    // one bit: 0xFF without 0x40 is 0xBF, and without 0x80 it is 0x7F.
    EXPECT_EQ(planes.andPlane[0], 0xBF);
    EXPECT_EQ(planes.andPlane[4], 0x7F);
    // No white pixel falls into byte 5, so it keeps all its bits.
    EXPECT_EQ(planes.andPlane[5], 0xFF);
}

} // namespace
