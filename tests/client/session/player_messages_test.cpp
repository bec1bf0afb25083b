// Messages about the player this client controls, read by the game protocol from a replayed session:
// the statistics and skills under each feature's field widths, in the setters' order; states, modes,
// cooldowns, blessings, premium and spells, unjustified points, death, the aware range, the server's
// feature switches and the answers to walking; and truncated records. A world-light message after each
// shows that reading stayed in step.
#include <support/FieldCalls.h>
#include <support/LoopbackPeer.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

namespace {


// Adds the LocalPlayer callbacks to the calls recorded for g_game, so that one list shows both in
// the order in which they were raised. Setters are thus checked by their order as well as by their
// values.
class PlayerMessages : public MapMessagesTest
{
protected:
    void SetUp() override
    {
        MapMessagesTest::SetUp();
        // Just the callbacks named here are recorded. Values set without one of them, such as the
        // states, the blessings and the vocation, have to be read back from the player in the
        // cases below.
        recordFieldCalls("LocalPlayer",
                         {"onHealthChange", "onFreeCapacityChange", "onTotalCapacityChange", "onExperienceChange",
                          "onLevelChange", "onManaChange", "onMagicLevelChange", "onBaseMagicLevelChange",
                          "onSoulChange", "onStaminaChange", "onBaseSpeedChange", "onRegenerationChange",
                          "onOfflineTrainingChange", "onCancelWalk"},
                         true);
    }
    // Taking empties the list, so a second call returns what came since the first. Some tests use
    // this to throw earlier calls away.
    static std::vector<std::string> calls() { return takeFieldCalls(); }
    // Looked up anew on each call. A test whose session ends must keep its own pointer to the old
    // player.
    static LocalPlayerPtr player() { return g_game.getLocalPlayer(); }
    // "level/base/percent" of the skills from 0 on.
    static std::string skills(int count)
    {
        // One string for all skills makes a shifted field visible at once: level 300, base level
        // 200 and 50 percent give "300/200/50", and skills are parted by a blank.
        std::string out;
        for (int i = 0; i < count; ++i)
            out += (i ? " " : "") + std::to_string(player()->getSkillLevel(i)) + "/" +
                   std::to_string(player()->getSkillBaseLevel(i)) + "/" +
                   std::to_string(player()->getSkillLevelPercent(i));
        return out;
    }
};

// The order of the fields on the wire is not the order of the calls: stamina is told before soul
// although soul is read first. The expected lists therefore fix the setters' order separately from
// the reading order.
TEST_F(PlayerMessages, StatisticsFollowTheFieldWidthsInTheSettersOrder)
{
    // Health, capacity, experience and level; then the bonuses of the case, and mana.
    const std::string plain = u16(150) + u16(200) + u16(1250) + u32(4000) + u16(8) + u8(50);
    const std::string mana = u16(40) + u16(60);
    // The calls for the narrow fields, with the training time as the one value that differs
    // between the cases using them. The capacity travels in hundredths, so 1250 is told as 12.5,
    // and as the total too when the message has none. Fields absent from the message are still
    // set, to 0.
    const auto plainCalls = [](const std::string& training) {
        return std::vector<std::string>{"onHealthChange(150, 200, -1, -1)",
                                        "onFreeCapacityChange(12.5, -1)",
                                        "onTotalCapacityChange(12.5, -1)",
                                        "onExperienceChange(4000, -1)",
                                        "onLevelChange(8, 50, -1, -1)",
                                        "onManaChange(40, 60, -1, -1)",
                                        "onMagicLevelChange(3, 20, -1, -1)",
                                        "onBaseMagicLevelChange(3, -1)",
                                        "onStaminaChange(0, -1)",
                                        "onSoulChange(100, -1)",
                                        "onBaseSpeedChange(0, -1)",
                                        "onRegenerationChange(0, -1)",
                                        "onOfflineTrainingChange(" + training + ", -1)"};
    };
    // The wide case uses values that a narrower read could not return: 70000 does not fit a U16,
    // nor 5000000000 a U32. The bonuses are filler that must be passed over: a byte and a U32 at
    // 1096, ten bytes for five U16 at 1097, eight for four in the newest generation. The truncated
    // case ends after the health, and yet no call is made, so the fields are read before the first
    // setter runs.
    runCases({
        {"narrow fields; the total capacity is the free one and the features' values 0", 860, {},
         {u8(0xA0) + plain + mana + u8(3) + u8(20) + u8(100)}, nullptr,
         [&] { EXPECT_EQ(calls(), plainCalls("0")); }},
        {"every wide field, a double of bonuses at 1096", 1096, {28, 6, 8, 7, 83, 66, 79, 9, 84, 43, 10, 20},
         {u8(0xA0) + u32(70000) + u32(80000) + u32(500000) + u32(900000) + u64(5000000000ull) + u32(70000) + u8(5) +
          u8(2) + u32(0x7FFFFFFFu + 150) + u32(90000) + u32(95000) + u16(300) + u8(7) + u8(9) + u16(300) + u16(2520) +
          u16(220) + u16(30) + u16(600)},
         nullptr,
         [] {
             // The magic level is sent as 300, 7 and 9: level, base level, percent. Level and
             // percent go out in one call and the base level in its own, which is why 7 comes
             // after 9 here.
             EXPECT_THAT(calls(), ElementsAre("onHealthChange(70000, 80000, -1, -1)", "onFreeCapacityChange(5000, -1)",
                                              "onTotalCapacityChange(9000, -1)", "onExperienceChange(5000000000, -1)",
                                              "onLevelChange(70000, 5, -1, -1)", "onManaChange(90000, 95000, -1, -1)",
                                              "onMagicLevelChange(300, 9, -1, -1)", "onBaseMagicLevelChange(7, -1)",
                                              "onStaminaChange(2520, -1)", "onSoulChange(300, -1)",
                                              "onBaseSpeedChange(220, -1)", "onRegenerationChange(30, -1)",
                                              "onOfflineTrainingChange(600, -1)"));
         }},
        {"above 1096: five U16 bonuses and a tail after the training time", 1097, {66, 20},
         {u8(0xA0) + plain + std::string(10, '\x01') + mana + u8(3) + u8(20) + u8(100) + u16(600) + u16(1) + u8(1)},
         nullptr, [&] { EXPECT_EQ(calls(), plainCalls("600")); }},
        {"the newest generation: four bonuses, no total capacity even with 8, no magic level", 1281, {89, 66, 8},
         {u8(0xA0) + plain + std::string(8, '\x01') + mana + u8(100)}, nullptr,
         [] {
             // No call for the total capacity or the magic level may appear in this list, because
             // in this generation both come with the skills message.
             EXPECT_THAT(calls(), ElementsAre("onHealthChange(150, 200, -1, -1)", "onFreeCapacityChange(12.5, -1)",
                                              "onExperienceChange(4000, -1)", "onLevelChange(8, 50, -1, -1)",
                                              "onManaChange(40, 60, -1, -1)", "onStaminaChange(0, -1)",
                                              "onSoulChange(100, -1)", "onBaseSpeedChange(0, -1)",
                                              "onRegenerationChange(0, -1)", "onOfflineTrainingChange(0, -1)"));
         }},
        {"truncated", 860, {}, {u8(0xA0) + u16(150)}, "InputMessage eof reached",
         [] { EXPECT_THAT(calls(), ::testing::IsEmpty()); }, false},
    });
}

// Distinct numbers per skill, 10 + i for the level and 40 + i for the percent, show a swapped or
// shifted field in the joined string.
TEST_F(PlayerMessages, Skills)
{
    // Three layouts of the same opcode: pairs of U8; U16 levels and base levels; and the newest
    // one, with a U16 between level and percent. That middle value is 9 for each skill and must
    // show up nowhere in the result, since the base level expected there is the level.
    std::string seven, thirteen, newest;
    for (int i = 0; i < 7; ++i) {
        seven += u8(10 + i) + u8(40 + i);
        newest += u8(10 + i) + u16(9) + u16(40 + i);
    }
    // The percent byte belongs to the first seven skills. From index 7 on the record is just the
    // two U16 values, and the percent stays 0.
    for (int i = 0; i < 13; ++i)
        thirteen += u16(300 + i) + u16(200 + i) + (i < 7 ? u8(50) : "");
    runCases({
        {"seven U8 skills, the base level is the level", 860, {}, {u8(0xA1) + seven}, nullptr,
         [] { EXPECT_EQ(skills(7), "10/10/40 11/11/41 12/12/42 13/13/43 14/14/44 15/15/45 16/16/46"); }},
        {"thirteen U16 skills with U16 base levels; from skill 7 no percent", 860, {29, 9, 53, 76},
         {u8(0xA1) + thirteen}, nullptr,
         [] {
             EXPECT_EQ(skills(13), "300/200/50 301/201/50 302/202/50 303/203/50 304/204/50 305/205/50 306/206/50 "
                                   "307/207/0 308/208/0 309/209/0 310/210/0 311/211/0 312/212/0");
         }},
        {"the newest generation: the magic level first, the total capacity last and whole", 1281, {89},
         {u8(0xA1) + u16(80) + u16(70) + u16(1) + u16(30) + newest + u32(12345) + u32(1)}, nullptr,
         [] {
             EXPECT_EQ(skills(7), "10/10/40 11/11/41 12/12/42 13/13/43 14/14/44 15/15/45 16/16/46");
             // Of the four U16 values 80, 70, 1 and 30, the first and last make the magic level
             // call and the second the base level; the 1 is not told. The capacity 12345 is told
             // unchanged, while the statistics message divides its own by 100.
             EXPECT_THAT(calls(), ::testing::IsSupersetOf({"onMagicLevelChange(80, 30, -1, -1)",
                                                           "onBaseMagicLevelChange(70, -1)",
                                                           "onTotalCapacityChange(12345, -1)"}));
         }},
        {"truncated", 860, {}, {u8(0xA1) + u8(10)}, "InputMessage eof reached", [] {}, false},
    });
}

// A mix of short messages. Several rows put more than one opcode in a message or add a field by
// feature, so a wrong width shows as a wrong value or as a failure to read what follows.
TEST_F(PlayerMessages, StateModesCooldownsAndTheRecord)
{
    // Each state mask has bits beyond the next narrower width: 0x8123 needs a U16, 0x12345678 a
    // U32. With both 48 and 105 on, the wider one must win.
    runCases({
        {"U8 states", 860, {}, {u8(0xA2) + u8(0x81)}, nullptr, [] { EXPECT_EQ(player()->getStates(), 0x81); }},
        {"U16 states with 48", 860, {48}, {u8(0xA2) + u16(0x8123)}, nullptr,
         [] { EXPECT_EQ(player()->getStates(), 0x8123); }},
        {"U32 states with 105", 860, {48, 105}, {u8(0xA2) + u32(0x12345678)}, nullptr,
         [] { EXPECT_EQ(player()->getStates(), 0x12345678); }},
        {"cancel attack without a sequence", 860, {}, {u8(0xA3)}, nullptr, [] {}},
        {"cancel attack: a sequence with 32", 860, {32}, {u8(0xA3) + u32(9)}, nullptr, [] {}},
        {"cooldowns", 860, {}, {u8(0xA4) + u8(3) + u32(1500) + u8(0xA5) + u8(2) + u32(700) + u8(0xA6) + u32(400)},
         nullptr,
         [] {
             // The three cooldowns share one network message, so each also checks that the one
             // before it took exactly its own bytes.
             EXPECT_THAT(calls(), ElementsAre("onSpellCooldown(3, 1500)", "onSpellGroupCooldown(2, 700)",
                                              "onMultiUseCooldown(400)"));
         }},
        {"modes", 860, {}, {u8(0xA7) + u8(1) + u8(2) + u8(0)}, nullptr,
         [] {
             // The message has three bytes here, yet the PVP mode is told as well, as 0. The
             // fourth byte is read with feature 50, as the next row shows.
             EXPECT_THAT(calls(), ElementsAre("onFightModeChange(1)", "onChaseModeChange(2)",
                                              "onSafeFightChange(false)", "onPVPModeChange(0)"));
         }},
        {"modes with the PVP mode", 860, {50}, {u8(0xA7) + u8(1) + u8(2) + u8(5) + u8(3)}, nullptr,
         [] { EXPECT_THAT(calls(), Contains("onPVPModeChange(3)")); }},
        {"blessings", 860, {}, {u8(0x9C) + u16(0x1F)}, nullptr, [] { EXPECT_EQ(player()->getBlessings(), 0x1F); }},
        {"blessings of the newest generation", 1281, {89}, {u8(0x9C) + u16(0x3F) + u8(1)}, nullptr,
         [] { EXPECT_EQ(player()->getBlessings(), 0x3F); }},
        {"premium, vocation and spells", 860, {}, {u8(0x9F) + u8(1) + u8(4) + u16(2) + u8(3) + u8(9)}, nullptr,
         [] {
             // The spell count is a U16 although each spell is a single byte: 2, then 3 and 9.
             EXPECT_TRUE(player()->isPremium());
             EXPECT_EQ(player()->getVocation(), 4);
             EXPECT_THAT(player()->getSpells(), ElementsAre(3, 9));
         }},
        {"the expiration and the extra byte with 57 and 78", 860, {57, 78},
         {u8(0x9F) + u8(0) + u32(99) + u8(2) + u8(7) + u16(0)}, nullptr,
         [] {
             // The vocation is 2, the byte right after the U32; had the expiration been missed, it
             // would be 99. In the row below, the list promises 1000 spells and ends after one,
             // and the vocation stays 0 although its byte was there: nothing is applied until the
             // whole message has been read.
             EXPECT_FALSE(player()->isPremium());
             EXPECT_EQ(player()->getVocation(), 2);
         }},
        {"spells cut short", 860, {}, {u8(0x9F) + u8(1) + u8(4) + u16(1000) + u8(3)}, "InputMessage eof reached",
         [] { EXPECT_EQ(player()->getVocation(), 0); }, false},
        {"unjustified points", 860, {68}, {u8(0xB7) + u8(1) + u8(2) + u8(3) + u8(4) + u8(5) + u8(6) + u8(7)}, nullptr,
         [] {
             // The bytes 1 to 7 arrive as day, week and month, each with its remaining kills, and
             // then the skull time. The expected text lists the table's keys alphabetically, which
             // puts the month's 5 and 6 before the week's 3 and 4.
             EXPECT_THAT(calls(), ElementsAre("onUnjustifiedPointsChange({killsDay=1,killsDayRemaining=2,"
                                              "killsMonth=5,killsMonthRemaining=6,killsWeek=3,killsWeekRemaining=4,"
                                              "skullTime=7})"));
         }},
        {"open PVP situations", 860, {}, {u8(0xB8) + u8(3)}, nullptr,
         [] { EXPECT_THAT(calls(), ElementsAre("onOpenPvpSituationsChange(3)")); }},
    });
}

// Without fields the death is type 0 with a penalty of 100. Feature 70 puts a type byte first, and
// feature 4 adds the penalty byte, but for type 0 alone: type 1 keeps 100 and must not read on.
TEST_F(PlayerMessages, DeathCarriesAPenaltyOnlyForDeathTypeZeroWithFeatureFour)
{
    // Builds the check for one expected call. The closure keeps just the pointer, which stays
    // valid because the callers pass string literals.
    const auto died = [](const char* call) {
        return [call] {
            EXPECT_TRUE(g_game.isDead());
            EXPECT_THAT(calls(), ElementsAre(call));
        };
    };
    runCases({
        {"no fields", 860, {}, {u8(0x28)}, nullptr, died("onDeath(0, 100)")},
        {"a penalty with 4", 860, {4}, {u8(0x28) + u8(30)}, nullptr, died("onDeath(0, 30)")},
        {"a death type of 0 and a penalty", 860, {4, 70}, {u8(0x28) + u8(0) + u8(30)}, nullptr,
         died("onDeath(0, 30)")},
        {"another death type has no penalty", 860, {4, 70}, {u8(0x28) + u8(1)}, nullptr, died("onDeath(1, 100)")},
        {"a byte more in the newest generation", 1281, {89, 4}, {u8(0x28) + u8(30) + u8(0)}, nullptr,
         died("onDeath(0, 30)")},
    });
}

// A script told of the fight mode may end the session: the other modes of the message then belong to no
// session, and no script hears of them after the game's end.
TEST_F(PlayerMessages, ModesAfterAHandlerEndedTheSessionAreNotTold)
{
    // The handler ends the session from inside the message: the chase, safe fight and PVP modes
    // have been sent but not yet told at that moment.
    run("function g_game.onFightModeChange() g_game.forceLogout() end");
    // The first message logs the player in, so that there is a session for the handler to end.
    play({u8(0x17) + u32(0x10000001) + u16(50) + u8(1), u8(0xA7) + u8(1) + u8(2) + u8(0)});
    EXPECT_FALSE(g_game.isOnline());
    // The full list is compared, so a mode told at any point, before onGameEnd or after it, would
    // fail.
    EXPECT_THAT(calls(), ElementsAre("onLogin()", "onLogout()", "onConnectionError(End of file, 2)", "onGameEnd()"));
    // Takes the function away again, so that a later message with fight modes cannot log its own
    // session out.
    run("g_game.onFightModeChange = nil");
}

// A script told that the player's walk ended, as death stops it, may end the session: the death then
// belongs to no session, and no script hears of it after the game's end.
TEST_F(PlayerMessages, ADeathWhoseStopOfTheWalkEndsTheSessionIsNotTold)
{
    // One square to each side keeps the description short: 3 x 3 squares on each floor.
    m_awareRange = AwareRange{1, 1, 1, 1};
    run("function LocalPlayer.onWalkFinish() g_game.forceLogout() end");
    // Bob on the centre, a ground east of him; he steps there and dies on the way.
    const std::string bob = newCreature(0, 0x10000001, "Bob");
    // The description covers 8 floors of 9 squares, 72 in all. The leading skip(3) takes four
    // squares, then comes Bob's, two skipped, the ground to the east, and 64 skipped: 4 + 1 + 2 +
    // 1 + 64. Bob stands at stack position 1, above the ground. The death follows the step in the
    // same message, so he is still walking when it is read.
    play({u8(0x17) + u32(0x10000001) + u16(50) + u8(1),
          u8(0x64) + pos(50, 50, 7) + skip(3) + item() + bob + skip(2) + item() + skip(64),
          u8(0x6D) + pos(50, 50, 7) + u8(1) + pos(51, 50, 7) + u8(0x28)});
    EXPECT_FALSE(g_game.isOnline());
    // Matched by prefix, so that a death with any type or penalty would count.
    EXPECT_THAT(calls(), Not(Contains(::testing::StartsWith("onDeath("))));
    run("LocalPlayer.onWalkFinish = nil");
}

// The feature switches matter beyond their own message: they change how the bytes right after them
// are read, so each has to take effect at once and not at the end of the network message.
TEST_F(PlayerMessages, AwareRangeAndFeatureSwitches)
{
    // The three switches turn 105 off, 48 off and 105 on again. The last entry for an index
    // counts, and 7 turns a feature on just as 1 does. In the last row the indices 130 and 255 are
    // passed over together with their values; otherwise 48 would not be reached and the states
    // would be read as a single byte.
    runCases({
        {"15 x 11", 860, {}, {u8(0x42) + u8(15) + u8(11)}, nullptr,
         [] {
             // The four sides add up in pairs to the numbers sent: 7 + 8 = 15 and 5 + 6 = 11. An
             // odd size cannot be halved, so one side gets the extra square.
             EXPECT_EQ(g_map.awareRange(), (AwareRange{5, 8, 6, 7}));
             EXPECT_THAT(calls(), ElementsAre("onMapChangeAwareRange(15, 11)"));
         }},
        {"switches apply in order, for the next message of the same network message", 860, {48},
         {u8(0x43) + u16(3) + u8(105) + u8(0) + u8(48) + u8(0) + u8(105) + u8(7) + u8(0xA2) + u32(0x12345678)},
         nullptr,
         [] {
             EXPECT_FALSE(g_game.getFeature(Kav::GamePlayerStateU16));
             EXPECT_TRUE(g_game.getFeature(Kav::GamePlayerStateU32));
             // The U32 read shows that the switch was in force for the very next opcode.
             EXPECT_EQ(player()->getStates(), 0x12345678);
         }},
        {"an index beyond the features is skipped, the rest read", 860, {},
         {u8(0x43) + u16(3) + u8(130) + u8(1) + u8(255) + u8(1) + u8(48) + u8(1) + u8(0xA2) + u16(0x8123)},
         "invalid feature index 130", [] { EXPECT_EQ(player()->getStates(), 0x8123); }},
    });
}

// The opcodes 0x45, 0x46 and 0x47 have fields with feature 90 and none without it. Read under the
// wrong setting, their fields would be taken for opcodes or the opcodes after them for fields.
TEST_F(PlayerMessages, WalkingAnswers)
{
    runCases({
        {"a cancelled step", 860, {}, {u8(0xB5) + u8(2)}, nullptr,
         [] { EXPECT_THAT(calls(), ElementsAre("onCancelWalk(2)")); }},
        {"a wait", 860, {}, {u8(0xB6) + u16(1000)}, nullptr, [] { EXPECT_TRUE(player()->isWalkLocked()); }},
        {"walk ids with 90", 860, {90},
         {u8(0x45) + u8(1) + u8(0x46) + pos(50, 50, 7) + u8(2) + u8(0x47) + u32(7)}, nullptr,
         [] {
             // The single cancel comes from 0x45 with its 1. The 0x46 with direction 2 adds none
             // here, as no step was predicted, and 0x47 sets the walk id to 7.
             EXPECT_EQ(g_game.getWalkId(), 7u);
             EXPECT_THAT(calls(), ElementsAre("onCancelWalk(1)"));
         }},
        {"without 90 the three opcodes stand alone", 860, {}, {u8(0x45) + u8(0x46) + u8(0x47)}, nullptr,
         [] { EXPECT_EQ(g_game.getWalkId(), 0u); }},
    });
}

// A step the server refuses first ends the walk ahead; a script told of that end may end the session and
// log in again. The refusal then belongs to no session: no script hears of it, the old player keeps its
// direction, and the new login's walk id is not moved on.
TEST_F(PlayerMessages, ARefusedStepWhoseWalkEndEndsTheSessionIsNotTold)
{
    // A real port is needed because the script's second login must stay pending. If it were
    // refused, isLogging() could turn false before it is checked.
    LoopbackListener listener; // takes the next login's connection and holds it
    const uint32_t bobId = 0x10000001;
    const Position bobAt(49, 49, 7), stepTo(50, 49, 7); // the first square of the small description
    // Two ways for the server to refuse the same step: the plain opcode with a direction, and the
    // one of feature 90, which also names the square of the refused step.
    const struct
    {
        const char* name;
        std::vector<int> features;
        std::string refusal;
    } cases[] = {
        {"a plain cancel", {}, u8(0xB5) + u8(2)},
        {"a predictive cancel of the first step", {90}, u8(0x46) + pos(stepTo.x, stepTo.y, stepTo.z) + u8(2)},
    };
    // Both refusals go through the same scene, so each round sets up the profile, the range and
    // the script function afresh.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useProfile(sessiontest::Classic);
        m_awareRange = AwareRange{1, 1, 1, 1};
        // The function removes itself first, so that the end of another walk cannot log out and in
        // a second time. It then ends the session and starts the next login while the refusal is
        // still being handled.
        run("function LocalPlayer:onWalkFinish() "
            "  LocalPlayer.onWalkFinish = nil "
            "  g_game.forceLogout() "
            "  g_game.loginWorld('a', 'b', 'W', '127.0.0.1', " +
            std::to_string(listener.port()) + ", 'K', '', '', '') end");
        // Each entry pairs a delay in milliseconds with a message. The login and the map come at
        // once, and the refusal after 1000, which leaves time to predict a step. Bob's square is
        // the first of 72, hence skip(71).
        play({{0, u8(0x17) + u32(bobId) + u16(50) + u8(1)},
              {0, u8(0x64) + pos(50, 50, 7) + item() + newCreature(0, bobId, "Bob", creatureCommon(50)) + skip(71)},
              {1000, c.refusal}});
        // Keeps the old player alive past the logout, since player() no longer leads to him once
        // the session has ended.
        const LocalPlayerPtr bob = player();
        ASSERT_TRUE(bob);
        ASSERT_EQ(bob->getPosition(), bobAt);
        // On from here: the description above is read without it.
        for (int feature : c.features)
            g_game.enableFeature(Kav::GameFeature(feature));
        // Predicts the step from (49, 49) to (50, 49) before any answer from the server, which
        // gives the refusal a walk to end.
        run("g_game.getLocalPlayer():preWalk(1)"); // east
        // Drops the calls of the login and the map, so that raised holds what the refusal set off.
        calls();
        pass(1000);
        // Shows that the script ran to its end: the new login is under way when the rest of the
        // refusal would be applied.
        ASSERT_TRUE(g_game.isLogging());
        const std::vector<std::string> raised = calls();
        EXPECT_THAT(raised, Contains("onGameEnd()"));
        EXPECT_THAT(raised, Not(Contains("onCancelWalk(2)")));
        // The refusal carries direction 2, while the predicted step turned him to 1, east. Still
        // facing east means that the refusal did not reach the old player.
        EXPECT_EQ(bob->getDirection(), Kav::East);
        // A refusal that is applied moves the walk id on; 0 shows that the new login starts from
        // an untouched one.
        EXPECT_EQ(g_game.getWalkId(), 0u);
        // Clears up for the next round: the pending login is cancelled, its calls are thrown away,
        // and the map loses the old Bob and his square.
        run("g_game.cancelLogin()");
        pass(10);
        calls();
        g_map.clean();
    }
}

