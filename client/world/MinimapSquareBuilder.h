#pragma once

// What the minimap records of a square, summed up thing by thing from the bottom of its stack. The
// tile's own query walks its stack through it, and a described square's items are summed as they join
// (Map::addDescribedItems), so that the square's record needs no second walk; both give one answer.
#include <client/data/ThingType.h>
#include <client/world/Minimap.h>
#include <client/world/Thing.h>
#include <algorithm>
#include <cstddef>

class MinimapSquareBuilder
{
public:
    // What add takes of an item type, worked out once: a description adds the same few types over and over.
    struct Step
    {
        bool ground = false;
        // kNotWalkable and kNotPathable as the type is, and kPastGroundLike unless it is ground-like: the
        // bits it sets for the things above it.
        uint8 flags = 0;
        uint8 color = 0; // the low byte of the minimap colour, 0 unless ground-like
        uint16 groundSpeed = 0;
    };
    static Step stepOf(const ThingType& type)
    {
        Step step;
        step.ground = type.isGround();
        if (step.ground) step.groundSpeed = type.getGroundSpeed();
        if (type.isNotWalkable()) step.flags |= kNotWalkable;
        if (type.isNotPathable()) step.flags |= kNotPathable;
        const bool groundLike = isGroundLike(type);
        if (!groundLike) step.flags |= kPastGroundLike;
        step.color = groundLike ? static_cast<uint8>(type.getMinimapColor() & 0xFF) : 0;
        return step;
    }
    // Ground, border, bottom or top, or a splash where it lies among the borders: the walk for the
    // colour goes on past it to the borders and walls above.
    static bool isGroundLike(const ThingType& type)
    {
        return type.isGroundLike() || (type.isSplash() && Thing::splashesLieWithBorders());
    }
    // The next item up the stack, by its type's step.
    void addItem(const Step& step)
    {
        if (m_count++ == 0 && step.ground) {
            m_flags |= kHasGround;
            m_groundSpeed = step.groundSpeed;
        }
        // The colour is the last one of the ground-like things from the bottom up: a colour counts while
        // nothing below was other than ground-like (only ground-like types have one).
        if ((m_flags & kPastGroundLike) == 0 && step.color != 0) m_color = step.color;
        m_flags |= step.flags;
    }
    // The next thing up the stack; isItem is only asked of the bottom one.
    void add(const ThingType& type, bool isItem)
    {
        Step step = stepOf(type);
        step.ground = step.ground && isItem;
        addItem(step);
    }
    size_t count() const { return m_count; }
    // With the tile's own colour (0: none) and the server's ground speed (0: none).
    MinimapSquare finish(uint8 colorOverride, uint16 serverGroundSpeed) const
    {
        MinimapSquare square;
        square.walkable = (m_flags & (kNotWalkable | kHasGround)) == kHasGround;
        square.pathable = (m_flags & kNotPathable) == 0;
        square.color = colorOverride != 0 ? colorOverride : m_color;
        square.groundSpeed = serverGroundSpeed != 0 ? serverGroundSpeed : m_groundSpeed;
        return square;
    }
    // finish as the minimap's record (Minimap::makeRecord), without the square between, as its word
    // (MinimapTile::fromWord).
    uint32 recordWord(uint8 colorOverride, uint16 serverGroundSpeed) const
    {
        // The two blocking bits are the record's own.
        unsigned flags = Kav::MinimapTileWasSeen | (m_flags & (kNotWalkable | kNotPathable));
        if ((m_flags & kHasGround) == 0) flags |= Kav::MinimapTileNotWalkable;
        const unsigned speed = serverGroundSpeed != 0 ? serverGroundSpeed : m_groundSpeed;
        // Tenths rounded up; a speed of 0 stays 0.
        const unsigned color = colorOverride != 0 ? colorOverride : m_color;
        return flags | color << 8 | std::min((speed + 9) / 10, 255u) << 16;
    }

private:
    // The state in one word: a description copies and passes it square after square.
    static constexpr uint8 kNotPathable = Kav::MinimapTileNotPathable;
    static constexpr uint8 kNotWalkable = Kav::MinimapTileNotWalkable;
    static constexpr uint8 kHasGround = 0x10;
    static constexpr uint8 kPastGroundLike = 0x20; // a thing that is not ground-like lies below
    uint32 m_count = 0;
    uint8 m_flags = 0;
    uint8 m_color = 255;
    uint16 m_groundSpeed = 100;
};
