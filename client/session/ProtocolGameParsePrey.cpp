// Prey and imbuement messages: a prey slot's free rolls, time left, prices and state, and the
// imbuement window's slots, offers and needed items. The engine keeps none of it; scripts hear each
// message as read.
#include <client/session/GameCallbacks.h>
#include <client/session/GameRecords.h>
#include <client/session/ProtocolGame.h>
#include <client/world/Item.h>
#include <framework/net/InputMessage.h>
#include <framework/scripting/LuaContainerCasts.h>
#include <framework/stdext/Logger.h>
#include <framework/stdext/format.h>
#include <map>
#include <tuple>

namespace {

// Strictly above: at 1229 itself parsePreyPrices stops after the two one-byte prices, while from
// 1230 ten more bytes follow them.
constexpr int kPricesExtraVersion = 1229;
// Above it a prey slot's time is a U32.
constexpr int kPreyTimeU32Version = 1251;
// State 3 passes these where state 4 passes its three leading fields.
constexpr int kSelectionDefaultA = 4;
// A U8 or U16 from the message can't be negative, so -1 in b or c tells scripts that state 3
// carried no such fields. The default for a has no such mark: a state 4 message can carry a 4 too.
constexpr int kSelectionDefaultBC = -1;
// With any other value the slot's entry ends at this one byte.
constexpr uint8 kSlotImbued = 1;
// A needed-items count with this bit set carries no items.
constexpr uint32 kNoNeededItems = 0x80000000u;

// The values are the state byte of the prey data message, so they can't be renumbered or reordered
// freely.
enum PreyState : uint8
{
    PreyLocked = 0,
    PreyInactive = 1,
    PreyActive = 2,
    PreySelection = 3,
    PreySelectionChangeMonster = 4,
    PreyListSelection = 5,
};

// Asked again for each read, not cached, because a feature message can switch it during the
// session.
bool newest()
{
    return g_game.getFeature(Kav::GameNewestGeneration);
}

// The two fields every prey state ends with.
struct PreyTail
{
    // Wide enough for both widths the message uses. The flag stays 0 when the message has none,
    // which scripts can't tell from a 0 that was sent.
    uint32 time = 0;
    int flag = 0;
};
// Call it only after the state's own fields are read, as it takes the next bytes whatever they
// are. At version 1251 without the newest generation it reads 2 bytes; at 1252 with it, 4 + 1 = 5.
PreyTail readPreyTail(const InputMessagePtr& msg)
{
    PreyTail tail;
    tail.time = g_game.getProtocolVersion() > kPreyTimeU32Version ? msg->getU32() : msg->getU16();
    if (newest()) tail.flag = msg->getU8();
    return tail;
}

} // namespace

void ProtocolGame::addPreyParsers(ParserTable& table)
{
    addRows(table, {
                       {0xE6, &ProtocolGame::parsePreyFreeRolls},
                       {0xE7, &ProtocolGame::parsePreyTimeLeft},
                       {0xE8, &ProtocolGame::parsePreyData},
                       {0xE9, &ProtocolGame::parsePreyPrices},
                       {0xEB, &ProtocolGame::parseImbuementWindow},
                       {0xEC, &ProtocolGame::parseCloseImbuementWindow},
                   });
}

// ---------------------------------------------------------------- prey

void ProtocolGame::parsePreyFreeRolls(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const int value = msg->getU16();
    g_game.raiseCallback("onPreyFreeRolls", slot, value);
}

void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const int value = msg->getU16();
    g_game.raiseCallback("onPreyTimeLeft", slot, value);
}

void ProtocolGame::parsePreyPrices(const InputMessagePtr& msg)
{
    const uint32 rerollPrice = msg->getU32();
    // Stays -1 without the newest generation; a price that was read lies between 0 and 255.
    int second = -1;
    int third = -1;
    if (newest()) {
        second = msg->getU8();
        third = msg->getU8();
        if (g_game.getProtocolVersion() > kPricesExtraVersion) {
            // Dropped, but they must be read: whatever follows in the same network message starts
            // right after them.
            msg->getU32();
            msg->getU32();
            msg->getU8();
            msg->getU8();
        }
    }
    g_game.raiseCallback("onPreyPrice", rerollPrice, second, third);
}

