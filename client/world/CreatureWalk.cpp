// A creature's steps and jumps. A step slides the creature, already on its new tile, from the square
// it left: the self-rescheduling "nextWalkUpdate" event advances the walked pixels by the step's
// duration, cycles the outfit's walking phases and keeps the creature on the walking list of the tile
// under its feet; "terminateWalk" ends it. The duration follows the game's versions and features
// closely, with their integer and single-precision truncations.
#include <algorithm>
#include <client/data/ThingTypeManager.h>
#include <client/session/Game.h>
#include <client/world/Creature.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <climits>
#include <cmath>
#include <framework/app/GraphicalApplication.h>
#include <framework/core/EventDispatcher.h>
#include <utility>

namespace {

constexpr double kUnsetCoefficient = -1;
double g_speedK1 = kUnsetCoefficient, g_speedK2 = kUnsetCoefficient, g_speedK3 = kUnsetCoefficient;

constexpr int kCreatureCategory = 1;
// A square without ground speed walks like ground of speed 150; none at all takes a second.
constexpr int32 kDefaultGroundSpeed = 150;
constexpr int32 kNoTileInterval = 1000;
// Added to a step unless feature 120 times it by frames.
constexpr int32 kStepSlack = 10;
constexpr float kFrameMillis = 15.0f;
constexpr int kMinFootDelay = 20;
constexpr int kWalkFinishMillis = 50;
// Feature 91 slows the local player's own steps by this much.
constexpr int32 kSlowerManualWalking = 25;
// Jumps are drawn at most this many pixels high: higher than any screen, while the points a jump
// shifts stay far within the int range.
constexpr int kMaxJumpHeight = 1 << 16;

bool feature(Kav::GameFeature f)
{
    return g_game.getFeature(f);
}

int graphicsFps()
{
    return g_app.getGraphicsFps();
}

// Schedules on `spare` when there is one, else on a new event that becomes the spare: the walk's
// events come every few milliseconds, so their objects are re-armed rather than made anew. The event
// holds `creature` while its callback, which captures the plain pointer and so needs no heap block, lives.
// The callback is a small lambda, made into each call's std::function in place. Once made, a spare
// stays for the creature's life (a dispatcher shut down leaves it unarmed, as good as the dummy it would
// hand out), so the creature's plain pointers to its walk events always point into its spares.
template<class Callback>
ScheduledEvent* scheduleOnSpare(ScheduledEventPtr& spare, std::string_view name, const Callback& callback, int delay,
                                Creature* creature)
{
    if (spare)
        g_dispatcher.rescheduleEventKeeping(spare, name, callback, delay, *creature);
    else
        spare = g_dispatcher.scheduleEventKeeping(std::string(name), callback, delay, LuaObjectPtr(creature));
    return spare.get();
}

// The creature whose "nextWalkUpdate" event is running on this thread: that event is no longer armed,
// so a finish scheduled meanwhile re-arms it instead of the other spare, and a walking creature keeps
// to one event object.
thread_local const Creature* t_runningUpdate = nullptr;

struct RunningUpdate
{
    const Creature* outer = t_runningUpdate;
    explicit RunningUpdate(const Creature& creature) { t_runningUpdate = &creature; }
    ~RunningUpdate() { t_runningUpdate = outer; }
    RunningUpdate(const RunningUpdate&) = delete;
    RunningUpdate& operator=(const RunningUpdate&) = delete;
};

// The tile under the bottom-right pixel of the drawn square, of the 3x3 squares around the one walked
// to (counted from the square up and left of it); null when the pixel falls outside them.
const TilePtr kNoTile;

// The map's own slot (or kNoTile): compared and copied only when it changes, without a reference
// taken and dropped each update.
const TilePtr& tileUnderStep(const Creature& creature, int size)
{
    const Point corner = creature.getWalkOffset() - creature.getDisplacement() + Point(2 * size - 1, 2 * size - 1);
    const int i = corner.x / size - 1, j = corner.y / size - 1;
    if (corner.x < 0 || corner.y < 0 || i > 1 || j > 1) return kNoTile;
    return g_map.getOrCreateTile(creature.getPrewalkingPosition().translated(i, j));
}

// Takes the creature off a tile's walking list. The list is only searched for it, so no reference is
// taken for the call (whoever runs the walk holds the creature).
void leaveWalkingList(Tile& tile, Creature* creature)
{
    CreaturePtr self(creature, stdext::no_add_ref);
    tile.removeWalkingCreature(self);
    self.release_no_dec();
}

// Takes a pending walk event (one of the two spares' objects) out without a trace; the spare stays for
// the next step.
void withdraw(ScheduledEvent*& event, const ScheduledEventPtr& spare, const ScheduledEventPtr& otherSpare)
{
    if (!event) return;
    g_dispatcher.withdrawEvent(event == spare.get() ? spare : otherSpare);
    event = nullptr;
}

// A float quotient truncated to 0..cap (infinity and NaN included).
int truncCapped(float value, int cap)
{
    if (!(value >= 0)) return 0;
    return value >= static_cast<float>(cap) ? cap : static_cast<int>(value);
}

} // namespace

