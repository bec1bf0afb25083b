#pragma once

// Layouts of drawn texts keyed by (text, box size, alignment, font) so that a text recorded every
// frame is laid out once. Ten shards, each with its own mutex. Threads: lookup on the logic thread
// (while recording) and the render thread; evict and the drawing on the render thread; init and
// clear when the graphics start and stop. Times are g_clock milliseconds.
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/Texture.h>
#include <framework/graphics/const.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <framework/stdext/types.h>
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>

class TextRenderCache
{
public:
    // What the geometry is built from; both are dropped once it is built.
    BitmapFontPtr font;
    std::string text;
    Size size;
    int alignment = 0;
    TexturePtr texture;
    // Glyph triangles from the box's top-left corner, texture coordinates in the font texture.
    QuadBuffer coordinates;
    // The glyphs that got no quad (outside the box, or without a place in the font), in order: colour
    // runs count glyphs, the geometry only quads.
    std::vector<int> unplacedGlyphs;
    int64 lastUse = 0;
    // The layout the entry stands for, kept for good: a key that collides with it is told apart.
    std::string layoutText;
    int fontId = 0;
    // Serial of the last queue that took a reference for its texts of this layout (DrawQueue).
    std::atomic<uint64> heldByQueue{0};

    // The quads of the first `glyphs` glyphs: where a colour run that ends there ends in the geometry.
    int quadsBefore(int glyphs) const
    {
        return glyphs -
               int(std::lower_bound(unplacedGlyphs.begin(), unplacedGlyphs.end(), glyphs) - unplacedGlyphs.begin());
    }

    bool isLayout(int otherFontId, const std::string& otherText, const Size& otherSize, int otherAlignment) const
    {
        return fontId == otherFontId && size == otherSize && alignment == otherAlignment && layoutText == otherText;
    }
};

// What one caller recorded last (a widget's text, drawn frame after frame): while the text, its font,
// box size and alignment stay and the cache lets nothing go, the same entry serves again without a
// look-up.
struct TextLayoutMemo
{
    int fontId = -1;
    std::string text;
    Size size;
    int alignment = 0;
    uint64 generation = 0;
    uint64 key = 0;
    TextRenderCachePtr entry;
};

class TextCache
{
public:
    static constexpr int kShards = 10;
    static constexpr size_t kTrimThreshold = 100;

    void init() {}
    static constexpr int kMaxProbes = 64;

    // Key of the layout, stored on first sight; 0 (nothing stored) for a null font, an empty text or a
    // negative size. A key held by another layout moves on by 10 (the same shard) until a free key or
    // the layout's own is found.
    uint64 lookup(const BitmapFontPtr& font, const std::string& text, const Size& size, int alignment);
    // The same, also handing back the entry: a draw-queue item holds it from recording to drawing, so
    // a trim in between cannot take away a text of the frame being drawn. Null where the key is 0.
    TextRenderCachePtr acquire(const BitmapFontPtr& font, const std::string& text, const Size& size, int alignment,
                               uint64& key);
    // The same through the caller's memo, which it brings up to date.
    TextRenderCachePtr acquire(const BitmapFontPtr& font, const std::string& text, const Size& size, int alignment,
                               uint64& key, TextLayoutMemo& memo);
    // The memo holds a layout that nothing has let go of since.
    bool isCurrent(const TextLayoutMemo& memo) const
    {
        return memo.entry && memo.generation == m_generation.load(std::memory_order_acquire);
    }
    // The entry of a key, its last use refreshed; null when absent (never stored, or evicted).
    TextRenderCachePtr touch(uint64 key);
    // The entry of a key as it is; null when absent.
    TextRenderCachePtr find(uint64 key);
    // Render thread: the entry's geometry at point, with a black copy at (+1, +1) under it for a
    // shadow. A key that is not stored draws nothing.
    void drawText(uint64 key, const Point& point, const Color& color, bool shadow);
    // Render thread: a held entry (of `key`) with its geometry built and its last use refreshed; null
    // when there is nothing to draw.
    TextRenderCache* prepare(const TextRenderCachePtr& entry, uint64 key);
    // Render thread: a prepared entry drawn directly with the text program.
    static void drawPrepared(TextRenderCache& entry, const Point& point, const Color& color, bool shadow,
                             const Color& shadowColor = Color::black);
    static void drawPreparedColored(TextRenderCache& entry, const Point& point, const ColorRuns& runs);
    // Each run colours the glyph quads up to its end; no runs draw the text in white.
    void drawColoredText(uint64 key, const Point& point, const ColorRuns& runs);
    // Render thread: the text laid out in the rectangle's size, drawn at its top-left.
    void drawTextNow(const Rect& rect, const std::string& text, const BitmapFontPtr& font, const Color& color,
                     Fw::AlignmentFlag align, bool shadow);
    // One trim step: the next shard, when it holds at least 100 entries, loses what was not used lately.
    void evict();
    void clear();
    size_t size();

    static uint64 makeKey(const std::string& text, const Size& size, int alignment, uint64 fontId);
    static size_t shardOf(uint64 key) { return key % kShards; }
    // The age limit of a shard holding `entries` entries (ms); 0 below the trim threshold.
    static int64 ageLimit(size_t entries);

private:
    // The entry of a key, last use refreshed, its geometry built on the first draw; null when absent
    // or when there is nothing to draw.
    TextRenderCachePtr entryToDraw(uint64 key);
    static void build(TextRenderCache& entry);
    TextRenderCachePtr* slotFor(const BitmapFontPtr& font, const std::string& text, const Size& size, int alignment,
                                uint64& key, std::unique_lock<std::mutex>& lock);

    struct Shard
    {
        std::mutex mutex;
        std::map<uint64, TextRenderCachePtr> entries;
    };
    Shard m_shards[kShards];
    int m_nextShard = 0;
    // Moves on whenever entries leave (clear, or a trim that took some): memos from before are stale.
    std::atomic<uint64> m_generation{1};
};

extern TextCache g_textCache;
