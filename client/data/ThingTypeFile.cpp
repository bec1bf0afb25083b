// One record of the thing-type file (.dat): its attribute codes, whose meaning moved between client
// versions, and its frame groups with their sizes, patterns, animation timings and sprite ids.
#include <algorithm>
#include <array>
#include <client/data/DatReader.h>
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <cstring>
#include <framework/core/Clock.h>
#include <framework/resources/FileStream.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>
#include <type_traits>

namespace {

constexpr int LastAttrCode = 255; // ends the attribute codes, before any mapping
constexpr int MaxAttrCodes = 255;
constexpr size_t MaxSprites = 4096;
constexpr int FrameGroupIdle = 0;
constexpr int FrameGroupMoving = 1;
// The file lists direction offsets as north, south, east, west.
constexpr int DirectionOffsetOrder[4] = {0, 2, 1, 3};

int attr(ThingAttr a)
{
    return static_cast<int>(a);
}

// The attribute a code byte stands for in a client version.
int attrOfCode(int code, int clientVersion)
{
    if (clientVersion >= 1000) {
        if (code == 16) return attr(ThingAttr::Flag253);
        return code > 16 ? code - 1 : code;
    }
    if (clientVersion >= 860) return code;
    if (clientVersion >= 780) {
        if (code == 8) return attr(ThingAttr::Chargeable);
        return code > 8 ? code - 1 : code;
    }
    if (clientVersion >= 755) return code == 23 ? attr(ThingAttr::Flag252) : code;
    if (clientVersion >= 740) {
        static constexpr ThingAttr old[] = {
            ThingAttr::Ground,        ThingAttr::OnBottom,        ThingAttr::OnTop,        ThingAttr::Container,
            ThingAttr::Stackable,     ThingAttr::MultiUse,        ThingAttr::ForceUse,     ThingAttr::Writable,
            ThingAttr::WritableOnce,  ThingAttr::FluidContainer,  ThingAttr::Splash,       ThingAttr::NotWalkable,
            ThingAttr::NotMoveable,   ThingAttr::BlockProjectile, ThingAttr::NotPathable,  ThingAttr::Pickupable,
            ThingAttr::Light,         ThingAttr::Flag252,         ThingAttr::FullGround,   ThingAttr::Elevation,
            ThingAttr::Displacement,  ThingAttr::Light,           ThingAttr::MinimapColor, ThingAttr::Rotateable,
            ThingAttr::LyingCorpse,   ThingAttr::Hangable,        ThingAttr::HookSouth,    ThingAttr::HookEast,
            ThingAttr::AnimateAlways,
        };
        return code < int(std::size(old)) ? attr(old[code]) : code;
    }
    return code;
}

// The code written for each attribute: the first code that reads as it; -1 where none does.
std::array<int, 256> attrCodes(int clientVersion)
{
    std::array<int, 256> codes;
    codes.fill(-1);
    for (int code = LastAttrCode - 1; code >= 0; --code)
        codes[attrOfCode(code, clientVersion)] = code;
    return codes;
}

// The attributes whose payload is one U16 value, stored as it is.
bool hasU16Payload(ThingAttr attr)
{
    switch (attr) {
    case ThingAttr::Ground:
    case ThingAttr::Writable:
    case ThingAttr::WritableOnce:
    case ThingAttr::MinimapColor:
    case ThingAttr::LensHelp:
    case ThingAttr::Cloth:
    case ThingAttr::Usable:
        return true;
    default:
        return false;
    }
}

// The attributes that readAttribute reads anything for (or sets anything besides the flag for).
bool hasPayload(ThingAttr attr)
{
    switch (attr) {
    case ThingAttr::Elevation:
    case ThingAttr::Light:
    case ThingAttr::Displacement:
    case ThingAttr::Market:
    case ThingAttr::DirectionOffsets:
        return true;
    default:
        return hasU16Payload(attr);
    }
}

bool patternZInFile(int clientVersion)
{
    return clientVersion > 754;
}

bool frameGroupsInFile(ThingCategory category)
{
    return category == ThingCategory::Creature && g_game.getFeature(Kav::GameCreatureFrameGroups);
}

// Where flags cannot be gathered: every code takes the long way.
constexpr std::array<uint64, 256> kNoLowFlagBits{};

// The short way's decoding of a code of the attribute; low flags it takes from lowFlagBit.
DatLayout::Plain plainOf(int code, ThingAttr attr, bool flagOnly)
{
    using Plain = DatLayout::Plain;
    if (code == LastAttrCode) return Plain::End;
    if (flagOnly) return static_cast<uint8>(attr) >= ThingType::kFirstTopId ? Plain::TopFlag : Plain::Long;
    if (hasU16Payload(attr)) return Plain::U16;
    switch (attr) {
    case ThingAttr::Light:
        return Plain::Light;
    case ThingAttr::Elevation:
        return Plain::Elevation;
    case ThingAttr::Displacement:
        return Plain::Displacement;
    case ThingAttr::Market:
        return Plain::Market;
    default:
        return Plain::Long;
    }
}

[[noreturn]] void corruptData(uint16 id, ThingCategory category, int count, int lastAttr)
{
    throw stdext::exception(stdext::format("corrupt data (id: %d, category: %d, count: %d, lastAttr: %d)", id,
                                           static_cast<int>(category), count, lastAttr));
}

[[noreturn]] void tooManySprites()
{
    throw stdext::exception("a thing type has more than 4096 sprites");
}

} // namespace