void Creature::setSpeedCoefficients(double k1, double k2, double k3)
{
    g_speedK1 = k1;
    g_speedK2 = k2;
    g_speedK3 = k3;
}

// --- step timing ---

uint16 Creature::getStepDuration(bool ignoreDiagonal, Kav::Direction direction)
{
    int32* held = direction == Kav::InvalidDirection && m_holdStepBase ? &m_heldStepDuration[ignoreDiagonal] : nullptr;
    if (held && *held != kNoHeldStepBase) return static_cast<uint16>(*held);
    const uint16 duration = stepDuration(ignoreDiagonal, direction);
    if (held) *held = duration;
    return duration;
}

uint16 Creature::stepDuration(bool ignoreDiagonal, Kav::Direction direction)
{
    int32 duration;
    if (direction == Kav::InvalidDirection && m_heldStepBase != kNoHeldStepBase) {
        duration = m_heldStepBase;
    } else {
        duration = stepDurationBase(direction);
        if (direction == Kav::InvalidDirection && m_holdStepBase) m_heldStepBase = duration;
    }
    if (duration == kNoStep) return 0;

    const float diagonalFactor = g_game.getClientVersion() <= 810 ? 2 : 3;
    if (!ignoreDiagonal && m_lastStepDirection >= Kav::NorthEast && m_lastStepDirection <= Kav::NorthWest)
        duration = static_cast<int32>(static_cast<float>(duration) * diagonalFactor);

    const bool serverWalking = isServerWalking();
    if (!serverWalking && feature(Kav::GameSlowerManualWalking)) duration += kSlowerManualWalking;
    if (serverWalking && feature(Kav::GameNewWalking) && m_serverStepDuration != 0) return m_serverStepDuration;
    return static_cast<uint16>(duration);
}

int32 Creature::stepDurationBase(Kav::Direction direction)
{
    uint16 speed = m_speed;
    if (speed == 0) return kNoStep;
    const bool newSpeedLaw = feature(Kav::GameNewSpeedLaw);
    if (newSpeedLaw) speed = static_cast<uint16>(speed * 2);

    Position tilePos;
    if (direction == Kav::InvalidDirection) {
        tilePos = m_lastStepToPosition;
        if (!tilePos.isValid()) tilePos = getPrewalkingPosition(true);
    } else {
        const Position from = getPrewalkingPosition(true);
        tilePos = from.translatedToDirection(direction);
        if (!tilePos.isValid()) tilePos = from;
    }

    int32 interval = kNoTileInterval;
    if (speed != 0) {
        if (const TilePtr& tile = g_map.getTile(tilePos)) {
            const int32 groundSpeed = tile->getGroundSpeed();
            interval = (groundSpeed != 0 ? groundSpeed : kDefaultGroundSpeed) * 1000;
        }
    }

    int32 duration;
    if (newSpeedLaw && g_speedK1 != kUnsetCoefficient && g_speedK2 != kUnsetCoefficient &&
        g_speedK3 != kUnsetCoefficient) {
        double k = 1;
        if (static_cast<double>(speed) > -g_speedK2) {
            k = std::floor(g_speedK1 * std::log((speed >> 1) + g_speedK2) + g_speedK3 + 0.5);
            // NaN (from the server's coefficients) counts as not positive.
            if (!(k > 0)) k = 1;
        }
        duration = static_cast<int32>(std::floor(interval / k));
    } else {
        // A doubled speed of 32768 or more wraps to 0: the duration of speed 0 rather than a division by 0.
        if (speed == 0) return kNoStep;
        duration = interval / speed;
    }

    // From version 900 steps take whole beats of the server, unless it sends their durations.
    const int beat = g_game.getServerBeat();
    if (g_game.getClientVersion() >= 900 && !feature(Kav::GameNewWalking) && beat > 0)
        duration = static_cast<int32>(std::ceil(static_cast<float>(duration) / static_cast<float>(beat)) *
                                      static_cast<float>(beat));
    return std::max(duration, beat);
}

