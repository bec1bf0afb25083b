// A creature's state and the script events of its setters: health bands, outfit acceptance, the
// events that fire always and those that fire on change, the timed looks on the settable clock, the
// displacement and exact size of its look, and the widget lists.
#include <client/world/LocalPlayer.h>
#include <client/world/Tile.h>
#include <framework/core/EventDispatcher.h>
#include <framework/graphics/BitmapFont.h>
#include <framework/stdext/Stats.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>
#include <gmock/gmock.h>
#include <support/CreatureWorld.h>
#include <support/LiveCounts.h>
#include <support/PngFiles.h>

using namespace creatureworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Gives a colour as decimal "r,g,b,a", so that tables can hold it as plain text and a failed
// comparison prints readable numbers.
std::string bytes(const Color& c)
{
    return std::to_string(c.r()) + "," + std::to_string(c.g()) + "," + std::to_string(c.b()) + "," +
           std::to_string(c.a());
}

TEST_F(CreatureTest, HealthPercentTakesItsBandAndTellsEachChangeThenDeath)
{
    const CreaturePtr c = watched({"onHealthPercentChange", "onDeath"});
    // The percents sit in pairs on both sides of each band edge: 93 and 92, 61 and 60, 31 and 30,
    // 9 and 8, 4 and 3. A band moved by one percent therefore fails here.
    const struct
    {
        int percent, stored;
        const char* color;
    } cases[] = {
        {150, 100, "0,188,0,255"}, {93, 93, "0,188,0,255"},   {92, 92, "80,161,80,255"}, {61, 61, "80,161,80,255"},
        {60, 60, "161,161,0,255"}, {31, 31, "161,161,0,255"}, {30, 30, "191,10,10,255"}, {9, 9, "191,10,10,255"},
        {8, 8, "145,15,15,255"},   {4, 4, "145,15,15,255"},   {3, 3, "44,15,15,255"},    {0, 0, "44,15,15,255"},
    };
    for (const auto& k : cases) {
        // 150 fits in a uint8, so it is the setter that brings it down to 100, not the cast.
        c->setHealthPercent(uint8(k.percent));
        EXPECT_EQ(c->getHealthPercent(), k.stored) << k.percent;
        EXPECT_EQ(bytes(c->getInformationColor()), k.color) << k.percent;
    }
    // The loop has already ended at 0, so this repeat must add neither a second health event nor a
    // second onDeath.
    c->setHealthPercent(0);
    EXPECT_TRUE(c->isDead());
    // 150 left 100 as it was; the second 0 changes nothing.
    EXPECT_THAT(takeEvents(),
                ElementsAre("onHealthPercentChange(93)", "onHealthPercentChange(92)", "onHealthPercentChange(61)",
                            "onHealthPercentChange(60)", "onHealthPercentChange(31)", "onHealthPercentChange(30)",
                            "onHealthPercentChange(9)", "onHealthPercentChange(8)", "onHealthPercentChange(4)",
                            "onHealthPercentChange(3)", "onHealthPercentChange(0)", "onDeath()"));
}

TEST_F(CreatureTest, ACustomInformationColourHoldsUntilResetWhichTellsNothing)
{
    const CreaturePtr c = watched({"onHealthPercentChange"});
    c->setInformationColor(Color::blue);
    // Health 2 has a band colour of its own, but the custom blue must win over it while it is set.
    c->setHealthPercent(2);
    EXPECT_EQ(c->getInformationColor(), Color::blue);
    // The reset goes back to the band of the present health, 2, and not to the colour held before
    // the custom one.
    c->resetInformationColor();
    EXPECT_EQ(bytes(c->getInformationColor()), "44,15,15,255");
    EXPECT_THAT(takeEvents(), ElementsAre("onHealthPercentChange(2)"));
}