// A narrower range drops the creatures outside it, and a script told of one leaving its square may end
// the session: the range's change then belongs to no session, and no script hears of it.
TEST_F(PlayerMessages, ARangeWhoseDroppedCreatureEndsTheSessionIsNotTold)
{
    // Small enough that the range of 1 x 1 sent later still leaves a square out.
    m_awareRange = AwareRange{1, 1, 1, 1};
    // The handler has to hang on the tile itself, and that tile does not exist before the
    // description has been read, so it is attached from onMapDescription. The tile callbacks are
    // switched on there too, without which onRemoveThing would not be called.
    run("function g_game.onMapDescription() "
        "  g_game.onMapDescription = nil "
        "  g_game.enableTileThingLuaCallback(true) "
        "  g_map.getTile({x = 49, y = 49, z = 7}).onRemoveThing = function() g_game.forceLogout() end "
        "end");
    // The rat on the first square of the view around (50, 50, 7); a range 1 x 1 leaves that square out.
    play({{0, u8(0x17) + u32(0x10000001) + u16(50) + u8(1)},
          {0, u8(0x64) + pos(50, 50, 7) + item() + newCreature(0, 0x40000000, "Rat") + skip(71)},
          {1000, u8(0x42) + u8(1) + u8(1)}});
    pass(1000);
    EXPECT_FALSE(g_game.isOnline());
    // The rat is gone even though its removal ended the session, which shows that the drop did
    // take place and that the handler had its cause.
    EXPECT_FALSE(g_map.getCreatureById(0x40000000));
    EXPECT_THAT(calls(), Not(Contains(::testing::StartsWith("onMapChangeAwareRange("))));
    // The switch belongs to g_game and not to the tile, so it is turned off for the tests that
    // follow.
    run("g_game.enableTileThingLuaCallback(false)");
}

} // namespace
