#pragma once

// The game's feature switches: feature N is bit N of g_game's feature set, 0 to 129. Scripts (and the
// server) switch them for the server generation they talk to; native code names the ones it tests.
#include <framework/stdext/types.h>

namespace Kav {

enum GameFeature : int32
{
    GamePlayerMounts = 12,        // outfits carry a mount
    GameSpritesU32 = 18,          // the classic sprite file counts its sprites in a U32
    GamePlayerAddons = 44,        // outfits carry addons
    GameSpritesAlphaChannel = 56, // classic sprite pixels carry an alpha byte
    GameAnimationTimings = 59,    // the thing-type file carries an animator block per animated group
    GameCreatureFrameGroups = 71, // creatures have idle and moving frame groups in the thing-type file
    GameWingsAuraBirds = 104,     // outfits carry wings, an aura and birds
    GameOutfitShaders = 106,      // outfits carry a shader name
    GameOutfitBars = 113,         // outfits name health- and mana-bar backgrounds
    GameStreamDataFiles = 118,    // data files are read from disk as they go, not loaded whole
    LastGameFeature = 130
};

} // namespace Kav
