// Handlers of the windows the server opens: tutorial hints, automap flags, text and list editors,
// modal dialogs, the quest log and the outfit window. The engine keeps none of it; scripts draw it.
#include <client/session/GameCallbacks.h>
#include <client/view/Outfit.h>
#include <framework/scripting/LuaContainerCasts.h>

void Game::processTutorialHint(int hintId)
{
    raiseCallback("onTutorialHint", hintId);
}

void Game::processAddAutomapFlag(const Position& position, int icon, const std::string& description)
{
    raiseCallback("onAddAutomapFlag", position, icon, description);
}

// Carries the same three values as the adding of a flag, so a script can find the mark it drew by
// comparing them.
void Game::processRemoveAutomapFlag(const Position& position, int icon, const std::string& description)
{
    raiseCallback("onRemoveAutomapFlag", position, icon, description);
}

// No window id is stored here: a script that needs it once the player has finished editing must
// keep it. The text, writer and date are all strings, so the compiler would not notice two of them
// swapped.
void Game::processEditText(uint32 windowId, int itemId, int maxLength, const std::string& text,
                           const std::string& writer, const std::string& date)
{
    raiseCallback("onEditText", windowId, itemId, maxLength, text, writer, date);
}

void Game::processEditList(uint32 windowId, int listType, const std::string& text)
{
    raiseCallback("onEditList", windowId, listType, text);
}

// The enter and escape buttons reach the handler as received, whether or not they occur among the
// buttons. Buttons and choices share one type, so only their place in the call tells them apart.
void Game::processModalDialog(uint32 id, const std::string& title, const std::string& message,
                              const std::vector<IdName>& buttons, int enterButton, int escapeButton,
                              const std::vector<IdName>& choices, bool priority)
{
    raiseCallback("onModalDialog", id, title, message, buttons, enterButton, escapeButton, choices, priority);
}

void Game::processQuestLog(const std::vector<QuestEntry>& quests)
{
    raiseCallback("onQuestLog", quests);
}

// The quest id is what ties these missions to an entry of the quest log, since the log itself is
// not kept here.
void Game::processQuestLine(int questId, const std::vector<QuestMission>& missions)
{
    raiseCallback("onQuestLine", questId, missions);
}

// Script handlers receive these nine values by position. The seven lists from mounts to manaBars
// have the same type, so a swapped pair would compile and merely show up under the wrong heading.
// A further list belongs at the end, where Lua handlers that do not name it simply ignore it.
void Game::processOpenOutfitWindow(const Outfit& currentOutfit, const std::vector<OutfitOffer>& outfits,
                                   const std::vector<IdName>& mounts, const std::vector<IdName>& wings,
                                   const std::vector<IdName>& auras, const std::vector<IdName>& extras,
                                   const std::vector<IdName>& shaders, const std::vector<IdName>& healthBars,
                                   const std::vector<IdName>& manaBars)
{
    raiseCallback("onOpenOutfitWindow", currentOutfit, outfits, mounts, wings, auras, extras, shaders, healthBars,
                  manaBars);
}
