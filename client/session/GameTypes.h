#pragma once

// Value types of the game session: the combat modes, the unjustified-points record and a VIP entry.
// Plain values, any thread; the Lua conversion runs only on the thread that owns the Lua state.
#include <framework/stdext/types.h>
#include <string>
#include <tuple>

namespace Kav {

// Plain integers on the wire and in scripts; the server gives them their meaning.
enum FightModes : int32
{
};
enum ChaseModes : int32
{
};
enum PVPModes : int32
{
};

} // namespace Kav

// The player's unjustified kills and the time left on the skull, as the server counts them.
struct UnjustifiedPoints
{
    uint8 killsDay = 0;
    uint8 killsDayRemaining = 0;
    uint8 killsWeek = 0;
    uint8 killsWeekRemaining = 0;
    uint8 killsMonth = 0;
    uint8 killsMonthRemaining = 0;
    uint8 skullTime = 0;

    bool operator==(const UnjustifiedPoints&) const = default;
};

// A table of the seven values under "killsDay", "killsDayRemaining", "killsWeek",
// "killsWeekRemaining", "killsMonth", "killsMonthRemaining" and "skullTime".
int luavalue_push(const UnjustifiedPoints& points);

// One entry of the VIP list: name, status, description, icon id, notify on login. Scripts see it as
// an array of the five values.
using Vip = std::tuple<std::string, uint32, std::string, int, bool>;

// Records the server's messages hand to the event handlers; scripts see each as an array of its
// elements, a list of them as an array of arrays.
using IdName = std::tuple<int, std::string>;                    // id, name
using OutfitOffer = std::tuple<int, std::string, int>;          // look type, name, addons
using QuestEntry = std::tuple<int, std::string, bool>;          // id, name, completed
using QuestMission = std::tuple<std::string, std::string, int>; // name, description, mission id
