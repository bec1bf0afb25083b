#pragma once

// Appearance record of one id in one category (item, creature outfit, effect, missile): cells
// covered, shift on the tile, sprite ids per layer, pattern and phase, animation and attributes.
// Logic thread only. Held by reference count: g_things keeps the loaded records, things in the
// world keep the ones they show. A new record is null with the invalid category until a reader
// fills it. No getter fails: an absent attribute answers false, 0, the default light or an empty
// market record. The thing-type file's reader and writer depend on g_game's client version and
// feature bits at the time of the call.
#include <client/data/Animator.h>
#include <client/data/ThingTypeSprites.h>
#include <client/data/const.h>
#include <framework/graphics/Texture.h>
#include <framework/markup/declarations.h>
#include <framework/resources/declarations.h>
#include <framework/scripting/LuaObject.h>
#include <framework/stdext/attributes.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>
#include <framework/stdext/size.h>
#include <map>
#include <memory>
#include <string>
#include <vector>

class LightView;
class DrawQueueItemTexturedRect;
struct DatLayout;
class DatMemoryReader;
class DatStreamReader;
struct DrawOutfitParams;
using DrawOutfitParamsPtr = std::shared_ptr<DrawOutfitParams>;

class ThingType final : public LuaObject
{
public:
    // Ids from here up keep their presence in a byte of the record: a file's high flags among them.
    static constexpr unsigned kFirstTopId = 248;

