// The local player's walking requests to the server: one step, a path, a stop and a turn. With
// feature 90 steps and paths go as one message carrying the walk id, the predictive-cancel count and
// the square they start from; without it a step is its own opcode and a path a list of codes.
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/LocalPlayer.h>
#include <client/world/Map.h>
#include <client/world/Tile.h>
#include <framework/core/Clock.h>
#include <framework/core/Extras.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

namespace {

// The count byte of the plain path message, less one; the walk-id message counts in 16 bits.
constexpr size_t kMaxPathSteps = 127;
constexpr size_t kMaxNewWalkPathSteps = 4097;
// The walk-id message's flag: a path, and a path whose first step is already walked ahead.
constexpr uint8 kPathFlag = 4;
constexpr uint8 kPreWalkedPathFlag = 5;

void debugWalk(const char* what)
{
    if (g_extras.debugWalking) g_logger.info(stdext::format("[%i] %s", int(g_clock.millis()), what));
}

} // namespace

void Game::walk(Kav::Direction direction, bool preWalked)
{
    actOnOwnBehalf([&] {
        if (!canPerformGameAction()) return;
        debugWalk("Game::walk");
        const LocalPlayerPtr player = m_localPlayer;
        const ProtocolGamePtr protocol = m_protocolGame; // the callback may end the session
        raiseCallback("onWalk", direction, preWalked);
        if (m_protocolGame != protocol) return; // the handler ended the session: no step to send
        // A handler's own-behalf action (a turn, an extended opcode) arms the rule again: lift it anew.
        actOnOwnBehalf([&] {
            if (getFeature(Kav::GameNewWalking)) {
                protocol->sendNewWalk(m_walkId, m_predictiveCancelCount, player->getPrewalkingPosition(false),
                                      preWalked ? 1 : 0, {direction});
                return;
            }
            switch (direction) {
            case Kav::North:
                protocol->sendWalkNorth();
                break;
            case Kav::East:
                protocol->sendWalkEast();
                break;
            case Kav::South:
                protocol->sendWalkSouth();
                break;
            case Kav::West:
                protocol->sendWalkWest();
                break;
            case Kav::NorthEast:
                protocol->sendWalkNorthEast();
                break;
            case Kav::SouthEast:
                protocol->sendWalkSouthEast();
                break;
            case Kav::SouthWest:
                protocol->sendWalkSouthWest();
                break;
            case Kav::NorthWest:
                protocol->sendWalkNorthWest();
                break;
            default:
                break;
            }
        });
    });
}

void Game::autoWalk(const std::vector<Kav::Direction>& directions, const Position& startPos)
{
    if (!canPerformGameAction() || directions.empty()) return;
    const bool newWalking = getFeature(Kav::GameNewWalking);
    if (directions.size() > (newWalking ? kMaxNewWalkPathSteps : kMaxPathSteps)) {
        g_logger.error("Auto walk path too great");
        return;
    }
    debugWalk("Game::autoWalk");
    const LocalPlayerPtr player = m_localPlayer;
    const ProtocolGamePtr protocol = m_protocolGame;
    if (isFollowing()) cancelFollow();
    if (!m_online) return; // a script told of the follow's end ended the session: no path to walk

    // The first step is walked at once when nothing stands in its way.
    uint8 flag = kPathFlag;
    const Kav::Direction first = directions.front();
    const TilePtr& tile = g_map.getTile(startPos.translatedToDirection(first));
    if (player->getPrewalkingPosition(false) == startPos && tile && tile->isWalkable(false) && !player->isWalking() &&
        player->canWalk(first, true)) {
        player->preWalk(first);
        player->setPreWalkedByAutoWalk(true);
        flag = kPreWalkedPathFlag;
    }

    raiseCallback("onAutoWalk", std::vector<int>(directions.begin(), directions.end()));
    if (newWalking)
        protocol->sendNewWalk(m_walkId, m_predictiveCancelCount, startPos, flag, directions);
    else
        protocol->sendAutoWalk(directions);
}

void Game::stop()
{
    debugWalk("Game::stop");
    actOnOwnBehalf([this] {
        if (!canPerformGameAction()) return;
        const ProtocolGamePtr protocol = m_protocolGame;
        if (isFollowing()) follow(nullptr);
        if (m_protocolGame != protocol) return; // a handler of the follow's end ended the session
        // follow arms the rule again when it ends.
        actOnOwnBehalf([&] { protocol->sendStop(); });
    });
}

void Game::turn(Kav::Direction direction)
{
    actOnOwnBehalf([&] {
        if (!canPerformGameAction()) return;
        if (getFeature(Kav::GameNewWalking)) m_localPlayer->setDirection(direction);
        switch (direction) {
        case Kav::North:
            m_protocolGame->sendTurnNorth();
            break;
        case Kav::East:
            m_protocolGame->sendTurnEast();
            break;
        case Kav::South:
            m_protocolGame->sendTurnSouth();
            break;
        case Kav::West:
            m_protocolGame->sendTurnWest();
            break;
        default:
            break;
        }
    });
}