DatLayout DatLayout::current()
{
    DatLayout layout;
    const int clientVersion = g_game.getClientVersion();
    for (int code = 0; code < 256; ++code) {
        layout.attrOfCode[code] = static_cast<uint8>(::attrOfCode(code, clientVersion));
        layout.flagOnly[code] = !hasPayload(static_cast<ThingAttr>(layout.attrOfCode[code]));
        const bool lowFlag = code != LastAttrCode && layout.flagOnly[code] && layout.attrOfCode[code] < 64;
        layout.lowFlagBit[code] = lowFlag ? uint64(1) << layout.attrOfCode[code] : 0;
        // The top bit stops a run: every code but a flag below 62.
        const uint64 flag = layout.lowFlagBit[code];
        const bool runFlag = flag && flag < DatLayout::kEndBit;
        layout.flagRunBit[code] = code == LastAttrCode ? DatLayout::kStopBit | DatLayout::kEndBit
                                  : runFlag            ? flag
                                                       : DatLayout::kStopBit;
        layout.plainOfCode[code] =
            plainOf(code, static_cast<ThingAttr>(layout.attrOfCode[code]), layout.flagOnly[code]);
    }
    layout.patternZ = patternZInFile(clientVersion);
    layout.creatureFrameGroups = g_game.getFeature(Kav::GameCreatureFrameGroups);
    layout.animationTimings = g_game.getFeature(Kav::GameAnimationTimings);
    layout.spritesU32 = g_game.getFeature(Kav::GameSpritesU32);
    // Width, height, layers, three (or two) pattern counts and the phases: each 1.
    layout.singleHeadBytes = layout.patternZ ? 7 : 6;
    layout.singleHeadMask = (uint64(1) << (8 * layout.singleHeadBytes)) - 1;
    layout.singleHead = 0x0101010101010101ull & layout.singleHeadMask;
    return layout;
}

void DatMemoryReader::readFailed() const
{
    stdext::throw_exception(stdext::format("in file '%s': read failed", m_fileName));
}

// --- reading ---

void ThingType::unserialize(uint16 clientId, ThingCategory category, const FileStreamPtr& fin)
{
    const DatLayout layout = DatLayout::current();
    if (!fin->isMemory()) {
        DatStreamReader in(*fin);
        read(in, clientId, category, layout);
        return;
    }
    // The stream is left where the reading stopped, as if read field by field.
    const uint32 start = fin->tell();
    const auto* bytes = reinterpret_cast<const uint8*>(fin->memoryData().data());
    DatMemoryReader in(bytes + start, bytes + fin->memoryData().size(), fin->name());
    try {
        read(in, clientId, category, layout);
    } catch (...) {
        fin->seek(start + uint32(in.offset()));
        throw;
    }
    fin->seek(start + uint32(in.offset()));
}

