#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/Texture.h>

TextCache g_textCache;

uint64 TextCache::makeKey(const std::string& text, const Size& size, int alignment, uint64 fontId)
{
    uint64 h = 1125899906842597ULL;
    for (char c : text)
        h = h * 31 + static_cast<uint64>(static_cast<int64>(static_cast<int8>(c)));
    h = h * 31 + static_cast<uint64>(static_cast<int64>(size.width()));
    h = h * 31 + static_cast<uint64>(static_cast<int64>(size.height()));
    h = h * 31 + static_cast<uint64>(static_cast<int64>(alignment));
    return h * 31 + fontId;
}

int64 TextCache::ageLimit(size_t entries)
{
    if (entries > 500) return 10;
    if (entries > 250) return 100;
    if (entries >= kTrimThreshold) return 1000;
    return 0;
}

uint64 TextCache::lookup(const BitmapFontPtr& font, const std::string& text, const Size& size, int alignment)
{
    if (!font || text.empty() || size.width() < 0 || size.height() < 0) return 0;
    const int fontId = font->getId();
    uint64 key = makeKey(text, size, alignment, static_cast<uint64>(fontId));
    for (int probe = 0; probe < kMaxProbes; ++probe, key += kShards) {
        // 0 means "nothing stored" to the callers.
        if (key == 0) continue;
        Shard& shard = m_shards[shardOf(key)];
        std::lock_guard<std::mutex> lock(shard.mutex);
        auto& entry = shard.entries[key];
        if (!entry) {
            entry = std::make_shared<TextRenderCache>();
            entry->font = font;
            entry->text = text;
            entry->size = size;
            entry->alignment = alignment;
            entry->texture = font->getTexture();
            entry->lastUse = g_clock.millis();
            entry->layoutText = text;
            entry->fontId = fontId;
            return key;
        }
        if (entry->isLayout(fontId, text, size, alignment)) return key;
    }
    return 0;
}

TextRenderCachePtr TextCache::touch(uint64 key)
{
    Shard& shard = m_shards[shardOf(key)];
    std::lock_guard<std::mutex> lock(shard.mutex);
    const auto it = shard.entries.find(key);
    if (it == shard.entries.end()) return nullptr;
    it->second->lastUse = g_clock.millis();
    return it->second;
}

TextRenderCachePtr TextCache::entryToDraw(uint64 key)
{
    TextRenderCachePtr entry = touch(key);
    if (!entry) return nullptr;
    // Outside the shard lock: only the render thread builds and reads the geometry.
    if (entry->font) {
        QuadBuffer& coords = entry->coordinates;
        entry->font->fillTextCoords(coords, entry->text, Rect(Point(0, 0), entry->size),
                                    Fw::AlignmentFlag(entry->alignment));
        coords.uploadOnce();
        entry->text.clear();
        entry->text.shrink_to_fit();
        entry->font = nullptr;
    }
    if (!entry->texture || entry->coordinates.vertexCount() == 0) return nullptr;
    return entry;
}

void TextCache::drawText(uint64 key, const Point& point, const Color& color, bool shadow)
{
    const TextRenderCachePtr entry = entryToDraw(key);
    if (!entry) return;
    if (shadow) g_painter->drawCachedText(point + 1, entry->coordinates, Color::black, entry->texture);
    g_painter->drawCachedText(point, entry->coordinates, color, entry->texture);
}

void TextCache::drawColoredText(uint64 key, const Point& point, const ColorRuns& runs)
{
    if (runs.empty()) {
        drawText(key, point, Color::white, false);
        return;
    }
    const TextRenderCachePtr entry = entryToDraw(key);
    if (!entry) return;
    g_painter->drawCachedColoredText(point, entry->coordinates, runs, entry->texture);
}

void TextCache::drawTextNow(const Rect& rect, const std::string& text, const BitmapFontPtr& font, const Color& color,
                            Fw::AlignmentFlag align, bool shadow)
{
    drawText(lookup(font, text, rect.size(), align), rect.topLeft(), color, shadow);
}

void TextCache::evict()
{
    Shard& shard = m_shards[m_nextShard % kShards];
    m_nextShard = (m_nextShard + 1) % kShards;
    std::lock_guard<std::mutex> lock(shard.mutex);
    const int64 limit = ageLimit(shard.entries.size());
    if (limit == 0) return;
    const int64 oldest = g_clock.millis() - limit;
    std::erase_if(shard.entries, [oldest](const auto& item) { return item.second->lastUse < oldest; });
}

void TextCache::clear()
{
    for (Shard& shard : m_shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.entries.clear();
    }
}

size_t TextCache::size()
{
    size_t total = 0;
    for (Shard& shard : m_shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        total += shard.entries.size();
    }
    return total;
}
