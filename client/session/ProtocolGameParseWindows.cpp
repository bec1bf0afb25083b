// Windows the server opens: the quest log and a quest's missions, modal dialogs, the outfit window,
// the text and list editors and item descriptions. The lists are read whole and handed to the Game
// handlers (item information straight to scripts); nothing is kept.
#include <client/session/GameCallbacks.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Item.h>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaContainerCasts.h>

namespace {

// Above it the dialog's two button ids come escape first.
constexpr int kDialogButtonsSwappedVersion = 970;
// The dialog's last byte has to equal this value exactly: 0 and 2 both read as no priority.
constexpr uint8 kDialogPriority = 1;
// Above it the text window carries a whole item.
constexpr int kEditTextItemVersion = 1009;
// Above it, and only with the newest generation feature, one more byte stands between the writer
// and the date.
constexpr int kEditTextExtraByteVersion = 1240;

bool has(Kav::GameFeature feature)
{
    return g_game.getFeature(feature);
}

// A U8 count, then per entry a U16 id and a name.
std::vector<IdName> readIdNames(const InputMessagePtr& msg)
{
    std::vector<IdName> list;
    const int count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // The id gets a statement of its own because C++ leaves the order of a call's arguments
        // open: with both reads inside emplace_back, the name could be taken before the id.
        const int id = msg->getU16();
        list.emplace_back(id, msg->getString());
    }
    return list;
}

// A U8 count, then per entry a text and a U8 id.
std::vector<IdName> readDialogEntries(const InputMessagePtr& msg)
{
    std::vector<IdName> list;
    const int count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // The text comes first in the message but second in IdName. Reading it into a local fixes
        // the order, so the only read left in the emplace_back call is the id.
        std::string text = msg->getString();
        list.emplace_back(msg->getU8(), std::move(text));
    }
    return list;
}

// The outfit and mount lists both take their count from here, so they change width together. The
// other lists of the outfit window keep a U8 count whatever the features are.
int readWindowCount(const InputMessagePtr& msg)
{
    return has(Kav::GameNewestGeneration) ? msg->getU16() : msg->getU8();
}

// The newest servers flag an outfit or mount with a U32 behind it.
void skipOfferFlag(const InputMessagePtr& msg)
{
    // The order of the tests matters: the flag byte exists only with the feature, and the U32 only
    // behind a nonzero flag. Both are dropped, but they must be consumed or the next entry would
    // start inside this one.
    if (has(Kav::GameNewestGeneration) && msg->getU8() != 0) msg->getU32();
}

// With the new outfit protocol the server lists its outfits with names and addons. Otherwise it
// sends just the first and last look type, and the entries between are made up here with an empty
// name and no addons.
std::vector<OutfitOffer> readOfferedOutfits(const InputMessagePtr& msg)
{
    std::vector<OutfitOffer> outfits;
    if (has(Kav::GameNewOutfitProtocol)) {
        const int count = readWindowCount(msg);
        for (int i = 0; i < count; ++i) {
            const int lookType = msg->getU16();
            std::string name = msg->getString();
            const int addons = msg->getU8();
            skipOfferFlag(msg);
            outfits.emplace_back(lookType, std::move(name), addons);
        }
        return outfits;
    }
    const bool wide = has(Kav::GameLooktypeU16);
    const int first = wide ? msg->getU16() : msg->getU8();
    const int last = wide ? msg->getU16() : msg->getU8();
    // Both ends belong to the range: 128 and 131 give four outfits, and a last below first gives
    // none. The counter is an int so that it can step past a last of 255 or 65535 and end the
    // loop.
    for (int lookType = first; lookType <= last; ++lookType)
        outfits.emplace_back(lookType, std::string(), 0);
    return outfits;
}

std::vector<IdName> readMounts(const InputMessagePtr& msg)
{
    std::vector<IdName> mounts;
    // Without the feature the message has no mount count either, so returning before any read
    // keeps the lists that follow in step.
    if (!has(Kav::GamePlayerMounts)) return mounts;
    const int count = readWindowCount(msg);
    for (int i = 0; i < count; ++i) {
        const int id = msg->getU16();
        std::string name = msg->getString();
        skipOfferFlag(msg);
        mounts.emplace_back(id, std::move(name));
    }
    return mounts;
}

} // namespace

// Ties each opcode to the method that reads its message. The methods start at the first field
// behind the opcode, so none of them reads the opcode itself.
void ProtocolGame::addWindowParsers(ParserTable& table)
{
    addRows(table, {
                       {0x96, &ProtocolGame::parseEditText},
                       {0x97, &ProtocolGame::parseEditList},
                       {0xC8, &ProtocolGame::parseOpenOutfitWindow},
                       {0xF0, &ProtocolGame::parseQuestLog},
                       {0xF1, &ProtocolGame::parseQuestLine},
                       {0xF4, &ProtocolGame::parseItemInfo},
                       {0xFA, &ProtocolGame::parseModalDialog},
                   });
}

