#pragma once

// The path searches' shared vocabulary: the result codes and flags of g_map.findPath, and the result
// the asynchronous search hands to its callback. The callback runs on the logic thread; the result is
// shared, so the callback may keep it. The searches themselves are members of Map (MapPathFinding.cpp,
// MapPathAsync.cpp, MapEveryPath.cpp).
#include <client/world/Position.h>
#include <functional>
#include <memory>
#include <vector>

namespace Kav {

enum PathFindResult : int32
{
    PathFindResultOk = 0,
    PathFindResultSamePosition = 1,
    PathFindResultImpossible = 2, // start and goal on different floors
    PathFindResultTooFar = 3,     // the complexity limit was reached first
    PathFindResultNoWay = 4,
};

enum PathFindFlags : int32
{
    PathFindAllowNotSeenTiles = 1,
    PathFindAllowCreatures = 2,
    PathFindAllowNonPathable = 4,
    PathFindAllowNonWalkable = 8,
    PathFindIgnoreCreatures = 16,
};

} // namespace Kav

struct PathFindResult
{
    Kav::PathFindResult status = Kav::PathFindResultNoWay;
    std::vector<Kav::Direction> path;
    uint32 complexity = 0; // nodes taken from the open list
    Position start;
    Position destination;
};

using PathFindResultPtr = std::shared_ptr<PathFindResult>;
using PathFindCallback = std::function<void(const PathFindResultPtr&)>;