// The state byte picks the layout of all that follows. Each known state reads its fields to the
// end, tail included, before it raises its one callback, so a script never runs halfway through
// the message. An unknown state is logged and raises none.
void ProtocolGame::parsePreyData(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const int state = msg->getU8();
    switch (state) {
    case PreyLocked: {
        const int a = msg->getU8();
        const PreyTail tail = readPreyTail(msg);
        g_game.raiseCallback("onPreyLocked", slot, a, tail.time, tail.flag);
        break;
    }
    case PreyInactive: {
        const PreyTail tail = readPreyTail(msg);
        g_game.raiseCallback("onPreyInactive", slot, tail.time, tail.flag);
        break;
    }
    case PreyActive: {
        const std::string name = msg->getString();
        const Outfit outfit = getOutfit(msg);
        // Each field is read in a statement of its own because C++ leaves the order of evaluating
        // call arguments open; reads placed inside the raiseCallback call could take the bytes in
        // the wrong order.
        const int a = msg->getU8();
        const int b = msg->getU16();
        const int c = msg->getU8();
        const int d = msg->getU16();
        const PreyTail tail = readPreyTail(msg);
        g_game.raiseCallback("onPreyActive", slot, name, outfit, a, b, c, d, tail.time, tail.flag);
        break;
    }
    // Both selection states end in onPreySelection with the same arguments, so one handler serves
    // both.
    case PreySelection:
        readPreySelection(msg, slot, kSelectionDefaultA, kSelectionDefaultBC, kSelectionDefaultBC);
        break;
    case PreySelectionChangeMonster: {
        const int a = msg->getU8();
        const int b = msg->getU16();
        const int c = msg->getU8();
        readPreySelection(msg, slot, a, b, c);
        break;
    }
    case PreyListSelection: {
        // Two bytes here, while the count in readPreySelection is one.
        const int count = msg->getU16();
        std::vector<int> values;
        for (int i = 0; i < count; ++i)
            values.push_back(msg->getU16());
        const PreyTail tail = readPreyTail(msg);
        g_game.raiseCallback("onPreyChangeFromAll", slot, values, tail.time, tail.flag);
        break;
    }
    default:
        g_logger.logFunc(Fw::LogError, stdext::format("Unknown prey data state: %i", state),
                         "ProtocolGame::parsePreyData");
        break;
    }
}

// Reads from the count onwards; the caller must already have taken a, b and c from the message
// where the state carries them. The two lists run in parallel: names[i] belongs to outfits[i].
void ProtocolGame::readPreySelection(const InputMessagePtr& msg, int slot, int a, int b, int c)
{
    const int count = msg->getU8();
    std::vector<std::string> names;
    std::vector<Outfit> outfits;
    for (int i = 0; i < count; ++i) {
        names.push_back(msg->getString());
        outfits.push_back(getOutfit(msg));
    }
    const PreyTail tail = readPreyTail(msg);
    g_game.raiseCallback("onPreySelection", slot, a, b, c, names, outfits, tail.time, tail.flag);
}

// ---------------------------------------------------------------- imbuements

ImbuementRecord ProtocolGame::getImbuementInfo(const InputMessagePtr& msg)
{
    // Reads exactly one record, for an imbued slot as well as for an offer in the window. The
    // statements follow the order of the bytes, so moving one shifts every field after it.
    ImbuementRecord imbuement;
    // The cast keeps the bits: 4294967295 becomes -1.
    imbuement.id = static_cast<int32>(msg->getU32());
    imbuement.name = msg->getString();
    imbuement.description = msg->getString();
    imbuement.group = msg->getString();
    imbuement.imageId = msg->getU16();
    imbuement.duration = static_cast<int32>(msg->getU32());
    imbuement.premiumOnly = msg->getU8() != 0;
    const int sources = msg->getU8();
    for (int i = 0; i < sources; ++i) {
        const int itemId = msg->getU16();
        std::string description = msg->getString();
        const int count = msg->getU16();
        imbuement.sources.push_back({Item::create(itemId, count), std::move(description)});
    }
    imbuement.cost = static_cast<int32>(msg->getU32());
    imbuement.successRate = msg->getU8();
    imbuement.protectionCost = static_cast<int32>(msg->getU32());
    return imbuement;
}

// Active slots are keyed by their 0-based index: scripts index them as the server numbers them.
void ProtocolGame::parseImbuementWindow(const InputMessagePtr& msg)
{
    // The window comes in four stretches: the item and slot count, the slots, the offers, the
    // needed items. None states its length in bytes, so each must be read in full for the next to
    // start in the right place.
    const int itemId = msg->getU16();
    const int slotCount = msg->getU8();
    // Both values reach scripts signed, as the record's own 32-bit fields do.
    std::map<int, std::tuple<ImbuementRecord, int32, int32>> activeSlots;
    // With three slots and bytes 0, 0, 1 the map gets the single key 2. Scripts learn of the empty
    // slots from slotCount, which is passed along.
    for (int slot = 0; slot < slotCount; ++slot) {
        if (msg->getU8() != kSlotImbued) continue;
        ImbuementRecord imbuement = getImbuementInfo(msg);
        // These two follow the record on the wire, so they are read after it and before the tuple
        // is built.
        const auto first = static_cast<int32>(msg->getU32());
        const auto second = static_cast<int32>(msg->getU32());
        activeSlots.emplace(slot, std::make_tuple(std::move(imbuement), first, second));
    }
    const int available = msg->getU16();
    std::vector<ImbuementRecord> imbuements;
    for (int i = 0; i < available; ++i)
        imbuements.push_back(getImbuementInfo(msg));
    const uint32 needed = msg->getU32();
    std::vector<ItemPtr> neededItems;
    // The bit test comes first because the marker is also a huge number: 0x80000000 taken as a
    // count would mean over two billion reads. A plain 3 reads three items of four bytes each; 0
    // reads none.
    for (uint32 i = 0; (needed & kNoNeededItems) == 0 && i < needed; ++i) {
        const int id = msg->getU16();
        const int count = msg->getU16();
        neededItems.push_back(Item::create(id, count));
    }
    g_game.raiseCallback("onImbuementWindow", itemId, slotCount, activeSlots, imbuements, neededItems);
}

// The opcode is the whole message, so nothing is read.
void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&)
{
    g_game.raiseCallback("onCloseImbuementWindow");
}
