// The local player's walking. A step the player asks for is walked at once from the newest pending
// step (a pre-walk); the server's move of the player then confirms it (dropping it and the older
// ones) or, matching none, replaces them with its own move. Steps the server makes on its own (a
// server walk) keep the server-walking flag up until 100 ms after the last one ends.
#include <client/data/SpriteManager.h>
#include <client/session/Game.h>
#include <client/world/Item.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <framework/core/Clock.h>
#include <framework/core/EventDispatcher.h>
#include <framework/core/Extras.h>
#include <framework/core/ScheduledEvent.h>
#include <framework/scripting/LuaFieldCalls.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

namespace {

// A step may follow the previous one this long after that one's duration.
constexpr int kStepRepeatMillis = 300;
// After the last server step the flag stays up this long.
constexpr int kServerWalkEndMillis = 100;

bool isDiagonal(Kav::Direction direction)
{
    return direction >= Kav::NorthEast && direction <= Kav::NorthWest;
}

} // namespace

LocalPlayer::LocalPlayer() : m_skillsLevel(14), m_skillsBaseLevel(14), m_skillsLevelPercent(14)
{
    m_baseSpeed = -1;
}

LocalPlayer::~LocalPlayer() = default;

void LocalPlayer::debugWalk(const char* what)
{
    if (g_extras.debugWalking) g_logger.info(stdext::format("[%i] %s", int(g_clock.millis()), what));
}

Position LocalPlayer::getPrewalkingPosition(bool last) const
{
    if (m_preWalks.empty()) return m_position;
    if (last || m_preWalks.size() == 1) return last ? m_preWalks.back() : m_position;
    return m_preWalks[m_preWalks.size() - 2];
}

bool LocalPlayer::isWalkLocked() const
{
    return m_walkLockEnd != 0 && g_clock.millis() < m_walkLockEnd;
}

void LocalPlayer::lockWalk(int millis)
{
    // In 64 bits: the clock passes 2^31 ms after 24.8 days, and the lock must still hold then.
    m_walkLockEnd = std::max<int64>(m_walkLockEnd, g_clock.millis() + millis);
}

bool LocalPlayer::canWalk(Kav::Direction, bool ignoreLock)
{
    if (!ignoreLock && isWalkLocked()) return false;
    if (m_speed == 0) return false;

    const ticks_t elapsed = m_walkTimer.ticksElapsed();
    const int stepDuration = getStepDuration(false, Kav::InvalidDirection);
    const bool prewalking = isPreWalking();
    if (m_walking && elapsed < stepDuration && !isAutoWalking() && !m_serverWalking) return false;
    if (prewalking) {
        if (!m_lastPrewalkDone) return false;
        const TilePtr& tile = g_map.getTile(getPrewalkingPosition(true));
        if (tile && tile->isBlocking()) return false;
    }
    if (m_walking && !isAutoWalking() && !m_serverWalking && (!prewalking || !m_lastPrewalkDone)) return false;

    const size_t maxSteps = g_game.getMaxPreWalkingSteps();
    if (!prewalking) return maxSteps > m_preWalks.size() || elapsed >= stepDuration + kStepRepeatMillis;

    if (!g_game.getFeature(Kav::GameNewWalking)) return false;
    if (m_preWalks.size() >= maxSteps) return elapsed >= stepDuration + kStepRepeatMillis;
    if (isDiagonal(Position::getDirectionFromPos(m_position, m_preWalks.back()))) return false;
    const TilePtr& tile = g_map.getTile(getPrewalkingPosition(false));
    return tile && tile->isWalkable(false);
}

void LocalPlayer::preWalk(Kav::Direction direction)
{
    // A script may still hold the player of an ended session: the step would stand on the map for good.
    if (m_sessionEnded) return;
    // A step that goes nowhere is never walked nor confirmed: kept, it would hold walking for good.
    if (direction < Kav::North || direction > Kav::NorthWest) {
        g_logger.logFunc(Fw::LogError, stdext::format("invalid direction %d", int(direction)), "LocalPlayer::preWalk");
        return;
    }
    const Position from = m_preWalks.empty() ? m_position : m_preWalks.back();
    const Position to = from.translatedToDirection(direction);
    // Cancelled but kept: the server-walking flag stays up until the pre-walk ends it.
    if (m_serverWalkEndEvent) m_serverWalkEndEvent->cancel();
    m_lastPrewalkDone = false;
    m_preWalks.push_back(to);
    if (m_preWalks.size() > 1) g_map.refreshMapViews();
    creatureWalk(from, to);
}

void LocalPlayer::walk(const Position& oldPos, const Position& newPos)
{
    debugWalk("LocalPlayer::walk");
    m_autoWalkRetries = 0;
    if (m_preWalks.empty()) {
        debugWalk("LocalPlayer::walk server walk");
        serverWalk(oldPos, newPos);
        return;
    }
    for (size_t i = 0; i < m_preWalks.size(); ++i) {
        if (m_preWalks[i] != newPos) continue;
        m_preWalks.erase(m_preWalks.begin(), m_preWalks.begin() + std::ptrdiff_t(i) + 1);
        if (m_preWalks.empty()) advanceWalk();
        return;
    }
    debugWalk("LocalPlayer::walk invalid prewalk");
    m_preWalks.clear();
    serverWalk(oldPos, newPos);
}

void LocalPlayer::serverWalk(const Position& oldPos, const Position& newPos)
{
    m_serverWalking = true;
    cancelServerWalkEnd();
    creatureWalk(oldPos, newPos);
}

