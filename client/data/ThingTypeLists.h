#pragma once

// Emptying a whole list of thing types at once, as a reload and the manager's stop do.
#include <client/data/ThingType.h>
#include <vector>

// Clears the list. A record that only the list refers to is destroyed without an atomic operation,
// and its block is given back once for all the list's records in it: tens of thousands go at a
// reload. Records that others still hold lose the list's reference as usual.
void releaseThingTypes(std::vector<ThingTypePtr>& list);
