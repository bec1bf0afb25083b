// The player's one-message actions of speaking: talk, the channels, the party, the VIP list, rule
// violations, bug reports and the text windows.
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>
#include <client/world/LocalPlayer.h>

namespace {

// What plain talk is: said aloud, on no channel.
constexpr auto kSayMode = Kav::MessageMode(1);

} // namespace

// Goes through talkChannel on channel 0, so the session check and the dropping of empty text
// happen there and needn't be repeated here.
void Game::talk(const std::string& message)
{
    talkChannel(kSayMode, 0, message);
}

// Sends a talk message with an empty receiver, since a channel message is addressed by its channel
// id. The player's position and direction are read at the moment of sending and travel with the
// text.
void Game::talkChannel(Kav::MessageMode mode, int channelId, const std::string& message)
{
    // The session check has to come first, because the send below reads through both
    // m_protocolGame and m_localPlayer. An empty message ends here and nothing reaches the server.
    if (!canPerformGameAction() || message.empty()) return;
    m_protocolGame->sendTalk(mode, channelId, "", message, m_localPlayer->getPosition(), m_localPlayer->getDirection());
}

// Counterpart of talkChannel over the same sendTalk message: here the receiver is filled in and
// the channel id is fixed at 0.
void Game::talkPrivate(Kav::MessageMode mode, const std::string& receiver, const std::string& message)
{
    // Both the receiver and the text are required. If either is empty the call is dropped
    // silently, with no callback or return value to tell the caller.
    if (!canPerformGameAction() || receiver.empty() || message.empty()) return;
    m_protocolGame->sendTalk(mode, 0, receiver, message, m_localPlayer->getPosition(), m_localPlayer->getDirection());
}

void Game::openPrivateChannel(const std::string& receiver)
{
    if (!canPerformGameAction() || receiver.empty()) return;
    m_protocolGame->sendOpenPrivateChannel(receiver);
}

void Game::requestChannels()
{
    if (canPerformGameAction()) m_protocolGame->sendRequestChannels();
}

// Only sends the request: no list of joined channels is updated here, and the same holds for
// leaveChannel.
void Game::joinChannel(int channelId)
{
    if (canPerformGameAction()) m_protocolGame->sendJoinChannel(channelId);
}

void Game::leaveChannel(int channelId)
{
    if (canPerformGameAction()) m_protocolGame->sendLeaveChannel(channelId);
}

void Game::closeNpcChannel()
{
    if (canPerformGameAction()) m_protocolGame->sendCloseNpcChannel();
}

void Game::openOwnChannel()
{
    if (canPerformGameAction()) m_protocolGame->sendOpenOwnChannel();
}

// Unlike openRuleViolation, which forwards its name as given, this and excludeFromOwnChannel drop
// an empty name.
void Game::inviteToOwnChannel(const std::string& name)
{
    if (!canPerformGameAction() || name.empty()) return;
    m_protocolGame->sendInviteToOwnChannel(name);
}

void Game::excludeFromOwnChannel(const std::string& name)
{
    if (!canPerformGameAction() || name.empty()) return;
    m_protocolGame->sendExcludeFromOwnChannel(name);
}

// ---------------------------------------------------------------- party and VIPs

void Game::partyInvite(int creatureId)
{
    // Scripts hand creature ids over as int while the message takes uint32. The cast keeps the
    // value modulo 2^32, so -2147483647 goes out as 2147483649. The other party calls that take a
    // creature id do the same.
    if (canPerformGameAction()) m_protocolGame->sendInviteToParty(static_cast<uint32>(creatureId));
}

void Game::partyJoin(int creatureId)
{
    if (canPerformGameAction()) m_protocolGame->sendJoinParty(static_cast<uint32>(creatureId));
}

void Game::partyRevokeInvitation(int creatureId)
{
    if (canPerformGameAction()) m_protocolGame->sendRevokeInvitation(static_cast<uint32>(creatureId));
}

void Game::partyPassLeadership(int creatureId)
{
    if (canPerformGameAction()) m_protocolGame->sendPassLeadership(static_cast<uint32>(creatureId));
}

void Game::partyLeave()
{
    if (canPerformGameAction()) m_protocolGame->sendLeaveParty();
}

void Game::partyShareExperience(bool active)
{
    if (canPerformGameAction()) m_protocolGame->sendShareExperience(active);
}

void Game::addVip(const std::string& name)
{
    if (!canPerformGameAction() || name.empty()) return;
    m_protocolGame->sendAddVip(name);
}

void Game::removeVip(int playerId)
{
    // The order matters: the entry is erased only once the session check has passed, so a refused
    // call leaves m_vips untouched. erase returns the number of entries removed, so an id that
    // isn't in the list, or a second call with the same id, gives 0 and sends nothing.
    if (!canPerformGameAction() || m_vips.erase(playerId) == 0) return;
    m_protocolGame->sendRemoveVip(static_cast<uint32>(playerId));
}

// ---------------------------------------------------------------- reports and text windows

void Game::openRuleViolation(const std::string& reporter)
{
    if (canPerformGameAction()) m_protocolGame->sendOpenRuleViolation(reporter);
}

void Game::closeRuleViolation(const std::string& reporter)
{
    if (canPerformGameAction()) m_protocolGame->sendCloseRuleViolation(reporter);
}

void Game::cancelRuleViolation()
{
    if (canPerformGameAction()) m_protocolGame->sendCancelRuleViolation();
}

void Game::reportBug(const std::string& comment)
{
    if (canPerformGameAction()) m_protocolGame->sendBugReport(comment);
}

// Passes all seven values on unchanged. Neither the text nor the numbers are checked, so a caller
// must settle them beforehand.
void Game::reportRuleViolation(const std::string& target, int reason, int action, const std::string& comment,
                               const std::string& statement, int statementId, bool ipBanishment)
{
    if (!canPerformGameAction()) return;
    m_protocolGame->sendRuleViolation(target, reason, action, comment, statement, statementId, ipBanishment);
}

void Game::editText(uint32 windowId, const std::string& text)
{
    if (canPerformGameAction()) m_protocolGame->sendEditText(windowId, text);
}

void Game::editList(uint32 windowId, int listType, const std::string& text)
{
    // The message takes the list type before the window id, the reverse of this method's
    // parameters. Both are integers that convert to each other, so swapping them would still
    // compile.
    if (canPerformGameAction()) m_protocolGame->sendEditList(listType, windowId, text);
}
