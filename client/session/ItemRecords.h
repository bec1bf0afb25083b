#pragma once

// Reading an item record (after its id) with the features that shape it taken once: a map description
// reads thousands of them under the same features.
#include <client/data/ThingType.h>
#include <client/declarations.h>
#include <client/session/Game.h>
#include <framework/net/declarations.h>
#include <framework/stdext/bytes.h>
#include <cstring>

class InputMessage;

struct ItemRecordLayout
{
    bool markByte = false;
    bool countU16 = false;
    bool quickLoot = false;
    bool animationPhase = false;
    bool tooltip = false;
    bool customAttributes = false;

    // The layout under g_game's features now. Inline: a description asks for it at every square.
    static ItemRecordLayout current()
    {
        const bool newest = g_game.getFeature(Kav::GameNewestGeneration);
        ItemRecordLayout layout;
        layout.markByte = g_game.getFeature(Kav::GameThingMarks) && !newest;
        layout.countU16 = g_game.getFeature(Kav::GameCountU16);
        layout.quickLoot = newest || g_game.getFeature(Kav::GameContainerQuickLoot);
        layout.animationPhase = g_game.getFeature(Kav::GameItemAnimationPhase);
        layout.tooltip = g_game.getFeature(Kav::GameItemTooltip);
        layout.customAttributes = g_game.getFeature(Kav::GameItemCustomAttributes);
        return layout;
    }
};

// The item of client id `id` and the rest of its record; throws "unable to create item with invalid id
// %d" for an id without an item type. With renewDescribed, an old item of the square being described is
// made over when one is left (Map::renewDescribedItem) instead of a new one made.
ItemPtr readItemRecord(InputMessage& msg, int id, bool hasTooltip, const ItemRecordLayout& layout,
                       bool renewDescribed = false);

// Bytes of a message read ahead without moving its read position, never throwing: reads past the end
// give zeros and leave ok() false. A square described again is compared with its tile this way first.
class RecordsAhead
{
public:
    RecordsAhead(const uint8* at, int size) : m_start(at), m_at(at), m_end(at + (size > 0 ? size : 0)) {}
    uint8 u8() { return read<uint8>(); }
    uint16 u16() { return read<uint16>(); }
    uint32 u32() { return read<uint32>(); }
    // The next U16 without reading past it; the caller checked that two bytes are left.
    uint16 peekU16() const
    {
        uint16 value;
        std::memcpy(&value, m_at, 2);
        return value;
    }
    bool ok() const { return m_ok; }
    size_t consumed() const { return size_t(m_at - m_start); }
    size_t left() const { return size_t(m_end - m_at); }
    // The next bytes as they are, and past them: for a caller that checked left() once for a whole record.
    const uint8* at() const { return m_at; }
    void skip(size_t bytes) { m_at += bytes; }
    // The last read position with `bytes` left, as a number (below the start when none has: no buffer
    // lies that low): a loop over records of at most that size compares its position with it (within)
    // instead of working out the bytes left.
    uintptr_t lastWith(size_t bytes) const { return uintptr_t(m_end) - bytes; }
    bool within(uintptr_t last) const { return uintptr_t(m_at) <= last; }

private:
    template<class T> T read()
    {
        T value{};
        if (!stdext::take_bytes(m_at, m_end, value)) m_ok = false;
        return value;
    }
    const uint8* m_start;
    const uint8* m_at;
    const uint8* m_end;
    bool m_ok = true;
};

// What a map tile's item record (no tooltip) after its id gives the item of that type.
struct ItemRecordValues
{
    uint16 countOrSubType = 1;
    // The record sets the count or sub-type (Item::setCount); else the item keeps 1.
    bool counted = false;
    uint32 quickLootFlags = 0;
    uint32 rarityId = 0;
    // No custom attributes: the record leaves the item as a renewed one.
    bool plain = true;
};
// What of an item type shapes its record: the fields after the id that its kind adds.
struct ItemRecordShape
{
    bool counted = false;  // stackable or chargeable: a count
    bool subTyped = false; // fluid container or splash: a sub-type byte
    bool container = false;
    bool animated = false; // more than one animation phase
    static ItemRecordShape of(const ThingType& type)
    {
        ItemRecordShape shape;
        shape.counted = type.isStackable() || type.isChargeable();
        shape.subTyped = !shape.counted && (type.isFluidContainer() || type.isSplash());
        shape.container = type.isContainer();
        shape.animated = type.getAnimationPhases() > 1;
        return shape;
    }
};

// The same fields as readItemRecord reads, read ahead. Inline: a square described again reads each of its
// items so.
inline ItemRecordValues readItemRecordAhead(RecordsAhead& ahead, const ItemRecordShape& shape,
                                            const ItemRecordLayout& layout)
{
    // Field for field as readItemRecord, without a tooltip.
    ItemRecordValues values;
    if (layout.markByte) ahead.u8();
    if (shape.counted) {
        values.countOrSubType = layout.countU16 ? ahead.u16() : ahead.u8();
        values.counted = true;
    } else if (shape.subTyped) {
        values.countOrSubType = ahead.u8();
        values.counted = true;
    } else if (shape.container && layout.quickLoot) {
        if (ahead.u8() != 0) values.quickLootFlags = ahead.u32();
    }
    if (layout.animationPhase && shape.animated) ahead.u8();
    values.rarityId = ahead.u32();
    if (layout.customAttributes) values.plain = ahead.u16() == 0;
    return values;
}

// Where the fields of an item type's record lie after its id under one layout, when the record's size
// does not hang on its contents (all but a container's under quick loot): a square described again then
// checks the bytes left once for a whole record instead of once a field.
struct ItemRecordPlan
{
    uint8 size = 0; // the bytes after the id; 0: the size varies
    uint8 countAt = 0;
    uint8 countSize = 0; // 0: no count or sub-type, else its bytes
    uint8 rarityAt = 0;
    uint8 attributesAt = 0; // 0: no custom attributes (they never lead a record)
    static ItemRecordPlan of(const ItemRecordShape& shape, const ItemRecordLayout& layout)
    {
        ItemRecordPlan plan;
        if (!shape.counted && !shape.subTyped && shape.container && layout.quickLoot) return plan;
        uint8 at = layout.markByte ? 1 : 0;
        if (shape.counted || shape.subTyped) {
            plan.countAt = at;
            plan.countSize = shape.counted && layout.countU16 ? 2 : 1;
            at += plan.countSize;
        }
        if (layout.animationPhase && shape.animated) ++at;
        plan.rarityAt = at;
        at += 4;
        if (layout.customAttributes) {
            plan.attributesAt = at;
            at += 2;
        }
        plan.size = at;
        return plan;
    }
};

// readItemRecordAhead for a plan of fixed size, the caller having checked that plan.size bytes are left.
inline ItemRecordValues readPlannedRecordAhead(RecordsAhead& ahead, const ItemRecordPlan& plan)
{
    const uint8* const at = ahead.at();
    ItemRecordValues values;
    if (plan.countSize == 1) {
        values.countOrSubType = at[plan.countAt];
        values.counted = true;
    } else if (plan.countSize == 2) {
        std::memcpy(&values.countOrSubType, at + plan.countAt, 2);
        values.counted = true;
    }
    std::memcpy(&values.rarityId, at + plan.rarityAt, 4);
    if (plan.attributesAt != 0) {
        uint16 attributes;
        std::memcpy(&attributes, at + plan.attributesAt, 2);
        values.plain = attributes == 0;
    }
    ahead.skip(plan.size);
    return values;
}