float Creature::getStepProgress()
{
    return static_cast<float>(m_walkTimer.ticksElapsed()) / static_cast<float>(getStepDuration());
}

int Creature::getStepTicksLeft()
{
    // Held within the int range: 2^31 ms (24.8 days) after the last step the difference passes it, and
    // cut to int it turned into a step far ahead.
    const ticks_t left = getStepDuration() - m_walkTimer.ticksElapsed();
    return static_cast<int>(std::clamp<ticks_t>(left, INT_MIN, INT_MAX));
}

// --- a step ---

void Creature::walk(const Position& oldPos, const Position& newPos)
{
    if (oldPos == newPos) return;
    const Kav::Direction direction = Position::getDirectionFromPos(oldPos, newPos);
    m_lastStepFromPosition = oldPos;
    m_lastStepToPosition = newPos;
    m_lastStepDirection = direction;
    m_direction = direction;
    m_walkDirection = direction;
    m_walking = true;
    m_walkTimer.restart();
    m_walkedPixels = 0;
    // A step that follows at once keeps its walking frames: the pending finish is called off. Its
    // event, still armed, becomes the update spare, so re-arming it for the step's first update
    // withdraws it in the same move; withdrawn here only when no update was armed.
    ScheduledEvent* finish = std::exchange(m_walkFinishAnimEvent, nullptr);
    if (finish) std::swap(m_walkUpdateSpare, m_walkFinishSpare);
    nextWalkUpdate();
    if (finish && m_walkUpdateEvent != finish) withdraw(finish, m_walkUpdateSpare, m_walkFinishSpare);
}

void Creature::nextWalkUpdate()
{
    // An update pending on the update spare (a step or speed change before the last one's update ran)
    // stays armed: re-armed below, it moves within the dispatcher's queue instead of leaving it and
    // coming back. One pending on the other spare goes now.
    if (m_walkUpdateEvent != m_walkUpdateSpare.get()) withdraw(m_walkUpdateEvent, m_walkUpdateSpare, m_walkFinishSpare);
    // Each update (a nested one too, from a speed change) starts from fresh figures.
    struct HoldStepBase
    {
        Creature& c;
        explicit HoldStepBase(Creature& creature) : c(creature)
        {
            forget();
            c.m_holdStepBase = true;
        }
        ~HoldStepBase()
        {
            c.m_holdStepBase = false;
            forget();
        }
        void forget() { c.m_heldStepBase = c.m_heldStepDuration[0] = c.m_heldStepDuration[1] = kNoHeldStepBase; }
    } hold(*this);
    advanceWalk();
    if (!m_walking) {
        withdraw(m_walkUpdateEvent, m_walkUpdateSpare, m_walkFinishSpare); // already gone when the walk ended
        return;
    }

    int delay;
    if (feature(Kav::GameSmoothWalkTiming))
        delay = std::max(1, getStepDuration(true) / std::max(1, graphicsFps()));
    else
        delay = static_cast<int>(static_cast<float>(getStepDuration()) / static_cast<float>(squareSize()));
    m_walkUpdateEvent = scheduleOnSpare(
        m_walkUpdateSpare, "nextWalkUpdate",
        [this] {
            m_walkUpdateEvent = nullptr;
            const RunningUpdate running(*this);
            nextWalkUpdate();
        },
        delay, this);
}

