/*
 * Holds the window logic that needs no backend: it turns key changes into input events and checks
 * cursor pictures before the backend makes cursors of them. A key goes down in processKeyDown, is
 * repeated by fireKeysPress while held, and ends in processKeyUp or releaseAllKeys; repeats appear
 * only as often as fireKeysPress is called. These methods share m_keysState and a single
 * m_inputEvent record, and post themselves to the dispatcher when called off the logic thread.
 */
#include <framework/platform/PlatformWindow.h>

#include <framework/core/EventDispatcher.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

#include <mutex>
#include <thread>

namespace {

// Guards g_imageLoader, which is shared by the whole process rather than kept per window.
std::mutex g_imageLoaderMutex;
PlatformWindow::ImageLoader g_imageLoader;

} // namespace

PlatformWindow::PlatformWindow() { m_keyPressTimer.restart(); }

bool PlatformWindow::onLogicThread() const { return std::this_thread::get_id() == g_dispatcherThreadId.load(); }

void PlatformWindow::emitInputEvent()
{
    if (m_onInputEvent)
        m_onInputEvent(m_inputEvent);
}

void PlatformWindow::processKeyDown(Fw::Key keyCode)
{
    if (!onLogicThread()) {
        g_dispatcher.addEvent("processKeyDown", [this, keyCode] { processKeyDown(keyCode); });
        return;
    }
    if (keyCode == Fw::KeyUnknown)
        return;
    // Modifiers only set a bit in the input record. They are never marked as held in m_keysState,
    // so they produce no key events and no repeats.
    if (keyCode == Fw::KeyCtrl) {
        m_inputEvent.keyboardModifiers |= Fw::ModifierCtrl;
        return;
    }
    if (keyCode == Fw::KeyAlt) {
        m_inputEvent.keyboardModifiers |= Fw::ModifierAlt;
        return;
    }
    if (keyCode == Fw::KeyShift) {
        m_inputEvent.keyboardModifiers |= Fw::ModifierShift;
        return;
    }
    // The system's own repeat is ignored: fireKeysPress makes ours.
    if (m_keysState[keyCode])
        return;

    m_keysState[keyCode] = true;
    m_lastKeysPress[keyCode] = -1;

    m_inputEvent.reset(Fw::InputKeyDown);
    m_inputEvent.keyCode = keyCode;
    if (!m_onInputEvent)
        return;
    m_onInputEvent(m_inputEvent);

    // The first press follows the key-down at once. The record is filled anew because the callback
    // was handed this same shared record and may have set off other events that changed it.
    m_inputEvent.reset(Fw::InputKeyPress);
    m_inputEvent.keyCode = keyCode;
    m_lastKeysPress[keyCode] = g_clock.millis();
    m_firstKeysPress[keyCode] = g_clock.millis();
    emitInputEvent();
}

void PlatformWindow::processKeyUp(Fw::Key keyCode)
{
    if (!onLogicThread()) {
        g_dispatcher.addEvent("processKeyUp", [this, keyCode] { processKeyUp(keyCode); });
        return;
    }
    if (keyCode == Fw::KeyUnknown)
        return;
    if (keyCode == Fw::KeyCtrl) {
        m_inputEvent.keyboardModifiers &= ~Fw::ModifierCtrl;
        return;
    }
    if (keyCode == Fw::KeyAlt) {
        m_inputEvent.keyboardModifiers &= ~Fw::ModifierAlt;
        return;
    }
    if (keyCode == Fw::KeyShift) {
        m_inputEvent.keyboardModifiers &= ~Fw::ModifierShift;
        return;
    }
    if (keyCode == Fw::KeyNumLock) {
        // Num Lock changes what the keypad sends, so its held keys would never see their release.
        for (int k = Fw::KeyNumpad0; k <= Fw::KeyNumpad9; ++k) {
            // Each held digit gets its own key-up event before Num Lock's own release is handled
            // below.
            if (m_keysState[static_cast<Fw::Key>(k)])
                processKeyUp(static_cast<Fw::Key>(k));
        }
    }
    // A release with no recorded press, such as one arriving after releaseAllKeys, sends nothing.
    if (!m_keysState[keyCode])
        return;
    m_keysState[keyCode] = false;
    m_inputEvent.reset(Fw::InputKeyUp);
    m_inputEvent.keyCode = keyCode;
    emitInputEvent();
}

