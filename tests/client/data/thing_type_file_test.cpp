// One record of the thing-type file, built here byte by byte: what each attribute code means in each
// client version, the payloads, the frame groups with their patterns, sprite widths and animators,
// the writer that gives the record back, and how bad records fail.
#include <client/data/ThingType.h>
#include <client/session/Game.h>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <support/DatFiles.h>
#include <support/Errors.h>

using namespace datfile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

constexpr Kav::GameFeature SpritesU32 = Kav::GameSpritesU32;
constexpr auto AnimationTimings = Kav::GameAnimationTimings;
constexpr auto CreatureFrameGroups = Kav::GameCreatureFrameGroups;

// The client version and feature set live in the global g_game, and both reading and writing
// depend on them. A test therefore calls use() before it reads, and again when the writer should
// work under other settings than the reader did.
class ThingTypeFileTest : public ::testing::Test
{
protected:
    // Without this reset, a feature or version set by one test would still hold when the next one
    // in the same process starts.
    void TearDown() override
    {
        g_game.resetFeatures();
        g_game.setClientVersion(0);
    }

    // A record's bytes hold neither its id nor its category, so the caller supplies both; they
    // come back in error messages, as "thing type 100 (category 0)" does with the defaults. The
    // stream name "record.dat" is also part of the read failures expected below.
    static ThingTypePtr read(const std::string& bytes, ThingCategory category = ThingCategory::Item, uint16 id = 100)
    {
        const ThingTypePtr type(new ThingType);
        type->unserialize(id, category, FileStreamPtr(new FileStream("record.dat", bytes)));
        return type;
    }
    // Serializes into an empty stream under the version and features set at this moment, not those
    // the record was read with.
    static std::string written(const ThingType& type)
    {
        const FileStreamPtr out(new FileStream("out.dat", std::string()));
        type.serialize(out);
        return contents(*out);
    }
    // Probes the client's own attribute numbers, not the file's codes, in ascending order.
    // Expected lists must therefore be sorted and translated: code 17 of version 1010 shows up
    // here as 16.
    static std::vector<int> present(const ThingType& type)
    {
        std::vector<int> attrs;
        for (int attr = 0; attr < 256; ++attr)
            if (type.hasAttribute(ThingAttr(attr))) attrs.push_back(attr);
        return attrs;
    }
};