    // A record lives alone on the heap or in a block of a ThingTypeBatch; either way its memory is
    // given back when its last reference goes.
    static void* operator new(size_t size);
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void* p) noexcept;
    static void operator delete(void*, void*) noexcept {}

    // --- the thing-type file ---
    // Fills the record from one record of the file; bad data throws stdext::exception and leaves the
    // record half filled.
    void unserialize(uint16 clientId, ThingCategory category, const FileStreamPtr& fin);
    // The same from one of the file's readers (DatReader.h), in the layout of a whole file's reading.
    template<class Reader> void read(Reader& in, uint16 clientId, ThingCategory category, const DatLayout& layout);
    // The short way of clearForReading and read (ThingTypePlainRead.h), for a record that nobody else
    // holds. False, with nothing read, for a record it does not take; the record then needs clearing.
    bool readPlain(DatMemoryReader& in, uint16 clientId, ThingCategory category, const DatLayout& layout);
    // The same for a record whose extras hold no more than market data (market data it reads into
    // such extras only), with g_clock's reading in whole seconds given: a reload's runs of records.
    // The shape (DatReader.h) must agree with the layout.
    template<class Shape>
    bool readPlainBare(DatMemoryReader& in, uint16 clientId, ThingCategory category, const DatLayout& layout,
                       float now);
    bool hasExtras() const { return m_extras != nullptr; }
    // Extras that hold more than market data: readPlainBare does not take such a record.
    bool hasExtrasBeyondMarket() const { return m_extras && !m_extras->marketOnly; }
    // Writes the record so that the reader, under the same client version and features, reads it
    // back into the same record. Throws stdext::exception when the file cannot say what it holds.
    void serialize(const FileStreamPtr& fout) const;
    // Applies one id's node of a ZUML thing file (ThingTypeZuml.cpp): "opacity", "notprewalkable",
    // "image" and "full-ground", a later child overriding an earlier one; other tags are ignored.
    // A value of the wrong form throws ZUMLException after the children before it were applied.
    void unserializeZuml(const ZUMLNodePtr& node);

    // --- the record ---
    uint16 getId() const { return m_id; }
    ThingCategory getCategory() const { return m_category; }
    bool isNull() const { return m_null; }

    Size getSize() const { return Size(getWidth(), getHeight()); }
    int getWidth() const { return nearGeometry() ? m_width : m_extras->farSize.width(); }
    int getHeight() const { return nearGeometry() ? m_height : m_extras->farSize.height(); }
    Point getDisplacement() const { return Point(getDisplacementX(), getDisplacementY()); }
    int getDisplacementX() const { return nearGeometry() ? m_displacementX : m_extras->farDisplacement.x; }
    int getDisplacementY() const { return nearGeometry() ? m_displacementY : m_extras->farDisplacement.y; }
    int getRealSize() const { return m_realSize; }
    int getLayers() const { return m_layers; }
    int getNumPatternX() const { return m_numPatternX; }
    int getNumPatternY() const { return m_numPatternY; }
    int getNumPatternZ() const { return m_numPatternZ; }
    int getAnimationPhases() const { return m_animationPhases; }
    int getElevation() const { return m_elevation; }
    float getOpacity() const { return m_extras ? m_extras->opacity : 1.0f; }
    const std::string& getCustomImage() const;
    const AnimatorPtr& getAnimator() const;
    const AnimatorPtr& getIdleAnimator() const;
    // Indexed by direction 0 to 3 when the type has DirectionOffsets; empty otherwise.
    const std::vector<Point>& getDirectionOffsets() const;
    std::vector<int> getSprites() const { return m_spritesIndex.to_vector(); }
    // Whole seconds of g_clock when the record was read or its textures were last asked for.
    int64 getLastUse() const { return static_cast<int64>(m_lastUse); }
    // g_clock's reading in whole seconds, as the record keeps it: the float of the int64 that
    // getLastUse gives back (exact, as a float that is whole).
    static float wholeSeconds(float seconds) { return static_cast<float>(static_cast<int64>(seconds)); }

    // Cell (w, h) counts from the bottom right; the cell index runs fastest and the phase slowest.
    int spriteIndex(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int animationPhase) const;
    // -1 for an index beyond the int range (from numbers that no frame has).
    int frameIndex(int layer, int xPattern, int yPattern, int zPattern) const;

    // The readers of the data files fill a record through these (and so can tests).
    void setSize(const Size& size);
    // Layers and pattern counts are kept in a byte each, as the file gives them (0 to 255).
    void setLayers(int layers) { m_layers = static_cast<uint8>(layers); }
    void setPatterns(int numPatternX, int numPatternY, int numPatternZ);
    void setAnimationPhases(int phases) { m_animationPhases = phases; }

    // --- attributes ---
    bool hasAttribute(ThingAttr attr) const;
    // The value must have the type that ThingAttr names for the attribute (bool true for a flag);
    // a value of another type reads back as absent from the getters.
    void setAttribute(ThingAttr attr, const stdext::any& value);
    void removeAttribute(ThingAttr attr);
    // The same as setting the value true, without making a value to hold it.
    void setFlag(ThingAttr attr);
    // Pathable removes NotPathable; not pathable sets it.
    void setPathable(bool pathable);

    uint16 getGroundSpeed() const { return u16Value(ThingAttr::Ground); }
    uint16 getMaxTextLength() const;
    Light getLight() const;
    uint16 getMinimapColor() const { return u16Value(ThingAttr::MinimapColor); }
    uint16 getLensHelp() const { return u16Value(ThingAttr::LensHelp); }
    uint16 getClothSlot() const { return u16Value(ThingAttr::Cloth); }
    const MarketData& getMarketData() const
    {
        return m_extras && m_extras->hasMarket ? m_extras->market : noMarketData();
    }

    bool isGround() const { return hasAttribute(ThingAttr::Ground); }
    bool isGroundBorder() const { return hasAttribute(ThingAttr::GroundBorder); }
    bool isOnBottom() const { return hasAttribute(ThingAttr::OnBottom); }
    bool isOnTop() const { return hasAttribute(ThingAttr::OnTop); }
    // Ground, border, bottom or top: drawn as part of the square, under its common items.
    bool isGroundLike() const { return isGround() || isGroundBorder() || isOnBottom() || isOnTop(); }
    bool isContainer() const { return hasAttribute(ThingAttr::Container); }
    bool isStackable() const { return hasAttribute(ThingAttr::Stackable); }
    bool isForceUse() const { return hasAttribute(ThingAttr::ForceUse); }
    bool isMultiUse() const { return hasAttribute(ThingAttr::MultiUse); }
    bool isWritable() const { return hasAttribute(ThingAttr::Writable); }
    bool isWritableOnce() const { return hasAttribute(ThingAttr::WritableOnce); }
    bool isFluidContainer() const { return hasAttribute(ThingAttr::FluidContainer); }
    bool isSplash() const { return hasAttribute(ThingAttr::Splash); }
    bool isNotWalkable() const { return hasAttribute(ThingAttr::NotWalkable); }
    bool isNotMoveable() const { return hasAttribute(ThingAttr::NotMoveable); }
    bool blockProjectile() const { return hasAttribute(ThingAttr::BlockProjectile); }
    bool isNotPathable() const { return hasAttribute(ThingAttr::NotPathable); }
    bool isPickupable() const { return hasAttribute(ThingAttr::Pickupable); }
    bool isHangable() const { return hasAttribute(ThingAttr::Hangable); }
    bool isHookSouth() const { return hasAttribute(ThingAttr::HookSouth); }
    bool isHookEast() const { return hasAttribute(ThingAttr::HookEast); }
    bool isRotateable() const { return hasAttribute(ThingAttr::Rotateable); }
    bool hasLight() const { return hasAttribute(ThingAttr::Light); }
    bool isDontHide() const { return hasAttribute(ThingAttr::DontHide); }
    bool isTranslucent() const { return hasAttribute(ThingAttr::Translucent); }
    bool hasDisplacement() const { return hasAttribute(ThingAttr::Displacement); }
    bool hasElevation() const { return hasAttribute(ThingAttr::Elevation); }
    bool isLyingCorpse() const { return hasAttribute(ThingAttr::LyingCorpse); }
    bool isAnimateAlways() const { return hasAttribute(ThingAttr::AnimateAlways); }
    bool hasMiniMapColor() const { return hasAttribute(ThingAttr::MinimapColor); }
    bool hasLensHelp() const { return hasAttribute(ThingAttr::LensHelp); }
    bool isFullGround() const { return hasAttribute(ThingAttr::FullGround); }
    bool isIgnoreLook() const { return hasAttribute(ThingAttr::IgnoreLook); }
    bool isCloth() const { return hasAttribute(ThingAttr::Cloth); }
    bool isMarketable() const { return hasAttribute(ThingAttr::Market); }
    bool isUsable() const { return hasAttribute(ThingAttr::Usable); }
    bool isWrapable() const { return hasAttribute(ThingAttr::Wrapable); }
    bool isUnwrapable() const { return hasAttribute(ThingAttr::Unwrapable); }
    bool isTopEffect() const { return hasAttribute(ThingAttr::TopEffect); }
    bool isChargeable() const { return hasAttribute(ThingAttr::Chargeable); }

    // --- drawing (ThingTypeTexture.cpp, ThingTypeDraw.cpp) ---
    // One texture per animation phase, built from g_sprites on first use, with each frame's cell,
    // visible pixels and their offset. The draw operations queue on g_drawQueue and queue nothing
    // (answering null) for a null type, a phase or frame out of range, or a texture that cannot be had.
    DrawQueueItemTexturedRect* draw(const Point& dest, int layer, int xPattern, int yPattern, int zPattern,
                                    int animationPhase, const Color& color = Color::white,
                                    LightView* lightView = nullptr);
    void drawWithShader(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
                        const std::string& shader, LightView* lightView = nullptr);
    DrawQueueItemTexturedRect* drawInRect(const Rect& dest, int layer, int xPattern, int yPattern, int zPattern,
                                          int animationPhase, const Color& color = Color::white);
    void drawWithShaderInRect(const Rect& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase,
                              const std::string& shader);
    DrawOutfitParamsPtr makeDrawOutfitParams(const Point& dest, int layer, int xPattern, int yPattern, int zPattern,
                                             int animationPhase, const Color& color = Color::white,
                                             LightView* lightView = nullptr);
    // Where draw would put the frame, with the displacement unscaled; all zero when refused.
    Rect frameDrawRect(const Point& dest, int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    // From the top left of the frame's visible pixels to the frame's bottom-right corner, the larger
    // side; 0 for a null type or a frame it does not have.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0);
    // Every sprite of every layer, pattern and phase into one PNG; throws stdext::exception.
    void exportImage(const std::string& file);
    // The image file, laid out as exportImage writes it, cut into sprites of twice the size, by sprite
    // id; throws stdext::exception.
    void cutDoubleSizeSprites(std::map<int, ImagePtr>& sprites, const std::string& file);

    // The phase's texture slot, built when empty; a null slot for a phase the type does not have.
    const TexturePtr& getTexture(int animationPhase);
    void unloadTextures();
    bool hasTexturesLoaded() const { return m_extras && m_extras->texturesLoaded; }
    // Tiles replaying earlier frames check their types only after one of these moved. The texture
    // generation moves whenever any type's texture is built or let go; the look generation whenever
    // the types are read anew or a look setter below changes one in place.
    static uint32 textureGeneration() { return s_textureGeneration; }
    static uint32 lookGeneration() { return s_lookGeneration; }
    static void moveLookGeneration() { ++s_lookGeneration; }
    // Cells (width, height) of the texture grid for `frames` frames of width x height cells.
    static Size textureGridSize(int width, int height, int frames, int spriteSize);

    // Readers and tests set these; a type that is set up is no longer null.
    void setNull(bool null) { m_null = null; }
    void setCategory(ThingCategory category) { m_category = category; }
    void setDisplacement(const Point& displacement) { placeDisplacement(displacement), moveLookGeneration(); }
    void setOpacity(float opacity) { extras().opacity = opacity, moveLookGeneration(); }
    void setCustomImage(const std::string& file) { extras().customImage = file, moveLookGeneration(); }
    void setSprites(const std::vector<int>& sprites) { m_spritesIndex.assign(sprites.begin(), sprites.end()); }
    // Leaves the record as the constructor does, but with the sprite list's memory kept: a reload
    // reads a file over the records nobody else holds, without freeing and allocating them again.
    void clearForReading();

private:
    // --- drawing ---
    struct FrameTables
    {
        std::vector<Rect> visible;
        std::vector<Rect> cells;
        std::vector<Point> offsets;
    };
    int layerSlots() const;
    void buildTexture(int animationPhase);
    // The frame of a draw call, -1 when refused (the texture is built by then).
    int drawableFrame(int layer, int xPattern, int yPattern, int zPattern, int animationPhase);
    Rect placeFrame(const Point& dest, int phase, int frame, bool scaleDisplacement) const;
    void addLight(const Rect& where, LightView* lightView) const;
    Color withOpacity(Color color) const;
    Rect fitFrame(const Rect& dest, int phase, int frame, Point& offset) const;
    ImagePtr spriteImageAt(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const;
    void checkExportable() const;
    Point exportPosition(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int phase) const;
    template<typename F> void forEachSprite(F visit) const;

    // Each phase's texture with its frames, the slots sized on the first texture asked for.
    struct PhaseTexture
    {
        TexturePtr texture;
        FrameTables frames;
        // The sprite size the texture was refused at (too large for it), 0 if none: logged once, and
        // built again only for another sprite size or after an unload.
        int refusedAtSpriteSize = 0;
    };
    // A phase whose texture getTexture has built.
    const PhaseTexture& builtPhase(int phase) const { return m_extras->phaseTextures[phase]; }
    static inline uint32 s_textureGeneration = 0;
    static inline uint32 s_lookGeneration = 0;

private:
    template<typename T> T attrValue(ThingAttr attr, T absent) const;
    static const MarketData& noMarketData();
    // A 16-bit value, 0 when absent: inline, found in the record without a call for a record without
    // extras (the minimap and the walk ask for colours and speeds of every tile they pass).
    uint16 u16Value(ThingAttr attr) const;
    // --- the attribute store (ThingType.cpp) ---
    // Presence of ids 0 to 63 and 248 to 255 (every named attribute but NotPreWalkable, the three high
    // flags among them) is a bit in the record; of the ids between, a bit in the extras. Up to
    // three small values (a 16-bit number, a light, an elevation that fits 16 bits) of ids with a bit
    // in the record stay in the record; any other value lives in the extras' store.
    enum class ValueKind : uint8 { U16 = 1, Light, Int };
    static constexpr uint8 kInlineValues = 3;
    static bool bitInRecord(uint8 id) { return id < 64 || id >= kFirstTopId; }
    // Only for an id with a bit in the record.
    void setRecordBit(uint8 id)
    {
        if (id < 64)
            m_attrLow |= uint64(1) << id;
        else
            m_attrTop |= uint8(1u << (id - kFirstTopId));
    }
    void clearRecordBit(uint8 id)
    {
        if (id < 64)
            m_attrLow &= ~(uint64(1) << id);
        else
            m_attrTop &= uint8(~(1u << (id - kFirstTopId)));
    }
    bool hasValues() const
    {
        return m_valueCount || (m_extras && (m_extras->hasMarket || m_extras->attribs.has_values()));
    }
    void dropValue(uint8 id);
    template<typename T> void setValue(uint8 id, const T& value);
    // A value of `kind` for an id whose presence bit is in the record, as setValue would store it;
    // without a call while the record has room and nothing in its extras (the file reader's case).
    template<typename T> void setSmallValue(uint8 id, ValueKind kind, uint16 small, const T& value);
    // The market data read in place into the extras.
    template<class Reader> void readMarket(Reader& in);
    template<bool kBare, class Shape>
    bool readPlainAs(DatMemoryReader& in, uint16 clientId, ThingCategory category, const DatLayout& layout, float now);
    // The short way's group other than the one of one of everything, from `at` (with at least ten
    // bytes up to `end`), with the layout's pattern-Z byte, animator blocks and id width: past its
    // sprite ids, or null for a group the long way reads.
    const uint8* readPlainGroup(const uint8* at, const uint8* end, bool hasPatternZ, bool timings, bool u32);
    // The value of an id kept in the record, null when it has none of that kind.
    const uint16* smallValue(uint8 id, ValueKind kind) const;

    // --- size and displacement ---
    // Kept in the record in 16 bits each; a value beyond them (a file's displacement past 32767, or
    // anything from a script) moves all four into the extras, marked by kFarGeometry in the width.
    static constexpr int16 kFarGeometry = INT16_MIN;
    static bool fitsNear(int value) { return value > kFarGeometry && value <= INT16_MAX; }
    bool nearGeometry() const { return m_width != kFarGeometry; }
    // The extras holding the four values, moved there when they were in the record.
    struct Extras;
    Extras& farGeometry();
    // A displacement as the file reader and setDisplacement set it (without the look generation).
    void placeDisplacement(const Point& displacement);
    void setNearSize(int width, int height)
    {
        m_width = static_cast<int16>(width);
        m_height = static_cast<int16>(height);
    }

    // The file's parts (ThingTypeFile.cpp).
    template<class Reader> void readAttributes(Reader& in, const DatLayout& layout);
    template<class Reader> void readAttribute(Reader& in, ThingAttr attr, const DatLayout& layout);
    template<class Reader> void readFrameGroups(Reader& in, const DatLayout& layout);
    template<class Reader> void readFrameGroup(Reader& in, const DatLayout& layout, int groupType);
    void readSpriteIds(DatMemoryReader& in, size_t count, bool u32);
    void readSpriteIds(DatStreamReader& in, size_t count, bool u32);
    void fitFramesToLargestSize(const std::vector<Size>& groupSizes, const std::vector<size_t>& groupEnds);
    void writeAttributes(FileStream& fout, int clientVersion) const;
    void writeAttribute(FileStream& fout, ThingAttr attr, int clientVersion) const;
    void writeFrameGroups(const FileStreamPtr& fout, int clientVersion) const;
    void writeFrameGroup(const FileStreamPtr& fout, int clientVersion, int phases, const AnimatorPtr& animator,
                         size_t firstSprite, size_t endSprite) const;

    // Laid out by size in 96 bytes: a load of tens of thousands of records writes a cache line and a
    // half for each (the block's records lie one after the other).
    uint16 m_id = 0;
    ThingCategory m_category = ThingCategory::Invalid;
    bool m_null = true;
    uint64 m_attrLow = 0; // presence of ids 0 to 63
    ThingTypeSprites m_spritesIndex;

    // What few records have, kept apart so that the tens of thousands of others do not carry it:
    // animators (of animated groups with timings), direction offsets, a custom image, an opacity, a
    // size or displacement beyond 16 bits, and the textures of a record that was drawn.
    struct Extras
    {
        // Market data first, read over at each reload; the record's presence bit tells it is there.
        MarketData market;
        bool hasMarket = false;
        // Nothing but market data: set when cleared and kept by the market's reading; every other
        // writer goes through extras(), which takes it away.
        bool marketOnly = true;
        AnimatorPtr animator;
        AnimatorPtr idleAnimator;
        // A group of another type had an animator block, which no animator kept: the file cannot be
        // written back as it was read.
        bool animatorDropped = false;
        std::vector<Point> directionOffsets;
        std::string customImage;
        std::vector<PhaseTexture> phaseTextures;
        bool texturesLoaded = false;
        uint32 texturesSprites = 0; // the sprites' generation the textures were built from
        float opacity = 1.0f;
        // While the record's width says so; left as they were otherwise.
        Size farSize;
        Point farDisplacement;
        // Presence of ids 64 to 191, and the values that the record itself does not keep, except
        // the market data, kept above without a holder of its own.
        stdext::compact_attributes attribs;

        // As new, keeping the memory of what was kept: a reload reads over the extras of a record.
        void clear();
    };
    // For writing: the extras, made when missing, no longer only market data.
    Extras& extras();
    // The same for the market's reading, which leaves extras of only market data as they were.
    Extras& marketExtras()
    {
        const bool marketOnly = !m_extras || m_extras->marketOnly;
        Extras& more = extras();
        more.marketOnly = marketOnly;
        return more;
    }
    std::unique_ptr<Extras> m_extras;
    // The group's size and phases side by side, and the displacement and elevation: a word each, which
    // the short way of a file's reading writes whole (the phases of most items and the size, and
    // the zeros of most records).
    int16 m_width = -1; // kFarGeometry: the size and displacement are in the extras
    int16 m_height = -1;
    int m_animationPhases = 0; // summed over frame groups, so it may pass a byte
    int16 m_displacementX = 0;
    int16 m_displacementY = 0;
    int m_elevation = 0;
    float m_lastUse = 0; // whole seconds
    // The file gives each of these counts in one byte: tens of thousands of records keep them small.
    uint8 m_realSize = 0;
    uint8 m_layers = 0;
    uint8 m_numPatternX = 0;
    uint8 m_numPatternY = 0;
    uint8 m_numPatternZ = 0;
    uint8 m_attrTop = 0; // presence of ids 248 to 255
    uint8 m_valueCount = 0;
    uint8 m_valueIds[kInlineValues];
    ValueKind m_valueKinds[kInlineValues];
    uint16 m_values[kInlineValues];
};

// Inline: once per record of a reload.
inline void ThingType::clearForReading()
{
    // Every member back to its initialiser in the class; the extras, when the record had them, are
    // kept empty for the new reading (fewer allocations than making them again).
    m_id = 0;
    m_category = ThingCategory::Invalid;
    m_null = true;
    m_attrLow = 0;
    m_attrTop = 0;
    m_spritesIndex.clear();
    m_width = m_height = -1;
    m_displacementX = m_displacementY = 0;
    m_animationPhases = m_elevation = 0;
    m_realSize = m_layers = m_numPatternX = m_numPatternY = m_numPatternZ = 0;
    m_valueCount = 0;
    m_lastUse = 0;
    if (m_extras) m_extras->clear();
}

template<typename T> inline void ThingType::setSmallValue(uint8 id, ValueKind kind, uint16 small, const T& value)
{
    if (m_extras || m_valueCount == kInlineValues) return setValue(id, value);
    uint8 i = 0;
    while (i < m_valueCount && m_valueIds[i] != id)
        ++i;
    if (i == m_valueCount) ++m_valueCount;
    m_valueIds[i] = id;
    m_valueKinds[i] = kind;
    m_values[i] = small;
    setRecordBit(id);
}

inline uint16 ThingType::u16Value(ThingAttr attr) const
{
    if (m_extras) return attrValue<uint16>(attr, 0);
    const auto id = static_cast<uint8>(attr);
    for (uint8 i = 0; i < m_valueCount; ++i)
        if (m_valueIds[i] == id) return m_valueKinds[i] == ValueKind::U16 ? m_values[i] : 0;
    return 0;
}

inline bool ThingType::hasAttribute(ThingAttr attr) const
{
    const auto id = static_cast<uint8>(attr);
    if (id < 64) return (m_attrLow >> id) & 1u;
    if (id >= kFirstTopId) return (m_attrTop >> (id - kFirstTopId)) & 1u;
    return m_extras && m_extras->attribs.has(id);
}

using ThingTypePtr = stdext::shared_object_ptr<ThingType>;

// Makes new records many to a block, for readers that make them by the ten thousand: one allocation
// per block, not per record. A block's memory is given back when the batch and every record made in
// it have let go of it, on whatever thread the last one does.
class ThingTypeBatch
{
public:
    ThingTypeBatch() = default;
    ~ThingTypeBatch();
    ThingTypeBatch(const ThingTypeBatch&) = delete;
    ThingTypeBatch& operator=(const ThingTypeBatch&) = delete;

    ThingTypePtr make();

    struct Block;

private:
    Block* m_block = nullptr;
    size_t m_used = 0;
};
