// getTexture of a name already cached (every widget image and sprite sheet asks by name each time it
// is set up) beside the plain unordered_map lookup of the same names, which is all the cache should
// cost: "ratio" = subject time / yardstick time. The issue sets no goal figure.
#include <bench/support/Compare.h>
#include <filesystem>
#include <framework/graphics/Texture.h>
#include <framework/graphics/TextureManager.h>
#include <framework/resources/ResourceManager.h>
#include <fstream>
#include <physfs.h>
#include <string>
#include <tests/support/PngFiles.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

// 200 one-pixel pictures in a mounted folder, all loaded into the cache.
const std::vector<std::string>& cachedNames()
{
    static const std::vector<std::string> names = [] {
        namespace fs = std::filesystem;
        const fs::path root = fs::temp_directory_path() / ("velorix-texbench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        const std::string png = pngtest::makePng(1, 1, 8, 6, std::string(5, '\0'));
        std::vector<std::string> out;
        for (int i = 0; i < 200; ++i) {
            std::ofstream(root / ("image" + std::to_string(i) + ".png"), std::ios::binary) << png;
            out.push_back("/images/image" + std::to_string(i));
        }
        g_resources.init(nullptr);
        PHYSFS_mount(root.c_str(), "/images", 1);
        for (const auto& name : out)
            g_textures.getTexture(name);
        fs::remove_all(root);
        return out;
    }();
    return names;
}

void BM_GetTextureCacheHit(benchmark::State& state)
{
    const auto& names = cachedNames();
    std::unordered_map<std::string, TexturePtr> map;
    for (const auto& name : names)
        map[name] = g_textures.getTexture(name);
    size_t i = 0, j = 0;
    compare(
        state,
        [&] {
            benchmark::DoNotOptimize(g_textures.getTexture(names[i]));
            i = (i + 1) % names.size();
        },
        [&] {
            const auto it = map.find(names[j]);
            TexturePtr texture = it == map.end() ? nullptr : it->second;
            benchmark::DoNotOptimize(texture);
            j = (j + 1) % names.size();
        });
}
BENCHMARK(BM_GetTextureCacheHit);

} // namespace
