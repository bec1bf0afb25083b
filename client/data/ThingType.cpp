#include <atomic>
#include <client/data/ThingType.h>
#include <client/data/ThingTypeLists.h>
#include <cstdint>
#include <new>
#include <typeinfo>

// --- memory ---

// Every record is preceded by the block it lives in, null for a record alone.
struct ThingTypeBatch::Block
{
    // The batch's and one for each slot: a slot the batch leaves unused gives its hold back when the
    // batch moves on, so that making a record needs no atomic operation.
    std::atomic<size_t> holds;
};

namespace {

using Block = ThingTypeBatch::Block;
constexpr size_t kBlockRecords = 256;
constexpr size_t kPrefix = sizeof(Block*);
constexpr size_t kSlot = kPrefix + sizeof(ThingType);
static_assert(alignof(ThingType) <= kPrefix && sizeof(ThingType) % kPrefix == 0 && sizeof(Block) == kPrefix);

void release(Block* block, size_t holds)
{
    if (block->holds.fetch_sub(holds, std::memory_order_acq_rel) != holds) return;
    block->~Block();
    ::operator delete(block);
}

} // namespace

void* ThingType::operator new(size_t size)
{
    auto* raw = static_cast<unsigned char*>(::operator new(kPrefix + size));
    new (raw) Block*(nullptr);
    return raw + kPrefix;
}

void ThingType::operator delete(void* p) noexcept
{
    if (!p) return;
    unsigned char* raw = static_cast<unsigned char*>(p) - kPrefix;
    Block* block = *std::launder(reinterpret_cast<Block**>(raw));
    if (block)
        release(block, 1);
    else
        ::operator delete(raw);
}

ThingTypeBatch::~ThingTypeBatch()
{
    if (m_block) release(m_block, 1 + kBlockRecords - m_used);
}

ThingTypePtr ThingTypeBatch::make()
{
    if (!m_block || m_used == kBlockRecords) {
        void* memory = ::operator new(sizeof(Block) + kBlockRecords * kSlot);
        if (m_block) release(m_block, 1);
        m_block = new (memory) Block{{1 + kBlockRecords}};
        m_used = 0;
    }
    unsigned char* slot = reinterpret_cast<unsigned char*>(m_block + 1) + m_used * kSlot;
    new (slot) Block*(m_block);
    ++m_used;
    return ThingTypePtr::adopt_new(new (slot + kPrefix) ThingType);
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
    unsigned char* raw = reinterpret_cast<unsigned char*>(type) - kPrefix;
    Block* block = *std::launder(reinterpret_cast<Block**>(raw));
    type->~ThingType();
    if (!block) {
        ::operator delete(raw);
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
    index = index * m_size.height() + h;
    return index * m_size.width() + w;
}

int ThingType::frameIndex(int layer, int xPattern, int yPattern, int zPattern) const
{
    // Scripts pass any numbers: in 64 bits nothing overflows, and what int cannot hold is no frame.
    const int64 index =
        xPattern + int64(m_numPatternX) * (yPattern + int64(m_numPatternY) * (zPattern + int64(m_numPatternZ) * layer));
    return index < 0 || index > INT32_MAX ? -1 : int(index);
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
    return *m_extras;
}

// --- attributes ---

void ThingType::setAttribute(ThingAttr attr, const stdext::any& value)
{
    m_attribs.set(static_cast<uint8>(attr), value);
    if (attr == ThingAttr::Elevation && value.type() == typeid(int)) m_elevation = value.get<int>();
}

void ThingType::setPathable(bool pathable)
{
    if (pathable)
        removeAttribute(ThingAttr::NotPathable);
    else
        setFlag(ThingAttr::NotPathable);
}

template<typename T> T ThingType::attrValue(ThingAttr attr, T absent) const
{
    const T* value = m_attribs.find<T>(static_cast<uint8>(attr));
    return value ? *value : absent;
}

// The file writer reads the 16-bit values too.
template uint16 ThingType::attrValue<uint16>(ThingAttr, uint16) const;

uint16 ThingType::getGroundSpeed() const
{
    return attrValue<uint16>(ThingAttr::Ground, 0);
}

uint16 ThingType::getMaxTextLength() const
{
    if (hasAttribute(ThingAttr::WritableOnce)) return attrValue<uint16>(ThingAttr::WritableOnce, 0);
    return attrValue<uint16>(ThingAttr::Writable, 0);
}

Light ThingType::getLight() const
{
    return attrValue<Light>(ThingAttr::Light, Light());
}

uint16 ThingType::getMinimapColor() const
{
    return attrValue<uint16>(ThingAttr::MinimapColor, 0);
}

uint16 ThingType::getLensHelp() const
{
    return attrValue<uint16>(ThingAttr::LensHelp, 0);
}

uint16 ThingType::getClothSlot() const
{
    return attrValue<uint16>(ThingAttr::Cloth, 0);
}

const MarketData& ThingType::getMarketData() const
{
    static const MarketData none;
    const MarketData* market = m_attribs.find<MarketData>(static_cast<uint8>(ThingAttr::Market));
    return market ? *market : none;
}
