// A creature's outfit drawn into a rectangle, as widgets show it: standing (walk phase 0). Kept apart
// from the creature's own drawing on the map, which builds on the same outfit drawing.
#include <client/world/Creature.h>

void Creature::drawOutfit(const Rect& destRect, Kav::Direction direction, const Color& color, bool animate,
                          bool forWidget, bool oldScaling)
{
    // The image colour is not the outfit's: its colours come from the palette.
    (void)color;
    if (direction == Kav::InvalidDirection) direction = m_direction;
    m_outfit->drawInRect(destRect, direction, 0, animate, forWidget, oldScaling);
}