TEST_F(ThingTypeFileTest, AttributeCodesMeanWhatTheClientVersionSaysAndAreWrittenBack)
{
    // The records for 750, 740 and 700 have no pattern-Z byte; the cases from 770 up use the
    // default layout, which has it.
    const Layout old{.patternZ = false};
    const struct
    {
        int version;
        std::string attrs;
        Layout layout;
        // Attribute numbers after translation, sorted as present() returns them. For 750, codes 0,
        // 6, 5, 7, 16, 20, 19, 28 and 18 become 0, 6, 7, 8, 21, 24, 25, 27 and 30.
        std::vector<int> present;
        // May be null where the list of attributes is all there is to compare; the loop tests it
        // before the call.
        std::function<void(const ThingType&)> check;
    } cases[] = {
        // 16 is Flag253, 17 Pickupable, 8 Writable with its length.
        {1010,
         u8(8) + u16(300) + u8(17) + u8(16),
         {},
         {8, 16, 253},
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 300); }},
        {1000,
         u8(15) + u8(34) + u16(4) + u16(5) + u16(6) + u16(0) + u16(7) + u16(8),
         {},
         {15, 33},
         [](const ThingType& t) {
             // The file gives 4, 5, 6, the name, then 7 and 8. The struct starts with the name and
             // the 4 and holds the other four values backwards: 8, 7, 6, 5. Distinct numbers make
             // any swapped pair visible.
             EXPECT_EQ(t.getMarketData(), (MarketData{"", 4, 8, 7, 6, 5}));
         }},
        // 8 is Chargeable without payload, 9 Writable, 17 Pickupable.
        {800,
         u8(9) + u16(77) + u8(17) + u8(8),
         {},
         {8, 16, 254},
         [](const ThingType& t) { EXPECT_EQ(t.getMaxTextLength(), 77); }},
        {860, u8(8) + u16(5) + u8(23) + u8(254), {}, {8, 23, 254}, nullptr},
        // 23 is Flag252; Displacement has its two U16.
        {770,
         u8(24) + u16(4) + u16(6) + u8(23),
         {},
         {24, 252},
         [](const ThingType& t) { EXPECT_EQ(t.getDisplacement(), Point(4, 6)); }},
        // The oldest codes, in the order of the attributes they stand for; Displacement has no bytes.
        {750,
         u8(0) + u16(5) + u8(6) + u8(5) + u8(7) + u16(40) + u8(16) + u16(3) + u16(180) + u8(20) + u8(19) + u16(16) +
             u8(28) + u8(18),
         old,
         {0, 6, 7, 8, 21, 24, 25, 27, 30},
         [](const ThingType& t) {
             EXPECT_EQ(t.getGroundSpeed(), 5);
             EXPECT_EQ(t.getMaxTextLength(), 40);
             EXPECT_EQ(t.getLight(), (Light{3, 180}));
             // Code 20 carries no payload in version 750, so the reader has to supply this offset
             // itself.
             EXPECT_EQ(t.getDisplacement(), Point(8, 8));
             EXPECT_EQ(t.getElevation(), 16);
             // With no pattern-Z byte in the record the count must be 1, since it is a factor in
             // the number of sprite ids to read.
             EXPECT_EQ(t.getNumPatternZ(), 1);
         }},
        {740,
         u8(25) + u8(26) + u8(27) + u8(23) + u8(24) + u8(22) + u16(9) + u8(31) + u8(17),
         old,
         {17, 18, 19, 20, 26, 28, 31, 252},
         [](const ThingType& t) { EXPECT_EQ(t.getMinimapColor(), 9); }},
        {700, u8(1) + u8(8) + u16(12) + u8(200), old, {1, 8, 200}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        use(c.version);
        const std::string bytes = plain(c.attrs, 42, c.layout);
        const ThingTypePtr type = read(bytes, ThingCategory::Item, 100);
        EXPECT_EQ(present(*type), c.present);
        EXPECT_THAT(type->getSprites(), ElementsAre(42));
        if (c.check) c.check(*type);
        // Each case lists its codes by ascending attribute number, as its present list shows, so
        // this equality checks the translation back to codes and the payloads, but says nothing
        // about records in another order.
        EXPECT_EQ(written(*type), bytes);
    }

    // From 1000 on no code reads as Chargeable: a record given it natively cannot be written.
    use(1010);
    const ThingTypePtr charged = read(plain("", 1));
    // Setting the attribute directly gets past the reader's translation. Attribute 254 is code 8
    // in version 800 and code 254 in 860, but in 1010 code 8 is Writable. The writer must throw,
    // because leaving the attribute out would lose it silently.
    charged->setAttribute(ThingAttr::Chargeable, true);
    EXPECT_EQ(thrownMessage([&] { written(*charged); }),
              "thing type 100 (category 0): attribute 254 has no code in the file of client version 1010");
}

