/*
 * Loads bitmap fonts on the render thread and hands them out by name, with a default to fall back
 * on. An import goes from path to parsed document to loaded font, and only a loaded font enters
 * the list, so a lookup on another thread can't meet one half built. Public lookups take the mutex
 * themselves and then call the private search, which takes none; std::mutex isn't recursive, so
 * code already holding it must use the search.
 */
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/FontManager.h>
#include <framework/markup/ZUMLDocument.h>
#include <framework/markup/ZUMLNode.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <thread>

FontManager g_fonts;

namespace {

BitmapFontPtr makeEmptyFont()
{
    return BitmapFontPtr(new BitmapFont("emptyfont"));
}

void logNotFound(const std::string& name)
{
    g_logger.error(stdext::format("font '%s' not found", name));
}

} // namespace

FontManager::FontManager() : m_defaultFont(makeEmptyFont()) {}

void FontManager::terminate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fonts.clear();
    m_defaultFont = nullptr;
}

void FontManager::clearFonts()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fonts.clear();
    m_defaultFont = makeEmptyFont();
}

void FontManager::importFont(const std::string& file)
{
    // Loading uploads the glyph texture and copies it into the atlas.
    if (std::this_thread::get_id() != g_mainThreadId) {
        // The path is completed on the calling thread, before the event is queued, and the lambda
        // owns the resulting string, since the caller's reference may be gone when it runs.
        g_graphicsDispatcher.addEvent("importFont",
                                      [this, file = g_resources.completeScriptPath(file)] { importFont(file); });
        return;
    }

    std::string path = file;
    try {
        path = g_resources.guessFilePath(file, "zufont");
        const ZUMLDocumentPtr doc = ZUMLDocument::parseFile(path);
        const ZUMLNodePtr fontNode = doc->at("Font");
        const std::string name = fontNode->valueAt("name");
        // A first check that spares loading a font already registered. It takes and drops the lock
        // itself, so the answer can be stale by the time the font is added.
        if (fontExists(name)) return;

        const BitmapFontPtr font(new BitmapFont(name));
        font->load(fontNode);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Another import of the name may have finished while this one loaded.
            if (find(name)) return;
            m_fonts.push_back(font);
            // The default is null only after terminate; then the first font imported takes its
            // place.
            if (!m_defaultFont) m_defaultFont = font;
        }
        // Read once the font is registered: a "default" that is no boolean costs only the default.
        const ZUMLNodePtr defaultNode = fontNode->get("default");
        if (defaultNode && !defaultNode->isNull() && defaultNode->value<bool>()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_defaultFont = font;
        }
    } catch (const stdext::exception& e) {
        g_logger.error(stdext::format("Unable to load font from file '%s': %s", path, std::string(e.what())));
    }
}

bool FontManager::fontExists(const std::string& name)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return find(name) != nullptr;
}

BitmapFontPtr FontManager::getFont(const std::string& name)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (BitmapFontPtr font = find(name)) return font;
    BitmapFontPtr fallback = m_defaultFont;
    // The fallback is copied while locked, so the logger runs without the mutex and a concurrent
    // clearFonts can't release the font being returned.
    lock.unlock();
    logNotFound(name);
    return fallback;
}

BitmapFontPtr FontManager::getDefaultFont()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_defaultFont;
}

void FontManager::setDefaultFont(const std::string& name)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (BitmapFontPtr font = find(name)) {
        m_defaultFont = font;
        return;
    }
    lock.unlock();
    logNotFound(name);
}

BitmapFontPtr FontManager::find(const std::string& name) const
{
    for (const BitmapFontPtr& font : m_fonts)
        if (font->getName() == name) return font;
    return nullptr;
}