// ---------------------------------------------------------------- quests and dialogs

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    std::vector<QuestEntry> quests;
    // The quest count is a U16, while the mission count in parseQuestLine is a U8. An empty log
    // still reaches the handler, as an empty list.
    const int count = msg->getU16();
    for (int i = 0; i < count; ++i) {
        const int id = msg->getU16();
        std::string name = msg->getString();
        const bool completed = msg->getU8() != 0;
        quests.emplace_back(id, std::move(name), completed);
    }
    g_game.processQuestLog(quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const int questId = msg->getU16();
    // Either feature alone is enough for the missions to carry ids.
    const bool missionIds = has(Kav::GameNewestGeneration) || has(Kav::GameQuestMissionIds);
    std::vector<QuestMission> missions;
    const int count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        // Without mission ids nothing is read here and each mission gets id 0. With them the id
        // comes ahead of the name, though QuestMission takes it last.
        const int id = missionIds ? msg->getU16() : 0;
        std::string name = msg->getString();
        std::string description = msg->getString();
        missions.emplace_back(std::move(name), std::move(description), id);
    }
    g_game.processQuestLine(questId, missions);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& msg)
{
    const uint32 id = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();
    // Buttons and choices share one layout and differ only by their place in the message, so these
    // two calls must keep their order.
    const std::vector<IdName> buttons = readDialogEntries(msg);
    const std::vector<IdName> choices = readDialogEntries(msg);
    int enterButton = msg->getU8();
    int escapeButton = msg->getU8();
    // The two bytes are read in the same order for each version and exchanged afterwards. Bytes 1
    // and 2 give enter 1 and escape 2 at version 970, but enter 2 and escape 1 at 971.
    if (g_game.getProtocolVersion() > kDialogButtonsSwappedVersion) std::swap(enterButton, escapeButton);
    const bool priority = msg->getU8() == kDialogPriority;
    g_game.processModalDialog(id, title, message, buttons, enterButton, escapeButton, choices, priority);
}

// ---------------------------------------------------------------- outfit window

void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& msg)
{
    // With true, getOutfit stops after the look itself. The mount, wings, shader and bar fields of
    // a creature's outfit are not part of this message, and reading them would eat into the
    // offered outfits.
    const Outfit currentOutfit = getOutfit(msg, true);
    const std::vector<OutfitOffer> outfits = readOfferedOutfits(msg);
    const std::vector<IdName> mounts = readMounts(msg);
    // A list whose feature is off stays empty, so the handler gets the same set of arguments from
    // each server.
    std::vector<IdName> wings, auras, shaders, healthBars, manaBars;
    if (has(Kav::GameWingsAuraBirds)) {
        wings = readIdNames(msg);
        auras = readIdNames(msg);
    }
    // This list depends on no feature: its count byte is read even when wings and auras are
    // absent, and it must stay between the auras and the shaders.
    const std::vector<IdName> extras = readIdNames(msg);
    if (has(Kav::GameOutfitShaders)) shaders = readIdNames(msg);
    if (has(Kav::GameOutfitBars)) {
        healthBars = readIdNames(msg);
        manaBars = readIdNames(msg);
    }
    if (has(Kav::GameNewestGeneration)) {
        msg->getU8();
        msg->getU8();
    }
    g_game.processOpenOutfitWindow(currentOutfit, outfits, mounts, wings, auras, extras, shaders, healthBars,
                                   manaBars);
}

// ---------------------------------------------------------------- editors and item information

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32 windowId = msg->getU32();
    // Up to version 1009 a plain U16 id is sent. From 1010 the whole item record has to be read,
    // though only its id is used, because the maximum length starts right behind the record.
    const int itemId = g_game.getProtocolVersion() > kEditTextItemVersion ? static_cast<int>(getItem(msg)->getId())
                                                                          : msg->getU16();
    const int maxLength = msg->getU16();
    const std::string text = msg->getString();
    const std::string writer = msg->getString();
    if (has(Kav::GameNewestGeneration) && g_game.getProtocolVersion() > kEditTextExtraByteVersion) msg->getU8();
    // The date is the last field. Without the feature the handler gets an empty string in its
    // place.
    const std::string date = has(Kav::GameWritableDate) ? msg->getString() : std::string();
    g_game.processEditText(windowId, itemId, maxLength, text, writer, date);
}

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    // The list type comes before the window id in the message, but the handler takes the window id
    // first.
    const int listType = msg->getU8();
    const uint32 windowId = msg->getU32();
    const std::string text = msg->getString();
    g_game.processEditList(windowId, listType, text);
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    std::vector<std::tuple<ItemPtr, std::string>> items;
    const int count = msg->getU8();
    for (int i = 0; i < count; ++i) {
        const int id = msg->getU16();
        const int countOrSubType = has(Kav::GameCountU16) ? msg->getU16() : msg->getU8();
        // The id and count are already in locals, so the text is the only read in this call and
        // the argument order cannot disturb the message.
        items.emplace_back(Item::create(id, countOrSubType), msg->getString());
    }
    g_game.raiseCallback("onItemInfo", items);
}
