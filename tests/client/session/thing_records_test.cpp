// The records that server messages share, read by the game protocol from a replayed session through
// the tile-add message (0x6A): creature records (new, known, turn) by version and features, item records
// by their type and the features, outfits, and the failures after which reading stays in step (a
// world-light message after the record reads intensity 7) or the message is dropped.
#include <client/world/Item.h>
#include <client/world/StaticText.h>
#include <gmock/gmock.h>
#include <support/MapMessagesTest.h>

using namespace mapmsg;

namespace {

// Puts single records into tile-add messages, replays them and then looks at what the map, the
// creature or the item holds. For creatures, look builds the outfit, common the fields around it,
// and newCreature adds the ids and the name, so a case can change one piece and leave the rest. A
// case may replay several messages in order, which it needs when a later record speaks of a
// creature that an earlier one made known. Where a log line is expected, its text stands before
// the check, and a closing false marks a message that is dropped.
constexpr uint32_t kRat = 0x40000000;

class ThingRecords : public MapMessagesTest
{
protected:
    // The last item of that id added to (50, 50, 7); a failed test without one.
    static ItemPtr added(uint16_t id)
    {
        // Takes the first match from the front. Common items go in ahead of others of their class,
        // so that is the latest one added.
        ItemPtr found;
        if (const TilePtr& tile = g_map.getTile({50, 50, 7}))
            for (const ThingPtr& thing : tile->getThings())
                if (thing->isItem() && thing->getId() == id && !found) found = stdext::static_pointer_cast<Item>(thing);
        // This failure does not stop the test, so the function still has to return something.
        if (!found) ADD_FAILURE() << "no item " << id;
        // A fresh item in place of null lets callers go on through the pointer without a crash;
        // the failure is already recorded.
        return found ? found : Item::create(id, 1);
    }
};

// The common part at version 860 with its fields spelled out.
std::string common(int direction, const std::string& outfit, const std::string& afterShield = "",
                   bool unpassByte = true)
{
    // In order: health, direction, outfit, light intensity and colour, speed, skull, shield. The
    // fixed values all differ, so two fields read in the wrong order fail a check. `afterShield`
    // takes the bytes that features add at that point, and `unpassByte` is false for 853, where
    // the record ends without that byte. A last byte of 0 makes the creature passable.
    return u8(50) + u8(direction) + outfit + u8(3) + u8(4) + u16(220) + u8(1) + u8(2) + afterShield +
           (unpassByte ? u8(0) : "");
}
std::string look(int type)
{
    // Fits only a look type that is not 0 and is sent as one byte. After type 0 comes a u16 item
    // id in place of the four part bytes, and feature 42 widens the type to u16, so those cases
    // write their outfits by hand.
    return u8(type) + u8(10) + u8(20) + u8(30) + u8(40);
}

TEST_F(ThingRecords, CreatureRecords)
{
    // Makes the rat known first, for the cases whose second message renames, replaces or turns it.
    const std::string rat = addAt(newCreature(0, kRat, "Rat"));
    // Looks the creature up by id at each call, so a check sees the index as the replay left it;
    // an id that was forgotten gives null.
    const auto creature = [](uint32_t id) { return g_map.getCreatureById(id); };
    runCases({
        {"the common part", 860, {}, {addAt(newCreature(0, kRat, "rat", common(3, look(2))))}, nullptr,
         [&] {
             const CreaturePtr c = creature(kRat);
             // Leaves this check at once when there is no creature, since each line below goes
             // through the pointer.
             ASSERT_TRUE(c);
             EXPECT_EQ(c->getHealthPercent(), 50);
             EXPECT_EQ(c->getDirection(), Kav::West);
             EXPECT_EQ(c->getOutfit().getId(), 2);
             EXPECT_EQ(c->getOutfit().getFeet(), 40);
             EXPECT_EQ(c->getLight(), (Light{3, 4}));
             EXPECT_EQ(c->getSpeed(), 220);
             EXPECT_EQ(c->getSkull(), 1);
             EXPECT_EQ(c->getShield(), 2);
             EXPECT_TRUE(c->isPassable());
             EXPECT_EQ(c->getName(), "rat");
         }},
        {"feature 22 capitalises each word", 860, {22}, {addAt(newCreature(0, kRat, "old grey rat"))}, nullptr,
         [&] { EXPECT_EQ(creature(kRat)->getName(), "Old Grey Rat"); }},
        {"the forgotten id is its own: only the name changes", 860, {},
         {rat, addAt(newCreature(kRat, kRat, "Big Rat", common(1, look(1))))}, nullptr,
         [&] {
             const CreaturePtr c = creature(kRat);
             EXPECT_EQ(c->getName(), "Big Rat");
             EXPECT_EQ(c->getHealthPercent(), 50);
             // Still one entry: the second record reused the rat's own object instead of adding
             // another.
             EXPECT_EQ(g_map.getKnownCreatures().size(), 1u);
         }},
        {"another forgotten id leaves the index, not the tile", 860, {},
         {rat, addAt(newCreature(kRat, kRat + 1, "Bat"))}, nullptr,
         [&] {
             EXPECT_FALSE(creature(kRat));
             EXPECT_TRUE(creature(kRat + 1));
             // Two creatures stand here although one id was forgotten: the rat can no longer be
             // found by id but stays on its square.
             EXPECT_EQ(g_map.getTile({50, 50, 7})->getCreatures().size(), 2u);
         }},
        {"a player of the local player's name before its id becomes it", 860, {},
         {addAt(newCreature(0, 0x10000005, "Player"))}, nullptr,
         [&] {
             // The id must lead to the very object the game holds as its local player, not to a
             // second player of the same name.
             EXPECT_EQ(creature(0x10000005), g_game.getLocalPlayer());
             EXPECT_EQ(g_game.getLocalPlayer()->getId(), 0x10000005u);
             EXPECT_TRUE(g_game.getLocalPlayer()->isKnown());
         }},
        {"classes by id up to 909", 909, {},
         {addAt(newCreature(0, 0x40000000, "a")) + addAt(newCreature(0, 0x3FFFFFFF, "b")) +
          addAt(newCreature(0, 0x0FFFFFFF, "c")) + addAt(newCreature(0, 0x80000000, "d"))},
         nullptr,
         [&] {
             // The ids sit on the edges of the ranges: 0x3FFFFFFF is the last player and
             // 0x40000000 the first monster, while 0x0FFFFFFF, just below the players, and
             // 0x80000000 both give an NPC.
             EXPECT_TRUE(creature(0x40000000)->isMonster());
             EXPECT_TRUE(creature(0x3FFFFFFF)->isPlayer());
             EXPECT_TRUE(creature(0x0FFFFFFF)->isNpc());
             EXPECT_TRUE(creature(0x80000000)->isNpc());
         }},
        {"a class byte from 910; class 4 is invalid and read in full", 910, {},
         {addAt(u16(0x61) + u32(0) + u32(5) + u8(2) + str("Seller") + common(2, look(2))),
          addAt(u16(0x61) + u32(0) + u32(6) + u8(4) + str("Odd") + common(2, look(2)))},
         "creature type is invalid",
         [&] {
             EXPECT_TRUE(creature(5)->isNpc());
             // No creature is made for class 4, yet its outfit, light and other fields are
             // consumed, so that what follows is read from the right byte.
             EXPECT_FALSE(creature(6));
         }},
        {"a known record of an unknown id is read and dropped", 860, {}, {addAt(u16(0x62) + u32(9) + common(2, look(2)))},
         "server said that a creature is known, but it's not", [] {}},
        {"a turn of an unknown id", 860, {}, {addAt(u16(0x63) + u32(9) + u8(1))}, "invalid creature", [] {}},
        {"turns, and a direction above 7 is refused", 860, {},
         {rat, addAt(u16(0x63) + u32(kRat) + u8(1)), addAt(u16(0x63) + u32(kRat) + u8(9))}, "invalid direction 9",
         [&] { EXPECT_EQ(creature(kRat)->getDirection(), Kav::East); }},
        {"a turn above 952 carries the unpassable byte", 953, {},
         {addAt(u16(0x61) + u32(0) + u32(kRat) + u8(1) + str("Rat") + creatureCommon()),
          addAt(u16(0x63) + u32(kRat) + u8(0) + u8(0))},
         nullptr,
         [&] {
             // The turn's last byte comes after the direction; left unread, it would be taken for
             // the start of the next message.
             EXPECT_EQ(creature(kRat)->getDirection(), Kav::North);
             EXPECT_TRUE(creature(kRat)->isPassable());
         }},
        {"a direction above 7 in a record keeps the creature's", 860, {},
         {addAt(newCreature(0, kRat, "Rat", common(12, look(2))))}, "invalid direction 12",
         [&] { EXPECT_EQ(creature(kRat)->getDirection(), Kav::South); }},
        {"no unpassable byte at 853: unpassable", 853, {},
         {addAt(newCreature(0, kRat, "Rat", common(2, look(2), "", false)))}, nullptr,
         [&] { EXPECT_FALSE(creature(kRat)->isPassable()); }},
        {"emblem, type, icon and square with features 14, 41, 54; 255 changes nothing", 860, {14, 41, 54},
         {addAt(newCreature(0, kRat, "Rat", common(2, look(2), u8(3) + u8(4) + u8(5) + u8(17) + u16(0)))),
          addAt(newCreature(kRat, kRat, "Rat", common(2, look(2), u8(255) + u8(255) + u8(255) + u8(255) + u16(0))))},
         nullptr,
         [&] {
             // The second record sends 255 in all four places. The emblem 3, type 4 and icon 5 of
             // the first record must outlive it, and no static square may be showing.
             const CreaturePtr c = creature(kRat);
             EXPECT_EQ(c->getEmblem(), 3);
             EXPECT_EQ(c->getType(), 4);
             EXPECT_EQ(c->getIcon(), 5);
             EXPECT_FALSE(c->isStaticSquareVisible());
         }},
        {"mana with feature 122", 860, {122},
         {addAt(newCreature(0, kRat, "Rat",
                            u8(50) + u8(1) + u8(80) + u8(2) + look(2) + u8(0) + u8(0) + u16(100) + u8(0) + u8(0) + u8(0)))},
         nullptr, [&] { EXPECT_EQ(creature(kRat)->getManaPercent(), 80); }},
    });
}

TEST_F(ThingRecords, Outfits)
{
    // Fetches the outfit anew after each replay, as a copy.
    const auto outfitOf = [] { return g_map.getCreatureById(kRat)->getOutfit(); };
    const auto rat = [](const std::string& outfit) {
        return addAt(newCreature(0, kRat, "Rat", common(2, outfit)));
    };
    runCases({
        {"look type 0 and item look 0: the empty effect", 860, {}, {rat(u8(0) + u16(0))}, nullptr,
         [&] {
             // Item 0 is not kept as an item look: the outfit gets category 2 and id 13, where a
             // real item id gives category 0 and that id.
             EXPECT_EQ(outfitOf().getCategory(), 2);
             EXPECT_EQ(outfitOf().getAuxId(), 13);
         }},
        {"an item look", 860, {}, {rat(u8(0) + u16(Box))}, nullptr,
         [&] {
             EXPECT_EQ(outfitOf().getCategory(), 0);
             EXPECT_EQ(outfitOf().getAuxId(), Box);
         }},
        {"a look type beyond the creature types", 860, {}, {rat(look(9))}, "invalid outfit looktype 9",
         [&] { EXPECT_EQ(outfitOf().getId(), 0); }},
        {"an item look beyond the items", 860, {}, {rat(u8(0) + u16(500))}, "invalid outfit looktypeex 500", [] {}},
        {"U16 look, addons, mount, wings, aura, birds, shader and bars", 860, {42, 44, 12, 104, 106, 113},
         {rat(u16(3) + u8(1) + u8(2) + u8(3) + u8(4) + u8(3) + u16(7) + u16(8) + u16(9) + u16(10) + str("glow") +
              u16(0x1205) + u16(0x0306))},
         nullptr,
         [&] {
             // After the look 3, the four part bytes and the addons come four u16 values, 7 to 10,
             // the first being the mount and the last the birds. Each bar is sent as a u16 of
             // which the low byte is kept: 0x1205 gives 5 and 0x0306 gives 6.
             const Outfit o = outfitOf();
             EXPECT_EQ(o.getId(), 3);
             EXPECT_EQ(o.getAddons(), 3);
             EXPECT_EQ(o.getMount(), 7);
             EXPECT_EQ(o.getBirds(), 10);
             EXPECT_EQ(o.getShader(), "glow");
             EXPECT_EQ(o.getHealthBar(), 5);
             EXPECT_EQ(o.getManaBar(), 6);
         }},
    });
}

TEST_F(ThingRecords, ItemRecords)
{
    // 256 entries of ten bytes: a u16 key, then its 64-bit value as two halves, low half first.
    // Each value equals its key, so a check can tell which entries were kept.
    std::string manyKeys;
    for (int key = 1; key <= 256; ++key)
        manyKeys += u16(key) + standin::le(key, 4) + standin::le(0, 4);
    // A plain record is the id, a count or sub-type byte if the type has one, and a u32 rarity id.
    // Features insert their fields at fixed places: the mark byte right after the id, the phase
    // byte behind it, and the custom attributes after the rarity.
    runCases({
        {"a U8 count", 860, {}, {addAt(u16(Stack) + u8(77) + u32(0))}, nullptr,
         [&] { EXPECT_EQ(added(Stack)->getCountOrSubType(), 77); }},
        {"a U16 count with feature 108", 860, {108}, {addAt(u16(Stack) + u16(300) + u32(5))}, nullptr,
         [&] {
             // 300 does not fit in one byte; read as a U8 it would be 44 and the rarity id would
             // start a byte too early. The 5 shows that it did not.
             EXPECT_EQ(added(Stack)->getCountOrSubType(), 300);
             EXPECT_EQ(added(Stack)->getRarityId(), 5u);
         }},
        {"sub-types of fluids and splashes", 860, {}, {addAt(u16(Fluid) + u8(4) + u32(0)), addAt(u16(Splash) + u8(6) + u32(0))},
         nullptr,
         [&] {
             EXPECT_EQ(added(Fluid)->getCountOrSubType(), 4);
             EXPECT_EQ(added(Splash)->getCountOrSubType(), 6);
         }},
        {"a container's quick-loot flags with feature 123", 860, {123},
         {addAt(u16(Box) + u8(1) + u32(0xABCD) + u32(0))}, nullptr,
         [&] { EXPECT_EQ(added(Box)->getQuickLootFlags(), 0xABCDu); }},
        {"a container without its flag", 860, {123}, {addAt(u16(Box) + u8(0) + u32(0))}, nullptr,
         [&] { EXPECT_EQ(added(Box)->getQuickLootFlags(), 0u); }},
        {"the phase byte of an animated type with feature 15; the mark byte of feature 41", 860, {15, 41},
         {addAt(u16(Animated) + u8(9) + u8(1) + u32(0)), addAt(u16(Plain) + u8(9) + u32(0))}, nullptr,
         [&] {
             // These two calls are the check: added fails the test when the item is not on the
             // square.
             added(Animated);
             added(Plain);
         }},
        {"no tooltip for a map item", 860, {93}, {addAt(item(Plain))}, nullptr,
         [&] { EXPECT_EQ(added(Plain)->getTooltip(), ""); }},
        {"custom attributes: a key again takes the new value", 860, {126},
         {addAt(u16(Plain) + u32(0) + u16(2) + u16(7) + standin::le(1, 4) + standin::le(0, 4) + u16(7) +
                standin::le(2, 4) + standin::le(1, 4))},
         nullptr, [&] { EXPECT_EQ(added(Plain)->getCustomAttribute(7), (uint64_t(1) << 32) + 2); }},
        {"a 256th distinct key is read and dropped", 860, {126}, {addAt(u16(Plain) + u32(0) + u16(256) + manyKeys)},
         "too many custom attributes",
         [&] {
             // Keys 1 to 255 fill the limit. Key 256 is stepped over but not stored, so it reads
             // as 0.
             EXPECT_EQ(added(Plain)->getCustomAttribute(255), 255u);
             EXPECT_EQ(added(Plain)->getCustomAttribute(256), 0u);
         }},
        {"an invalid item id drops the message", 860, {}, {addAt(item(999))}, "unable to create item with invalid id 999",
         [] {}, false},
        {"thing kind 0 drops the message", 860, {}, {addAt(u16(0))}, "invalid thing id (0)", [] {}, false},
        {"a static text", 860, {}, {addAt(u16(0x60) + u8(5) + str("") + str("sign"))}, nullptr,
         [&] {
             // The count has to hold before the first static text is used below.
             ASSERT_EQ(g_map.getStaticTexts().size(), 1u);
             EXPECT_EQ(g_map.getStaticTexts()[0]->getText(), "sign");
             EXPECT_EQ(g_map.getStaticTexts()[0]->getColor(), Color::fromCubeIndex(5));
         }},
    });
}

} // namespace
