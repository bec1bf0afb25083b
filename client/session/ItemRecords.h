#pragma once

// Reading an item record (after its id) with the features that shape it taken once: a map description
// reads thousands of them under the same features.
#include <client/declarations.h>
#include <framework/net/declarations.h>

class InputMessage;

struct ItemRecordLayout
{
    bool markByte = false;
    bool countU16 = false;
    bool quickLoot = false;
    bool animationPhase = false;
    bool tooltip = false;
    bool customAttributes = false;

    // The layout under g_game's features now.
    static ItemRecordLayout current();
};

// The item of client id `id` and the rest of its record; throws "unable to create item with invalid id
// %d" for an id without an item type. With renewDescribed, an old item of the square being described is
// made over when one is left (Map::renewDescribedItem) instead of a new one made.
ItemPtr readItemRecord(InputMessage& msg, int id, bool hasTooltip, const ItemRecordLayout& layout,
                       bool renewDescribed = false);
