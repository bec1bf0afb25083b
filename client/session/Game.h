#pragma once

// The game session singleton g_game: so far its feature switches and the client version (the version
// of the data files), which scripts set before logging in. Logic thread only. Scripts hear of changes
// through fields of the Lua global table "g_game".
#include <bitset>
#include <client/session/GameFeature.h>

class Game
{
public:
    // Features 0 to 129. Any other index (negative ones too) throws the bit set's std::out_of_range,
    // "bitset::test" from getFeature and "bitset::set" from the setters, and changes nothing. The
    // switches outlive sessions: only resetFeatures and scripts clear them.
    bool getFeature(Kav::GameFeature feature) const { return m_features.test(feature); }
    void setFeature(Kav::GameFeature feature, bool enabled) { m_features.set(feature, enabled); }
    void enableFeature(Kav::GameFeature feature) { m_features.set(feature); }
    void disableFeature(Kav::GameFeature feature) { m_features.set(feature, false); }
    void resetFeatures() { m_features.reset(); }

    // Refused while online ("Unable to change client version while online"); otherwise stored, also
    // when unchanged, and told to scripts: g_game.onClientVersionChange(version).
    void setClientVersion(int version);
    int getClientVersion() const { return m_clientVersion; }

    bool isOnline() const { return m_online; }

private:
    std::bitset<Kav::LastGameFeature> m_features;
    int m_clientVersion = 0;
    bool m_online = false; // the session sets it once the game has started
};

extern Game g_game;