TEST_F(ThingTypeFileTest, ValuedAttributesKeepTheirPayloads)
{
    use(860);
    // In version 860 these codes equal the attribute numbers, so the list checked below repeats
    // them unchanged. The market name is preceded by its length, 9 for "gold coin", and has no
    // terminator of its own.
    const std::string attrs = u8(0) + u16(150) + u8(8) + u16(100) + u8(9) + u16(50) + u8(21) + u16(7) + u16(94) +
                              u8(24) + u16(16) + u16(24) + u8(25) + u16(16) + u8(28) + u16(210) + u8(29) + u16(1100) +
                              u8(32) + u16(8) + u8(33) + u16(3) + u16(3031) + u16(3032) + u16(9) + "gold coin" +
                              u16(1) + u16(20) + u8(34) + u16(1) + u8(38) + u16(1) + u16(2) + u16(5) + u16(6) + u16(3) +
                              u16(4) + u16(7) + u16(8) + u8(101) + u8(200);
    const std::string bytes = plain(attrs, 3);
    const ThingTypePtr type = read(bytes, ThingCategory::Item, 3031);

    EXPECT_EQ(type->getId(), 3031);
    EXPECT_EQ(type->getCategory(), ThingCategory::Item);
    EXPECT_FALSE(type->isNull());
    EXPECT_EQ(type->getGroundSpeed(), 150);
    // Codes 8 and 9 both carry a text length, 100 and 50, and the getter answers with that of 9.
    // The 100 must still be kept, or the bytes written at the end would differ.
    EXPECT_EQ(type->getMaxTextLength(), 50);
    EXPECT_EQ(type->getLight(), (Light{7, 94}));
    EXPECT_EQ(type->getDisplacement(), Point(16, 24));
    EXPECT_TRUE(type->hasElevation());
    EXPECT_EQ(type->getElevation(), 16);
    EXPECT_EQ(type->getMinimapColor(), 210);
    EXPECT_EQ(type->getLensHelp(), 1100);
    EXPECT_EQ(type->getClothSlot(), 8);
    EXPECT_EQ(type->getMarketData(), (MarketData{"gold coin", 3, 20, 1, 3032, 3031}));
    EXPECT_TRUE(type->isUsable());
    // The file lists the offsets of directions 0, 2, 1, 3.
    EXPECT_THAT(type->getDirectionOffsets(), ElementsAre(Point(1, 2), Point(3, 4), Point(5, 6), Point(7, 8)));
    EXPECT_EQ(present(*type), (std::vector<int>{0, 8, 9, 21, 24, 25, 28, 29, 32, 33, 34, 38, 101, 200}));
    EXPECT_EQ(written(*type), bytes);
}

// The limit counts codes read, not distinct attributes: one flag repeated is enough to reach it.
// 254 codes followed by the end code still load, while a 255th code fails before any end code is
// seen.
TEST_F(ThingTypeFileTest, AttributeCodesStopAtTheTwoHundredFiftyFifth)
{
    use(1010);
    std::string codes;
    for (int i = 0; i < 254; ++i)
        codes += u8(20);
    EXPECT_TRUE(read(plain(codes, 1))->hasAttribute(ThingAttr(19)));
    // Code 20 of version 1010 stands for attribute 19, so lastAttr reports the translated number.
    // The id and category differ from the defaults of read() to show that the message takes them
    // from the call.
    EXPECT_EQ(thrownMessage([&] { read(plain(codes + u8(20), 1), ThingCategory::Effect, 7); }),
              "corrupt data (id: 7, category: 2, count: 255, lastAttr: 19)");
}