void Creature::releaseStepHold()
{
    m_holdStepBase = false;
    m_heldStepBase = m_heldStepDuration[0] = m_heldStepDuration[1] = kNoHeldStepBase;
}

void Creature::advanceWalk()
{
    const int size = squareSize();
    const bool smooth = feature(Kav::GameSmoothWalkTiming);
    const int32 interval = getStepDuration(true) + (smooth ? 0 : kStepSlack);
    const float pixelMillis = static_cast<float>(interval) / static_cast<float>(size);
    const ticks_t elapsed = m_walkTimer.ticksElapsed();

    const int walked = truncCapped(static_cast<float>(elapsed) / pixelMillis, size);
    const float frameMillis = smooth ? std::max(1.0f, 1000.0f / static_cast<float>(graphicsFps())) : kFrameMillis;
    m_walkedPixels = static_cast<uint16>(std::max<int>(m_walkedPixels, walked));
    const int ahead =
        std::max<int>(truncCapped((static_cast<float>(elapsed) + frameMillis) / pixelMillis, size), m_walkedPixels);

    updateWalkAnimation(static_cast<uint16>(walked));
    computeWalkOffset(m_walkedPixels, false);
    computeWalkOffset(static_cast<uint16>(ahead), true);

    // The local player ends its own steps.
    if (isLocalPlayer() || !m_walking || elapsed < getStepDuration()) {
        updateStepTile();
        return;
    }
    // The last update: terminateWalk would take the creature off the tile it just moved onto, so it
    // only leaves the one it was on (the tile under it is still made and announced as before).
    const TilePtr& under = tileUnderStep(*this, size);
    if (under != m_walkingTile) {
        const TilePtr newTile = under; // held: the announcement below may change the map
        if (m_walkingTile) leaveWalkingList(*m_walkingTile, this);
        m_walkingTile = nullptr;
        if (newTile && newTile->isEmpty()) g_map.notifyTileChanged(newTile->getPosition(), false);
    }
    terminateWalk();
}

void Creature::updateWalkAnimation(uint16 walkedPixels)
{
    if (m_outfit->getCategory() != kCreatureCategory) return;
    const int size = squareSize();
    const int phases = getOutfitAnimationPhases();
    int footPhases = phases - 1;

    const bool faster = feature(Kav::GameFasterAnimations);
    const int stepDuration = getStepDuration(true);
    int footDelay = stepDuration;
    if (footPhases > 0) footDelay = (stepDuration + 20) / (faster ? 2 * footPhases : footPhases);
    if (!faster) footDelay += 10;

    if (m_outfit->getMount() != 0) {
        const ThingTypeList& types = g_things.getThingTypes(ThingCategory::Creature);
        const auto mount = static_cast<size_t>(m_outfit->getMount());
        if (m_outfit->getMount() > 0 && mount < types.size() && types[mount] &&
            phases > types[mount]->getAnimationPhases())
            footPhases = types[mount]->getAnimationPhases() - 1;
    }

    // A look without phases has no foot phases either.
    if (footPhases <= 0) {
        m_walkAnimationPhase = 0;
    } else {
        const uint16 delay = std::max<uint16>(static_cast<uint16>(footDelay), kMinFootDelay);
        const ticks_t now = g_clock.millis();
        if (m_footLastStep + delay > now) {
            if (m_walkAnimationPhase == 0 && walkedPixels < size) m_walkAnimationPhase = (m_footStep % footPhases) + 1;
        } else if (walkedPixels < size) {
            ++m_footStep;
            m_walkAnimationPhase = (m_footStep % footPhases) + 1;
            m_footLastStep = now - m_footLastStep > delay * 1.5 ? now : m_footLastStep + delay;
        }
    }

    if (walkedPixels == size && !m_walkFinishAnimEvent) scheduleWalkFinish("updateWalkAnimation");
}

void Creature::scheduleWalkFinish(std::string_view name)
{
    if (t_runningUpdate == this && !m_walkUpdateEvent) std::swap(m_walkUpdateSpare, m_walkFinishSpare);
    m_walkFinishAnimEvent = scheduleOnSpare(
        m_walkFinishSpare, name,
        [this] {
            m_walkAnimationPhase = 0;
            m_footStep = 0;
            m_walkFinishAnimEvent = nullptr;
        },
        kWalkFinishMillis, this);
}