template<class Reader>
void ThingType::read(Reader& in, uint16 clientId, ThingCategory category, const DatLayout& layout)
{
    m_category = category;
    m_id = clientId;
    m_null = false;

    readAttributes(in, layout);
    readFrameGroups(in, layout);
    if (m_extras) {
        Extras& extras = *m_extras;
        if (extras.idleAnimator && !extras.animator) extras.animator = std::move(extras.idleAnimator);
        // Phases beyond the new count lose their textures; the caches of the others are sized when
        // a texture is first asked for (tens of thousands of records are read, few are drawn).
        const size_t phases = size_t(std::max(m_animationPhases, 0));
        if (extras.phaseTextures.size() > phases) extras.phaseTextures.resize(phases);
    }
    m_lastUse = wholeSeconds(g_clock.seconds());
}

template void ThingType::read(DatMemoryReader&, uint16, ThingCategory, const DatLayout&);
template void ThingType::read(DatStreamReader&, uint16, ThingCategory, const DatLayout&);

// Inlined into read: once per record.
template<class Reader> [[gnu::always_inline]] inline void ThingType::readAttributes(Reader& in, const DatLayout& layout)
{
    int count = 0;
    // Flag codes never name an attribute that has a value, so while the record holds no values from
    // before, setting a flag drops nothing and the low flags can be gathered in a word.
    [[maybe_unused]] const uint64* const lowFlagBit =
        hasValues() ? kNoLowFlagBits.data() : layout.lowFlagBit.data();
    for (;;) {
        if constexpr (std::is_same_v<Reader, DatMemoryReader>) {
            // Runs of flag codes, most of every record, with the position in a register; the
            // position and the flags are handed back before anything else reads or fails.
            // The scan stops at the code that makes the count too many, so it counts once at the end.
            const uint8* const start = in.peek();
            const uint8* const stop = start + std::min(in.remaining(), size_t(MaxAttrCodes - count));
            const uint8* at = start;
            uint64 low = 0;
            for (; at != stop; ++at) {
                const int code = *at;
                const uint64 bit = lowFlagBit[code];
                if (bit) {
                    low |= bit;
                    continue;
                }
                if (code == LastAttrCode) {
                    m_attrLow |= low;
                    in.skip(size_t(at - start) + 1);
                    return;
                }
                if (!layout.flagOnly[code]) break;
                setFlag(static_cast<ThingAttr>(layout.attrOfCode[code]));
            }
            m_attrLow |= low;
            in.skip(size_t(at - start));
            count += int(at - start);
            if (count == MaxAttrCodes) corruptData(m_id, m_category, count, layout.attrOfCode[at[-1]]);
        }
        const int code = in.getU8();
        if (code == LastAttrCode) return;
        const int mapped = layout.attrOfCode[code];
        if (layout.flagOnly[code]) // most codes: no call for them
            setFlag(static_cast<ThingAttr>(mapped));
        else
            readAttribute(in, static_cast<ThingAttr>(mapped), layout);
        if (++count == MaxAttrCodes) corruptData(m_id, m_category, count, mapped);
    }
}

// The values have the types that ThingAttr names, as setAttribute would store them.
template<class Reader> void ThingType::readAttribute(Reader& in, ThingAttr attr, const DatLayout& layout)
{
    // Every attribute with a value has its presence bit in the record.
    const auto id = static_cast<uint8>(attr);
    if (hasU16Payload(attr)) {
        const uint16 value = in.getU16();
        setSmallValue(id, ValueKind::U16, value, value);
        return;
    }
    switch (attr) {
    case ThingAttr::Elevation: {
        const uint16 value = in.getU16();
        m_elevation = value;
        setSmallValue(id, ValueKind::Int, value, m_elevation);
        break;
    }
    case ThingAttr::Light: {
        Light light;
        light.intensity = static_cast<uint8>(in.getU16());
        light.color = static_cast<uint8>(in.getU16());
        setSmallValue(id, ValueKind::Light, uint16(light.intensity | light.color << 8), light);
        break;
    }
    case ThingAttr::Displacement:
        if (layout.patternZ) {
            const int x = in.getU16();
            placeDisplacement(Point(x, in.getU16()));
        } else {
            placeDisplacement(Point(8, 8));
        }
        setFlag(attr);
        break;
    case ThingAttr::Market:
        readMarket(in);
        break;
    case ThingAttr::DirectionOffsets:
        extras().directionOffsets.assign(4, Point());
        for (const int direction : DirectionOffsetOrder) {
            const int x = in.getU16();
            extras().directionOffsets[direction] = Point(x, in.getU16());
        }
        setFlag(attr);
        break;
    default:
        setFlag(attr);
        break;
    }
}