void PlatformWindow::releaseAllKeys()
{
    if (!onLogicThread()) {
        g_dispatcher.addEvent("releaseAllKeys", [this] { releaseAllKeys(); });
        return;
    }
    // Releasing Num Lock can add keypad entries to the map during this loop; std::map keeps its
    // iterators valid on insertion.
    for (auto& [key, pressed] : m_keysState) {
        if (pressed)
            processKeyUp(key);
    }
    // The loop cannot clear the modifiers, as they are not tracked in m_keysState. Mouse buttons
    // are dropped without an event.
    m_inputEvent.keyboardModifiers = Fw::ModifierNone;
    for (bool& state : m_mouseButtonStates)
        state = false;
}

void PlatformWindow::fireKeysPress()
{
    if (!onLogicThread()) {
        g_dispatcher.addEvent("fireKeysPress", [this] { fireKeysPress(); });
        return;
    }
    // At least 10 ms must pass between two scans of the keys, however often this is called.
    if (m_keyPressTimer.ticksElapsed() <= 9)
        return;
    m_keyPressTimer.restart();

    for (auto& [key, pressed] : m_keysState) {
        if (!pressed)
            continue;
        const ticks_t now = g_clock.millis();
        ticks_t& last = m_lastKeysPress[key];
        // A key repeats after 30 ms or more: pressed at 1000, it is skipped at 1029 and sent at
        // 1030 with autoRepeatTicks 30. That value counts from the first press, not from the last
        // repeat.
        if (now - last <= 29)
            continue;
        if (m_onInputEvent) {
            m_inputEvent.reset(Fw::InputKeyPress);
            m_inputEvent.keyCode = key;
            m_inputEvent.autoRepeatTicks = static_cast<int32>(now - m_firstKeysPress[key]);
            m_onInputEvent(m_inputEvent);
        }
        m_lastKeysPress[key] = now;
    }
}

bool PlatformWindow::isMouseButtonPressed(Fw::MouseButton button) const
{
    // Keeps the index inside m_mouseButtonStates; MouseButtonCount itself is already out of range.
    if (button < 0 || button >= Fw::MouseButtonCount)
        return false;
    return m_mouseButtonStates[button];
}

void PlatformWindow::setImageLoader(ImageLoader loader)
{
    std::lock_guard lock(g_imageLoaderMutex);
    g_imageLoader = std::move(loader);
}

bool PlatformWindow::loadImage(const std::string& file, PlatformImage& out)
{
    // The loader is copied under the lock and run outside it, so a slow picture does not hold up
    // setImageLoader. With no loader installed the answer is false.
    ImageLoader loader;
    {
        std::lock_guard lock(g_imageLoaderMutex);
        loader = g_imageLoader;
    }
    try {
        return loader && loader(file, out);
    } catch (const std::exception&) {
        return false;
    }
}

int PlatformWindow::loadMouseCursor(const std::string& file, const Point& hotSpot)
{
    PlatformImage image;
    if (!loadImage(file, image)) {
        g_logger.logFunc(Fw::LogError, stdext::format("unable to load cursor image file %s", file),
                         "int PlatformWindow::loadMouseCursor(const string&, const Point&)");
        return -1;
    }
    return loadMouseCursor(image, file, hotSpot);
}

int PlatformWindow::loadMouseCursor(const PlatformImage& image, const std::string& file, const Point& hotSpot)
{
    if (image.bpp != 4) {
        g_logger.error("the cursor image must have 4 channels");
        return -1;
    }
    if (image.size.width() != 32 || image.size.height() != 32) {
        g_logger.error("the cursor image must have 32x32 dimension");
        return -1;
    }
    // A full picture takes 32 * 32 * 4 = 4096 bytes. A shorter buffer is refused before the
    // backend sees it; a longer one passes.
    if (image.pixels.size() < 32u * 32u * 4u) {
        g_logger.error(stdext::format("the cursor image %s is incomplete", file));
        return -1;
    }
    return internalLoadMouseCursor(image, hotSpot);
}

void PlatformWindow::updateUnmaximizedCoords()
{
    // While maximized or fullscreen, the values stored earlier stay untouched, so they still
    // describe the normal window.
    if (!m_maximized.load() && !m_fullscreen.load()) {
        m_unmaximizedPos = m_position;
        m_unmaximizedSize = getSize();
    }
}