void Creature::computeWalkOffset(uint16 walkedPixels, bool next)
{
    Point& offset = next ? m_nextWalkOffset : m_walkOffset.edit();
    offset = Point();
    const int back = squareSize() - walkedPixels;
    switch (m_walkDirection) {
    case Kav::North:
        offset.y = back;
        break;
    case Kav::East:
        offset.x = -back;
        break;
    case Kav::South:
        offset.y = -back;
        break;
    case Kav::West:
        offset.x = back;
        break;
    case Kav::NorthEast:
        offset = Point(-back, back);
        break;
    case Kav::SouthEast:
        offset = Point(-back, -back);
        break;
    case Kav::SouthWest:
        offset = Point(back, -back);
        break;
    case Kav::NorthWest:
        offset = Point(back, back);
        break;
    default:
        break;
    }
}

void Creature::updateStepTile()
{
    const TilePtr& under = tileUnderStep(*this, squareSize());
    if (under == m_walkingTile) return;

    TilePtr newTile = under; // held: the announcement below may change the map
    if (m_walkingTile) leaveWalkingList(*m_walkingTile, this);
    if (newTile) {
        newTile->addWalkingCreature(CreaturePtr(this));
        // The views may have left the empty square out of what they draw.
        if (newTile->isEmpty()) g_map.notifyTileChanged(newTile->getPosition(), false);
    }
    m_walkingTile = std::move(newTile);
}

void Creature::terminateWalk()
{
    withdraw(m_walkUpdateEvent, m_walkUpdateSpare, m_walkFinishSpare);
    if (m_walkingTile) {
        leaveWalkingList(*m_walkingTile, this);
        m_walkingTile = nullptr;
    }
    m_walking = false;
    m_walkedPixels = 0;
    m_walkOffset = Point();
    m_nextWalkOffset = Point();
    if (!m_walkFinishAnimEvent) scheduleWalkFinish("terminateWalk");
}

void Creature::stopWalk()
{
    if (m_walking) terminateWalk();
}

// --- jumping ---

void Creature::jump(int height, int duration)
{
    // 0 would turn the parabola's 0/0 into the delay of the next event.
    if (height <= 0 || duration <= 0) return;
    if (!m_jumpOffset->isNull()) return;
    m_jumpTimer.restart();
    m_jumpHeight = static_cast<float>(std::min(height, kMaxJumpHeight));
    m_jumpDuration = static_cast<float>(duration);
    updateJump();
}

void Creature::updateJump()
{
    const ticks_t t = m_jumpTimer.ticksElapsed();
    const float height = m_jumpHeight, duration = m_jumpDuration;
    const float a = -4.0f * height / (duration * duration);
    const float b = 4.0f * height / duration;
    const double td = static_cast<double>(t);
    const double h = a * td * td + b * td;
    const double rounded = std::round(h);
    if (td >= duration) {
        m_jumpOffset = PointF(0, 0);
        return;
    }
    m_jumpOffset = PointF(static_cast<float>(h), static_cast<float>(h));

    // The next time the height reaches another whole pixel: on the rising side the earlier root,
    // on the falling side the later one.
    const auto half = static_cast<ticks_t>(duration * 0.5);
    const auto sideOf = [half](ticks_t time, int side) { return half > time ? 1 : half < time ? -1 : side; };
    int side = sideOf(t, 0);
    ticks_t next = t;
    for (int i = 1; i <= 2; ++i) {
        const double target = rounded + side * i;
        const double disc = std::max(0.0, 4.0 * a * target + static_cast<double>(b) * b);
        next = static_cast<ticks_t>(std::round((std::sqrt(disc) * side - b) / (2.0 * a)));
        side = sideOf(next, side);
        if (next != t) break;
    }
    const CreaturePtr self(this);
    g_dispatcher.scheduleEvent(
        "updateJump", [self] { self->updateJump(); }, static_cast<int>(next - t));
}