template<class Reader> void ThingType::readMarket(Reader& in)
{
    const auto id = static_cast<uint8>(ThingAttr::Market);
    if (hasValues()) dropValue(id);
    // Read over what a reload kept, the name's memory included.
    Extras& more = marketExtras();
    MarketData& market = more.market;
    market.category = in.getU16();
    market.tradeAs = in.getU16();
    market.showAs = in.getU16();
    in.getString(market.name);
    market.restrictVocation = in.getU16();
    market.requiredLevel = in.getU16();
    more.hasMarket = true;
    m_attrLow |= uint64(1) << id;
}

// Inlined into read: once per record.
template<class Reader> [[gnu::always_inline]] inline void ThingType::readFrameGroups(Reader& in, const DatLayout& layout)
{
    const bool groupBytes = m_category == ThingCategory::Creature && layout.creatureFrameGroups;
    const int groupCount = groupBytes ? in.getU8() : 1;
    m_animationPhases = 0;
    if constexpr (std::is_same_v<Reader, DatMemoryReader>) {
        // Most items: one group of one cell, layer, pattern and phase and one sprite id, checked in
        // one word.
        const size_t idBytes = layout.spritesU32 ? 4 : 2;
        const size_t bytes = layout.singleHeadBytes + idBytes;
        // Both words are read whole: the last record of a file takes the long way.
        if (!groupBytes && in.remaining() >= layout.singleHeadBytes + 4 && m_spritesIndex.size() < MaxSprites) {
            const uint8* b = in.peek();
            uint64 head;
            std::memcpy(&head, b, 8);
            if ((head & layout.singleHeadMask) == layout.singleHead) {
                setSize(Size(1, 1));
                m_layers = m_numPatternX = m_numPatternY = m_numPatternZ = 1;
                m_animationPhases += 1;
                uint32 id; // little-endian, like the reader
                std::memcpy(&id, b + layout.singleHeadBytes, 4);
                if (!layout.spritesU32) id &= 0xFFFF;
                m_spritesIndex.push_back(static_cast<int>(id));
                in.skip(bytes);
                return;
            }
        }
    }
    if (groupCount == 1) { // nearly every record: nothing to fit
        readFrameGroup(in, layout, groupBytes ? in.getU8() : FrameGroupIdle);
        return;
    }
    std::vector<Size> groupSizes;
    std::vector<size_t> groupEnds;
    for (int i = 0; i < groupCount; ++i) {
        const int groupType = groupBytes ? in.getU8() : FrameGroupIdle;
        readFrameGroup(in, layout, groupType);
        groupSizes.push_back(getSize());
        groupEnds.push_back(m_spritesIndex.size());
    }
    if (groupCount > 1) fitFramesToLargestSize(groupSizes, groupEnds);
}

template<class Reader> void ThingType::readFrameGroup(Reader& in, const DatLayout& layout, int groupType)
{
    // The group's head: sizes, layers, patterns and phases, one byte each.
    const auto readHead = [&](auto next) {
        const int width = next();
        const int height = next();
        setSize(Size(width, height));
        if (width > 1 || height > 1) m_realSize = static_cast<uint8>(next());
        m_layers = static_cast<uint8>(next());
        m_numPatternX = static_cast<uint8>(next());
        m_numPatternY = static_cast<uint8>(next());
        m_numPatternZ = static_cast<uint8>(layout.patternZ ? next() : 1);
        return next();
    };
    int phases = -1;
    if constexpr (std::is_same_v<Reader, DatMemoryReader>) {
        constexpr size_t kLongestHead = 8;
        if (in.remaining() >= kLongestHead) { // nearly always: no check for each byte
            const uint8* head = in.peek();
            const uint8* at = head;
            phases = readHead([&] { return int(*at++); });
            in.skip(size_t(at - head));
        }
    }
    if (phases < 0) phases = readHead([&] { return int(in.getU8()); });
    const int width = getWidth();
    const int height = getHeight();
    m_animationPhases += phases;

    if (phases > 1 && layout.animationTimings) {
        AnimatorPtr animator(new Animator);
        animator->read(phases, in);
        if (groupType == FrameGroupIdle)
            extras().idleAnimator = animator;
        else if (groupType == FrameGroupMoving)
            extras().animator = animator;
        else
            extras().animatorDropped = true;
    }

    // Refused before anything is read or allocated: the product of seven bytes can be huge (but fits
    // 64 bits in any order, multiplied in pairs here).
    const uint64 count = (uint64(phases) * width) * (uint64(height) * m_layers) *
                         (uint64(m_numPatternX) * m_numPatternY * m_numPatternZ);
    if (m_spritesIndex.size() + count > MaxSprites) tooManySprites();
    if constexpr (std::is_same_v<Reader, DatMemoryReader>) {
        if (count == 1) { // most items: one id, read like any field
            m_spritesIndex.push_back(layout.spritesU32 ? static_cast<int>(in.getU32()) : in.getU16());
            return;
        }
    }
    readSpriteIds(in, size_t(count), layout.spritesU32);
}

