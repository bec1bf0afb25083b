// Talk, text messages, channels, rule violations, VIPs and channel events read by the game protocol
// from a replayed session: the callbacks scripts hear, per mode group, version and feature; the numbers
// a text message puts on the map; refused modes. A world-light message after each shows that reading
// stayed in step.
#include <client/world/AnimatedText.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// The invalid position reaches scripts as nil.
const std::string kNowhere = "nil";

// The check that the callbacks were exactly these.
std::function<void()> told(std::vector<std::string> calls)
{
    // The closure owns a copy of the list, so it is still valid when the case runs the check.
    // Order and count must match too, which makes told({}) a claim that no callback was heard.
    return [calls] { EXPECT_THAT(callbacksAfterStart(), ElementsAreArray(calls)); };
}

// Builds one talk message: the opcode, what precedes the mode byte, the mode as the server numbers
// it, what that mode needs, then the text. talk(bob, 7, u16(5), "hi") is 0xAA, the name, 7,
// channel 5 and the text; a statement number or a level belongs in head.
std::string talk(const std::string& head, int serverMode, const std::string& field, const std::string& text)
{
    return u8(0xAA) + head + u8(serverMode) + field + str(text);
}

// The rising numbers on the map: text and colour index.
std::vector<std::string> numbers()
{
    std::vector<std::string> out;
    for (const AnimatedTextPtr& text : g_map.getAnimatedTexts()) {
        int index = 0;
        // The colour is turned back into its cube index by trying all 216, so a case can name the
        // number it put in the message. A colour outside the cube would come out as 216.
        while (index < 216 && Color::fromCubeIndex(index) != text->getColor())
            ++index;
        out.push_back(text->getText() + " in " + std::to_string(index));
    }
    return out;
}

class ChatMessages : public MapMessagesTest
{
};

// onTalk hears name, level, mode, text, channel and position in that order, with 0 or nil for what
// the message lacked. The mode is the client's number, so server byte 9 arrives as 47.
TEST_F(ChatMessages, TalkCarriesWhatItsModeNeeds)
{
    // At 860 the server bytes 1, 7, 9, 6 and 20 are the modes 1, 7, 47, 4 and 43; at 1241, byte 1 is mode 1.
    const std::string bob = str("Bob");
    const std::string here = pos(100, 99, 7);
    const std::string at = "{x=100,y=99,z=7}";
    // Feature 45 puts a statement number before the name and feature 46 a level after it. At 1241
    // a statement of 7 brings one more byte after the name, here 0xEE, and a statement of 0 does
    // not; if that byte were not skipped, it would be taken for the first byte of the level 30.
    // Level 70000 is too large for a U16, so it shows that feature 83 reads four bytes.
    runCases({
        {"mode 1: a position", 860, {}, {talk(bob, 1, here, "hello")}, nullptr,
         told({"onTalk(Bob, 0, 1, hello, 0, " + at + ")"})},
        {"mode 43: a position", 860, {}, {talk(bob, 20, here, "hey")}, nullptr,
         told({"onTalk(Bob, 0, 43, hey, 0, " + at + ")"})},
        {"mode 7: a channel", 860, {}, {talk(bob, 7, u16(5), "hi")}, nullptr,
         told({"onTalk(Bob, 0, 7, hi, 5, " + kNowhere + ")"})},
        {"mode 47: a U32 dropped", 860, {}, {talk(bob, 9, u32(0xDEADBEEF), "hi")}, nullptr,
         told({"onTalk(Bob, 0, 47, hi, 0, " + kNowhere + ")"})},
        {"mode 4: nothing", 860, {}, {talk(bob, 6, "", "psst")}, nullptr,
         told({"onTalk(Bob, 0, 4, psst, 0, " + kNowhere + ")"})},
        {"name formatted with feature 22", 860, {22}, {talk(str("sir bob"), 1, here, "a")}, nullptr,
         told({"onTalk(Sir Bob, 0, 1, a, 0, " + at + ")"})},
        {"statement 0 and a U16 level", 1241, {45, 46, 89}, {talk(u32(0) + bob + u16(30), 1, here, "a")}, nullptr,
         told({"onTalk(Bob, 30, 1, a, 0, " + at + ")"})},
        {"a statement brings a dropped byte", 1241, {45, 46, 89},
         {talk(u32(7) + bob + u8(0xEE) + u16(30), 1, here, "a")}, nullptr,
         told({"onTalk(Bob, 30, 1, a, 0, " + at + ")"})},
        {"no dropped byte at 1240", 1240, {45, 89}, {talk(u32(7) + bob, 1, here, "a")}, nullptr,
         told({"onTalk(Bob, 0, 1, a, 0, " + at + ")"})},
        {"a U32 level with feature 83", 860, {46, 83}, {talk(bob + u32(70000), 1, here, "a")}, nullptr,
         told({"onTalk(Bob, 70000, 1, a, 0, " + at + ")"})},
        {"mode 0 is refused", 860, {}, {talk(bob, 0, "", "x")}, "unknown message mode 0", told({}), false},
        {"a byte of no mode is refused", 860, {}, {talk(bob, 40, "", "x")}, "unknown message mode 255", told({}),
         false},
    });
}

