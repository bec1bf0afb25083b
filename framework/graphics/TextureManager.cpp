#include <algorithm>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/AnimatedTexture.h>
#include <framework/graphics/Graphics.h>
#include <framework/graphics/Image.h>
#include <framework/graphics/PngCodec.h>
#include <framework/graphics/TextureManager.h>
#include <framework/resources/ResourceManager.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <framework/stdext/timing.h>
#include <sstream>

TextureManager g_textures;

namespace {

// A picture from a file must not end the program the way an oversized texture made in code does.
void checkSize(const Size& size)
{
    if (g_graphics.fitsTexture(size.width(), size.height())) return;
    const int max = g_graphics.getMaxTextureSize();
    throw stdext::exception(
        stdext::format("texture size %ix%i exceeds maximum %ix%i", size.width(), size.height(), max, max));
}

// The animation frames that the data really holds: announced by acTL, read with their fcTL and
// given a slot, so a damaged file never indexes a delay or a slot it does not have.
int animationFrames(const PngFrames& frames)
{
    const int slots = int(frames.slotCount) - 1;
    return std::min({frames.frameCount, int(frames.delays.size()), slots});
}

} // namespace

void TextureManager::init() {}

void TextureManager::terminate()
{
    dropAll(false);
}

void TextureManager::clearCache()
{
    dropAll(true);
}

void TextureManager::dropAll(bool animationsFirst)
{
    std::unordered_map<std::string, TexturePtr> textures;
    std::vector<AnimatedTexturePtr> animated;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        textures.swap(m_textures);
        animated.swap(m_animatedTextures);
    }
    // Released outside the lock.
    if (animationsFirst) animated.clear();
    textures.clear();
    animated.clear();
}

TexturePtr TextureManager::find(const std::string& name) const
{
    const auto it = m_textures.find(name);
    return it == m_textures.end() ? nullptr : it->second;
}

TexturePtr TextureManager::getTexture(const std::string& fileName)
{
    // A relative name means another file for a script of another directory: it is only ever looked up
    // by the name it resolves to.
    const bool byAskedName = !fileName.empty() && fileName.front() == '/';
    if (byAskedName) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (TexturePtr texture = find(fileName)) return texture;
    }
    const std::string resolved = g_resources.resolvePath(fileName);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (TexturePtr texture = find(resolved)) return texture;
    }

    // Loaded outside the lock: the other thread need not wait for a decode.
    TexturePtr texture;
    try {
        std::istringstream in(g_resources.readFileContents(g_resources.guessFilePath(resolved, "png")));
        texture = loadTexture(in, resolved);
    } catch (const std::exception& e) {
        g_logger.error(stdext::format("Unable to load texture '%s': %s", fileName, e.what()));
        return nullptr;
    }
    if (!texture) return nullptr;
    texture->setTime(stdext::time());
    texture->setSmooth(true);

    std::lock_guard<std::mutex> lock(m_mutex);
    // The other thread may have loaded the same file meanwhile: everyone shares the first.
    if (TexturePtr earlier = find(resolved))
        texture = earlier;
    else if (texture->isAnimatedTexture())
        m_animatedTextures.push_back(AnimatedTexturePtr(static_cast<AnimatedTexture*>(texture.get())));
    m_textures[resolved] = texture;
    if (byAskedName) m_textures[fileName] = texture;
    return texture;
}

TexturePtr TextureManager::loadTexture(std::istream& in, const std::string&)
{
    PngFrames frames;
    if (PngCodec::decode(in, frames) != 0) return nullptr;
    const Size size(int(frames.width), int(frames.height));
    checkSize(size);

    const int count = animationFrames(frames);
    if (count < 2) {
        ImagePtr image(new Image(size, 4, frames.defaultImage()));
        PngCodec::freeFrames(frames);
        return TexturePtr(new Texture(image, false, false, false));
    }
    // Slot 0 holds a default image that is not part of the animation.
    std::vector<ImagePtr> images;
    std::vector<int> delays;
    for (int i = 0; i < count; ++i) {
        images.emplace_back(new Image(size, 4, frames.slot(uint32(i + 1))));
        delays.push_back(int(frames.delays[size_t(i)]));
    }
    PngCodec::freeFrames(frames);
    // Not listed here: only a cached texture is held until the cache is cleared. One made for a
    // widget's Base64 picture goes with the last widget showing it.
    return TexturePtr(new AnimatedTexture(size, images, delays, false, false));
}

void TextureManager::preload(const std::string& fileName)
{
    getTexture(fileName);
}

void TextureManager::reload()
{
    std::vector<std::pair<std::string, TexturePtr>> entries;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        entries.assign(m_textures.begin(), m_textures.end());
    }
    // A texture cached under two names is read twice; an animation keeps its frames. A name relative
    // to the script that asked for it would now be resolved against the script that reloads, and read
    // another directory's picture: its texture is read under its resolved name, which is always kept.
    for (const auto& [name, texture] : entries) {
        if (name.empty() || name.front() != '/') continue;
        const ImagePtr image = Image::load(g_resources.guessFilePath(name, "png"));
        if (!image) continue;
        try {
            checkSize(image->getSize());
        } catch (const stdext::exception& e) {
            g_logger.error(stdext::format("Unable to load texture '%s': %s", name, e.what()));
            continue;
        }
        texture->setTime(stdext::time());
        // The render thread reads a texture's size, matrix and atlas place all through a frame without
        // a lock: it replaces the contents itself, between frames.
        if (onRenderThread())
            texture->replace(image);
        else
            g_graphicsDispatcher.addEvent("reload", [texture = texture, image] { texture->replace(image); });
    }
}

size_t TextureManager::animatedTextureCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_animatedTextures.size();
}