// The ids that are there are read; a list cut short then fails where the file ends, as every
// field does.
void ThingType::readSpriteIds(DatMemoryReader& in, size_t count, bool u32)
{
    const size_t width = u32 ? 4 : 2;
    const size_t whole = std::min(count, in.remaining() / width);
    m_spritesIndex.append(in.take(whole * width), whole, u32);
    if (whole < count) in.readFailed();
}

void ThingType::readSpriteIds(DatStreamReader& in, size_t count, bool u32)
{
    FileStream& fin = in.stream();
    const size_t width = u32 ? 4 : 2;
    // A list cut short is read id by id, so that it fails where the file ends, as every field does.
    if (uint64(fin.size()) - fin.tell() < uint64(count) * width) {
        for (size_t i = 0; i < count; ++i)
            m_spritesIndex.push_back(u32 ? static_cast<int>(fin.getU32()) : fin.getU16());
        return;
    }
    uint8 bytes[1024];
    for (size_t done = 0; done < count;) {
        const size_t n = std::min(count - done, sizeof bytes / width);
        if (fin.read(bytes, uint32(n * width)) != 1)
            throw stdext::exception(stdext::format("in file '%s': read failed", fin.name()));
        m_spritesIndex.append(bytes, n, u32);
        done += n;
    }
}

// As readFrameGroup reads a group without an animator block into a record cleared for reading, with
// the head's bytes all there; a group that fails or animates with timings is left.
const uint8* ThingType::readPlainGroup(const uint8* at, const uint8* end, bool hasPatternZ, bool timings, bool u32)
{
    const int width = at[0];
    const int height = at[1];
    at += 2;
    const uint8 realSize = width > 1 || height > 1 ? *at++ : 0;
    const uint8 layers = at[0];
    const uint8 patternX = at[1];
    const uint8 patternY = at[2];
    const uint8 patternZ = hasPatternZ ? at[3] : 1;
    at += hasPatternZ ? 4 : 3;
    const int phases = *at++;
    if (phases > 1 && timings) return nullptr;
    const uint64 count =
        (uint64(phases) * width) * (uint64(height) * layers) * (uint64(patternX) * patternY * patternZ);
    const size_t idBytes = u32 ? 4 : 2;
    if (count > MaxSprites || size_t(end - at) < count * idBytes) return nullptr;
    m_spritesIndex.assign(at, size_t(count), u32);
    setNearSize(width, height);
    m_realSize = realSize;
    m_layers = layers;
    m_numPatternX = patternX;
    m_numPatternY = patternY;
    m_numPatternZ = patternZ;
    m_animationPhases = phases;
    return at + count * idBytes;
}