TEST_F(ThingTypeFileTest, FrameLayoutFollowsVersionAndFeatures)
{
    const auto animation = animatorBlock(0, 0, 1, {{100, 100}, {200, 300}, {50, 50}});
    const struct
    {
        const char* name;
        int version;
        std::vector<Kav::GameFeature> features;
        Layout layout;
        // Fields in order: type, width, height, real size, layers, patterns X, Y and Z, phases,
        // animator block, sprite ids. The ids stay empty here and are filled in by the loop.
        Group group;
        int realSize;
        bool animated;
    } cases[] = {
        {"no pattern z below 755", 750, {}, {.patternZ = false}, {0, 2, 2, 64, 2, 4, 1, 9, 1, {}, {}}, 64, false},
        {"one cell has no real size", 860, {}, {}, {0, 1, 1, 77, 1, 2, 3, 2, 1, {}, {}}, 0, false},
        {"U32 sprite ids", 1010, {SpritesU32}, {.u32Sprites = true}, {0, 1, 2, 32, 1, 1, 1, 1, 1, {}, {}}, 32, false},
        {"animator block", 1010, {AnimationTimings}, {}, {0, 1, 1, 0, 1, 1, 1, 1, 3, animation, {}}, 0, true},
        {"no animator block without the feature", 1010, {}, {}, {0, 1, 1, 0, 1, 1, 1, 1, 3, {}, {}}, 0, false},
    };
    // Copied, not referenced, because the loop adds sprite ids to the case's group and the table
    // is const.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        use(c.version, c.features);
        Group& g = c.group;
        // The first case sets pattern Z to 9 although its layout has no such byte. The 9 must not
        // count: 2 x 2 cells, 2 layers and 4 X patterns make 32 ids, not 288.
        const int patternZ = c.layout.patternZ ? g.patternZ : 1;
        const int count = g.width * g.height * g.layers * g.patternX * g.patternY * patternZ * g.phases;
        // The 32-bit ids are 70000, 135536 and so on, which all share the low half 4464. A reader
        // or writer that kept only 16 bits would make them all equal and fail the comparison.
        for (int i = 0; i < count; ++i)
            g.sprites.push_back(c.layout.u32Sprites ? 0x10000u * i + 70000 : 1000 + i);
        const std::string bytes = record(u8(2), {g}, c.layout);

        const ThingTypePtr type = read(bytes);
        EXPECT_EQ(type->getSize(), Size(g.width, g.height));
        EXPECT_EQ(type->getRealSize(), c.realSize);
        EXPECT_EQ(type->getLayers(), g.layers);
        EXPECT_EQ(type->getNumPatternX(), g.patternX);
        EXPECT_EQ(type->getNumPatternY(), g.patternY);
        EXPECT_EQ(type->getNumPatternZ(), patternZ);
        EXPECT_EQ(type->getAnimationPhases(), g.phases);
        EXPECT_EQ(type->getSprites(), std::vector<int>(g.sprites.begin(), g.sprites.end()));
        EXPECT_EQ(bool(type->getAnimator()), c.animated);
        EXPECT_FALSE(type->getIdleAnimator());
        // A missing animator has already been reported above, so the test skips the dereference
        // and goes on to the remaining cases. The phase given as 200 to 300 is kept as a minimum
        // and a range, hence 100.
        if (c.animated && type->getAnimator()) {
            EXPECT_EQ(type->getAnimator()->getPhaseDurations()[1].range, 100);
        }
        EXPECT_EQ(written(*type), bytes);
    }
}

