// Window messages: taken from SDL on the render thread, answered there where the window system needs an
// answer at once, and turned into key states and input events on the logic thread.
#include <framework/platform/sdl/SDLWindow.h>

#include <framework/core/EventDispatcher.h>
#include <framework/platform/sdl/SDLTranslate.h>

#include <SDL2/SDL.h>
#include <cstring>

namespace {

uint8_t modifiersOf(unsigned mods)
{
    uint8_t modifiers = 0;
    if (mods & KMOD_CTRL)
        modifiers |= PlatformMessage::ModCtrl;
    if (mods & KMOD_ALT)
        modifiers |= PlatformMessage::ModAlt;
    if (mods & KMOD_LALT)
        modifiers |= PlatformMessage::ModLeftAlt;
    if (mods & KMOD_SHIFT)
        modifiers |= PlatformMessage::ModShift;
    if (mods & KMOD_NUM)
        modifiers |= PlatformMessage::ModNumLock;
    return modifiers;
}

// Keys, text, mouse; anything else (SDL_QUIT included: closing goes through the window's close message
// alone) only refreshes the modifiers.
void readInputEvent(const SDL_Event& event, PlatformMessage& m)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        m.type = event.type == SDL_KEYDOWN ? PlatformMessage::KeyDown : PlatformMessage::KeyUp;
        m.scancode = event.key.keysym.scancode;
        m.keycode = event.key.keysym.sym;
        m.repeat = event.key.repeat != 0;
        break;
    case SDL_TEXTINPUT:
        m.type = PlatformMessage::Text;
        static_assert(sizeof(m.text) >= sizeof(event.text.text));
        std::memcpy(m.text, event.text.text, sizeof(event.text.text));
        m.text[sizeof(m.text) - 1] = '\0';
        break;
    case SDL_MOUSEMOTION:
        m.type = PlatformMessage::MouseMove;
        m.x = event.motion.x;
        m.y = event.motion.y;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        m.type = event.type == SDL_MOUSEBUTTONDOWN ? PlatformMessage::MouseDown : PlatformMessage::MouseUp;
        m.button = event.button.button;
        break;
    case SDL_MOUSEWHEEL:
        m.type = PlatformMessage::MouseWheel;
        m.wheel = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        break;
    default: break;
    }
}

} // namespace

PlatformMessage SDLWindow::toMessage(const SDL_Event& event)
{
    // SDL reads everything pending before it hands out the first event, so its own state is already
    // that of the last one: each event takes the state the keys before it had reached (see poll).
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
        m_eventModState = event.key.keysym.mod;
    PlatformMessage m;
    m.modifiers = modifiersOf(m_eventModState);
    if (event.type == SDL_WINDOWEVENT)
        readWindowEvent(event, m);
    else
        readInputEvent(event, m);
    return m;
}

void SDLWindow::readWindowEvent(const SDL_Event& event, PlatformMessage& m) const
{
    auto currentSize = [&] {
        if (m_window)
            SDL_GetWindowSize(m_window, &m.width, &m.height);
    };
    switch (event.window.event) {
    case SDL_WINDOWEVENT_SHOWN:
        m.type = PlatformMessage::Shown;
        currentSize();
        m.maximizedNow = m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MAXIMIZED);
        break;
    case SDL_WINDOWEVENT_HIDDEN: m.type = PlatformMessage::Hidden; break;
    case SDL_WINDOWEVENT_MOVED:
        m.type = PlatformMessage::Moved;
        m.x = event.window.data1;
        m.y = event.window.data2;
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        m.type = PlatformMessage::SizeChanged;
        m.width = event.window.data1;
        m.height = event.window.data2;
        break;
    case SDL_WINDOWEVENT_MINIMIZED: m.type = PlatformMessage::Minimized; break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        m.type = PlatformMessage::Maximized;
        currentSize();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        m.type = PlatformMessage::Restored;
        currentSize();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: m.type = PlatformMessage::FocusGained; break;
    case SDL_WINDOWEVENT_FOCUS_LOST: m.type = PlatformMessage::FocusLost; break;
    case SDL_WINDOWEVENT_CLOSE: m.type = PlatformMessage::Close; break;
    default: break;
    }
}

void SDLWindow::postWindowMessage(const PlatformMessage& message)
{
    g_dispatcher.addEvent("windowProc", [this, message] { processWindowMessage(message); });
}

void SDLWindow::windowProc(const SDL_Event& event)
{
    if (event.type == SDL_DISPLAYEVENT)
        getDisplaySize(); // refreshes the size the logic thread reads
    const PlatformMessage message = toMessage(event);
    postWindowMessage(message);
    answerMessage(message);
}

void SDLWindow::reportSize(const PlatformMessage& message, bool always)
{
    internalRestoreGLContext();
    const Size size = SDLTranslate::clampClientSize(message.width, message.height);
    if (!always && size == getSize())
        return;
    m_width = size.width();
    m_height = size.height();
    if (m_onResize)
        m_onResize(size);
}

