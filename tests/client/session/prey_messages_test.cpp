// Prey and imbuement messages read by the game protocol from a replayed session and handed to
// scripts: free rolls, time left, prices, every prey state at both widths of its time, the unknown
// state's log, and the imbuement window's 0-based active slots, records, sources and needed items.
#include <support/ScriptMessagesTest.h>

using namespace mapmsg;

namespace {

// A feature number: with it the price message goes on past its u32, and the time in a prey state
// is followed by a flag byte.
constexpr int kNewest = 89;

class PreyMessages : public ScriptMessagesTest
{
};

// The creature the prey messages name: the look of the tests' creatures, no colours.
std::string creature(const std::string& name)
{
    // One byte of look and four zero bytes must match what kOutfit shows, so change the two
    // together.
    return str(name) + u8(kLook) + std::string(4, '\0');
}
const std::string kOutfit = "{auxType=0,body=0,feet=0,head=0,legs=0,type=2}";

TEST_F(PreyMessages, RollsTimesAndPrices)
{
    // Price fields that the message does not carry reach the script as -1. From 1230 ten more
    // bytes (4 + 4 + 2) follow and have to be consumed, since the message loop would take
    // leftovers for further opcodes.
    expectCalls({
        {"free rolls", 1281, {}, u8(0xE6) + u8(1) + u16(300), {"onPreyFreeRolls(1, 300)"}},
        {"time left", 1281, {}, u8(0xE7) + u8(2) + u16(7200), {"onPreyTimeLeft(2, 7200)"}},
        {"a price alone without the newest generation", 1281, {}, u8(0xE9) + u32(5000),
         {"onPreyPrice(5000, -1, -1)"}},
        {"two more bytes up to 1229", 1229, {kNewest}, u8(0xE9) + u32(5000) + u8(1) + u8(2),
         {"onPreyPrice(5000, 1, 2)"}},
        {"and ten dropped above", 1230, {kNewest}, u8(0xE9) + u32(5000) + u8(1) + u8(2) + u32(0) + u32(0) + u16(0),
         {"onPreyPrice(5000, 1, 2)"}},
    });
}

TEST_F(PreyMessages, EveryStateAtBothWidthsOfItsTime)
{
    struct Width
    {
        int version;
        std::vector<int> features;
        std::string tail; // the time 600 and, with the newest generation, the flag 1
        std::string shown;
    };
    // The version sets the width of the time, two bytes at 1251 and four at 1252; the feature
    // alone adds the flag, shown as 0 when it is not sent.
    const Width widths[] = {
        {1251, {kNewest}, u16(600) + u8(1), "600, 1"},
        {1252, {}, u32(600), "600, 0"},
    };
    for (const Width& w : widths) {
        SCOPED_TRACE(w.version);
        const std::string selection = u8(2) + creature("Rat") + creature("Bat") + w.tail;
        // The message interleaves each name with its outfit, but scripts get two parallel lists
        // numbered from 1.
        const std::string twoCreatures = "{1=Rat,2=Bat}, {1=" + kOutfit + ",2=" + kOutfit + "}, " + w.shown;
        // After the opcode come the slot and the state byte. State 3 goes straight on to the
        // creature count, so the script gets 4, -1, -1 where state 4 passes its own 5, 900, 7. A
        // count of 0 still yields two empty tables, and the tail is read after it.
        expectCalls({
            {"locked", w.version, w.features, u8(0xE8) + u8(0) + u8(0) + u8(3) + w.tail,
             {"onPreyLocked(0, 3, " + w.shown + ")"}},
            {"inactive", w.version, w.features, u8(0xE8) + u8(1) + u8(1) + w.tail,
             {"onPreyInactive(1, " + w.shown + ")"}},
            {"active", w.version, w.features,
             u8(0xE8) + u8(2) + u8(2) + creature("Rat") + u8(4) + u16(500) + u8(6) + u16(700) + w.tail,
             {"onPreyActive(2, Rat, " + kOutfit + ", 4, 500, 6, 700, " + w.shown + ")"}},
            {"selection", w.version, w.features, u8(0xE8) + u8(0) + u8(3) + selection,
             {"onPreySelection(0, 4, -1, -1, " + twoCreatures + ")"}},
            {"selection with a change", w.version, w.features,
             u8(0xE8) + u8(0) + u8(4) + u8(5) + u16(900) + u8(7) + selection,
             {"onPreySelection(0, 5, 900, 7, " + twoCreatures + ")"}},
            {"an empty selection", w.version, w.features, u8(0xE8) + u8(0) + u8(3) + u8(0) + w.tail,
             {"onPreySelection(0, 4, -1, -1, {}, {}, " + w.shown + ")"}},
            {"a change from all", w.version, w.features, u8(0xE8) + u8(1) + u8(5) + u16(2) + u16(10) + u16(20) + w.tail,
             {"onPreyChangeFromAll(1, {1=10,2=20}, " + w.shown + ")"}},
        });
    }
}

TEST_F(PreyMessages, UnknownStateIsLoggedAndReadsNothingMore)
{
    // States 0 to 5 are the known ones. The second message stops after the byte 4, before the u16
    // value: the fields already read must not reach scripts in a partial call.
    expectCalls({
        {"state 6", 1281, {}, u8(0xE8) + u8(0) + u8(6), {}, "Unknown prey data state: 6"},
        {"a truncated active state", 1281, {}, u8(0xE8) + u8(0) + u8(2) + creature("Rat") + u8(4), {}, kEof, false},
    });
}

// An imbuement record: id 1, the premium byte, the sources (each an item id, a description, a count).
std::string imbuement(int premium, const std::string& sources = u8(0))
{
    // A caller's sources must begin with their own count byte; the default is a count of 0.
    return u32(1) + str("Strike") + str("more damage") + str("Critical") + u16(7) + u32(3600) + u8(premium) +
           sources + u32(500) + u8(90) + u32(900);
}
// The fields are listed alphabetically, not in the order they are sent.
std::string shownImbuement(const std::string& premium, const std::string& sources)
{
    return "{cost=500,description=more damage,duration=3600,group=Critical,id=1,imageId=7,name=Strike,premiumOnly=" +
           premium + ",protectionCost=900,sources=" + sources + ",successRate=90}";
}

TEST_F(PreyMessages, ImbuementWindows)
{
    // Premium byte 2 checks that a value other than 1 also shows as true. The sources cover a
    // count of 0 and an empty description, both of which are kept.
    const std::string rare = imbuement(2, u8(2) + u16(Stack) + str("Rare") + u16(0) + u16(Plain) + str("") + u16(3));
    const std::string rareShown =
        shownImbuement("true", "{1={description=Rare,item=item 101x0},2={description=,item=item 106x3}}");
    // Each slot is one byte, and only 1 is followed by a record and two u32 values: bytes 0, 1, 0
    // give the single key 1, while a byte of 2 adds no entry. The needed-items count is signed, so
    // 0x80000001 is negative and no item is read. With 100,000 announced and one sent, reading
    // runs into the end of the message and no call is made.
    expectCalls({
        {"the active slot keeps its 0-based index", 1281, {},
         u8(0xEB) + u16(Box) + u8(3) + u8(0) + u8(1) + rare + u32(11) + u32(22) + u8(0) + u16(1) + imbuement(0) +
             u32(2) + u16(Stack) + u16(5) + u16(Plain) + u16(1),
         {"onImbuementWindow(104, 3, {1={1=" + rareShown + ",2=11,3=22}}, {1=" + shownImbuement("false", "{}") +
          "}, {1=item 101x5,2=item 106x1})"}},
        {"an active slot's two values are signed like the record's", 1281, {},
         u8(0xEB) + u16(Box) + u8(1) + u8(1) + imbuement(0) + u32(0x80000000) + u32(0xFFFFFFFF) + u16(0) + u32(0),
         {"onImbuementWindow(104, 1, {0={1=" + shownImbuement("false", "{}") + ",2=-2147483648,3=-1}}, {}, {})"}},
        {"a needed-items count with its top bit reads none", 1281, {},
         u8(0xEB) + u16(Box) + u8(1) + u8(2) + u16(0) + u32(0x80000001), {"onImbuementWindow(104, 1, {}, {}, {})"}},
        {"closing", 1281, {}, u8(0xEC), {"onCloseImbuementWindow()"}},
        {"100,000 needed items announced, one sent", 1281, {},
         u8(0xEB) + u16(Box) + u8(0) + u16(0) + u32(100000) + u16(Stack) + u16(5), {}, kEof, false},
        {"a record cut in its sources", 1281, {},
         u8(0xEB) + u16(Box) + u8(0) + u16(1) + u32(1) + str("Strike") + str("") + str("") + u16(7) + u32(3600) +
             u8(0) + u8(2) + u16(Stack) + str("Rare") + u16(1),
         {}, kEof, false},
    });
}

} // namespace
