// The player's one-message actions of the game's windows: outfits and mounts, quests, modal dialogs,
// the store, prey and imbuements.
#include <client/session/Game.h>
#include <client/session/ProtocolGame.h>

namespace {

// An outfit extension the message leaves as it is.
constexpr int kUnchanged = -1;

} // namespace

void Game::requestOutfit()
{
    if (canPerformGameAction()) m_protocolGame->sendRequestOutfit();
}

// Sends the outfit and changes nothing in the session itself, so a caller can't take the return of
// this call as a sign that the outfit was applied.
void Game::changeOutfit(const Outfit& outfit)
{
    if (canPerformGameAction()) m_protocolGame->sendChangeOutfit(outfit);
}

void Game::mount(bool on)
{
    if (!canPerformGameAction()) return;
    // Only the first of the six values is set, the other five being -1 so that they keep their
    // state: mount(true) sends 1, -1, -1, -1, -1, -1 and mount(false) starts with 0 instead.
    m_protocolGame->sendOutfitExtensionStatus(on ? 1 : 0, kUnchanged, kUnchanged, kUnchanged, kUnchanged, kUnchanged);
}

// Sends all six values at once, in the order of the parameters. To change just one, pass -1 for
// the rest: -1, 3, -1, -1, -1, -1 touches the wings alone.
void Game::setOutfitExtensions(int mount, int wings, int aura, int shader, int healthBar, int manaBar)
{
    if (canPerformGameAction())
        m_protocolGame->sendOutfitExtensionStatus(mount, wings, aura, shader, healthBar, manaBar);
}

void Game::requestQuestLog()
{
    if (canPerformGameAction()) m_protocolGame->sendRequestQuestLog();
}

void Game::requestQuestLine(int questId)
{
    if (canPerformGameAction()) m_protocolGame->sendRequestQuestLine(questId);
}

void Game::answerModalDialog(uint32 dialogId, int button, int choice)
{
    if (canPerformGameAction()) m_protocolGame->sendAnswerModalDialog(dialogId, button, choice);
}

// ---------------------------------------------------------------- the store

void Game::buyStoreOffer(int offerId, int productType, const std::string& name)
{
    // The offer id is an int here and a uint32 in the message, so a negative id would wrap: -1
    // goes out as 4294967295.
    if (canPerformGameAction()) m_protocolGame->sendBuyStoreOffer(static_cast<uint32>(offerId), productType, name);
}

void Game::requestTransactionHistory(int page, int entriesPerPage)
{
    if (canPerformGameAction()) m_protocolGame->sendRequestTransactionHistory(page, entriesPerPage);
}

void Game::requestStoreOffers(const std::string& categoryName, int serviceType)
{
    // The service type comes first in the message, the reverse of this method's parameters.
    if (canPerformGameAction()) m_protocolGame->sendRequestStoreOffers(serviceType, categoryName);
}

void Game::openStore(int serviceType)
{
    if (canPerformGameAction()) m_protocolGame->sendOpenStore(serviceType);
}

void Game::transferCoins(const std::string& recipient, int amount)
{
    if (canPerformGameAction()) m_protocolGame->sendTransferCoins(recipient, amount);
}

// Carries only the page size; requestTransactionHistory is the call that also names a page.
void Game::openTransactionHistory(int entriesPerPage)
{
    if (canPerformGameAction()) m_protocolGame->sendOpenTransactionHistory(entriesPerPage);
}

// ---------------------------------------------------------------- prey and imbuements

void Game::preyAction(int slot, int action, int option)
{
    // Slot, action and option are forwarded without a range check.
    if (canPerformGameAction()) m_protocolGame->sendPreyAction(slot, action, option);
}

void Game::preyRequest()
{
    if (canPerformGameAction()) m_protocolGame->sendPreyRequest();
}

void Game::applyImbuement(uint8 slot, uint32 imbuementId, bool protectionCharm)
{
    if (canPerformGameAction()) m_protocolGame->sendApplyImbuement(slot, imbuementId, protectionCharm);
}

void Game::clearImbuement(uint8 slot)
{
    if (canPerformGameAction()) m_protocolGame->sendClearImbuement(slot);
}

void Game::closeImbuingWindow()
{
    if (canPerformGameAction()) m_protocolGame->sendCloseImbuingWindow();
}