// Groups of a creature may differ in size: the record takes the largest, and each frame of a
// smaller group becomes a full frame with its cells in the bottom right and blank cells elsewhere.
void ThingType::fitFramesToLargestSize(const std::vector<Size>& groupSizes, const std::vector<size_t>& groupEnds)
{
    int width = 0, height = 0;
    for (const Size& size : groupSizes) {
        width = std::max(width, size.width());
        height = std::max(height, size.height());
    }
    setSize(Size(width, height));
    const uint64 cells =
        uint64(width) * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ * m_animationPhases;
    if (cells == m_spritesIndex.size()) return;

    std::vector<int> fitted;
    size_t next = 0;
    for (size_t group = 0; group < groupSizes.size(); ++group) {
        const int groupWidth = groupSizes[group].width();
        const int groupHeight = groupSizes[group].height();
        const size_t end = groupEnds[group];
        if (groupWidth == width && groupHeight == height) {
            for (; next < end; ++next)
                fitted.push_back(m_spritesIndex[next]);
            continue;
        }
        const size_t groupCells = size_t(groupWidth) * groupHeight;
        const size_t frames = groupCells ? (end - next) / groupCells : 0;
        // Each small frame grows to the full size: refuse before the list does.
        if (fitted.size() + frames * width * height > MaxSprites) tooManySprites();
        for (size_t frame = 0; frame < frames; ++frame)
            for (int h = 0; h < height; ++h)
                for (int w = 0; w < width; ++w)
                    fitted.push_back(w < groupWidth && h < groupHeight ? m_spritesIndex[next++] : 0);
        next = end;
    }
    if (fitted.size() > MaxSprites) tooManySprites();
    m_spritesIndex.assign(fitted.begin(), fitted.end());
}

// --- writing ---

void ThingType::serialize(const FileStreamPtr& fout) const
{
    const int clientVersion = g_game.getClientVersion();
    writeAttributes(*fout, clientVersion);
    writeFrameGroups(fout, clientVersion);
}

void ThingType::writeAttributes(FileStream& fout, int clientVersion) const
{
    const std::array<int, 256> codes = attrCodes(clientVersion);
    for (int index = 0; index < LastAttrCode; ++index) {
        if (!hasAttribute(static_cast<ThingAttr>(index))) continue;
        // Some versions have no code for an attribute that only native code can set.
        if (codes[index] < 0)
            throw stdext::exception(
                stdext::format("thing type %d (category %d): attribute %d has no code in the file of client version %d",
                               m_id, static_cast<int>(m_category), static_cast<int>(index), clientVersion));
        fout.addU8(static_cast<uint8>(codes[index]));
        writeAttribute(fout, static_cast<ThingAttr>(index), clientVersion);
    }
    fout.addU8(LastAttrCode);
}

void ThingType::writeAttribute(FileStream& fout, ThingAttr attr, int clientVersion) const
{
    if (hasU16Payload(attr)) {
        fout.addU16(attrValue<uint16>(attr, 0));
        return;
    }
    switch (attr) {
    case ThingAttr::Elevation:
        fout.addU16(static_cast<uint16>(m_elevation)); // the attribute's value, kept beside it
        break;
    case ThingAttr::Light: {
        const Light light = getLight();
        fout.addU16(light.intensity);
        fout.addU16(light.color);
        break;
    }
    case ThingAttr::Displacement:
        if (patternZInFile(clientVersion)) {
            fout.addU16(static_cast<uint16>(getDisplacementX()));
            fout.addU16(static_cast<uint16>(getDisplacementY()));
        }
        break;
    case ThingAttr::Market: {
        const MarketData market = getMarketData();
        fout.addU16(static_cast<uint16>(market.category));
        fout.addU16(market.tradeAs);
        fout.addU16(market.showAs);
        fout.addString(market.name);
        fout.addU16(market.restrictVocation);
        fout.addU16(market.requiredLevel);
        break;
    }
    case ThingAttr::DirectionOffsets:
        for (const int direction : DirectionOffsetOrder) {
            const Point offset =
                size_t(direction) < getDirectionOffsets().size() ? getDirectionOffsets()[direction] : Point();
            fout.addU16(static_cast<uint16>(offset.x));
            fout.addU16(static_cast<uint16>(offset.y));
        }
        break;
    default:
        break;
    }
}