TEST_F(CreatureTest, SettersTellScriptsAlwaysOrOnlyOnChangeAsEachShould)
{
    const CreaturePtr c = watched({"onSkullChange", "onShieldChange", "onEmblemChange", "onTypeChange", "onIconChange",
                                   "onSpeedChange", "onBaseSpeedChange", "onTurn"});
    // The second pass repeats the same values. Skull, shield, emblem, type, icon and speed are
    // told again, the speed with 300 as both new and old value, while the repeated base speed of
    // 220 stays silent.
    for (int twice = 0; twice < 2; ++twice) {
        c->setSkull(3);
        c->setShield(2);
        c->setEmblem(1);
        c->setType(4);
        c->setIcon(5);
        c->setSpeed(300);
        c->setBaseSpeed(220);
    }
    // A real change of base speed: the event carries the new value first and the old one second,
    // "(-1,220)".
    c->setBaseSpeed(-1);
    // setDirection changes the facing without an event. The single onTurn in the expected list,
    // with 0 for north, comes from turn() below.
    c->setDirection(Kav::West);
    EXPECT_EQ(c->getDirection(), Kav::West);
    c->turn(Kav::North);
    EXPECT_EQ(c->getDirection(), Kav::North);
    EXPECT_THAT(takeEvents(),
                ElementsAre("onSkullChange(3)", "onShieldChange(2)", "onEmblemChange(1)", "onTypeChange(4)",
                            "onIconChange(5)", "onSpeedChange(300,200)", "onBaseSpeedChange(220,-1)",
                            "onSkullChange(3)", "onShieldChange(2)", "onEmblemChange(1)", "onTypeChange(4)",
                            "onIconChange(5)", "onSpeedChange(300,300)", "onBaseSpeedChange(-1,220)", "onTurn(0)"));
    EXPECT_EQ(c->getManaPercent(), -1) << "none, read as a signed byte";
}