void SDLWindow::answerMessage(const PlatformMessage& message)
{
    switch (message.type) {
    case PlatformMessage::Shown:
        // SDL says nothing while the window is created; being shown is what makes it visible.
        m_maximized = message.maximizedNow;
        m_visible = true;
        reportSize(message, true);
        break;
    case PlatformMessage::Hidden:
    case PlatformMessage::Minimized: m_visible = false; break;
    case PlatformMessage::Maximized:
        m_maximized = true;
        m_visible = true;
        reportSize(message, true);
        break;
    case PlatformMessage::Restored:
        m_maximized = false;
        m_visible = true;
        reportSize(message, true);
        break;
    case PlatformMessage::SizeChanged:
        if (m_visible.load())
            reportSize(message, false);
        break;
    case PlatformMessage::MouseDown:
        if (m_window)
            SDL_CaptureMouse(SDL_TRUE);
        break;
    case PlatformMessage::MouseUp:
        if (m_window)
            SDL_CaptureMouse(SDL_FALSE);
        break;
    case PlatformMessage::KeyDown:
        // A window manager keeps Alt+F4 for itself; seeing it here means there is none, so close ourselves.
        if (message.scancode == SDL_SCANCODE_F4 && (message.modifiers & PlatformMessage::ModAlt) && !message.repeat) {
            PlatformMessage close;
            close.type = PlatformMessage::Close;
            close.modifiers = message.modifiers;
            postWindowMessage(close);
        }
        break;
    default: break;
    }
}

Fw::Key SDLWindow::retranslateKey(const PlatformMessage& message) const
{
    return SDLTranslate::translateKey(m_keyMap, message.scancode, message.keycode, message.numLock());
}

// A key still held keeps the code it went down with; a fresh press is translated as things are now.
Fw::Key SDLWindow::pressedKey(const PlatformMessage& message)
{
    if (message.scancode == SDL_SCANCODE_UNKNOWN)
        return retranslateKey(message);
    const auto it = m_keyOfScancode.find(message.scancode);
    if (it != m_keyOfScancode.end() && isKeyPressed(it->second))
        return it->second;
    const Fw::Key key = retranslateKey(message);
    m_keyOfScancode[message.scancode] = key;
    return key;
}

Fw::Key SDLWindow::releasedKey(const PlatformMessage& message)
{
    const auto it = m_keyOfScancode.find(message.scancode);
    if (message.scancode == SDL_SCANCODE_UNKNOWN || it == m_keyOfScancode.end())
        return retranslateKey(message);
    const Fw::Key key = it->second;
    m_keyOfScancode.erase(it);
    return key;
}

void SDLWindow::processWindowMessage(const PlatformMessage& message)
{
    m_inputEvent.keyboardModifiers =
        message.modifiers & (PlatformMessage::ModCtrl | PlatformMessage::ModAlt | PlatformMessage::ModShift);

    switch (message.type) {
    case PlatformMessage::Moved:
        m_position = Point(message.x, message.y);
        releaseAllKeys();
        break;
    case PlatformMessage::Shown:
    case PlatformMessage::Hidden:
    case PlatformMessage::SizeChanged:
    case PlatformMessage::Minimized:
    case PlatformMessage::Maximized:
    case PlatformMessage::Restored: releaseAllKeys(); break;
    case PlatformMessage::FocusGained:
    case PlatformMessage::FocusLost:
        m_focused = message.type == PlatformMessage::FocusGained;
        releaseAllKeys();
        break;
    case PlatformMessage::Close:
        if (m_onClose)
            m_onClose();
        break;
    case PlatformMessage::KeyDown: processKeyDown(pressedKey(message)); break;
    case PlatformMessage::KeyUp: processKeyUp(releasedKey(message)); break;
    case PlatformMessage::Text:
    case PlatformMessage::MouseMove:
    case PlatformMessage::MouseDown:
    case PlatformMessage::MouseUp:
    case PlatformMessage::MouseWheel: processInputMessage(message); break;
    default: break;
    }
}

// Text and mouse messages become input events.
void SDLWindow::processInputMessage(const PlatformMessage& message)
{
    switch (message.type) {
    case PlatformMessage::Text:
        // X11 gives Ctrl with a key that has no control character (Ctrl+1), and the left Alt with any
        // key, its plain text; such a chord is a command. Ctrl with Alt is AltGr elsewhere and types.
        if ((message.modifiers & (PlatformMessage::ModCtrl | PlatformMessage::ModAlt)) == PlatformMessage::ModCtrl ||
            (message.modifiers & (PlatformMessage::ModCtrl | PlatformMessage::ModLeftAlt)) == PlatformMessage::ModLeftAlt)
            break;
        for (char byte : SDLTranslate::typedTextBytes(message.text)) {
            m_inputEvent.reset(Fw::InputKeyText);
            m_inputEvent.keyText.assign(1, byte);
            emitInputEvent();
        }
        break;
    case PlatformMessage::MouseMove: {
        m_inputEvent.reset(Fw::InputMouseMove);
        const Point pos = SDLTranslate::scaledMousePosition(message.x, message.y, getSize(), getScale());
        m_inputEvent.mouseMoved = pos - m_inputEvent.mousePos;
        m_inputEvent.mousePos = pos;
        emitInputEvent();
        break;
    }
    case PlatformMessage::MouseDown:
    case PlatformMessage::MouseUp: {
        const bool down = message.type == PlatformMessage::MouseDown;
        m_inputEvent.reset(down ? Fw::InputMousePress : Fw::InputMouseRelease);
        const Fw::MouseButton button = SDLTranslate::translateMouseButton(message.button);
        m_inputEvent.mouseButton = button;
        if (button != Fw::MouseButtonNone)
            m_mouseButtonStates[button] = down;
        emitInputEvent();
        break;
    }
    case PlatformMessage::MouseWheel:
        // A horizontal-only turn has no direction the engine knows.
        if (message.wheel == 0)
            break;
        m_inputEvent.reset(Fw::InputMouseWheel);
        m_inputEvent.mouseButton = Fw::MouseButtonMiddle;
        m_inputEvent.wheelDirection = message.wheel > 0 ? Fw::WheelUp : Fw::WheelDown;
        emitInputEvent();
        break;
    default: break;
    }
}
