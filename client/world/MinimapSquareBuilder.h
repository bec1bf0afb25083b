#pragma once

// What the minimap records of a square, summed up thing by thing from the bottom of its stack. The
// tile's own query walks its stack through it, and a described square's items are summed as they join
// (Map::addDescribedItems), so that the square's record needs no second walk; both give one answer.
#include <client/data/ThingType.h>
#include <client/world/Minimap.h>
#include <algorithm>
#include <cstddef>

class MinimapSquareBuilder
{
public:
    // What add takes of an item type, worked out once: a description adds the same few types over and over.
    struct Step
    {
        bool ground = false;
        bool notWalkable = false;
        bool notPathable = false;
        bool groundLike = false;
        uint8 color = 0; // the low byte of the minimap colour, 0 unless groundLike
        uint16 groundSpeed = 0;
    };
    static Step stepOf(const ThingType& type)
    {
        Step step;
        step.ground = type.isGround();
        if (step.ground) step.groundSpeed = type.getGroundSpeed();
        step.notWalkable = type.isNotWalkable();
        step.notPathable = type.isNotPathable();
        step.groundLike = type.isGroundLike();
        step.color = step.groundLike ? static_cast<uint8>(type.getMinimapColor() & 0xFF) : 0;
        return step;
    }
    // The next item up the stack, by its type's step.
    void addItem(const Step& step)
    {
        if (m_count++ == 0 && step.ground) {
            m_hasGround = true;
            m_groundSpeed = step.groundSpeed;
        }
        if (step.notWalkable) m_walkable = false;
        if (step.notPathable) m_pathable = false;
        // The colour is the last one of the ground-like things from the bottom up.
        if (m_groundLike) {
            m_groundLike = step.groundLike;
            if (step.color != 0) m_color = step.color;
        }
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
        square.walkable = m_walkable && m_hasGround;
        square.pathable = m_pathable;
        square.color = colorOverride != 0 ? colorOverride : m_color;
        square.groundSpeed = serverGroundSpeed != 0 ? serverGroundSpeed : m_groundSpeed;
        return square;
    }
    // finish as the minimap's record (Minimap::makeRecord), without the square between.
    MinimapTile record(uint8 colorOverride, uint16 serverGroundSpeed) const
    {
        uint8 flags = Kav::MinimapTileWasSeen;
        if (!m_pathable) flags |= Kav::MinimapTileNotPathable;
        if (!m_walkable || !m_hasGround) flags |= Kav::MinimapTileNotWalkable;
        const unsigned speed = serverGroundSpeed != 0 ? serverGroundSpeed : m_groundSpeed;
        // Tenths rounded up; a speed of 0 stays 0.
        return {flags, colorOverride != 0 ? colorOverride : m_color, uint8(std::min((speed + 9) / 10, 255u))};
    }

private:
    size_t m_count = 0;
    bool m_walkable = true;
    bool m_pathable = true;
    bool m_hasGround = false;
    bool m_groundLike = true;
    uint8 m_color = 255;
    uint16 m_groundSpeed = 100;
};
