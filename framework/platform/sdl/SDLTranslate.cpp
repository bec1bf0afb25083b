#include <framework/platform/sdl/SDLTranslate.h>
#include <framework/platform/TextCodec.h>

#include <SDL2/SDL_keycode.h>
#include <SDL2/SDL_scancode.h>
#include <algorithm>

namespace SDLTranslate {

std::map<int, Fw::Key> buildKeyTable()
{
    std::map<int, Fw::Key> t;
    t[SDL_SCANCODE_BACKSPACE] = Fw::KeyBackspace;
    t[SDL_SCANCODE_TAB] = Fw::KeyTab;
    t[SDL_SCANCODE_RETURN] = Fw::KeyEnter;
    t[SDL_SCANCODE_RETURN2] = Fw::KeyEnter;
    t[SDL_SCANCODE_KP_ENTER] = Fw::KeyEnter;
    t[SDL_SCANCODE_LSHIFT] = t[SDL_SCANCODE_RSHIFT] = Fw::KeyShift;
    t[SDL_SCANCODE_LCTRL] = t[SDL_SCANCODE_RCTRL] = Fw::KeyCtrl;
    t[SDL_SCANCODE_LALT] = t[SDL_SCANCODE_RALT] = Fw::KeyAlt;
    t[SDL_SCANCODE_PAUSE] = Fw::KeyPause;
    t[SDL_SCANCODE_CAPSLOCK] = Fw::KeyCapsLock;
    t[SDL_SCANCODE_ESCAPE] = Fw::KeyEscape;
    t[SDL_SCANCODE_SPACE] = Fw::KeySpace;
    t[SDL_SCANCODE_PAGEUP] = Fw::KeyPageUp;
    t[SDL_SCANCODE_PAGEDOWN] = Fw::KeyPageDown;
    t[SDL_SCANCODE_END] = Fw::KeyEnd;
    t[SDL_SCANCODE_HOME] = Fw::KeyHome;
    t[SDL_SCANCODE_LEFT] = Fw::KeyArrowLeft;
    t[SDL_SCANCODE_UP] = Fw::KeyArrowUp;
    t[SDL_SCANCODE_RIGHT] = Fw::KeyArrowRight;
    t[SDL_SCANCODE_DOWN] = Fw::KeyArrowDown;
    t[SDL_SCANCODE_PRINTSCREEN] = Fw::KeyPrintScreen;
    t[SDL_SCANCODE_INSERT] = Fw::KeyInsert;
    t[SDL_SCANCODE_DELETE] = Fw::KeyDelete;
    t[SDL_SCANCODE_0] = Fw::Key0;
    for (int d = 1; d <= 9; ++d)
        t[SDL_SCANCODE_1 + d - 1] = static_cast<Fw::Key>(Fw::Key0 + d);
    // Letters by position when the layout gives no Latin letter (translateKey prefers the layout).
    for (int l = 0; l < 26; ++l)
        t[SDL_SCANCODE_A + l] = static_cast<Fw::Key>(Fw::KeyA + l);
    t[SDL_SCANCODE_LGUI] = t[SDL_SCANCODE_RGUI] = Fw::KeyMeta;
    t[SDL_SCANCODE_APPLICATION] = Fw::KeyMenu;
    t[SDL_SCANCODE_SLEEP] = Fw::KeyUnderscore; // the sleep key carries code 95
    t[SDL_SCANCODE_KP_MULTIPLY] = Fw::KeyAsterisk;
    t[SDL_SCANCODE_KP_PLUS] = Fw::KeyPlus;
    t[SDL_SCANCODE_KP_MINUS] = Fw::KeyMinus;
    t[SDL_SCANCODE_KP_DIVIDE] = Fw::KeySlash;
    for (int f = 0; f < 5; ++f)
        t[SDL_SCANCODE_F1 + f] = static_cast<Fw::Key>(Fw::KeyF1 + f);
    for (int f = 0; f < 7; ++f)
        t[SDL_SCANCODE_F6 + f] = static_cast<Fw::Key>(Fw::KeyF6 + f);
    t[SDL_SCANCODE_F13] = Fw::KeyBar;
    t[SDL_SCANCODE_F14] = Fw::KeyRightBrace;
    t[SDL_SCANCODE_F15] = Fw::KeyTilde;
    t[SDL_SCANCODE_NUMLOCKCLEAR] = Fw::KeyNumLock;
    t[SDL_SCANCODE_SCROLLLOCK] = Fw::KeyScrollLock;
    t[SDL_SCANCODE_SEMICOLON] = Fw::KeySemicolon;
    t[SDL_SCANCODE_EQUALS] = Fw::KeyEqual;
    t[SDL_SCANCODE_COMMA] = Fw::KeyComma;
    t[SDL_SCANCODE_MINUS] = Fw::KeyMinus;
    t[SDL_SCANCODE_PERIOD] = Fw::KeyPeriod;
    t[SDL_SCANCODE_SLASH] = Fw::KeySlash;
    t[SDL_SCANCODE_GRAVE] = Fw::KeyGrave;
    t[SDL_SCANCODE_LEFTBRACKET] = Fw::KeyLeftBracket;
    t[SDL_SCANCODE_BACKSLASH] = Fw::KeyBackslash;
    t[SDL_SCANCODE_NONUSHASH] = Fw::KeyBackslash; // the same key on ISO keyboards
    t[SDL_SCANCODE_RIGHTBRACKET] = Fw::KeyRightBracket;
    t[SDL_SCANCODE_APOSTROPHE] = Fw::KeyApostrophe;
    return t;
}

Fw::Key translateKey(const std::map<int, Fw::Key>& table, int scancode, int keycode, bool numLock)
{
    if (keycode >= SDLK_a && keycode <= SDLK_z)
        return static_cast<Fw::Key>(Fw::KeyA + (keycode - SDLK_a));

    int digit = -1;
    if (scancode == SDL_SCANCODE_KP_0)
        digit = 0;
    else if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9)
        digit = scancode - SDL_SCANCODE_KP_1 + 1;
    if (digit >= 0)
        return static_cast<Fw::Key>((numLock ? Fw::Key0 : Fw::KeyNumpad0) + digit);
    if (scancode == SDL_SCANCODE_KP_PERIOD)
        return numLock ? Fw::KeyPeriod : Fw::KeyDelete;