// The mode selects the layout: 21 and 25 carry a position and two pairs of number and colour, 23,
// 24, 26 and 41 one pair, 6 and 32 a U16 before the text, and 20 the text alone. A zero is left
// out for mode 21 but drawn for mode 23.
TEST_F(ChatMessages, TextMessagesPutTheirNumbersOnTheMap)
{
    // At 910 every server byte up to 42 is the mode of that number.
    const std::string here = pos(50, 50, 7);
    const auto text = [](int mode, const std::string& fields) { return u8(0xB4) + u8(mode) + fields; };
    const auto shows = [](std::vector<std::string> expected, std::vector<std::string> calls) {
        return [expected, calls] {
            EXPECT_THAT(numbers(), ElementsAreArray(expected));
            EXPECT_THAT(callbacksAfterStart(), ElementsAreArray(calls));
        };
    };
    // Merging goes by square and colour, not by mode: 10 from mode 23 and 15 from mode 26 become
    // 25. The large case adds 4294967295, 2147483648 and 1 to 6442450944; a 32-bit sum would wrap
    // to 2147483648, so the total must be kept in something wider.
    runCases({
        {"mode 21: a pair of 0 is not shown", 910, {},
         {text(21, here + u32(0) + u8(10) + u32(15) + u8(20) + str("hit"))}, nullptr,
         shows({"15 in 20"}, {"onTextMessage(21, hit)"})},
        {"mode 25: both pairs", 910, {}, {text(25, here + u32(3) + u8(10) + u32(4) + u8(20) + str("heal"))}, nullptr,
         shows({"3 in 10", "4 in 20"}, {"onTextMessage(25, heal)"})},
        {"mode 23: 0 is shown", 910, {}, {text(23, here + u32(0) + u8(30) + str("miss"))}, nullptr,
         shows({"0 in 30"}, {"onTextMessage(23, miss)"})},
        {"mode 41: the largest unsigned number", 910, {}, {text(41, here + u32(0xFFFFFFFF) + u8(30) + str("x"))},
         nullptr, shows({"4294967295 in 30"}, {"onTextMessage(41, x)"})},
        {"a font with feature 127", 910, {127}, {text(24, here + u32(7) + u8(30) + str("verdana-11px-rounded") + str("y"))},
         nullptr, shows({"7 in 30"}, {"onTextMessage(24, y)"})},
        {"two numbers of one colour on one square merge", 910, {},
         {text(23, here + u32(10) + u8(30) + str("a")), text(26, here + u32(15) + u8(30) + str("b"))}, nullptr,
         shows({"25 in 30"}, {"onTextMessage(23, a)", "onTextMessage(26, b)"})},
        {"numbers past the int range merge to their whole sum", 910, {},
         {text(41, here + u32(0xFFFFFFFF) + u8(30) + str("a")), text(23, here + u32(0x80000000) + u8(30) + str("b")),
          text(23, here + u32(1) + u8(30) + str("c"))},
         nullptr,
         shows({"6442450944 in 30"}, {"onTextMessage(41, a)", "onTextMessage(23, b)", "onTextMessage(23, c)"})},
        {"mode 6: a U16 dropped", 910, {}, {text(6, u16(99) + str("chan"))}, nullptr,
         shows({}, {"onTextMessage(6, chan)"})},
        {"mode 32: a U16 dropped", 910, {}, {text(32, u16(99) + str("loot"))}, nullptr,
         shows({}, {"onTextMessage(32, loot)"})},
        {"mode 20: the text alone", 910, {}, {text(20, str("look"))}, nullptr, shows({}, {"onTextMessage(20, look)"})},
        {"a byte of no mode is refused", 910, {}, {text(60, str("x"))}, "unknown message mode 255", shows({}, {}),
         false},
    });
}

// A script told of the first number may end the session: the rest of the message then belongs to no
// session, so the second number stays off the map and no text message is heard.
TEST_F(ChatMessages, ASessionEndedAtTheFirstNumberTakesNoMoreOfTheMessage)
{
    g_game.setProtocolVersion(910);
    // The handler runs while the message is still being read, between its first and second number,
    // which is the moment under test.
    run("function g_map.onAnimatedText() g_game.forceLogout() end");
    play({u8(0xB4) + u8(25) + pos(50, 50, 7) + u32(3) + u8(10) + u32(4) + u8(20) + str("heal")});
    EXPECT_FALSE(g_game.isOnline());
    // Mode 25 otherwise leaves both "3 in 10" and "4 in 20" on the map; here even the first is
    // gone once the session has ended.
    EXPECT_THAT(numbers(), IsEmpty());
    // Ending the session may itself be heard by scripts, so only the absence of onTextMessage is
    // asked for, not an exact list.
    EXPECT_THAT(callbacksAfterStart(), Not(Contains(HasSubstr("onTextMessage"))));
    // Cleared so that the logout handler cannot fire for numbers shown after this test.
    run("g_map.onAnimatedText = nil");
}

