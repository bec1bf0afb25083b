#include <algorithm>
#include <atomic>
#include <client/data/ThingType.h>
#include <client/data/ThingTypeLists.h>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>

// --- memory ---

// A block is aligned to its size and holds its records after a line of its own; a record alone sits
// 8 bytes past a 16-byte boundary, where no record of a block does. So the address tells which block
// a record lives in, without a pointer beside each record.
struct ThingTypeBatch::Block
{
    // The batch's and one for each slot: a slot the batch leaves unused gives its hold back when the
    // batch moves on, so that making a record needs no atomic operation.
    std::atomic<size_t> holds;
};

namespace {

using Block = ThingTypeBatch::Block;
constexpr size_t kLine = 64;
constexpr size_t kBlockBytes = 32768;
constexpr std::align_val_t kBlockAlignment{kBlockBytes};
constexpr size_t kBlockRecords = (kBlockBytes - kLine) / sizeof(ThingType);
// A record alone: 8 bytes past the start of memory aligned to 16.
constexpr size_t kAloneOffset = 8;
constexpr std::align_val_t kAloneAlignment{16};
static_assert(sizeof(ThingType) % 16 == 0 && kLine % 16 == 0, "a block's records lie on 16-byte boundaries");
static_assert(alignof(ThingType) <= kAloneOffset && sizeof(Block) <= kLine);
static_assert(sizeof(ThingType) == 96, "a record takes a cache line and a half");

unsigned char* firstSlot(Block* block)
{
    return reinterpret_cast<unsigned char*>(block) + kLine;
}

// The block of a record, null for a record alone.
Block* blockOf(const void* record)
{
    const auto address = reinterpret_cast<uintptr_t>(record);
    if (address % 16 == kAloneOffset) return nullptr;
    return std::launder(reinterpret_cast<Block*>(address & ~uintptr_t(kBlockBytes - 1)));
}

void release(Block* block, size_t holds)
{
    if (block->holds.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
    block->~Block();
    ::operator delete(block, kBlockAlignment);
}

} // namespace

void* ThingType::operator new(size_t size)
{
    auto* raw = static_cast<unsigned char*>(::operator new(kAloneOffset + size, kAloneAlignment));
    return raw + kAloneOffset;
}

void ThingType::operator delete(void* p) noexcept
{
    if (!p) return;
    if (Block* block = blockOf(p))
        release(block, 1);
    else
        ::operator delete(static_cast<unsigned char*>(p) - kAloneOffset, kAloneAlignment);
}

ThingTypeBatch::~ThingTypeBatch()
{
    if (m_block) release(m_block, 1 + kBlockRecords - m_used);
}

ThingTypePtr ThingTypeBatch::make()
{
    if (!m_block || m_used == kBlockRecords) {
        void* memory = ::operator new(kBlockBytes, kBlockAlignment);
        if (m_block) release(m_block, 1);
        m_block = new (memory) Block{{1 + kBlockRecords}};
        m_used = 0;
    }
    unsigned char* slot = firstSlot(m_block) + m_used * sizeof(ThingType);
    ++m_used;
    return ThingTypePtr::adopt_new(new (slot) ThingType);
}

ThingTypeReleaser::~ThingTypeReleaser()
{
    if (m_block) ::release(m_block, m_holds);
}

void ThingTypeReleaser::release(ThingTypePtr& reference)
{
    // Only this reference holds a record whose count is 1, so no other thread can reach it meanwhile.
    ThingType* type = reference.get();
    if (!type || type->ref_count() != 1) {
        reference = nullptr;
        return;
    }
    reference.release_no_dec();
    Block* block = blockOf(type);
    type->~ThingType();
    if (!block) {
        ::operator delete(reinterpret_cast<unsigned char*>(type) - kAloneOffset, kAloneAlignment);
        return;
    }
    if (block != m_block) {
        if (m_block) ::release(m_block, m_holds);
        m_block = block;
        m_holds = 0;
    }
    ++m_holds;
}

void releaseThingTypes(std::vector<ThingTypePtr>& list)
{
    ThingTypeReleaser releaser;
    constexpr size_t kAhead = 8; // records are mostly cold by now
    for (size_t i = 0; i < list.size(); ++i) {
        if (i + kAhead < list.size()) prefetchThingType(list[i + kAhead]);
        releaser.release(list[i]);
    }
    list.clear();
}

// --- sprite ids ---

void ThingTypeSprites::grow(size_t needed)
{
    const size_t capacity = std::max(needed, size_t(m_capacity) * 2);
    if (capacity >= (size_t(1) << 31)) throw std::bad_alloc();
    auto* fresh = static_cast<uint8*>(::operator new(capacity));
    if (m_size) std::memcpy(fresh, bytes(), m_size * width());
    if (onHeap()) ::operator delete(m_heap);
    m_heap = fresh;
    m_capacity = uint32(capacity);
}

void ThingTypeSprites::widen()
{
    if (m_size == 0) {
        m_wide = true;
        return;
    }
    const std::vector<int> ids = to_vector();
    clear();
    m_wide = true;
    uint8* at = extend(ids.size());
    for (const int id : ids) {
        const auto wide = static_cast<uint32>(id);
        std::memcpy(at, &wide, 4);
        at += 4;
    }
}

void ThingTypeSprites::appendOtherWidth(const uint8* from, size_t count, bool u32)
{
    if (u32) { // a narrow list widens first
        widen();
        std::memcpy(extend(count), from, count * 4);
        return;
    }
    // Narrow ids widened, one by one, into a wide list.
    uint8* at = extend(count);
    for (size_t i = 0; i < count; ++i) {
        uint16 narrow;
        std::memcpy(&narrow, from + i * 2, 2);
        const uint32 wide = narrow;
        std::memcpy(at + i * 4, &wide, 4);
    }
}

// --- sprite layout ---

int ThingType::spriteIndex(int w, int h, int layer, int xPattern, int yPattern, int zPattern, int animationPhase) const
{
    // A record without phases (the null one) has just phase 0 rather than a division by zero.
    const int phase = m_animationPhases > 0 ? animationPhase % m_animationPhases : 0;
    // From the slowest-running index to the fastest.
    int index = phase;
    index = index * m_numPatternZ + zPattern;
    index = index * m_numPatternY + yPattern;
    index = index * m_numPatternX + xPattern;
    index = index * m_layers + layer;
    index = index * getHeight() + h;
    return index * getWidth() + w;
}

int ThingType::frameIndex(int layer, int xPattern, int yPattern, int zPattern) const
{
    // Scripts pass any numbers: in 64 bits nothing overflows, and what int cannot hold is no frame.
    const int64 index =
        xPattern + int64(m_numPatternX) * (yPattern + int64(m_numPatternY) * (zPattern + int64(m_numPatternZ) * layer));
    return index < 0 || index > INT32_MAX ? -1 : int(index);
}

void ThingType::setSize(const Size& size)
{
    if (nearGeometry() && fitsNear(size.width()) && fitsNear(size.height()))
        setNearSize(size.width(), size.height());
    else
        farGeometry().farSize = size;
}

void ThingType::placeDisplacement(const Point& displacement)
{
    if (nearGeometry() && fitsNear(displacement.x) && fitsNear(displacement.y)) {
        m_displacementX = static_cast<int16>(displacement.x);
        m_displacementY = static_cast<int16>(displacement.y);
    } else {
        farGeometry().farDisplacement = displacement;
    }
}

ThingType::Extras& ThingType::farGeometry()
{
    Extras& more = extras();
    if (nearGeometry()) {
        more.farSize = Size(m_width, m_height);
        more.farDisplacement = Point(m_displacementX, m_displacementY);
        m_width = kFarGeometry;
    }
    return more;
}

void ThingType::setPatterns(int numPatternX, int numPatternY, int numPatternZ)
{
    m_numPatternX = static_cast<uint8>(numPatternX);
    m_numPatternY = static_cast<uint8>(numPatternY);
    m_numPatternZ = static_cast<uint8>(numPatternZ);
}

const std::string& ThingType::getCustomImage() const
{
    static const std::string none;
    return m_extras ? m_extras->customImage : none;
}

const std::vector<Point>& ThingType::getDirectionOffsets() const
{
    static const std::vector<Point> none;
    return m_extras ? m_extras->directionOffsets : none;
}

const AnimatorPtr& ThingType::getAnimator() const
{
    static const AnimatorPtr none;
    return m_extras ? m_extras->animator : none;
}

const AnimatorPtr& ThingType::getIdleAnimator() const
{
    static const AnimatorPtr none;
    return m_extras ? m_extras->idleAnimator : none;
}

ThingType::Extras& ThingType::extras()
{
    if (!m_extras) m_extras = std::make_unique<Extras>();
    m_extras->marketOnly = false;
    return *m_extras;
}

// --- attributes ---

void ThingType::Extras::clear()
{
    animator = nullptr;
    idleAnimator = nullptr;
    animatorDropped = false;
    directionOffsets.clear();
    customImage.clear();
    if (!phaseTextures.empty()) std::vector<PhaseTexture>().swap(phaseTextures);
    texturesLoaded = false;
    opacity = 1.0f;
    attribs.clear();
    hasMarket = false; // the name's memory stays for the next one
    marketOnly = true;
}

// Only for an id whose presence bit is in the record.
void ThingType::dropValue(uint8 id)
{
    for (uint8 i = 0; i < m_valueCount; ++i) {
        if (m_valueIds[i] != id) continue;
        // The order of the values is nobody's business: the last one fills the gap.
        const uint8 last = uint8(m_valueCount - 1);
        m_valueIds[i] = m_valueIds[last];
        m_valueKinds[i] = m_valueKinds[last];
        m_values[i] = m_values[last];
        m_valueCount = last;
        return;
    }
    if (!m_extras) return;
    if (id == static_cast<uint8>(ThingAttr::Market)) m_extras->hasMarket = false;
    m_extras->attribs.remove(id);
}

const uint16* ThingType::smallValue(uint8 id, ValueKind kind) const
{
    for (uint8 i = 0; i < m_valueCount; ++i)
        if (m_valueIds[i] == id) return m_valueKinds[i] == kind ? &m_values[i] : nullptr;
    return nullptr;
}

template<typename T> void ThingType::setValue(uint8 id, const T& value)
{
    if (!bitInRecord(id)) {
        extras().attribs.set(id, value);
        return;
    }
    ValueKind kind{};
    uint16 small = 0;
    if constexpr (std::is_same_v<T, uint16>) {
        kind = ValueKind::U16;
        small = value;
    } else if constexpr (std::is_same_v<T, Light>) {
        kind = ValueKind::Light;
        small = uint16(value.intensity | value.color << 8);
    } else if constexpr (std::is_same_v<T, int>) {
        if (value >= 0 && value <= 0xFFFF) {
            kind = ValueKind::Int;
            small = uint16(value);
        }
    }
    // Copied first: the value may be one the extras hold.
    T copy = value;
    if (hasValues()) dropValue(id);
    if constexpr (std::is_same_v<T, MarketData>) {
        if (id == static_cast<uint8>(ThingAttr::Market)) {
            Extras& more = extras();
            more.market = std::move(copy);
            more.hasMarket = true;
            setRecordBit(id);
            return;
        }
    }
    if (kind != ValueKind{} && m_valueCount < kInlineValues) {
        m_valueIds[m_valueCount] = id;
        m_valueKinds[m_valueCount] = kind;
        m_values[m_valueCount] = small;
        ++m_valueCount;
    } else {
        extras().attribs.set(id, copy);
    }
    setRecordBit(id);
}

template void ThingType::setValue(uint8, const uint16&);
template void ThingType::setValue(uint8, const int&);
template void ThingType::setValue(uint8, const Light&);
template void ThingType::setValue(uint8, const MarketData&);

void ThingType::setFlag(ThingAttr attr)
{
    const auto id = static_cast<uint8>(attr);
    if (!bitInRecord(id)) return extras().attribs.set_flag(id);
    if (hasValues()) dropValue(id);
    setRecordBit(id);
}

void ThingType::removeAttribute(ThingAttr attr)
{
    const auto id = static_cast<uint8>(attr);
    if (!bitInRecord(id)) {
        if (m_extras) m_extras->attribs.remove(id);
        return;
    }
    if (hasValues()) dropValue(id);
    clearRecordBit(id);
}

void ThingType::setAttribute(ThingAttr attr, const stdext::any& value)
{
    const auto id = static_cast<uint8>(attr);
    const std::type_info& type = value.type();
    if (type == typeid(bool) && value.get<bool>())
        setFlag(attr);
    else if (type == typeid(uint16))
        setValue(id, value.get<uint16>());
    else if (type == typeid(Light))
        setValue(id, value.get<Light>());
    else if (type == typeid(int))
        setValue(id, value.get<int>());
    else if (type == typeid(MarketData))
        setValue(id, value.get<MarketData>());
    else if (bitInRecord(id)) {
        const stdext::any copy = value; // it may be one the extras hold
        if (hasValues()) dropValue(id);
        extras().attribs.set(id, copy);
        setRecordBit(id);
    } else {
        extras().attribs.set(id, value);
    }
    if (attr == ThingAttr::Elevation && type == typeid(int)) m_elevation = value.get<int>();
}

void ThingType::setPathable(bool pathable)
{
    if (pathable)
        removeAttribute(ThingAttr::NotPathable);
    else
        setFlag(ThingAttr::NotPathable);
}

// The small values are found by id and kind in the record, without a type comparison (the minimap
// asks for the colour of every item it draws).
template<typename T> T ThingType::attrValue(ThingAttr attr, T absent) const
{
    const auto id = static_cast<uint8>(attr);
    if (!hasAttribute(attr)) return absent;
    if constexpr (std::is_same_v<T, uint16>) {
        if (const uint16* v = smallValue(id, ValueKind::U16)) return *v;
    } else if constexpr (std::is_same_v<T, Light>) {
        if (const uint16* v = smallValue(id, ValueKind::Light)) {
            Light light;
            light.intensity = uint8(*v);
            light.color = uint8(*v >> 8);
            return light;
        }
    } else if constexpr (std::is_same_v<T, int>) {
        if (const uint16* v = smallValue(id, ValueKind::Int)) return int(*v);
    }
    if (!m_extras) return absent;
    const T* value = m_extras->attribs.find<T>(id);
    return value ? *value : absent;
}

// The file writer reads the 16-bit values too.
template uint16 ThingType::attrValue<uint16>(ThingAttr, uint16) const;

uint16 ThingType::getMaxTextLength() const
{
    if (hasAttribute(ThingAttr::WritableOnce)) return attrValue<uint16>(ThingAttr::WritableOnce, 0);
    return attrValue<uint16>(ThingAttr::Writable, 0);
}

Light ThingType::getLight() const
{
    return attrValue<Light>(ThingAttr::Light, Light());
}

const MarketData& ThingType::noMarketData()
{
    static const MarketData none;
    return none;
}
