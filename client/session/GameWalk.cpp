// The local player's walking requests to the game. For now they are kept as the last request (and a
// count of stops) without reaching the server: the walking actions that send them are built apart.
#include <client/session/Game.h>
#include <framework/core/Clock.h>
#include <framework/core/Extras.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>

void Game::autoWalk(const std::vector<Kav::Direction>& directions, const Position& startPos)
{
    if (directions.empty()) return;
    if (g_extras.debugWalking) g_logger.info(stdext::format("[%i] Game::autoWalk", int(g_clock.millis())));
    m_autoWalkDirections = directions;
    m_autoWalkStart = startPos;
}

void Game::stop()
{
    if (g_extras.debugWalking) g_logger.info(stdext::format("[%i] Game::stop", int(g_clock.millis())));
    ++m_stopRequests;
}