TEST_F(ChatMessages, ChannelsAndRuleViolations)
{
    // Two counted name lists, ann and bo, then cy. Scripts hear neither, yet both must be read to
    // the end, or the next message would seem to start inside a name.
    const std::string lists = u16(2) + str("ann") + str("bo") + u16(1) + str("cy");
    // The four rule violation opcodes travel back to back in one message, so each must consume
    // exactly its own fields for the next to be recognised.
    runCases({
        {"channel list", 860, {}, {u8(0xAB) + u8(2) + u16(1) + str("Help") + u16(7) + str("Trade")}, nullptr,
         told({"onChannelList({1={1=1,2=Help},2={1=7,2=Trade}})"})},
        {"open channel", 860, {}, {u8(0xAC) + u16(7) + str("Trade")}, nullptr, told({"onOpenChannel(7, Trade)"})},
        {"open channel with its name lists", 860, {11}, {u8(0xAC) + u16(7) + str("Trade") + lists}, nullptr,
         told({"onOpenChannel(7, Trade)"})},
        {"open private channel, name formatted", 860, {22}, {u8(0xAD) + str("old bob")}, nullptr,
         told({"onOpenPrivateChannel(Old Bob)"})},
        {"open own private channel with its lists", 860, {11}, {u8(0xB2) + u16(9) + str("Mine") + lists}, nullptr,
         told({"onOpenOwnPrivateChannel(9, Mine)"})},
        {"close channel", 860, {}, {u8(0xB3) + u16(9)}, nullptr, told({"onCloseChannel(9)"})},
        {"channel event", 860, {22}, {u8(0xF3) + u16(9) + str("ann lee") + u8(2)}, nullptr,
         told({"onChannelEvent(9, Ann Lee, 2)"})},
        {"rule violations", 860, {},
         {u8(0xAE) + u16(3) + u8(0xAF) + str("Rat") + u8(0xB0) + str("Cat") + u8(0xB1)}, nullptr,
         told({"onRuleViolationChannel(3)", "onRuleViolationRemove(Rat)", "onRuleViolationCancel(Cat)",
               "onRuleViolationLock()"})},
    });
}

TEST_F(ChatMessages, VipsArriveChangeStateAndLeave)
{
    // Compares the whole VIP map, so an entry too many fails just as a wrong field does.
    const auto vips = [](std::vector<std::string> calls, std::map<int, Vip> expected) {
        return [calls, expected] {
            EXPECT_THAT(callbacksAfterStart(), ElementsAreArray(calls));
            EXPECT_EQ(g_game.getVips(), expected);
        };
    };
    // Without feature 35 the opcode alone decides the state: 0xD3 gives 1 and 0xD4 gives 0, so Ann
    // goes from 0 to 1 and back. With it a status byte follows the id, and id 8, never added, gets
    // an entry with an empty name. The group ids 5 and 6, sent after their count of 2, are read
    // but leave no trace in the Vip.
    runCases({
        {"add, plain", 860, {22}, {u8(0xD2) + u32(42) + str("ann lee") + u8(1)}, nullptr,
         vips({"onAddVip(42, Ann Lee, 1, , 0, false)"}, {{42, Vip("Ann Lee", 1, "", 0, false)}})},
        {"add with description, icon and notify", 860, {52},
         {u8(0xD2) + u32(42) + str("Ann") + str("friend") + u32(3) + u8(1) + u8(0)}, nullptr,
         vips({"onAddVip(42, Ann, 0, friend, 3, true)"}, {{42, Vip("Ann", 0, "friend", 3, true)}})},
        {"add with groups", 1281, {89}, {u8(0xD2) + u32(42) + str("Ann") + u8(2) + u8(2) + u8(5) + u8(6)}, nullptr,
         vips({"onAddVip(42, Ann, 2, , 0, false)"}, {{42, Vip("Ann", 2, "", 0, false)}})},
        {"state without feature 35: online; logout: offline", 860, {},
         {u8(0xD2) + u32(42) + str("Ann") + u8(0) + u8(0xD3) + u32(42), u8(0xD4) + u32(42)}, nullptr,
         vips({"onAddVip(42, Ann, 0, , 0, false)", "onVipStateChange(42, 1)", "onVipStateChange(42, 0)"},
              {{42, Vip("Ann", 0, "", 0, false)}})},
        {"state with feature 35 carries the status", 860, {35}, {u8(0xD3) + u32(8) + u8(2)}, nullptr,
         vips({"onVipStateChange(8, 2)"}, {{8, Vip("", 2, "", 0, false)}})},
        {"the newest generation sends groups instead of a logout", 1281, {89},
         {u8(0xD4) + u8(2) + u8(1) + str("Friends") + u8(1) + u8(2) + str("Foes") + u8(0) + u8(5)}, nullptr,
         vips({}, {})},
    });
}

} // namespace