TEST_F(ThingTypeFileTest, CreatureFrameGroupsMergeIntoOneRecord)
{
    use(1010, {AnimationTimings, CreatureFrameGroups});
    const Layout groups{.groupBytes = true};
    const auto twoPhases = animatorBlock(0, 0, 0, {{100, 100}, {100, 100}});
    // The loop count of 2, against 0 in twoPhases, lets the checks below tell which group an
    // animator came from.
    const auto threePhases = animatorBlock(1, 2, 1, {{10, 20}, {30, 30}, {40, 40}});
    const Group idle{0, 1, 1, 0, 1, 1, 1, 1, 1, {}, {5}};
    const Group moving{1, 2, 2, 64, 1, 1, 1, 1, 2, twoPhases, {11, 12, 13, 14, 15, 16, 17, 18}};

    // An idle frame smaller than the moving ones grows to their size with its cell at the bottom right.
    const ThingTypePtr grown = read(record("", {idle, moving}, groups), ThingCategory::Creature, 2);
    EXPECT_EQ(grown->getSize(), Size(2, 2));
    EXPECT_EQ(grown->getRealSize(), 64);
    // One idle phase plus two moving ones. At 2 x 2 cells each, the 3 phases need 12 ids: the idle
    // 5 takes the first place of its phase and zeros fill the other three.
    EXPECT_EQ(grown->getAnimationPhases(), 3);
    EXPECT_THAT(grown->getSprites(), ElementsAreArray({5, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18}));
    ASSERT_TRUE(grown->getAnimator());
    // The animator covers the moving phases only, so its count is lower than the record's total of
    // 3.
    EXPECT_EQ(grown->getAnimator()->getAnimationPhases(), 2);
    EXPECT_FALSE(grown->getIdleAnimator());
    // Written back at the one size, it reads as the same record.
    EXPECT_EQ(describe(*read(written(*grown), ThingCategory::Creature, 2)), describe(*grown));

    // Two animated groups of one size: the idle animator and the animator, and the same bytes back.
    const Group idleAnimated{0, 1, 1, 0, 1, 1, 1, 1, 3, threePhases, {1, 2, 3}};
    const Group movingAnimated{1, 1, 1, 0, 1, 1, 1, 1, 2, twoPhases, {4, 5}};
    const std::string both = record("", {idleAnimated, movingAnimated}, groups);
    const ThingTypePtr animated = read(both, ThingCategory::Creature);
    // ASSERT rather than EXPECT, since the lines below dereference both animators.
    ASSERT_TRUE(animated->getIdleAnimator());
    ASSERT_TRUE(animated->getAnimator());
    EXPECT_EQ(animated->getIdleAnimator()->getLoopCount(), 2);
    EXPECT_EQ(animated->getAnimator()->getAnimationPhases(), 2);
    EXPECT_EQ(animated->getAnimationPhases(), 5);
    EXPECT_THAT(animated->getSprites(), ElementsAre(1, 2, 3, 4, 5));
    EXPECT_EQ(written(*animated), both);

    // Two groups of one phase each carry no animator block: the same bytes back.
    const Group idleStill{0, 2, 2, 64, 1, 1, 1, 1, 1, {}, {1, 2, 3, 4}};
    const Group movingStill{1, 2, 2, 64, 1, 1, 1, 1, 1, {}, {5, 6, 7, 8}};
    const std::string still = record("", {idleStill, movingStill}, groups);
    const ThingTypePtr unanimated = read(still, ThingCategory::Creature);
    EXPECT_EQ(unanimated->getAnimationPhases(), 2);
    EXPECT_FALSE(unanimated->getAnimator());
    EXPECT_EQ(written(*unanimated), still);

    // The only group, idle and animated: its animator is the animator.
    const std::string single = record("", {idleAnimated}, groups);
    const ThingTypePtr idleOnly = read(single, ThingCategory::Creature);
    ASSERT_TRUE(idleOnly->getAnimator());
    EXPECT_EQ(idleOnly->getAnimator()->getLoopCount(), 2);
    EXPECT_FALSE(idleOnly->getIdleAnimator());
    EXPECT_EQ(written(*idleOnly), single);

    // No group at all: no frames and no sprites.
    const std::string none = record(u8(2), {}, groups);
    const ThingTypePtr empty = read(none, ThingCategory::Creature);
    EXPECT_EQ(empty->getAnimationPhases(), 0);
    EXPECT_TRUE(empty->getSprites().empty());
    EXPECT_EQ(written(*empty), none);

    // Only creatures have group bytes.
    const std::string item = record("", {idleAnimated});
    // The creature group feature is still on here, yet the item is laid out without a group count
    // or type, and its three timed phases must survive the round trip.
    EXPECT_EQ(written(*read(item, ThingCategory::Item)), item);

    // A group of another type loses its animator, and the record cannot be written as it was read.
    Group other = movingAnimated;
    // The two phases and their ids are still read. With the timing feature on, two phases need an
    // animator block, and the writer has no timings left to fill it with.
    other.type = 2;
    const ThingTypePtr dropped = read(record("", {other}, groups), ThingCategory::Creature, 3);
    EXPECT_FALSE(dropped->getAnimator());
    EXPECT_FALSE(dropped->getIdleAnimator());
    EXPECT_EQ(thrownMessage([&] { written(*dropped); }),
              "thing type 3 (category 1) does not fit the file's frame layout");
}