// Without frame-group bytes the record is one group of every phase. A creature's groups are written
// back at the record's one (largest) size: the idle phases first, then the moving ones.
void ThingType::writeFrameGroups(const FileStreamPtr& fout, int clientVersion) const
{
    const size_t spriteCount = m_spritesIndex.size();
    if (!frameGroupsInFile(m_category)) {
        writeFrameGroup(fout, clientVersion, m_animationPhases, getAnimator(), 0, spriteCount);
        return;
    }
    if (getWidth() < 0) { // read from a group count of 0
        fout->addU8(0);
        return;
    }
    // With timings every group of several phases has an animator: a record without any was read from
    // groups of one phase each, and is written back so.
    if (g_game.getFeature(Kav::GameAnimationTimings) && !getAnimator() && !getIdleAnimator() &&
        !(m_extras && m_extras->animatorDropped) && m_animationPhases > 1 && m_animationPhases <= 0xFF &&
        spriteCount % size_t(m_animationPhases) == 0) {
        const size_t perPhase = spriteCount / size_t(m_animationPhases);
        fout->addU8(static_cast<uint8>(m_animationPhases));
        for (int phase = 0; phase < m_animationPhases; ++phase) {
            fout->addU8(phase == 0 ? FrameGroupIdle : FrameGroupMoving);
            writeFrameGroup(fout, clientVersion, 1, nullptr, size_t(phase) * perPhase, size_t(phase + 1) * perPhase);
        }
        return;
    }
    int idlePhases = 0;
    if (getIdleAnimator())
        idlePhases = getIdleAnimator()->getAnimationPhases();
    else if (getAnimator())
        idlePhases = m_animationPhases - getAnimator()->getAnimationPhases();
    if (idlePhases <= 0 || idlePhases >= m_animationPhases) {
        fout->addU8(1);
        fout->addU8(FrameGroupIdle); // read back as the idle group, its animator becomes the animator
        writeFrameGroup(fout, clientVersion, m_animationPhases, getAnimator() ? getAnimator() : getIdleAnimator(), 0,
                        spriteCount);
        return;
    }
    const size_t split = spriteCount / m_animationPhases * idlePhases;
    fout->addU8(2);
    fout->addU8(FrameGroupIdle);
    writeFrameGroup(fout, clientVersion, idlePhases, getIdleAnimator(), 0, split);
    fout->addU8(FrameGroupMoving);
    writeFrameGroup(fout, clientVersion, m_animationPhases - idlePhases, getAnimator(), split, spriteCount);
}

void ThingType::writeFrameGroup(const FileStreamPtr& fout, int clientVersion, int phases, const AnimatorPtr& animator,
                                size_t firstSprite, size_t endSprite) const
{
    const int width = getWidth();
    const int height = getHeight();
    const uint64 cells = uint64(phases) * width * height * m_layers * m_numPatternX * m_numPatternY * m_numPatternZ;
    const bool timings = g_game.getFeature(Kav::GameAnimationTimings) && phases > 1;
    const bool u32 = g_game.getFeature(Kav::GameSpritesU32);
    // The reader takes the sprite count from the sizes and expects a timing block of the group's phase
    // count; sizes and counts are bytes, and ids without feature 18 two bytes. A record that does not fit
    // them (the summed phases of a creature's groups, say, or ids loaded with feature 18) would be
    // written as a file that reads as another one.
    const auto byte = [](int value) { return value >= 0 && value <= 0xFF; };
    bool fits = cells == endSprite - firstSprite && byte(phases) && byte(width) && byte(height) && byte(m_layers) &&
                byte(m_numPatternX) && byte(m_numPatternY) && byte(m_numPatternZ) &&
                (patternZInFile(clientVersion) || m_numPatternZ == 1) &&
                (!timings || (animator && animator->getAnimationPhases() == phases));
    for (size_t i = firstSprite; fits && !u32 && i < endSprite; ++i)
        fits = m_spritesIndex[i] >= 0 && m_spritesIndex[i] <= 0xFFFF;
    if (!fits)
        throw stdext::exception(stdext::format("thing type %d (category %d) does not fit the file's frame layout", m_id,
                                               static_cast<int>(m_category)));

    fout->addU8(static_cast<uint8>(width));
    fout->addU8(static_cast<uint8>(height));
    if (width > 1 || height > 1) fout->addU8(static_cast<uint8>(m_realSize));
    fout->addU8(static_cast<uint8>(m_layers));
    fout->addU8(static_cast<uint8>(m_numPatternX));
    fout->addU8(static_cast<uint8>(m_numPatternY));
    if (patternZInFile(clientVersion)) fout->addU8(static_cast<uint8>(m_numPatternZ));
    fout->addU8(static_cast<uint8>(phases));
    if (timings) animator->serialize(fout);

    for (size_t i = firstSprite; i < endSprite; ++i) {
        if (u32)
            fout->addU32(static_cast<uint32>(m_spritesIndex[i]));
        else
            fout->addU16(static_cast<uint16>(m_spritesIndex[i]));
    }
}
