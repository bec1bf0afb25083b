/*
 * Turns SDL scancodes, button numbers, typed text, window geometry and cursor pixels into the
 * engine's terms, or back into SDL's. The map from buildKeyTable is meant to be passed to
 * translateKey, which consults it only after the layout letters and the keypad. A cursor image
 * passes through buildCursorPlanes and then toSdlCursorBits. The functions share only constant
 * tables, and input they cannot use gives a fallback value instead of an error.
 */
#include <framework/platform/TextCodec.h>
#include <framework/platform/sdl/SDLTranslate.h>

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <algorithm>
#include <iterator>
#include <utility>

namespace SDLTranslate {

namespace {

// Keys with a scancode of their own.
constexpr std::pair<int, Fw::Key> kKeys[] = {
    {SDL_SCANCODE_BACKSPACE, Fw::KeyBackspace},
    {SDL_SCANCODE_TAB, Fw::KeyTab},
    {SDL_SCANCODE_RETURN, Fw::KeyEnter},
    {SDL_SCANCODE_RETURN2, Fw::KeyEnter},
    {SDL_SCANCODE_KP_ENTER, Fw::KeyEnter},
    {SDL_SCANCODE_LSHIFT, Fw::KeyShift},
    {SDL_SCANCODE_RSHIFT, Fw::KeyShift},
    {SDL_SCANCODE_LCTRL, Fw::KeyCtrl},
    {SDL_SCANCODE_RCTRL, Fw::KeyCtrl},
    {SDL_SCANCODE_LALT, Fw::KeyAlt},
    {SDL_SCANCODE_RALT, Fw::KeyAlt},
    {SDL_SCANCODE_PAUSE, Fw::KeyPause},
    {SDL_SCANCODE_CAPSLOCK, Fw::KeyCapsLock},
    {SDL_SCANCODE_ESCAPE, Fw::KeyEscape},
    {SDL_SCANCODE_SPACE, Fw::KeySpace},
    {SDL_SCANCODE_PAGEUP, Fw::KeyPageUp},
    {SDL_SCANCODE_PAGEDOWN, Fw::KeyPageDown},
    {SDL_SCANCODE_END, Fw::KeyEnd},
    {SDL_SCANCODE_HOME, Fw::KeyHome},
    {SDL_SCANCODE_LEFT, Fw::KeyArrowLeft},
    {SDL_SCANCODE_UP, Fw::KeyArrowUp},
    {SDL_SCANCODE_RIGHT, Fw::KeyArrowRight},
    {SDL_SCANCODE_DOWN, Fw::KeyArrowDown},
    {SDL_SCANCODE_PRINTSCREEN, Fw::KeyPrintScreen},
    {SDL_SCANCODE_INSERT, Fw::KeyInsert},
    {SDL_SCANCODE_DELETE, Fw::KeyDelete},
    {SDL_SCANCODE_0, Fw::Key0},
    {SDL_SCANCODE_LGUI, Fw::KeyMeta},
    {SDL_SCANCODE_RGUI, Fw::KeyMeta},
    {SDL_SCANCODE_APPLICATION, Fw::KeyMenu},
    {SDL_SCANCODE_SLEEP, Fw::KeyUnderscore}, // the sleep key carries code 95
    {SDL_SCANCODE_KP_MULTIPLY, Fw::KeyAsterisk},
    {SDL_SCANCODE_KP_PLUS, Fw::KeyPlus},
    {SDL_SCANCODE_KP_MINUS, Fw::KeyMinus},
    {SDL_SCANCODE_KP_DIVIDE, Fw::KeySlash},
    {SDL_SCANCODE_F13, Fw::KeyBar},
    {SDL_SCANCODE_F14, Fw::KeyRightBrace},
    {SDL_SCANCODE_F15, Fw::KeyTilde},
    {SDL_SCANCODE_NUMLOCKCLEAR, Fw::KeyNumLock},
    {SDL_SCANCODE_SCROLLLOCK, Fw::KeyScrollLock},
    {SDL_SCANCODE_SEMICOLON, Fw::KeySemicolon},
    {SDL_SCANCODE_EQUALS, Fw::KeyEqual},
    {SDL_SCANCODE_COMMA, Fw::KeyComma},
    {SDL_SCANCODE_MINUS, Fw::KeyMinus},
    {SDL_SCANCODE_PERIOD, Fw::KeyPeriod},
    {SDL_SCANCODE_SLASH, Fw::KeySlash},
    {SDL_SCANCODE_GRAVE, Fw::KeyGrave},
    {SDL_SCANCODE_LEFTBRACKET, Fw::KeyLeftBracket},
    {SDL_SCANCODE_BACKSLASH, Fw::KeyBackslash},
    {SDL_SCANCODE_NONUSHASH, Fw::KeyBackslash}, // the same key on ISO keyboards
    {SDL_SCANCODE_RIGHTBRACKET, Fw::KeyRightBracket},
    {SDL_SCANCODE_APOSTROPHE, Fw::KeyApostrophe},
};

// Runs of consecutive scancodes on consecutive keys. Letters go by position only where the layout gives
// no Latin letter (translateKey prefers the layout).
struct KeyRun
{
    // scancode + i maps to key + i for each i below count, so both enumerations must be
    // consecutive over the whole run.
    int scancode;
    int key;
    int count;
};
// The digits start at 1 because SDL numbers 0 after 9; 0 has its own entry in kKeys. The function
// keys are split into F1..F5 and F6..F12, so the engine's codes need not be consecutive between F5
// and F6.
constexpr KeyRun kKeyRuns[] = {
    {SDL_SCANCODE_1, Fw::Key0 + 1, 9},
    {SDL_SCANCODE_A, Fw::KeyA, 26},
    {SDL_SCANCODE_F1, Fw::KeyF1, 5},
    {SDL_SCANCODE_F6, Fw::KeyF6, 7},
};

} // namespace

std::map<int, Fw::Key> buildKeyTable()
{
    std::map<int, Fw::Key> table(std::begin(kKeys), std::end(kKeys));
    // Runs are written after the single keys, so a scancode listed in both would end up with the
    // run's key.
    for (const KeyRun& run : kKeyRuns)
        for (int i = 0; i < run.count; ++i)
            table[run.scancode + i] = static_cast<Fw::Key>(run.key + i);
    return table;
}

Fw::Key translateKey(const std::map<int, Fw::Key>& table, int scancode, int keycode, bool numLock)
{
    // Checked before the table, whose letters go by position: on a French layout the key at
    // SDL_SCANCODE_Q has keycode 'a' and must give KeyA.
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return static_cast<Fw::Key>(Fw::KeyA + (keycode - SDLK_a));

    int digit = -1;
    // SDL numbers keypad 0 after keypad 9, so it cannot join the range below.
    if (scancode == SDL_SCANCODE_KP_0)
        digit = 0;
    else if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        digit = scancode - SDL_SCANCODE_KP_1 + 1;
    // The keypad digits and period are not in the table, so they have to be settled before the
    // lookup. Keypad 7 gives Key0 + 7 with Num Lock on and KeyNumpad0 + 7 with it off.
    if (digit >= 0)
        return static_cast<Fw::Key>((numLock ? Fw::Key0 : Fw::KeyNumpad0) + digit);
    if (scancode == SDL_SCANCODE_KP_PERIOD)
        return numLock ? Fw::KeyPeriod : Fw::KeyDelete;

    auto it = table.find(scancode);
    if (it == table.end())
        return Fw::KeyUnknown;
    Fw::Key key = it->second;
    // Left and right variants share a key, so three tests cover six scancodes. KeyMeta is not
    // among them and is returned like an ordinary key.
    if (key == Fw::KeyCtrl || key == Fw::KeyShift || key == Fw::KeyAlt)
        return Fw::KeyUnknown;
    return key;
}

Fw::MouseButton translateMouseButton(int button)
{
    switch (button) {
    case PlatformMessage::ButtonLeft: return Fw::MouseButtonLeft;
    case PlatformMessage::ButtonMiddle: return Fw::MouseButtonMiddle;
    case PlatformMessage::ButtonRight: return Fw::MouseButtonRight;
    case PlatformMessage::ButtonX1: return Fw::MouseButtonX1;
    case PlatformMessage::ButtonX2: return Fw::MouseButtonX2;
    default: return Fw::MouseButtonNone;
    }
}

std::string typedTextBytes(const char* utf8)
{
    std::string out;
    if (!utf8)
        return out;
    for (char32_t cp : TextCodec::decodeUtf8(utf8)) {
        int byte = TextCodec::codePointToCp1252(cp);
        // Also rejects the -1 of characters without a byte. DEL (127) passes.
        if (byte >= 32)
            out += static_cast<char>(byte);
    }
    return out;
}

Size clampClientSize(int width, int height)
{
    // Each side is clamped by itself, so proportions may change: 10000 x 20 becomes 7680 x 32.
    return Size(std::clamp(width, 32, 7680), std::clamp(height, 32, 4320));
}

Point scaledMousePosition(int x, int y, const Size& size, float scale)
{
    x = x < 0 ? 0 : std::min(x, size.width());
    y = y < 0 ? 0 : std::min(y, size.height());
    // Negated so that a NaN scale falls back to 1 as well, along with zero and negative ones.
    if (!(scale > 0.0f))
        scale = 1.0f;
    // With scale 2, x = 101 becomes 50.5 and then 50.
    return Point(static_cast<int>(static_cast<float>(x) / scale), static_cast<int>(static_cast<float>(y) / scale));
}

Point clampedClientPosition(const Point& pos, int topBorder)
{
    // Only y is corrected; x may stay negative. With a border of 30, y = 10 becomes 30, while y =
    // 30 is kept.
    Point p = pos;
    // Compared wide: a script may move the window to the top of the int range.
    if (int64(p.y) - topBorder < 0)
        p.y = topBorder;
    return p;
}

CursorPlanes buildCursorPlanes(const PlatformImage& image)
{
    const int w = image.size.width(), h = image.size.height();
    // Negative sides count as 0, and widening before the product keeps it from overflowing int.
    const size_t count = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
    CursorPlanes planes;
    // Rounded up to whole bytes, with bits running on from row to row without padding: 10 pixels
    // take 2 bytes.
    planes.andPlane.assign((count + 7) / 8, 0);
    planes.xorPlane.assign((count + 7) / 8, 0);
    // An image in another format or with too few pixels leaves both planes zero, which
    // toSdlCursorBits turns into a solid black cursor.
    if (image.bpp != 4 || image.pixels.size() < count * 4)
        return planes;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        // Pixel 10 lands in byte 1 with bit 0x80 >> 2 = 0x20.
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (i % 8));
        // All four channels must match: a pixel with zero alpha but some colour left is not
        // transparent here.
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0)
            planes.andPlane[i / 8] |= bit;
        else if (p[0] == 255 && p[1] == 255 && p[2] == 255 && p[3] == 255)
            planes.xorPlane[i / 8] |= bit;
    }
    return planes;
}

SdlCursorBits toSdlCursorBits(const CursorPlanes& planes)
{
    SdlCursorBits bits;
    // Both outputs take their length from andPlane, so xorPlane must be at least as long;
    // buildCursorPlanes makes them equal.
    bits.data.resize(planes.andPlane.size());
    bits.mask.resize(planes.andPlane.size());
    for (size_t i = 0; i < planes.andPlane.size(); ++i) {
        const uint8_t shows = static_cast<uint8_t>(~planes.andPlane[i]);
        bits.mask[i] = shows;
        // Masking with shows keeps data 0 for transparent pixels, since SDL takes data 1 with mask
        // 0 as inverted colour. With AND 0x80 and XOR 0x40 the mask is 0x7F and the data 0x3F: the
        // first pixel is transparent, the second white, the other six black.
        bits.data[i] = static_cast<uint8_t>(shows & ~planes.xorPlane[i]);
    }
    return bits;
}

} // namespace SDLTranslate