// Values the reader takes in but whose fields in the file are narrower: written, they would read as
// another record.
TEST_F(ThingTypeFileTest, RecordsWiderThanTheirFieldsAreRefusedOnWriting)
{
    // The phases of a creature's groups add up past the one count byte they are written back with.
    use(1010, {CreatureFrameGroups});
    // 200 phases fit in a byte, but the merged 400 do not: cut to a byte they would read as 144,
    // with 400 ids following. The timing feature is off, so a missing animator cannot be the
    // reason for the refusal.
    Group idle{0, 1, 1, 32, 1, 1, 1, 1, 200, {}, std::vector<uint32_t>(200, 5)};
    Group moving = idle;
    moving.type = 1;
    const ThingTypePtr summed = read(record("", {idle, moving}, {.groupBytes = true}), ThingCategory::Creature, 4);
    EXPECT_EQ(summed->getAnimationPhases(), 400);
    EXPECT_EQ(thrownMessage([&] { written(*summed); }),
              "thing type 4 (category 1) does not fit the file's frame layout");

    // Ids read with feature 18 written without it.
    use(1010, {SpritesU32});
    // 0x12345 needs 17 bits; written as a 16-bit id it would come back as 0x2345, a different
    // sprite.
    const ThingTypePtr wide = read(plain("", 0x12345, {.u32Sprites = true}));
    use(1010);
    EXPECT_EQ(thrownMessage([&] { written(*wide); }),
              "thing type 100 (category 0) does not fit the file's frame layout");
}

// Two kinds of failure: bytes that end before a value is complete, and sizes that ask for more
// than 4096 sprites. The second kind must be caught from the header, before the reader trusts the
// product of the sizes.
TEST_F(ThingTypeFileTest, BadRecordsFailClearly)
{
    const Layout groups{.groupBytes = true};
    // 64 layers by 64 X patterns give exactly 4096 ids, which is still allowed, so the second
    // group's single id is the one that breaks the limit.
    const auto manyIds = [](int count) { return std::vector<uint32_t>(count, 7); };
    const struct
    {
        const char* name;
        std::vector<Kav::GameFeature> features;
        ThingCategory category;
        // A plain record with a 16-bit id is 10 bytes long, so cutting it to 9 leaves half an id.
        // In the animator case the group claims 2 phases while its block times only one.
        std::string bytes;
        // For the largest sizes the count is 255 to the seventh power, about 7 x 10^16, which
        // overflows 32 bits; a wrapped product could slip under the limit. In the last case the
        // second group has no phases and adds no ids, but its 64 x 64 size would grow the first
        // group's 4000 cells to 4000 x 4096 ids.
        std::string message;
    } cases[] = {
        {"payload cut", {}, ThingCategory::Item, u8(0) + u8(5), "in file 'record.dat': read failed"},
        {"no terminator", {}, ThingCategory::Item, u8(10) + u8(11), "in file 'record.dat': read failed"},
        {"market name past the end",
         {},
         ThingCategory::Item,
         u8(33) + u16(1) + u16(2) + u16(3) + u16(100) + "abc",
         "in file 'record.dat': read failed"},
        {"sprite id cut", {}, ThingCategory::Item, plain("", 0x1234).substr(0, 9), "in file 'record.dat': read failed"},
        {"animator block cut",
         {AnimationTimings},
         ThingCategory::Item,
         record("", {{0, 1, 1, 0, 1, 1, 1, 1, 2, animatorBlock(0, 0, 0, {{1, 1}}), {}}}),
         "in file 'record.dat': read failed"},
        {"every size at its largest",
         {},
         ThingCategory::Item,
         record("", {{0, 255, 255, 255, 255, 255, 255, 255, 255, {}, {}}}).substr(0, 10),
         "a thing type has more than 4096 sprites"},
        {"4097th id in the second group",
         {CreatureFrameGroups},
         ThingCategory::Creature,
         record("", {{0, 1, 1, 0, 64, 64, 1, 1, 1, {}, manyIds(4096)}, {1, 1, 1, 0, 1, 1, 1, 1, 1, {}, {8}}}, groups),
         "a thing type has more than 4096 sprites"},
        {"small frames grown past the limit",
         {CreatureFrameGroups},
         ThingCategory::Creature,
         record("", {{0, 1, 1, 0, 100, 40, 1, 1, 1, {}, manyIds(4000)}, {1, 64, 64, 0, 1, 1, 1, 1, 0, {}, {}}}, groups),
         "a thing type has more than 4096 sprites"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(860, c.features);
        EXPECT_EQ(thrownMessage([&] { read(c.bytes, c.category); }), c.message);
    }
}

} // namespace
