#pragma once

// The player's own creature, made anew at each login and dropped at the session's end. Logic thread
// only. Walking ahead of the server, its statistics and its inventory build on this.
#include <client/world/Player.h>

class LocalPlayer : public Player
{
public:
    bool isLocalPlayer() const override { return true; }

    // The server has told the player's own creature record.
    void setKnown(bool known) { m_known = known; }
    bool isKnown() const { return m_known; }

private:
    bool m_known = false;
};
