// The local player's auto-walk (a walk to a square planned by the map's asynchronous path search and
// sent to the server as a list of directions) and the walk matrix, the record of the server's walk
// cancellations on the 7 x 7 squares around the player.
#include <client/session/Game.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/Extras.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

namespace {

constexpr int kPathFound = 0;
constexpr size_t kMaxAutoWalkSteps = 127;
constexpr size_t kMaxNewAutoWalkSteps = 4095;
constexpr int kMaxAutoWalkRetries = 3;
constexpr int kRetryMillis = 200;
// A fresh auto-walk holds off single steps this long.
constexpr int kAutoWalkLockMillis = 200;

// The map's asynchronous path search, answered on the logic thread.
void searchTheMap(const LocalPlayerPtr& player, const Position& from, const Position& to)
{
    g_map.findPathAsync(from, to, [player](const PathFindResultPtr& result) {
        player->onAutoWalkPath(result->status, result->path, static_cast<int>(result->complexity), result->start,
                               result->destination);
    });
}

LocalPlayer::PathSearch g_pathSearch = searchTheMap;

} // namespace

void LocalPlayer::setPathSearch(PathSearch search)
{
    g_pathSearch = search ? search : searchTheMap;
}

bool LocalPlayer::autoWalk(const Position& requested, bool retry)
{
    // A copy: the caller may hand over the stored destination itself, which is cleared next.
    const Position destination = requested;
    m_autoWalkDestination = Position();
    m_autoWalkEnd = Position();
    m_autoWalkSearchFrom = Position();
    cancelAutoWalkRetry();
    if (!retry) m_autoWalkRetries = 0;
    const Position from = getPrewalkingPosition(false);
    // A script may still hold the player of an ended session: its path would walk the current one's.
    if (from == destination || m_sessionEnded) return true;
    m_autoWalkDestination = destination;
    m_autoWalkSearchFrom = from;
    g_pathSearch(LocalPlayerPtr(this), from, destination);
    if (!retry) lockWalk(kAutoWalkLockMillis);
    return true;
}

void LocalPlayer::stopAutoWalk()
{
    m_autoWalkDestination = Position();
    m_autoWalkEnd = Position();
    m_autoWalkSearchFrom = Position();
    cancelAutoWalkRetry();
}

void LocalPlayer::cancelAutoWalkRetry()
{
    if (m_autoWalkRetryEvent) m_autoWalkRetryEvent->cancel();
    m_autoWalkRetryEvent = nullptr;
}

void LocalPlayer::onAutoWalkPath(int status, std::vector<Kav::Direction> path, int complexity, const Position& start,
                                 const Position& destination)
{
    // A newer request, or a stop, came in since this search began. The same destination asked again
    // from another square is a newer request too, and its answer is still to come; one answer per request.
    if (destination != m_autoWalkDestination || start != m_autoWalkSearchFrom) return;
    m_autoWalkSearchFrom = Position();
    if (g_extras.debugWalking)
        g_logger.info(stdext::format("Async path search finished with complexity %i/50000", complexity));

    if (status != kPathFound) {
        if (m_autoWalkRetries >= 1 && m_autoWalkRetries <= kMaxAutoWalkRetries) {
            // Each failed search counts as a retry: a path that stays blocked ends in "onAutoWalkFail"
            // after the third instead of being searched again every few hundred ms for ever.
            ++m_autoWalkRetries;
            cancelAutoWalkRetry();
            const LocalPlayerPtr self(this);
            m_autoWalkRetryEvent = g_dispatcher.scheduleEvent(
                "operator()", [self, destination] { self->autoWalk(destination, true); },
                (m_autoWalkRetries - 1) * 100 + kRetryMillis);
            return;
        }
        m_autoWalkDestination = Position();
        notifyField("onAutoWalkFail", status);
        return;
    }

    const size_t limit = g_game.getFeature(Kav::GameNewWalking) ? kMaxNewAutoWalkSteps : kMaxAutoWalkSteps;
    if (path.size() > limit) path.resize(limit);
    if (path.empty()) {
        m_autoWalkDestination = Position();
        notifyField("onAutoWalkFail", status);
        return;
    }
    Position end = getPrewalkingPosition(false);
    for (const Kav::Direction direction : path)
        end = end.translatedToDirection(direction);
    if (end != destination) m_autoWalkEnd = end;
    g_game.autoWalk(path, start);
}

bool LocalPlayer::repeatAutoWalk()
{
    if (!m_autoWalkDestination.isValid()) return false;
    g_game.stop();
    // Stopping ends a follow, and the follow's end ends the auto-walk: nothing is left to retry.
    if (!m_autoWalkDestination.isValid()) return false;
    if (m_autoWalkRetries > kMaxAutoWalkRetries) {
        m_autoWalkDestination = Position();
        return false;
    }
    cancelAutoWalkRetry();
    const LocalPlayerPtr self(this);
    const Position destination = m_autoWalkDestination;
    m_autoWalkRetryEvent = g_dispatcher.scheduleEvent(
        "retryAutoWalk", [self, destination] { self->autoWalk(destination, true); }, kRetryMillis);
    ++m_autoWalkRetries;
    return true;
}

// --- sight and the walk matrix ---

bool LocalPlayer::hasSight(const Position& pos) const
{
    const AwareRange& range = g_map.awareRange();
    return pos.z == m_position.z && std::abs(int64(pos.x) - m_position.x) < range.left &&
           std::abs(int64(pos.y) - m_position.y) < range.top;
}

std::string LocalPlayer::dumpWalkMatrix() const
{
    std::string text;
    for (const auto& row : m_walkMatrix) {
        for (const int32 cell : row)
            text += std::to_string(cell) + "\t";
        text += "\n";
    }
    return text;
}

void LocalPlayer::recenterWalkMatrix(const Position& pos)
{
    const int64 dx = int64(pos.x) - m_walkMatrixOrigin.x, dy = int64(pos.y) - m_walkMatrixOrigin.y;
    const bool near =
        pos.z == m_walkMatrixOrigin.z && std::abs(dx) <= 2 * kMatrixRadius && std::abs(dy) <= 2 * kMatrixRadius;
    decltype(m_walkMatrix) cells{};
    if (near) {
        for (int y = 0; y < kMatrixSide; ++y)
            for (int x = 0; x < kMatrixSide; ++x) {
                const int64 oldX = x + dx, oldY = y + dy;
                if (oldX >= 0 && oldX < kMatrixSide && oldY >= 0 && oldY < kMatrixSide)
                    cells[size_t(y)][size_t(x)] = m_walkMatrix[size_t(oldY)][size_t(oldX)];
            }
    }
    m_walkMatrix = cells;
    m_walkMatrixOrigin = pos;
}
