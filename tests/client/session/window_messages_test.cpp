// Quest, dialog, outfit-window, text-window, list-window and item-information messages read by the
// game protocol from a replayed session and handed to scripts: the quest lists, the dialog's button
// order by version and its priority, the outfit window's lists by feature, the text window's item by
// version and its date, and item counts by feature.
#include <support/ScriptMessagesTest.h>

using namespace mapmsg;

namespace {

// Builds quest, dialog, window and item messages and compares the script calls they raise,
// arguments included, as text. The constants are the feature numbers that a case lists to switch
// features on. Parts that cases share, both of the messages and of the expected calls, are built
// once at the top of each test, and a case adds only what its version or feature changes. Tables
// appear with their keys in order and numbered from 1, as scripts see them.
constexpr int kMounts = 12, kLooktypeU16 = 42, kNewOutfits = 49, kWritableDate = 51, kNewest = 89, kWings = 104,
              kShaders = 106, kCountU16 = 108, kBars = 113, kMissionIds = 125;

class WindowMessages : public ScriptMessagesTest
{
};

TEST_F(WindowMessages, QuestsDialogsAndLists)
{
    // Ends with the two button bytes, 5 and then 7; each case adds the priority byte itself.
    const std::string dialog = u8(0xFA) + u32(9) + str("Title") + str("Message") + u8(2) + str("Ok") + u8(1) +
                               str("Cancel") + u8(2) + u8(1) + str("Red") + u8(3) + u8(5) + u8(7);
    // Stops before the two button numbers, whose order depends on the version: 971 gives "7, 5"
    // and 970 gives "5, 7".
    const std::string shownDialog = "onModalDialog(9, Title, Message, {1={1=1,2=Ok},2={1=2,2=Cancel}}, ";
    const std::string line = u8(0xF1) + u16(5) + u8(1);
    const std::string mission = str("Find it") + str("Look around");
    // Without mission ids the third field is 0. With them a u16 stands before the name, here 8.
    expectCalls({
        {"the quest log", 860, {}, u8(0xF0) + u16(2) + u16(5) + str("First") + u8(2) + u16(6) + str("Second") + u8(0),
         {"onQuestLog({1={1=5,2=First,3=true},2={1=6,2=Second,3=false}})"}},
        {"missions without ids", 860, {}, line + mission, {"onQuestLine(5, {1={1=Find it,2=Look around,3=0}})"}},
        {"mission ids with feature 125", 860, {kMissionIds}, line + u16(8) + mission,
         {"onQuestLine(5, {1={1=Find it,2=Look around,3=8}})"}},
        {"mission ids with the newest generation", 1281, {kNewest}, line + u16(8) + mission,
         {"onQuestLine(5, {1={1=Find it,2=Look around,3=8}})"}},
        {"the button bytes swapped above 970", 971, {}, dialog + u8(1),
         {shownDialog + "7, 5, {1={1=3,2=Red}}, true)"}},
        {"in order up to 970; priority only when 1", 970, {}, dialog + u8(2),
         {shownDialog + "5, 7, {1={1=3,2=Red}}, false)"}},
        {"a list window", 860, {}, u8(0x97) + u8(3) + u32(78) + str("names"), {"onEditList(78, 3, names)"}},
    });
}

// The look types from first to last as offered outfits without names or addons.
std::string range(int first, int last)
{
    // range(300, 301) gives {1={1=300,2=,3=0},2={1=301,2=,3=0}}: the index starts at 1 whatever
    // the first look type is.
    std::string out;
    for (int look = first; look <= last; ++look)
        out += (out.empty() ? "" : ",") + std::to_string(look - first + 1) + "={1=" + std::to_string(look) + ",2=,3=0}";
    return "{" + out + "}";
}

TEST_F(WindowMessages, OutfitWindowListsByFeature)
{
    // The player's own outfit as sent: the look type and four part bytes, all 0. `plain` below is
    // the same outfit as a script gets it.
    const std::string current = u8(kLook) + std::string(4, '\0');
    const std::string plain = "{auxType=0,body=0,feet=0,head=0,legs=0,type=2}";
    const auto window = [](const std::string& outfit, const std::string& rest) {
        return "onOpenOutfitWindow(" + outfit + ", " + rest + ")";
    };
    // Eight lists follow the outfit in the call. These are the last six; the case with wings and
    // bars fills each of them in turn, W, A, E, S, H and M. A list whose feature is off is still
    // passed, as {}, so the later ones keep their places.
    const std::string sixEmpty = "{}, {}, {}, {}, {}, {}";
    // A range includes both ends: 128 to 134 offers seven looks, while 134 to 128 offers none. In
    // the newest generation the outfits and mounts are counted in u16, and a flag byte of 1 brings
    // four more bytes (Knight, Horse) where 0 brings none (Mage).
    expectCalls({
        {"a range of look types", 860, {}, u8(0xC8) + current + u8(128) + u8(134) + u8(0),
         {window(plain, range(128, 134) + ", {}, " + sixEmpty)}},
        {"an empty range", 860, {}, u8(0xC8) + current + u8(134) + u8(128) + u8(0),
         {window(plain, "{}, {}, " + sixEmpty)}},
        {"a range of U16 look types", 860, {kLooktypeU16},
         u8(0xC8) + u16(kLook) + std::string(4, '\0') + u16(300) + u16(301) + u8(0),
         {window(plain, range(300, 301) + ", {}, " + sixEmpty)}},
        {"offered outfits and mounts, the newest generation's counts and flags", 1281,
         {kNewOutfits, kMounts, kNewest},
         u8(0xC8) + current + u16(2) + u16(130) + str("Knight") + u8(3) + u8(1) + u32(0) + u16(131) + str("Mage") +
             u8(0) + u8(0) + u16(1) + u16(8) + str("Horse") + u8(1) + u32(0) + u8(1) + u16(3) + str("Extra") + u8(0) +
             u8(0),
         {window("{auxType=0,body=0,feet=0,head=0,legs=0,mount=0,type=2}",
                 "{1={1=130,2=Knight,3=3},2={1=131,2=Mage,3=0}}, {1={1=8,2=Horse}}, {}, {}, {1={1=3,2=Extra}}, {}, "
                 "{}, {}")}},
        {"wings and auras, shaders, bars", 860, {kNewOutfits, kWings, kShaders, kBars},
         u8(0xC8) + current + u8(0) + u8(1) + u16(1) + str("W") + u8(1) + u16(2) + str("A") + u8(1) + u16(3) +
             str("E") + u8(1) + u16(4) + str("S") + u8(1) + u16(5) + str("H") + u8(1) + u16(6) + str("M"),
         {window("{aura=0,auxType=0,birds=0,body=0,feet=0,head=0,healthBar=0,legs=0,manaBar=0,shader=,type=2,wings=0}",
                 "{}, {}, {1={1=1,2=W}}, {1={1=2,2=A}}, {1={1=3,2=E}}, {1={1=4,2=S}}, {1={1=5,2=H}}, "
                 "{1={1=6,2=M}}")}},
    });
}

TEST_F(WindowMessages, TextWindowsAndItemInformation)
{
    // The longest text allowed, the text and its writer. A message without a date passes an empty
    // last argument.
    const std::string texts = u16(100) + str("hello") + str("Bob");
    // The reader must pick the right form of the item, a bare id or a whole record, because the
    // texts start right after it. In the last case the first entry is complete, yet nothing is
    // told: the list is handed over only when all its announced entries were read.
    expectCalls({
        {"an item id up to 1009", 1009, {}, u8(0x96) + u32(77) + u16(Plain) + texts,
         {"onEditText(77, 106, 100, hello, Bob, )"}},
        {"a whole item above 1009", 1010, {}, u8(0x96) + u32(77) + item(Plain) + texts,
         {"onEditText(77, 106, 100, hello, Bob, )"}},
        {"a date with feature 51", 1009, {kWritableDate}, u8(0x96) + u32(77) + u16(Plain) + texts + str("today"),
         {"onEditText(77, 106, 100, hello, Bob, today)"}},
        {"a byte before the date above 1240 with the newest generation", 1241, {kNewest, kWritableDate},
         u8(0x96) + u32(77) + item(Plain) + texts + u8(0) + str("today"),
         {"onEditText(77, 106, 100, hello, Bob, today)"}},
        {"an item the reader refuses", 1010, {}, u8(0x96) + u32(77) + item(999) + texts, {},
         "unable to create item with invalid id 999", false},
        {"item counts of one byte", 860, {}, u8(0xF4) + u8(2) + u16(Stack) + u8(30) + str("") + u16(Fluid) + u8(2) +
             str("water"),
         {"onItemInfo({1={1=item 101x30,2=},2={1=item 102x2,2=water}})"}},
        {"and of two with feature 108", 860, {kCountU16}, u8(0xF4) + u8(1) + u16(Stack) + u16(300) + str(""),
         {"onItemInfo({1={1=item 101x300,2=}})"}},
        {"an entry cut short", 860, {kCountU16}, u8(0xF4) + u8(2) + u16(Stack) + u16(300) + str(""), {}, kEof,
         false},
    });
}

} // namespace