TEST_F(CreatureTest, AnOutfitIsTakenOnlyWhenItsLookExists)
{
    // The count includes slot 0, so the last usable look is the count less one and the count
    // itself is the first look refused.
    const int creatureTypes = int(g_things.getThingTypes(ThingCategory::Creature).size());
    const int itemTypes = int(g_things.getThingTypes(ThingCategory::Item).size());
    // Category 1 takes its type from look, the others from aux. The values past 16 bits are chosen
    // so that their low 16 bits name a type that exists: 1 - 0x10000 ends in 1, a valid effect. A
    // check made after narrowing to 16 bits would let them through.
    const struct
    {
        const char* name;
        int category, look, aux;
        bool taken;
    } cases[] = {
        {"creature look 0", 1, 0, 0, true},
        {"last creature look", 1, creatureTypes - 1, 0, true},
        {"creature look past the last", 1, creatureTypes, 0, false},
        {"creature look whose low 16 bits are 0", 1, 0x10000, 0, false},
        // Taken, a look that only its low 16 bits name would show nothing at all.
        {"creature look past 16 bits", 1, 0x10000 + Walker, 0, false},
        {"item past 16 bits", 0, 0, 0x10000 + Ground, false},
        {"effect past 16 bits", 2, 0, 0x10000 + kEffects, false},
        {"negative effect", 2, 0, 1 - 0x10000, false},
        {"item", 0, 0, Ground, true},
        {"item 0", 0, 0, 0, false},
        {"item past the last", 0, 0, itemTypes, false},
        {"effect", 2, 0, kEffects, true},
        {"effect past the last", 2, 0, kEffects + 1, false},
        {"missile", 3, 0, kMissiles, true},
        {"missile past the last", 3, 0, kMissiles + 1, false},
        {"category 4", 4, Walker, 1, false},
        {"category -1", -1, Walker, 1, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const CreaturePtr c = watched({"onOutfitChange"}, Dressed);
        Outfit before = c->getOutfit();
        // Head, wings and aura get values different from those in next, so that the comparisons
        // below show which parts were kept, replaced or cleared.
        before.setHead(5);
        before.setWings(3);
        before.setAura(2);
        c->setOutfit(before);
        // Drops the events of the setup, leaving those of the outfit under test.
        takeEvents();

        Outfit next;
        next.setCategory(k.category);
        next.setId(k.look);
        next.setAuxId(k.aux);
        next.setHead(9);
        c->setOutfit(next);
        // A refusal is complete: not even the head colour 9 of the new outfit gets through, and
        // scripts hear nothing.
        if (!k.taken) {
            EXPECT_EQ(c->getOutfit(), before);
            EXPECT_THAT(takeEvents(), IsEmpty());
        } else if (k.category == 1) {
            // A creature look replaces the outfit whole, so the wings and aura set before are gone
            // too. The event names the new look first, then the old one.
            EXPECT_EQ(c->getOutfit(), next);
            EXPECT_THAT(takeEvents(), ElementsAre("onOutfitChange(look " + std::to_string(k.look) + "/0,look 4/0)"));
        } else {
            // Only the category and the auxiliary type; the creature's own look and colours stay.
            Outfit expected = before;
            // The head stays 5 although next asked for 9, while wings and aura go to 0 because an
            // item, effect or missile is shown in place of the look.
            expected.setCategory(k.category);
            expected.setAuxId(k.aux);
            expected.setWings(0);
            expected.setAura(0);
            EXPECT_EQ(c->getOutfit(), expected);
            EXPECT_EQ(takeEvents().size(), 1u);
        }
    }
}

TEST_F(CreatureTest, InvisibilityHidesAllButPlayers)
{
    // Invisibility is no flag of its own here: it is an outfit of the effect category whose
    // auxiliary type is kInvisible.
    Outfit invisible;
    invisible.setCategory(2);
    invisible.setAuxId(kInvisible);
    const CreaturePtr monster(new Creature);
    const CreaturePtr player(new Player);
    for (const CreaturePtr& c : {monster, player}) {
        EXPECT_TRUE(c->canBeSeen());
        c->setOutfit(invisible);
        // Both count as invisible. The difference between monster and player lies in canBeSeen
        // alone.
        EXPECT_TRUE(c->isInvisible());
    }
    EXPECT_FALSE(monster->canBeSeen());
    EXPECT_TRUE(player->canBeSeen());
}

TEST_F(CreatureTest, DisplacementAndExactSizeFollowTheLookTheMountAndTheAddonsWorn)
{
    // The rows are meant to be read against each other. The first addon leaves the size at 16 and
    // the second raises it to 32, a known mount brings its own displacement of (16, 16), and an
    // unknown one leaves the look's (8, 4).
    const struct
    {
        const char* name;
        int category, look, aux, mount, addons;
        Point displacement;
        int exactSize;
    } cases[] = {
        {"a look of one direction has no south frame", 1, Plain, 0, 0, 0, Point(0, 0), 0},
        {"dressed, no addons", 1, Dressed, 0, 0, 0, Point(8, 4), 16},
        {"dressed, first addon", 1, Dressed, 0, 0, 1, Point(8, 4), 16},
        {"dressed, second addon", 1, Dressed, 0, 0, 2, Point(8, 4), 32},
        {"dressed on a horse", 1, Dressed, 0, Horse, 0, Point(16, 16), 32},
        {"an unknown mount", 1, Dressed, 0, 999, 0, Point(8, 4), 32},
        {"item", 0, Dressed, Ground, 0, 0, Point(0, 0), 16},
        {"effect", 2, Dressed, 1, 0, 0, Point(8, 8), 16},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const CreaturePtr c(new Creature);
        Outfit look;
        look.setId(k.look);
        look.setMount(k.mount);
        look.setAddons(k.addons);
        c->setOutfit(look);
        Outfit other;
        other.setCategory(k.category);
        other.setAuxId(k.aux);
        c->setOutfit(other);
        EXPECT_EQ(c->getDisplacement(), k.displacement);
        EXPECT_EQ(c->getDisplacementX(), k.displacement.x);
        EXPECT_EQ(c->getExactSize(), k.exactSize);
    }
}

TEST_F(CreatureTest, RowsBeyondTheAddonBitsDoNotCountToTheExactSize)
{
    // A look of 40 rows, small (16) but for row 33 facing south (32): no addon bit names row 33,
    // so the outfit never wears it, whatever its addons.
    datfile::Group tall;
    // Sprites are laid out row by row with four directions to a row, so the index is row * 4 +
    // direction. South is direction 2, which puts row 33 facing south at 33 * 4 + 2 = 134. Sprite
    // 2 is the small one and sprite 1 the large one.
    tall.patternX = 4;
    tall.patternY = 40;
    tall.sprites.assign(4 * 40, 2);
    tall.sprites[33 * 4 + 2] = 1;
    // Records run items, creatures, effects, missiles: the new look goes after the last creature.
    std::vector<std::string> file = records();
    // Creature looks are numbered from 1, so the added record gets the next number. The same
    // number goes into the file header as the last creature, or the loader would read the new
    // record as an effect.
    const int look = kCreatureTypes + 1;
    // The items run from Ground to kLastItem, both included, hence the + 1. Adding the creature
    // records gives the index just behind the last creature.
    file.insert(file.begin() + (kLastItem - Ground + 1) + kCreatureTypes, datfile::record("", {tall}));
    writeFile(m_sandbox.writeDir() / "tall.dat", datfile::file(0x4546, {kLastItem, look, kEffects, kMissiles}, file));
    // Stops the test if the file does not load, since the sizes below would then say nothing about
    // the tall look.
    ASSERT_TRUE(g_things.loadDat("/tall.dat"));
    // Row 33 would need addon bit 32, which a 32-bit int does not have. Shifting by 32 is
    // undefined and on common processors wraps round to bit 0, which both 1 and -1 have set, so a
    // loop over the rows without a limit would report 32 here.
    for (const int addons : {0, 1, -1}) {
        SCOPED_TRACE(addons);
        const CreaturePtr c(new Creature);
        Outfit outfit;
        outfit.setId(look);
        outfit.setAddons(addons);
        c->setOutfit(outfit);
        EXPECT_EQ(c->getExactSize(), 16);
    }
}

// --- timed looks ---

TEST_F(CreatureTest, TheOutfitColourFadesInStepsOf100MsAndANewFadeReplacesIt)
{
    const CreaturePtr c(new Creature);
    c->setOutfitColor(Color::black, 400);
    // The fade starts from the present colour, and nothing changes before the first step is due.
    EXPECT_EQ(c->getOutfitColor(), Color::white);
    // White to black over 400 ms makes four steps, so a quarter of the brightness goes with each
    // one: 0.75, 0.5, 0.25 and then black. Alpha is 1 at both ends and must not dip between them.
    for (const float expected : {0.75f, 0.5f, 0.25f}) {
        advance(100);
        EXPECT_NEAR(c->getOutfitColor().rF(), expected, 0.001f);
        EXPECT_NEAR(c->getOutfitColor().aF(), 1.0f, 0.001f);
    }
    advance(100);
    EXPECT_EQ(c->getOutfitColor(), Color::black);

    c->setOutfitColor(Color::white, 1000);
    advance(200);
    // A duration of 0 sets the colour at once. The fade begun before still had a step waiting,
    // which would paint over the red if it were not cancelled.
    c->setOutfitColor(Color::red, 0);
    advance(1000);
    EXPECT_EQ(c->getOutfitColor(), Color::red) << "the first fade's pending step was cancelled";
}

TEST_F(CreatureTest, ABlinkingShieldTogglesEvery500MsWhileItBlinksAndTheShieldStays)
{
    const CreaturePtr c(new Creature);
    c->setShield(1);
    // The test puts no image at this path. What matters is the second argument, which turns the
    // blinking on or off.
    c->setShieldTexture("/nowhere", true);
    EXPECT_TRUE(c->isShieldShown());
    std::vector<bool> shown;
    for (int i = 0; i < 4; ++i) {
        advance(500);
        shown.push_back(c->isShieldShown());
    }
    // The shield starts shown, so the toggles at 500, 1000, 1500 and 2000 ms leave it hidden,
    // shown, hidden and shown.
    EXPECT_THAT(shown, ElementsAre(false, true, false, true));

    // Without the shield the blinking stops as it was toggled last.
    c->setShield(0);
    // The toggle already pending still runs and takes the shield from shown to hidden. It is the
    // last one.
    advance(500);
    EXPECT_FALSE(c->isShieldShown());
    advance(2000);
    EXPECT_FALSE(c->isShieldShown());

    // A shield that blinks again after that blinks from its own start.
    c->setShield(1);
    // The shield was left hidden, yet the new blinking begins with it shown, which is why the
    // first toggle hides it again.
    c->setShieldTexture("/nowhere", true);
    shown.clear();
    for (int i = 0; i < 3; ++i) {
        advance(500);
        shown.push_back(c->isShieldShown());
    }
    EXPECT_THAT(shown, ElementsAre(false, true, false));

    // Told to stop: shown for good.
    c->setShieldTexture("/nowhere", false);
    // The last toggle left it hidden, so this also proves that stopping brings the shield back
    // rather than freezing it.
    advance(500);
    EXPECT_TRUE(c->isShieldShown());
    advance(2000);
    EXPECT_TRUE(c->isShieldShown());
}

// Party shields switch between blinking and steady ones quickly: a shield told to blink again before
// the last blink was due keeps one rhythm, from its own start.
TEST_F(CreatureTest, AShieldToldToBlinkAgainWithinAHalfSecondBlinksInOneRhythm)
{
    const CreaturePtr c(new Creature);
    c->setShield(1);
    c->setShieldTexture("/nowhere", true);
    advance(200);
    c->setShieldTexture("/nowhere", false);
    advance(100);
    c->setShieldTexture("/nowhere", true); // at 300: due at 800, 1300, 1800
    std::vector<bool> shown;
    // The sample times fall between the toggles. Had the first start's toggle at 500 survived, the
    // shield would already be hidden at 600, and two rhythms would run side by side.
    for (const int step : {300, 300, 200, 300, 200, 300}) { // at 600, 900, 1100, 1400, 1600, 1900
        advance(step);
        shown.push_back(c->isShieldShown());
    }
    EXPECT_THAT(shown, ElementsAre(true, false, false, true, true, false));
    // Turns the blinking off and lets half a second pass, so that a toggle still waiting runs out
    // before the test ends.
    c->setShieldTexture("/nowhere", false);
    advance(500);
}

TEST_F(CreatureTest, ATimedSquareGoesASecondAfterTheFirstOfTwoQuickOnes)
{
    const CreaturePtr c(new Creature);
    c->addTimedSquare(0);
    EXPECT_TRUE(c->isTimedSquareVisible());
    EXPECT_EQ(c->getTimedSquareColor(), Color::black);
    // The second square arrives at 600 ms and changes the colour, but does not extend the time:
    // the square is still there at 999 and gone at 1000, not at 1600.
    advance(600);
    c->addTimedSquare(215);
    EXPECT_EQ(bytes(c->getTimedSquareColor()), "255,255,255,255");
    advance(399);
    EXPECT_TRUE(c->isTimedSquareVisible());
    advance(1);
    EXPECT_FALSE(c->isTimedSquareVisible());
    // Passes 1600 ms, when the second square's own second is over, to show that nothing comes back
    // or goes wrong then.
    advance(1000);
    EXPECT_FALSE(c->isTimedSquareVisible());

    // The static square has no timer and stays until it is hidden.
    c->showStaticSquare(Color::red);
    EXPECT_TRUE(c->isStaticSquareVisible());
    EXPECT_EQ(c->getStaticSquareColor(), Color::red);
    c->hideStaticSquare();
    EXPECT_FALSE(c->isStaticSquareVisible());
}

TEST_F(CreatureTest, TheProgressBarCountsEvery50MsAndEndsAtZero)
{
    const CreaturePtr c = watched({"onProgressBarStart", "onProgressBarUpdate"});
    c->setProgressBar(200, true);
    // Advances one update at a time. 50 of 200 ms is 25 percent, and the fourth update, which
    // would be 100, ends the bar at 0 instead. The first update is told before the start event.
    for (int i = 0; i < 4; ++i)
        advance(50);
    EXPECT_THAT(takeEvents(), ElementsAre("onProgressBarUpdate(0,200,true)", "onProgressBarStart(200,true)",
                                          "onProgressBarUpdate(25,200,true)", "onProgressBarUpdate(50,200,true)",
                                          "onProgressBarUpdate(75,200,true)", "onProgressBarUpdate(0,200,true)"));

    // With false the bar runs down: it starts at 100 and stands at 75 after 50 ms.
    c->setProgressBar(200, false);
    advance(50);
    EXPECT_EQ(c->getProgressBarPercent(), 75);
    // A new bar replaces the old one's pending update; 0 stops it.
    c->setProgressBar(0, true);
    EXPECT_EQ(c->getProgressBarPercent(), 0);
    advance(500);
    EXPECT_THAT(takeEvents(), ElementsAre("onProgressBarUpdate(100,200,false)", "onProgressBarStart(200,false)",
                                          "onProgressBarUpdate(75,200,false)", "onProgressBarStart(0,true)"));
}

TEST_F(CreatureTest, ImagesComeFromTheTextureManager)
{
    // An RGBA image of 2 by 3 pixels with 8 bits a channel: 2 * 3 * 4 makes the 24 bytes given.
    writeFile(m_sandbox.writeDir() / "skull.png",
              pngtest::makePng(2, 3, 8, 6, pngtest::rgbaRows(2, std::vector<uint8>(24, 0xFF))));
    const CreaturePtr c(new Creature);
    c->setSkullTexture("/skull.png");
    ASSERT_TRUE(c->getSkullTexture());
    EXPECT_EQ(c->getSkullTexture()->getWidth(), 2);
    // The same path is loaded through the other setters, and the comparisons below expect the very
    // same texture object back, not an equal copy.
    for (const auto set : {&Creature::setEmblemTexture, &Creature::setTypeTexture, &Creature::setIconTexture})
        ((*c).*set)("/skull.png");
    EXPECT_EQ(c->getEmblemTexture(), c->getSkullTexture());
    EXPECT_EQ(c->getIconTexture(), c->getSkullTexture());
}

TEST_F(CreatureTest, TheSpeechTextIsMadeOnFirstUseAndTheTitleKeepsItsFontWhenNoneIsNamed)
{
    const CreaturePtr c(new Creature);
    // Asked before any speech was set, so the getter must cope with a text that has not been made
    // yet.
    EXPECT_EQ(c->getText(), "");
    c->setText("hello", Color::red);
    EXPECT_EQ(c->getText(), "hello");
    c->clearText();
    EXPECT_EQ(c->getText(), "");

    c->setName("Rat");
    EXPECT_EQ(c->getNameText().getText(), "Rat");
    EXPECT_EQ(c->getNameText().getAlignment(), Fw::AlignTopCenter);
    const BitmapFontPtr font = c->getTitleText().getFont();
    c->setTitle("the Brave", "", Color::green);
    EXPECT_EQ(c->getTitle(), "the Brave");
    EXPECT_EQ(c->getTitleText().getFont(), font);
    EXPECT_EQ(c->getTitleColor(), Color::green);
    // Clearing resets the colour to white as well as the words, so the green cannot leak into a
    // later title.
    c->clearTitle();
    EXPECT_EQ(c->getTitle(), "");
    EXPECT_EQ(c->getTitleColor(), Color::white);
}

// --- coming and going ---

const Position kHere(100, 100, 7);

TEST_F(CreatureTest, ACreatureIsCountedWhileItLivesAndItsPendingEventsHoldIt)
{
    // Counts are compared with the number at the start, so creatures alive elsewhere do not
    // disturb the result.
    const int before = liveCount("Creatures");
    {
        // The only handle of the test ends with this block. Four kinds of delayed work are started
        // inside it, and from then on their pending events are what keeps the creature alive.
        const CreaturePtr c(new Creature);
        EXPECT_EQ(liveCount("Creatures"), before + 1);
        c->setProgressBar(200, true);
        c->setOutfitColor(Color::red, 300);
        c->walk(kHere, kHere.translated(1, 0));
        c->jump(10, 400);
    }
    // Not by the object its progress bar's events handed to scripts.
    g_lua.fullGarbageCollect();
    EXPECT_EQ(liveCount("Creatures"), before + 1) << "held by its events";
    // Outlasts the bar, the fade, the walk and the jump. The bar's later updates gave Lua new
    // objects, so a second collection is needed before the count can fall.
    advance(1000);
    g_lua.fullGarbageCollect();
    EXPECT_EQ(liveCount("Creatures"), before);
}

TEST_F(CreatureTest, ARemoveAndAnAddInOneCycleIsAStepOneSquareAwayAndAJumpFurther)
{
    // Removing a creature does not announce it gone at once, so adding it again in the same cycle
    // can turn the pair into a step. That takes both the flag and a neighbouring square on the
    // same floor. Returning to the same square is told to nobody, even with the flag set.
    const struct
    {
        const char* name;
        Position to;
        bool appearWalk;
        std::vector<std::string> events;
    } cases[] = {
        {"one square with the flag", kHere.translated(1, 1), true, {"onWalk({100,100,7},{101,101,7})"}},
        {"one square without the flag", kHere.translated(1, 0), false, {"onDisappear()", "onAppear()"}},
        {"two squares", kHere.translated(2, 0), true, {"onDisappear()", "onAppear()"}},
        {"another floor", Position(100, 100, 6), true, {"onDisappear()", "onAppear()"}},
        {"back where it was", kHere, true, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const CreaturePtr c = watched({"onAppear", "onDisappear", "onWalk"});
        g_map.addThing(c, kHere);
        EXPECT_FALSE(c->isRemoved());
        EXPECT_THAT(takeEvents(), ElementsAre("onAppear()"));
        // The permission has to be given before the creature is added again, because the add
        // decides between a step and a reappearance.
        if (k.appearWalk) c->allowAppearWalk();
        g_map.removeThing(c);
        g_map.addThing(c, k.to);
        settle();
        EXPECT_EQ(takeEvents(), k.events);
        EXPECT_FALSE(c->isRemoved());
        EXPECT_EQ(c->getPosition(), k.to);
        // Only the onWalk row expects exactly one event, the others two or none, so the count
        // tells whether a walk should be under way.
        EXPECT_EQ(c->isWalking(), k.events.size() == 1);
        g_map.removeThing(c);
        settle();
        takeEvents();
    }
}

TEST_F(CreatureTest, ACreatureThatStaysAwayIsRemovedAtTheNextPollAndLosesItsWidgets)
{
    // The widget below needs the UI manager running, which the plain fixture does not start.
    g_ui.init(false);
    const CreaturePtr c = watched({"onDisappear", "onPositionChange"});
    g_map.addThing(c, kHere);
    const UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
    c->addTopWidget(widget);
    takeEvents();
    g_map.removeThing(c);
    EXPECT_FALSE(c->isRemoved()) << "not before the next poll";
    EXPECT_THAT(takeEvents(), IsEmpty());
    settle();
    EXPECT_TRUE(c->isRemoved());
    EXPECT_FALSE(c->getPosition().isValid());
    // The test still holds the widget, so it can be asked. Being destroyed is a state of the
    // widget and does not wait for the last handle.
    EXPECT_TRUE(widget->isDestroyed());
    // The old position is still passed on as the second argument, with nil as the new one, and the
    // disappearance is told first.
    EXPECT_THAT(takeEvents(), ElementsAre("onDisappear()", "onPositionChange(nil,{100,100,7})"));

    // The local player keeps its position for the session.
    const CreaturePtr player(new LocalPlayer);
    g_map.addThing(player, kHere);
    g_map.removeThing(player);
    settle();
    EXPECT_TRUE(player->isRemoved());
    EXPECT_EQ(player->getPosition(), kHere);
    g_ui.terminate();
}

TEST_F(CreatureTest, DisappearancesAfterManyMovesStillRunEachTime)
{
    const CreaturePtr c = watched({"onAppear", "onDisappear"});
    g_map.addThing(c, kHere);
    takeEvents();
    // Each add calls off the disappearance that the remove left waiting, so three rounds must pass
    // without a single event.
    for (int i = 0; i < 3; ++i) {
        g_map.removeThing(c);
        g_map.addThing(c, kHere);
        settle();
    }
    EXPECT_THAT(takeEvents(), IsEmpty()) << "back each time before its disappearance ran";
    // Now the removal is given time to take effect. Two rounds show that neither the cancelled
    // disappearances above nor a completed one blocks the next.
    for (int round = 0; round < 2; ++round) {
        g_map.removeThing(c);
        settle();
        EXPECT_TRUE(c->isRemoved()) << round;
        g_map.addThing(c, kHere);
        EXPECT_THAT(takeEvents(), ElementsAre("onDisappear()", "onAppear()")) << round;
    }
}

// A script told of a creature's disappearance may put it back on the map: it keeps the square it was
// put on, and the map can take it off again.
TEST_F(CreatureTest, ACreaturePutBackByItsDisappearanceHandlerKeepsItsSquare)
{
    const CreaturePtr c(new Creature);
    setGlobalObject("c", c);
    // The handler runs in the middle of the disappearance. Whatever follows it must not clear the
    // position or mark the creature removed, since it is on the map again. Setting c to nil drops
    // the global, while the handler stays with the creature.
    run("function c:onDisappear() g_map.addThing(self, {x = 100, y = 100, z = 7}) end c = nil");
    g_map.addThing(c, kHere);
    g_map.removeThing(c);
    settle();
    EXPECT_FALSE(c->isRemoved());
    EXPECT_EQ(c->getPosition(), kHere);
    // Success here means that map and creature still agree on the square, since the creature has
    // to be found there to be taken off.
    EXPECT_TRUE(g_map.removeThing(c));
}

// A script told of a creature's new position may take it off the map again: the creature then has
// not appeared, and its disappearance runs as for any other removal.
TEST_F(CreatureTest, ACreatureTakenOffByItsPositionHandlerDisappears)
{
    const struct
    {
        const char* name;
        bool onTheMapBefore;
    } cases[] = {{"arriving", false}, {"stepping", true}};
    // One square east of kHere, so x is 101, the value the Lua handler looks for.
    const Position to = kHere.translated(1, 0);
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const CreaturePtr c = watched({"onAppear", "onDisappear", "onWalk"});
        if (k.onTheMapBefore) g_map.addThing(c, kHere);
        settle();
        takeEvents();
        setGlobalObject("c", c);
        // The handler acts on x 101 alone and first checks for nil, because the disappearance it
        // causes reports a position change with no new position.
        run("function c:onPositionChange(new) if new and new.x == 101 then g_map.removeThing(self) end end c = nil");
        if (k.onTheMapBefore) {
            // For the stepping case the creature is removed and added in one cycle with the flag
            // set, which would be a walk if the handler did not step in.
            c->allowAppearWalk();
            g_map.removeThing(c);
        }
        // The handler takes the creature off while this call is still running, so the code behind
        // it must notice before it tells onAppear or onWalk.
        g_map.addThing(c, to);
        settle();
        EXPECT_TRUE(c->isRemoved());
        EXPECT_FALSE(c->getPosition().isValid());
        // The square may have no tile at all, which counts as empty too.
        EXPECT_FALSE(g_map.getTile(to) && g_map.getTile(to)->hasCreature());
        EXPECT_THAT(takeEvents(), ElementsAre("onDisappear()"));
    }
}

// --- widgets ---

class CreatureWidgetTest : public CreatureTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes up first and goes down last, so the UI runs inside its lifetime.
        CreatureTest::SetUp();
        g_ui.init(false);
    }
    void TearDown() override
    {
        // Widgets the creature has destroyed are skipped, and the rest must go before the UI
        // manager is shut down.
        for (const UIWidgetPtr& w : m_made)
            if (!w->isDestroyed()) w->destroy();
        g_ui.terminate();
        CreatureTest::TearDown();
    }
    UIWidgetPtr make()
    {
        m_made.push_back(stdext::make_shared_object<UIWidget>());
        return m_made.back();
    }
    // Keeps a handle to each widget made, so a test can ask whether it was destroyed after the
    // creature has let go of it.
    std::vector<UIWidgetPtr> m_made;
};

