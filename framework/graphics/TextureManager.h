#pragma once

// Textures by file name (g_textures): PNG files become textures and animated PNG files animated
// textures, each loaded once and shared by everything that names the file, until the cache is
// cleared. Threads: any; the cache is guarded by a mutex (scripts and widgets load on the logic
// thread, fonts and shader programs on the render thread). GL work happens later, at the
// textures' first update on the render thread.
#include <framework/graphics/declarations.h>
#include <istream>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class TextureManager
{
public:
    void init();
    void terminate();

    // The cached texture, or one loaded from the file (".png" added when it has no such type), made
    // smooth and cached under the resolved name, and under the asked one when that is absolute (a
    // relative one depends on the asking script's directory). Null when the file does not load,
    // logged as "Unable to load texture '%s': %s" unless the data is simply no PNG.
    TexturePtr getTexture(const std::string& fileName);
    // Decodes PNG or APNG data into a new texture, not cached; fileName only names it. Null when the
    // data is no PNG; throws when the picture is larger than the maximum texture size.
    TexturePtr loadTexture(std::istream& in, const std::string& fileName);
    void preload(const std::string& fileName);
    // Reads every cached texture's file again and gives the texture the new pixels: at once on the render
    // thread, else at the render thread's next poll of its dispatcher.
    void reload();
    // Forgets every texture; textures held elsewhere stay alive.
    void clearCache();

    size_t animatedTextureCount() const;

private:
    // Empties the cache and the animation list.
    void dropAll(bool animationsFirst);
    // Under the lock: the texture of a name, null when absent.
    TexturePtr find(const std::string& name) const;

    mutable std::mutex m_mutex;
    std::unordered_map<std::string, TexturePtr> m_textures;
    std::vector<AnimatedTexturePtr> m_animatedTextures;
};

extern TextureManager g_textures;
