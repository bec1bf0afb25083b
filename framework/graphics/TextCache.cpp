/*
 * Lays each text out once and reuses its quads, found by a hash of text, box, alignment and font.
 * A look-up only creates the entry, under its shard's mutex; the quads are built at the first
 * draw. Drawing renews an entry's last use, by which evict removes old ones. Removal raises
 * m_generation, which tells memos that their layout may be gone.
 */
#include <framework/core/Clock.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/graphics/Painter.h>
#include <framework/graphics/TextCache.h>
#include <framework/graphics/Texture.h>

TextCache g_textCache;

// Each step is h * 31 plus the next value, wrapping at 64 bits. Bytes go through int8, so 0xE9
// adds -23 whether char is signed or not. Different layouts can share a key, which is why slotFor
// compares them.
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

// Milliseconds an unused entry may stay, shorter the fuller the shard: 300 entries give 100, 501
// give 10. Zero means no trimming.
int64 TextCache::ageLimit(size_t entries)
{
    if (entries > 500) return 10;
    if (entries > 250) return 100;
    if (entries >= kTrimThreshold) return 1000;
    return 0;
}

// The map slot of the layout (empty when new), its shard locked through `lock`; null when the layout
// gets no key.
TextRenderCachePtr* TextCache::slotFor(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                       int alignment, uint64& key, std::unique_lock<std::mutex>& lock)
{
    // Set first, so a return without a slot leaves the caller with key 0.
    key = 0;
    if (!font || text.empty() || size.width() < 0 || size.height() < 0) return nullptr;
    const int fontId = font->getId();
    uint64 probe = makeKey(text, size, alignment, static_cast<uint64>(fontId));
    // A slot taken by another layout moves the probe on by kShards. After kMaxProbes tries the
    // layout gets no key.
    for (int n = 0; n < kMaxProbes; ++n, probe += kShards) {
        // 0 means "nothing stored" to the callers.
        if (probe == 0) continue;
        Shard& shard = m_shards[shardOf(probe)];
        // Unlocked before the next mutex is taken. The assignment below locks the new one before
        // letting go of the old, so the same shard would deadlock and two shards would be held
        // together.
        if (lock.owns_lock()) lock.unlock();
        lock = std::unique_lock<std::mutex>(shard.mutex);
        auto& entry = shard.entries[probe];
        if (!entry) {
            entry = std::make_shared<TextRenderCache>();
            entry->font = font;
            entry->text = text;
            entry->size = size;
            entry->alignment = alignment;
            entry->texture = font->getTexture();
            entry->lastUse = g_clock.millis();
            // build later clears text and font, while this copy and the font's id stay.
            entry->layoutText = text;
            entry->fontId = fontId;
        }
        if (entry->isLayout(fontId, text, size, alignment)) {
            key = probe;
            // Points into the map, so it may be used only while the caller holds the lock.
            return &entry;
        }
    }
    if (lock.owns_lock()) lock.unlock();
    return nullptr;
}

// Returns only the key. The entry may be evicted before it is drawn, and then nothing is drawn.
uint64 TextCache::lookup(const BitmapFontPtr& font, const std::string& text, const Size& size, int alignment)
{
    uint64 key = 0;
    std::unique_lock<std::mutex> lock;
    slotFor(font, text, size, alignment, key, lock);
    return key;
}

TextRenderCachePtr TextCache::acquire(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                      int alignment, uint64& key)
{
    std::unique_lock<std::mutex> lock;
    TextRenderCachePtr* slot = slotFor(font, text, size, alignment, key, lock);
    // The shared pointer is copied before the lock is released, so the entry outlives an eviction.
    return slot ? *slot : nullptr;
}

