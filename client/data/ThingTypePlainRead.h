#pragma once

// The short way of the thing-type reader for the records that most of a file holds: flags, up to
// three small values (16-bit numbers, a light, an elevation), a displacement and market data, then
// one group without an animator block (most items: one cell, layer, pattern and phase with one sprite
// id; outfits: a block of ids). Each code byte is decoded by its table entry and the record is filled
// in place, without a call for most; tens of thousands of records are read at each load. Whatever
// else a record holds (another attribute, a fourth value, a code limit in sight, the file's end near,
// too many sprites) leaves it to ThingType::read, which reads it from the same place into the record
// cleared again. The bare variant, for records whose extras hold no more than market data, reads the
// market data over the kept one and makes no call for most records, so that a loop of them keeps its
// state in registers.
#include <algorithm>
#include <client/data/DatReader.h>
#include <client/data/ThingType.h>
#include <cstring>
#include <framework/core/Clock.h>

// Whether `length` bytes at `a` and `b` are the same: up to 16 bytes by two words of each, which may
// overlap and stay within the bytes; longer ones by memcmp.
[[gnu::always_inline]] inline bool sameShortBytes(const char* a, const char* b, size_t length)
{
    const auto word = [](const char* p, auto of) {
        decltype(of) v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    if (length >= 8) {
        if (length > 16) return std::memcmp(a, b, length) == 0;
        return ((word(a, uint64()) ^ word(b, uint64())) |
                (word(a + length - 8, uint64()) ^ word(b + length - 8, uint64()))) == 0;
    }
    if (length >= 4)
        return ((word(a, uint32()) ^ word(b, uint32())) |
                (word(a + length - 4, uint32()) ^ word(b + length - 4, uint32()))) == 0;
    for (size_t i = 0; i < length; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

template<bool kBare, class Shape>
[[gnu::always_inline]] inline bool ThingType::readPlainAs(DatMemoryReader& in, uint16 clientId, ThingCategory category,
                                                          const DatLayout& layout, float now)
{
    using Plain = DatLayout::Plain;
    // A creature whose file lists frame groups has a group count first.
    if (category == ThingCategory::Creature && layout.creatureFrameGroups) return false;
    // Codes with their payloads within 254 bytes are fewer than the limit of codes: a record whose
    // end code lies further takes the long way, which fails at the limit. The codes are read up to the
    // file's end, which stays in a register for a run of records, and the end code's place is checked.
    constexpr size_t kCodeBytes = 254;
    const uint8* const start = in.peek();
    const uint8* const end = start + in.remaining();
    const uint8* at = start;
    uint64 low = 0;
    // The id, category and null mark, the values and the rarer fields go straight into the record (a
    // record the short way does not take is cleared anyway), which leaves the registers to the codes;
    // the count of values stays in one and is stored once.
    if constexpr (!kBare) {
        if (m_extras) m_extras->clear();
    } else {
        if (m_extras) m_extras->hasMarket = false; // the caller saw that they hold nothing else
    }
    m_id = clientId;
    m_category = category;
    m_null = false;
    m_attrTop = 0;
    m_elevation = 0;
    m_displacementX = m_displacementY = 0;
    uint8 valueCount = 0;
    const auto u16At = [](const uint8* p) {
        uint16 v;
        std::memcpy(&v, p, 2);
        return v;
    };
    // Looked up through the layout itself, whose register the table's place then shares.
    const auto& flagBit = layout.flagRunBit;
    for (;;) {
        // Runs of low flags, most of every record: four codes to a bounds check while they are there.
        // Every entry is or-ed in as it comes; the stop bit, which every code but a low flag's has,
        // ends the run at its code (one load, one or and one branch for each flag), and the end bit
        // tells the end code from the others without the code. Both are taken off before the flags
        // are kept or the next run starts.
        for (;; at += 4) {
            if (end - at < 4) {
                for (; at < end; ++at)
                    if (int64(low |= flagBit[*at]) < 0) break;
                if (at >= end) return false;
                break;
            }
            if (int64(low |= flagBit[at[0]]) < 0) break;
            if (int64(low |= flagBit[at[1]]) < 0) {
                at += 1;
                break;
            }
            if (int64(low |= flagBit[at[2]]) < 0) {
                at += 2;
                break;
            }
            if (int64(low |= flagBit[at[3]]) < 0) {
                at += 3;
                break;
            }
        }
        // The end bit is the sign of the flags shifted by one; both bits are set where they are taken
        // off.
        if (int64(low << 1) < 0) { // the end of the codes, before any table; `at` stays on it
            if (size_t(at - start) >= kCodeBytes) return false;
            low ^= DatLayout::kStopBit | DatLayout::kEndBit;
            break;
        }
        low ^= DatLayout::kStopBit;
        const uint8 code = *at++;
        const auto id = layout.attrOfCode[code];
        const size_t left = size_t(end - at);
        const Plain plain = layout.plainOfCode[code];
        ValueKind kind;
        uint16 value;
        if (plain == Plain::U16) { // the most common value: no table jump for it
            if (left < 2) return false;
            kind = ValueKind::U16;
            value = u16At(at);
            at += 2;
        } else {
            switch (plain) {
            case Plain::Light: // intensity and colour, a byte of each of their two 16-bit fields
                if (left < 4) return false;
                kind = ValueKind::Light;
                value = uint16(at[0] | at[2] << 8);
                at += 4;
                break;
            case Plain::Elevation:
                if (left < 2) return false;
                kind = ValueKind::Int;
                value = u16At(at);
                m_elevation = value;
                at += 2;
                break;
            case Plain::TopFlag:
                m_attrTop |= uint8(1u << (id - kFirstTopId));
                continue;
            case Plain::Displacement:
                if (Shape::patternZ(layout)) {
                    if (left < 4) return false;
                    const uint16 x = u16At(at), y = u16At(at + 2);
                    if ((x | y) > INT16_MAX) return false; // kept in the extras, by the long way
                    m_displacementX = static_cast<int16>(x);
                    m_displacementY = static_cast<int16>(y);
                    at += 4;
                } else {
                    m_displacementX = m_displacementY = 8;
                }
                low |= uint64(1) << id;
                continue;
            case Plain::Market: { // four fields, the name, two fields; read over what a reload kept
                if (left < 8) return false;
                const uint16 length = u16At(at + 6);
                if (left < size_t(12) + length) return false;
                if (kBare && !m_extras) return false; // made by the long way
                Extras& more = kBare ? *m_extras : marketExtras();
                MarketData& market = more.market;
                market.category = u16At(at);
                market.tradeAs = u16At(at + 2);
                market.showAs = u16At(at + 4);
                // A reload mostly finds the same name, mostly a short one: compared here rather than by a call.
                const char* name = reinterpret_cast<const char*>(at + 8);
                if (market.name.size() != length || !sameShortBytes(market.name.data(), name, length))
                    market.name.assign(name, length);
                market.restrictVocation = u16At(at + 8 + length);
                market.requiredLevel = u16At(at + 10 + length);
                more.hasMarket = true;
                low |= uint64(1) << id;
                at += 12 + size_t(length);
                continue;
            }
            case Plain::U16: // taken above
            case Plain::Long:
            case Plain::End:
                return false;
            default: // the layout holds no other
                __builtin_unreachable();
            }
        }
        // The value of an id given again replaces the first, in its place. Every attribute with a value
        // is below 64, and its bit is set only by a value of its own, so the bit tells whether the id
        // has one already. (Written here rather than in a helper taking the flags by reference, which
        // kept them in memory.)
        const uint64 idBit = uint64(1) << id;
        uint8 i = valueCount;
        if (low & idBit) [[unlikely]] {
            i = 0;
            while (i + 1 < valueCount && m_valueIds[i] != id)
                ++i;
        } else {
            if (i == kInlineValues) return false;
            valueCount = i + 1;
        }
        m_valueIds[i] = id;
        m_valueKinds[i] = kind;
        m_values[i] = value;
        low |= idBit;
    }
    m_valueCount = valueCount;

    // The group of one of everything: the end code with its head bytes, and its sprite id, both read
    // as whole words.
    const size_t headBytes = Shape::singleHeadBytes(layout);
    const bool u32 = Shape::spritesU32(layout);
    if (size_t(end - at) < 1 + headBytes + 4) return false;
    uint64 head;
    std::memcpy(&head, at, 8);
    const uint64 endAndHeadMask = Shape::singleHeadMask(layout) << 8 | 0xFF;
    const uint64 endAndHead = Shape::singleHead(layout) << 8 | DatLayout::kEndCode;
    if ((head & endAndHeadMask) == endAndHead) [[likely]] {
        uint32 sprite; // little-endian, like the reader
        std::memcpy(&sprite, at + 1 + headBytes, 4);
        if (!u32) sprite &= 0xFFFF;
        at += 1 + headBytes + (u32 ? 4 : 2);
        m_spritesIndex.assignOne(sprite);
        setNearSize(1, 1);
        m_animationPhases = 1;
        m_realSize = 0;
        m_layers = m_numPatternX = m_numPatternY = m_numPatternZ = 1;
    } else {
        at = readPlainGroup(at + 1, end, Shape::patternZ(layout), layout.animationTimings, u32);
        if (!at) return false;
    }

    // Every other member as clearForReading and read leave it (the id, category and null mark were
    // written first).
    m_attrLow = low;
    m_lastUse = now;
    in.skip(size_t(at - start));
    return true;
}

[[gnu::always_inline]] inline bool ThingType::readPlain(DatMemoryReader& in, uint16 clientId, ThingCategory category,
                                                        const DatLayout& layout)
{
    return readPlainAs<false, DatLayoutShape>(in, clientId, category, layout, wholeSeconds(g_clock.seconds()));
}

template<class Shape>
[[gnu::always_inline]] inline bool ThingType::readPlainBare(DatMemoryReader& in, uint16 clientId,
                                                            ThingCategory category, const DatLayout& layout, float now)
{
    return readPlainAs<true, Shape>(in, clientId, category, layout, now);
}
