// Creature, effect and text-on-map messages read by the game protocol from a replayed session: each
// message's effect on a known creature or on the map, its version and feature variants, the unknown
// creature's log (or silence), and invalid effect and missile ids; a world-light message after each
// shows that reading stayed in step.
#include <client/world/AnimatedText.h>
#include <client/world/Effect.h>
#include <client/world/Missile.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;
using ::testing::ElementsAre;

namespace {

// The same id goes into the spawn record, the messages about the creature and the lookup in
// theRat, so the three must agree. kRat + 1 serves later as an id nobody on the map has.
constexpr uint32_t kRat = 0x40000000;

// The rat on (50, 50, 7) as a new-creature record of the version (a class byte above 909).
std::string rat(int version = 860)
{
    // Both branches give the same creature on the same square. The longer record differs by the
    // byte 1 between the id and the name, so a case must pass its own version here: with the wrong
    // layout, the name and all that follows it would be read from the wrong place.
    if (version <= 909) return addAt(newCreature(0, kRat, "Rat"));
    return addAt(u16(0x61) + u32(0) + u32(kRat) + u8(1) + str("Rat") + creatureCommon());
}
// Looks the creature up by id at each call, so a check sees the state after the messages were
// played. The checks use the result without testing it, so a case has to send rat() or its own
// spawn record first.
CreaturePtr theRat()
{
    return g_map.getCreatureById(kRat);
}
std::string at(int x, int y, int z = 7)
{
    return pos(x, y, z);
}

// The helpers reduce the map to plain values that matchers can compare. They are static because
// the checks are lambdas without a capture and so have no fixture object to call them on.
class CreatureMessages : public MapMessagesTest
{
protected:
    // One line per missile, as "id source > destination", in the order the map holds them. It
    // looks at floor 7 alone, so a missile on another floor would not show up here.
    static std::vector<std::string> missiles()
    {
        std::vector<std::string> out;
        for (const MissilePtr& m : g_map.getFloorMissiles(7))
            out.push_back(std::to_string(m->getId()) + " " + text(m->getSource()) + " > " + text(m->getDestination()));
        return out;
    }
    // The effect ids on the square (50, 50, 7), where the effect cases aim. The result is empty
    // both for a tile without effects and for no tile at all.
    static std::vector<int> effects()
    {
        std::vector<int> out;
        if (const TilePtr& tile = g_map.getTile({50, 50, 7}))
            for (const EffectPtr& e : tile->getEffects())
                out.push_back(int(e->getId()));
        return out;
    }
};

TEST_F(CreatureMessages, EffectsMissilesAndTexts)
{
    // The typed list is a run of entries, each led by a type byte, until a 0. Here 3,5 is effect
    // 5; 4,1,FF,0 is missile 1 leaving the square; 5,2,1,1 is missile 2 arriving; 1,9 and 2,9 are
    // delays; 7 is an unknown type without data; and 3,0 is the invalid effect. Ids 13 and 14
    // stand on either side of the last valid effect id, and versions 1202 and 1203 on either side
    // of the switch to the list.
    runCases({
        {"a U8 effect", 860, {}, {u8(0x83) + at(50, 50) + u8(5)}, nullptr,
         [] { EXPECT_THAT(effects(), ElementsAre(5)); }},
        {"a U16 effect with feature 16", 860, {16}, {u8(0x83) + at(50, 50) + u16(13)}, nullptr,
         [] { EXPECT_THAT(effects(), ElementsAre(13)); }},
        {"effect 0 is invalid", 860, {}, {u8(0x83) + at(50, 50) + u8(0)}, "invalid effect id 0",
         [] { EXPECT_TRUE(effects().empty()); }},
        {"an effect beyond the effect types", 860, {}, {u8(0x83) + at(50, 50) + u8(14)}, "invalid effect id 14", [] {}},
        {"the typed list: effects, missiles out and in, delays, unknown types, an invalid id", 1203, {89},
         {u8(0x83) + at(50, 50) + u8(3) + u8(5) + u8(4) + u8(1) + u8(0xFF) + u8(0) + u8(5) + u8(2) + u8(1) + u8(1) +
          u8(1) + u8(9) + u8(7) + u8(3) + u8(0) + u8(2) + u8(9) + u8(0)},
         "invalid effect id 0",
         [] {
             // Effect 0 is logged and adds nothing, and it does not spoil effect 5, which came
             // before it.
             EXPECT_THAT(effects(), ElementsAre(5));
             // The two bytes after a missile's id are signed offsets from the message's square:
             // FF,0 is (-1, 0) and leads to 49,50. For type 5 the offset gives the source instead,
             // so 1,1 means the missile comes from 51,51.
             EXPECT_THAT(missiles(), ElementsAre("1 50,50,7 > 49,50,7", "2 51,51,7 > 50,50,7"));
             // The map view draws a missile from the square it is at: its source.
             for (const MissilePtr& m : g_map.getFloorMissiles(7))
                 EXPECT_EQ(m->getPosition(), m->getSource()) << m->getId();
         }},
        {"a typed list of just its end", 1203, {89}, {u8(0x83) + at(50, 50) + u8(0)}, nullptr,
         [] { EXPECT_TRUE(effects().empty()); }},
        {"one id up to 1202 also with feature 89", 1202, {89}, {u8(0x83) + at(50, 50) + u8(4)}, nullptr,
         [] { EXPECT_THAT(effects(), ElementsAre(4)); }},
        {"a missile", 860, {}, {u8(0x85) + at(50, 50) + at(53, 52) + u8(2)}, nullptr,
         [] { EXPECT_THAT(missiles(), ElementsAre("2 50,50,7 > 53,52,7")); }},
        {"a U16 missile with feature 77", 860, {77}, {u8(0x85) + at(50, 50) + at(53, 52) + u16(1)}, nullptr,
         [] { EXPECT_THAT(missiles(), ElementsAre("1 50,50,7 > 53,52,7")); }},
        {"missile 0 is invalid", 860, {}, {u8(0x85) + at(50, 50) + at(53, 52) + u8(0)}, "invalid missile id 0",
         [] { EXPECT_TRUE(missiles().empty()); }},
        {"a missile from below the last floor", 860, {}, {u8(0x85) + at(50, 50, 16) + at(53, 52, 16) + u8(1)},
         "is not on the map", [] {}},
        {"an animated text", 860, {}, {u8(0x84) + at(50, 50) + u8(5) + str("12")}, nullptr,
         [] {
             // The size has to be asserted, not just expected, because the next lines index the
             // first text. A failed assertion leaves the lambda before they run.
             ASSERT_EQ(g_map.getAnimatedTexts().size(), 1u);
             EXPECT_EQ(g_map.getAnimatedTexts()[0]->getText(), "12");
             EXPECT_EQ(g_map.getAnimatedTexts()[0]->getColor(), Color::fromCubeIndex(5));
         }},
        {"an animated text's font with feature 127", 860, {127}, {u8(0x84) + at(50, 50) + u8(5) + str("") + str("3")},
         nullptr, [] { EXPECT_EQ(g_map.getAnimatedTexts().size(), 1u); }},
    });
}

// A handler told of a health of 0 that gives the creature health again has it alive: it hears of no
// death.
TEST_F(CreatureMessages, ACreatureItsHealthHandlerRevivesDoesNotDie)
{
    // Setting the health inside the handler may call it again, now with 5; the test for 0 keeps
    // that from going round in a loop.
    run("deaths = 0 "
        "function Creature.onHealthPercentChange(c, percent) if percent == 0 then c:setHealthPercent(5) end end "
        "function Creature.onDeath(c) deaths = deaths + 1 end");
    play({rat(), u8(0x8C) + u32(kRat) + u8(0) + lightMark()});
    // The light message comes after the health message, so its intensity shows that reading went
    // on past the handler.
    EXPECT_EQ(g_map.getLight().intensity, 7);
    EXPECT_EQ(theRat()->getHealthPercent(), 5);
    // A death decided from the 0 in the message, not from the health the creature has after the
    // handler, would make this 1.
    EXPECT_EQ(eval("return deaths"), "0");
    run("Creature.onHealthPercentChange = nil Creature.onDeath = nil deaths = nil");
}

// A script told of a missile of the typed list may end the session: the rest of the list then belongs
// to no session, so none of its effects or missiles reaches the map.
TEST_F(CreatureMessages, ASessionEndedAtAMissileOfTheListTakesNoMoreOfIt)
{
    g_game.setProtocolVersion(1203);
    g_game.enableFeature(Kav::GameFeature(89));
    run("function g_map.onMissle() g_game.forceLogout() end");
    // The first entry, missile 1 going west, triggers the logout. Effect 5, missile 2 and the
    // closing 0 are still unread at that point.
    play({u8(0x83) + at(50, 50) + u8(4) + u8(1) + u8(0xFF) + u8(0) + u8(3) + u8(5) + u8(5) + u8(2) + u8(1) + u8(1) +
          u8(0)});
    run("g_map.onMissle = nil");
    EXPECT_FALSE(g_game.isOnline());
    // Effect 5 would lie on this very square had the loop gone on after the logout.
    EXPECT_TRUE(effects().empty());
    // This covers missile 2 from the rest of the list, and also missile 1, whose own callback
    // ended the session.
    EXPECT_TRUE(missiles().empty());
}

TEST_F(CreatureMessages, AttributesOfAKnownCreature)
{
    // Most cases spawn the rat first and then change one attribute. The mana case builds its own
    // record: health 100, a 1 announcing mana, then mana 40. creatureCommon() starts with a health
    // byte of its own, so substr(1) drops it.
    runCases({
        {"timed mark", 860, {}, {rat(), u8(0x86) + u32(kRat) + u8(5)}, nullptr,
         [] {
             EXPECT_TRUE(theRat()->isTimedSquareVisible());
             EXPECT_EQ(theRat()->getTimedSquareColor(), Color::fromCubeIndex(5));
         }},
        {"health and no mana with feature 122", 860, {122},
         {addAt(u16(0x61) + u32(0) + u32(kRat) + str("Rat") + u8(100) + u8(1) + u8(40) +
                creatureCommon().substr(1)),
          u8(0x8C) + u32(kRat) + u8(30) + u8(0)},
         nullptr,
         [] {
             EXPECT_EQ(theRat()->getHealthPercent(), 30);
             // The 0 after the new health says that no mana follows, and the earlier 40 gives way
             // to -1 instead of staying.
             EXPECT_EQ(theRat()->getManaPercent(), -1);
         }},
        {"light", 860, {}, {rat(), u8(0x8D) + u32(kRat) + u8(6) + u8(9)}, nullptr,
         [] { EXPECT_EQ(theRat()->getLight(), (Light{6, 9})); }},
        {"outfit", 860, {}, {rat(), u8(0x8E) + u32(kRat) + u8(3) + u8(1) + u8(2) + u8(3) + u8(4)}, nullptr,
         [] { EXPECT_EQ(theRat()->getOutfit().getId(), 3); }},
        {"speed without a base speed at 1058", 1058, {}, {rat(1058), u8(0x8F) + u32(kRat) + u16(440)}, nullptr,
         [] {
             // The single U16 is the speed itself, and the base speed keeps its unknown value of
             // -1.
             EXPECT_EQ(theRat()->getSpeed(), 440);
             EXPECT_EQ(theRat()->getBaseSpeed(), -1);
         }},
        {"speed and base speed above 1058", 1059, {}, {rat(1059), u8(0x8F) + u32(kRat) + u16(220) + u16(440)}, nullptr,
         [] {
             // With two values the base speed comes first. The numbers differ so that a swapped
             // order would fail.
             EXPECT_EQ(theRat()->getSpeed(), 440);
             EXPECT_EQ(theRat()->getBaseSpeed(), 220);
         }},
        {"skull, shield, unpassable", 860, {},
         {rat(), u8(0x90) + u32(kRat) + u8(4) + u8(0x91) + u32(kRat) + u8(3) + u8(0x92) + u32(kRat) + u8(0)}, nullptr,
         [] {
             EXPECT_EQ(theRat()->getSkull(), 4);
             EXPECT_EQ(theRat()->getShield(), 3);
             // The message carries "unpassable", the creature stores the opposite: a 0 makes it
             // passable.
             EXPECT_TRUE(theRat()->isPassable());
         }},
        {"marks up to 1034 are counted", 1034, {},
         {rat(1034), u8(0x93) + u8(0) + u8(0x93) + u8(2) + u32(kRat) + u8(2) + u8(17) + u32(kRat) + u8(1) + u8(5)},
         nullptr,
         [] {
             // The first message counts 0 marks and has no more bytes. The second counts 2: kind 2
             // sets the static square to colour 17, kind 1 the timed one to colour 5.
             EXPECT_TRUE(theRat()->isStaticSquareVisible());
             EXPECT_EQ(theRat()->getStaticSquareColor(), Color::fromCubeIndex(17));
             EXPECT_TRUE(theRat()->isTimedSquareVisible());
         }},
        {"one mark above 1034; colour 255 hides the square", 1035, {},
         {rat(1035), u8(0x93) + u32(kRat) + u8(2) + u8(17), u8(0x93) + u32(kRat) + u8(2) + u8(255)}, nullptr,
         [] { EXPECT_FALSE(theRat()->isStaticSquareVisible()); }},
        {"creature type; with feature 89 a summon's owner follows", 860, {89},
         {rat(), u8(0x95) + u32(kRat) + u8(3) + u32(99)}, nullptr, [] { EXPECT_EQ(theRat()->getType(), 3); }},
        {"progress bar", 860, {}, {rat(), u8(0x3B) + u32(kRat) + u32(500) + u8(1)}, nullptr,
         [] { EXPECT_EQ(theRat()->getProgressBarPercent(), 0); }},
    });
}

TEST_F(CreatureMessages, PlayerHelpersReachScriptsForAKnownCreatureOnly)
{
    play({rat(), u8(0x94) + u32(kRat) + u16(3) + u8(0x94) + u32(kRat + 1) + u16(4)});
    // The value 4, sent for the unknown id, must not appear here.
    EXPECT_THAT(takeGameCallbacks(), ElementsAre("onGameStart()", "onPlayerHelpersUpdate(3)"));
}

TEST_F(CreatureMessages, UnknownCreaturesAreLoggedOrIgnoredAndReadInFull)
{
    const std::string unknown = u32(77);
    // Each message carries its full data after the unknown id, since those bytes must be consumed
    // even when there is no creature to change. Nine trappers take 9 x 4 = 36 bytes. Outfit 0 is
    // followed by a U16, not by the four bytes that follow outfit 3 above. The id 0xFFFFFFFF would
    // be logged as -1 if it were treated as signed.
    runCases({
        {"mark", 860, {}, {u8(0x86) + unknown + u8(5)}, "could not get creature", [] {}},
        {"more than eight trappers", 860, {}, {u8(0x87) + u8(9) + std::string(36, '\x01')}, "too many trappers", [] {}},
        {"light", 860, {}, {u8(0x8D) + unknown + u8(1) + u8(2)}, "could not get creature", [] {}},
        {"outfit", 860, {}, {u8(0x8E) + unknown + u8(0) + u16(0)}, "could not get creature", [] {}},
        {"skull", 860, {}, {u8(0x90) + unknown + u8(1)}, "could not get creature", [] {}},
        {"shield", 860, {}, {u8(0x91) + unknown + u8(1)}, "could not get creature", [] {}},
        {"unpassable", 860, {}, {u8(0x92) + unknown + u8(1)}, "could not get creature", [] {}},
        {"marks", 1035, {}, {u8(0x93) + unknown + u8(1) + u8(1)}, "could not get creature", [] {}},
        {"type", 860, {}, {u8(0x95) + unknown + u8(1)}, "could not get creature", [] {}},
        {"progress bar, the id unsigned", 860, {}, {u8(0x3B) + u32(0xFFFFFFFF) + u32(5) + u8(0)},
         "could not get creature with id 4294967295", [] {}},
        {"health, speed and helpers are silent", 860, {},
         {u8(0x8C) + unknown + u8(5) + u8(0x8F) + unknown + u16(5) + u8(0x94) + unknown + u16(5)}, nullptr, [] {}},
    });
}

} // namespace