TextRenderCachePtr TextCache::acquire(const BitmapFontPtr& font, const std::string& text, const Size& size,
                                      int alignment, uint64& key, TextLayoutMemo& memo)
{
    // Read before the look-up: an eviction in between leaves the memo with an old number and it is
    // refreshed next time. Read afterwards, the number could pass off a removed entry as current.
    const uint64 generation = m_generation.load(std::memory_order_acquire);
    if (memo.entry && font && memo.generation == generation && memo.fontId == font->getId() && memo.size == size &&
        memo.alignment == alignment && memo.text == text) {
        key = memo.key;
        return memo.entry;
    }
    TextRenderCachePtr entry = acquire(font, text, size, alignment, key);
    memo.fontId = font ? font->getId() : -1;
    memo.text = text;
    memo.size = size;
    memo.alignment = alignment;
    memo.generation = generation;
    memo.key = key;
    memo.entry = entry;
    return entry;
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

// Render thread, outside the shard lock: only this thread builds and reads the geometry.
void TextCache::build(TextRenderCache& entry)
{
    // A null font marks an entry as built, so later calls return at once.
    if (!entry.font) return;
    QuadBuffer& coords = entry.coordinates;
    // Laid out from 0,0, so the same quads serve every position.
    entry.font->fillTextCoords(coords, entry.text, Rect(Point(0, 0), entry.size), Fw::AlignmentFlag(entry.alignment),
                               &entry.unplacedGlyphs);
    coords.uploadOnce();
    entry.text.clear();
    entry.text.shrink_to_fit();
    entry.font = nullptr;
}

// Unlike touch, it leaves the last use alone and so does not delay eviction.
TextRenderCachePtr TextCache::find(uint64 key)
{
    Shard& shard = m_shards[shardOf(key)];
    std::lock_guard<std::mutex> lock(shard.mutex);
    const auto it = shard.entries.find(key);
    return it == shard.entries.end() ? nullptr : it->second;
}

TextRenderCachePtr TextCache::entryToDraw(uint64 key)
{
    TextRenderCachePtr entry = touch(key);
    if (!entry) return nullptr;
    build(*entry);
    if (!entry->texture || entry->coordinates.vertexCount() == 0) return nullptr;
    return entry;
}

// For callers that hold the entry, so it works even after the map has dropped it. The key only
// picks the mutex that guards lastUse. The raw pointer is valid as long as the caller keeps its
// shared one.
TextRenderCache* TextCache::prepare(const TextRenderCachePtr& entry, uint64 key)
{
    if (!entry) return nullptr;
    {
        Shard& shard = m_shards[shardOf(key)];
        std::lock_guard<std::mutex> lock(shard.mutex);
        entry->lastUse = g_clock.millis();
    }
    build(*entry);
    if (!entry->texture || entry->coordinates.vertexCount() == 0) return nullptr;
    return entry.get();
}

void TextCache::drawText(uint64 key, const Point& point, const Color& color, bool shadow)
{
    const TextRenderCachePtr entry = entryToDraw(key);
    if (entry) drawPrepared(*entry, point, color, shadow);
}

void TextCache::drawColoredText(uint64 key, const Point& point, const ColorRuns& runs)
{
    if (runs.empty()) {
        drawText(key, point, Color::white, false);
        return;
    }
    const TextRenderCachePtr entry = entryToDraw(key);
    if (entry) drawPreparedColored(*entry, point, runs);
}

void TextCache::drawPrepared(TextRenderCache& entry, const Point& point, const Color& color, bool shadow,
                             const Color& shadowColor)
{
    // The shadow goes first so that the text is painted over it.
    if (shadow) g_painter->drawCachedText(point + 1, entry.coordinates, shadowColor, entry.texture);
    g_painter->drawCachedText(point, entry.coordinates, color, entry.texture);
}

void TextCache::drawPreparedColored(TextRenderCache& entry, const Point& point, const ColorRuns& runs)
{
    if (runs.empty()) {
        drawPrepared(entry, point, Color::white, false);
        return;
    }
    if (entry.unplacedGlyphs.empty()) {
        g_painter->drawCachedColoredText(point, entry.coordinates, runs, entry.texture);
        return;
    }
    // Runs count glyphs while the painter counts quads, and unplaced glyphs have no quad. The ends
    // are converted in a copy, so the caller's runs stay as they are.
    ColorRuns quadRuns = runs;
    for (auto& run : quadRuns)
        run.first = entry.quadsBefore(run.first);
    g_painter->drawCachedColoredText(point, entry.coordinates, quadRuns, entry.texture);
}

void TextCache::drawTextNow(const Rect& rect, const std::string& text, const BitmapFontPtr& font, const Color& color,
                            Fw::AlignmentFlag align, bool shadow)
{
    // A layout without a key gives 0, under which nothing is stored, so drawText then does
    // nothing.
    drawText(lookup(font, text, rect.size(), align), rect.topLeft(), color, shadow);
}

// Trims one shard per call in turn, so kShards calls visit them all and no call walks the whole
// cache.
void TextCache::evict()
{
    Shard& shard = m_shards[m_nextShard % kShards];
    m_nextShard = (m_nextShard + 1) % kShards;
    std::lock_guard<std::mutex> lock(shard.mutex);
    const int64 limit = ageLimit(shard.entries.size());
    if (limit == 0) return;
    const int64 oldest = g_clock.millis() - limit;
    // The generation rises only when something was removed; otherwise every memo would be looked
    // up again for nothing.
    if (std::erase_if(shard.entries, [oldest](const auto& item) { return item.second->lastUse < oldest; }) > 0)
        m_generation.fetch_add(1, std::memory_order_release);
}

void TextCache::clear()
{
    for (Shard& shard : m_shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        shard.entries.clear();
    }
    // Raised after the last shard is emptied, so a memo carrying the new number was not filled
    // from an entry cleared here.
    m_generation.fetch_add(1, std::memory_order_release);
}

// Shards are locked one at a time, so the total may be out of date if other threads add entries
// meanwhile.
size_t TextCache::size()
{
    size_t total = 0;
    for (Shard& shard : m_shards) {
        std::lock_guard<std::mutex> lock(shard.mutex);
        total += shard.entries.size();
    }
    return total;
}
