// What the map and creature messages ask of the session: creature names as the server's generation
// shows them, and the player-helpers notice.
#include <client/session/GameCallbacks.h>
#include <framework/stdext/text.h>

void Game::processPlayerHelpers(int helpers)
{
    raiseCallback("onPlayerHelpersUpdate", helpers);
}

std::string Game::formatCreatureName(const std::string& name) const
{
    std::string out = name;
    if (!getFeature(Kav::GameFormatCreatureName)) return out;
    for (size_t i = 0; i < out.size(); ++i)
        if (i == 0 || out[i - 1] == ' ') out[i] = stdext::upchar(out[i]);
    return out;
}
