// Handlers of the server's messages about speaking: channels, talk, text messages, rule-violation
// reports and the VIP list.
#include <client/session/GameCallbacks.h>
#include <framework/scripting/LuaContainerCasts.h>

void Game::processOpenChannel(int channelId, const std::string& name)
{
    raiseCallback("onOpenChannel", channelId, name);
}

void Game::processOpenOwnPrivateChannel(int channelId, const std::string& name)
{
    raiseCallback("onOpenOwnPrivateChannel", channelId, name);
}

// Unlike the two openings above, this one brings no channel id: a handler has only the name to
// tell such channels apart.
void Game::processOpenPrivateChannel(const std::string& name)
{
    raiseCallback("onOpenPrivateChannel", name);
}

void Game::processCloseChannel(int channelId)
{
    raiseCallback("onCloseChannel", channelId);
}

void Game::processChannelList(const std::vector<IdName>& channels)
{
    raiseCallback("onChannelList", channels);
}

void Game::processTalk(const std::string& name, int level, Kav::MessageMode mode, const std::string& text,
                       int channelId, const Position& position)
{
    raiseCallback("onTalk", name, level, mode, text, channelId, position);
}

void Game::processTextMessage(Kav::MessageMode mode, const std::string& text)
{
    raiseCallback("onTextMessage", mode, text);
}

void Game::processRuleViolationChannel(int channelId)
{
    raiseCallback("onRuleViolationChannel", channelId);
}

// Removal and cancel name the report by a player's name, while the channel message above goes by
// id; nothing is kept here to link the two.
void Game::processRuleViolationRemove(const std::string& name)
{
    raiseCallback("onRuleViolationRemove", name);
}

void Game::processRuleViolationCancel(const std::string& name)
{
    raiseCallback("onRuleViolationCancel", name);
}

void Game::processRuleViolationLock()
{
    raiseCallback("onRuleViolationLock");
}

void Game::processVipAdd(int id, const std::string& name, uint32 status, const std::string& description, int iconId,
                         bool notifyLogin)
{
    // Assigning through the index adds an unknown id and replaces a known one as a whole, so no
    // old description or icon survives. It is done before the callback, so a handler that reads
    // the list finds the new entry.
    m_vips[id] = Vip(name, status, description, iconId, notifyLogin);
    raiseCallback("onAddVip", id, name, status, description, iconId, notifyLogin);
}

// Only the status, the second field of the entry, is overwritten; name, description, icon and
// notify flag stay as processVipAdd stored them. A state for an id not yet listed creates its
// entry.
void Game::processVipStateChange(int id, uint32 status)
{
    // A default Vip is the empty entry: empty name and description, icon 0, no notify.
    std::get<1>(m_vips[id]) = status;
    // Handlers get just the id and the status, so one that draws the name has to look it up by id.
    raiseCallback("onVipStateChange", id, status);
}