TEST_F(CreatureWidgetTest, EachListHoldsAWidgetOnceAndDestroysWhatLeavesIt)
{
    const CreaturePtr c(new Creature);
    const UIWidgetPtr a = make(), b = make(), d = make();
    // Adding the same widget twice leaves one entry and a null adds none, but one widget may stand
    // in two different lists, as a does in top and bottom.
    c->addTopWidget(a);
    c->addTopWidget(a);
    c->addTopWidget(nullptr);
    c->addBottomWidget(a);
    c->addDirectionalWidget(b);
    c->addDirectionalWidget(d);
    EXPECT_THAT(c->getTopWidgets(), ElementsAre(a));
    EXPECT_THAT(c->getBottomWidgets(), ElementsAre(a));

    // b is not in the top list, so this must do nothing. Destroying it here would break the
    // directional list that holds it.
    c->removeTopWidget(b);
    EXPECT_FALSE(b->isDestroyed());
    EXPECT_THAT(c->getDirectionalWidgets(), ElementsAre(b, d));
    c->removeDirectionalWidget(b);
    EXPECT_TRUE(b->isDestroyed());
    EXPECT_THAT(c->getDirectionalWidgets(), ElementsAre(d));

    // Scripts know the directional list by its historic spelling only.
    setGlobalObject("c", c);
    // After b has left, one widget remains, hence "1". The "nil" shows that the regular spelling
    // is not bound, so renaming the bound method would break scripts that call it.
    EXPECT_EQ(eval("return #c:getDirectionalWdigets() .. ' ' .. tostring(c.getDirectionalWidgets)"), "1 nil");

    // a is in two lists, so clearing meets it twice and must cope with a widget that is already
    // destroyed.
    c->clearWidgets();
    EXPECT_TRUE(a->isDestroyed());
    EXPECT_TRUE(d->isDestroyed());
    EXPECT_THAT(c->getTopWidgets(), IsEmpty());
    EXPECT_THAT(c->getBottomWidgets(), IsEmpty());
    EXPECT_THAT(c->getDirectionalWidgets(), IsEmpty());
    // Releases the Lua global, which would otherwise hold the creature beyond this test.
    run("c = nil");
}

} // namespace