    auto it = table.find(scancode);
    if (it == table.end())
        return Fw::KeyUnknown;
    Fw::Key key = it->second;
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
        if (byte >= 32)
            out += static_cast<char>(byte);
    }
    return out;
}

Size clampClientSize(int width, int height)
{
    return Size(std::clamp(width, 32, 7680), std::clamp(height, 32, 4320));
}

Point scaledMousePosition(int x, int y, const Size& size, float scale)
{
    x = x < 0 ? 0 : std::min(x, size.width());
    y = y < 0 ? 0 : std::min(y, size.height());
    if (!(scale > 0.0f))
        scale = 1.0f;
    return Point(static_cast<int>(static_cast<float>(x) / scale), static_cast<int>(static_cast<float>(y) / scale));
}

Point clampedClientPosition(const Point& pos, int topBorder)
{
    Point p = pos;
    if (p.y - topBorder < 0)
        p.y = topBorder;
    return p;
}

CursorPlanes buildCursorPlanes(const PlatformImage& image)
{
    const int w = image.size.width(), h = image.size.height();
    const size_t count = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
    CursorPlanes planes;
    planes.andPlane.assign((count + 7) / 8, 0);
    planes.xorPlane.assign((count + 7) / 8, 0);
    if (image.bpp != 4 || image.pixels.size() < count * 4)
        return planes;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = &image.pixels[i * 4];
        const uint8_t bit = static_cast<uint8_t>(0x80 >> (i % 8));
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
    bits.data.resize(planes.andPlane.size());
    bits.mask.resize(planes.andPlane.size());
    for (size_t i = 0; i < planes.andPlane.size(); ++i) {
        const uint8_t shows = static_cast<uint8_t>(~planes.andPlane[i]);
        bits.mask[i] = shows;
        bits.data[i] = static_cast<uint8_t>(shows & ~planes.xorPlane[i]);
    }
    return bits;
}

} // namespace SDLTranslate