void LocalPlayer::cancelServerWalkEnd()
{
    if (m_serverWalkEndEvent) m_serverWalkEndEvent->cancel();
    m_serverWalkEndEvent = nullptr;
}

void LocalPlayer::advanceWalk()
{
    if (!m_walking) return;
    Creature::advanceWalk();
    if (!m_walking || m_walkTimer.ticksElapsed() < getStepDuration(false, Kav::InvalidDirection)) return;
    m_lastPrewalkDone = true;
    if (m_preWalks.empty()) terminateWalk();
}

void LocalPlayer::computeWalkOffset(uint16 walkedPixels, bool next)
{
    if (m_preWalks.empty()) {
        Creature::computeWalkOffset(walkedPixels, next);
        return;
    }
    // Still on its old square: drawn moving toward the newest pre-walk.
    Point& offset = next ? m_nextWalkOffset : m_walkOffset.edit();
    offset = Point();
    const int walked = walkedPixels;
    const Kav::Direction d = m_walkDirection;
    if (d == Kav::North || d == Kav::NorthEast || d == Kav::NorthWest) offset.y = -walked;
    if (d == Kav::South || d == Kav::SouthEast || d == Kav::SouthWest) offset.y = walked;
    if (d == Kav::East || d == Kav::NorthEast || d == Kav::SouthEast) offset.x = walked;
    if (d == Kav::West || d == Kav::SouthWest || d == Kav::NorthWest) offset.x = -walked;
}

void LocalPlayer::terminateWalk()
{
    debugWalk("terminateWalk");
    Creature::terminateWalk();
    m_preWalks.clear();
    m_walking = false;
    if (m_serverWalking) {
        cancelServerWalkEnd();
        const LocalPlayerPtr self(this);
        m_serverWalkEndEvent = g_dispatcher.scheduleEvent(
            "terminateWalk",
            [self] {
                self->m_serverWalking = false;
                self->m_serverWalkEndEvent = nullptr;
            },
            kServerWalkEndMillis);
    }
    releaseStepHold();
    notifyField("onWalkFinish");
}

void LocalPlayer::stopWalk()
{
    debugWalk("stopWalk");
    // Dropped first: the walk's end tells scripts, which may take the next step ahead right then.
    m_preWalks.clear();
    Creature::stopWalk();
}

void LocalPlayer::turn(Kav::Direction direction)
{
    m_direction = direction;
    notifyField("onTurn", direction);
}

void LocalPlayer::cancelWalk(Kav::Direction direction)
{
    debugWalk("cancelWalk");
    if (!m_preWalks.empty()) {
        m_preWalks.clear();
        stopWalk();
    }
    g_map.refreshMapViews();
    if (repeatAutoWalk()) return;
    // A script told of the walk's end (or of the follow that the retry's stop ended) ended the session:
    // the refusal belongs to no session now.
    if (m_sessionEnded) return;
    if (!(g_game.isIgnoringServerDirection() && g_game.getFeature(Kav::GameNewWalking))) m_direction = direction;
    notifyField("onCancelWalk", direction);
}

void LocalPlayer::onServerCancelWalk(Kav::Direction direction)
{
    if (g_game.getFeature(Kav::GameNewWalking)) return;
    cancelWalk(direction);
}

bool LocalPlayer::predictiveCancelWalk(const Position& pos, uint32 walkId, Kav::Direction direction)
{
    const auto debug = [](const std::string& text) {
        if (g_extras.debugPredictiveWalking) g_logger.info(text);
    };
    debug(stdext::format("[%i] predictiveCancelWalk: %i - %i", int(g_clock.millis()), int(walkId),
                         int(m_preWalks.size())));
    const int64 dx = int64(pos.x) - m_walkMatrixOrigin.x, dy = int64(pos.y) - m_walkMatrixOrigin.y;
    if (pos.z == m_walkMatrixOrigin.z && std::abs(dx) <= kMatrixRadius && std::abs(dy) <= kMatrixRadius) {
        if (walkId == 0) walkId = uint32(++m_walkMatrixCounter);
        m_walkMatrix[size_t(dy + kMatrixRadius)][size_t(dx + kMatrixRadius)] = int32(walkId);
    }
    for (size_t i = 0; i < m_preWalks.size(); ++i) {
        if (m_preWalks[i] != pos) continue;
        debug(stdext::format("[%i] predictiveCancelWalk: canceling walk", int(g_clock.millis())));
        if (i == 0) {
            cancelWalk(direction);
            return true;
        }
        m_preWalks.erase(m_preWalks.begin() + std::ptrdiff_t(i), m_preWalks.end());
        // As if the step had run its course, so that the one before it completes now.
        m_walkTimer.setStartTicks(g_clock.millis() - getStepDuration(true, Kav::InvalidDirection) - 50);
        advanceWalk();
        g_map.refreshMapViews();
        return true;
    }
    return false;
}

void LocalPlayer::onPositionChange(const Position& newPos, const Position& oldPos)
{
    Creature::onPositionChange(newPos, oldPos);
    if (newPos == m_autoWalkDestination) {
        m_autoWalkDestination = Position();
        m_autoWalkEnd = Position();
        cancelAutoWalkRetry();
    } else if (m_autoWalkDestination.isValid() && newPos == m_autoWalkEnd) {
        autoWalk(m_autoWalkDestination, false);
    }
    recenterWalkMatrix(newPos);
}
