// A creature's two draw passes read back from a fresh draw queue: the bars' fills and their fitting
// into the parent, the name pinned to the parent's top, the mana bar's rules, the health-bar images and
// their offsets, invisible creatures, the squares only while animating, and the directional widgets by
// facing.
#include <client/data/HealthBars.h>
#include <client/view/LightView.h>
#include <client/world/LocalPlayer.h>
#include <framework/graphics/DrawQueue.h>
#include <framework/graphics/TextureManager.h>
#include <framework/ui/UIManager.h>
#include <framework/ui/UIWidget.h>
#include <gmock/gmock.h>
#include <support/CreatureWorld.h>
#include <support/PngFiles.h>

using namespace creatureworld;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr int kBars = 0x1000, kNames = 0x2000, kManaBar = 0x8000;
const Point kAt(100, 100);

struct Filled
{
    Rect rect;
    Color color;
    bool operator==(const Filled&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Filled& f)
{
    const Rect& r = f.rect;
    return out << "(" << r.left() << "," << r.top() << ")-(" << r.right() << "," << r.bottom() << ") " << std::hex
               << f.color.rgba() << std::dec;
}

class CreatureDrawTest : public CreatureTest
{
protected:
    void SetUp() override
    {
        CreatureTest::SetUp();
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        g_healthBars.init();
    }
    void TearDown() override
    {
        g_healthBars.terminate();
        g_textures.clearCache();
        g_drawQueue = nullptr;
        CreatureTest::TearDown();
    }
    template<class C = Monster> static stdext::shared_object_ptr<C> made(const std::string& name = "")
    {
        const stdext::shared_object_ptr<C> c(new C);
        c->setName(name);
        return c;
    }
    // The filled rectangles recorded since the last look.
    static std::vector<Filled> takeFilled()
    {
        std::vector<Filled> out;
        for (size_t i = 0; i < g_drawQueue->size(); ++i)
            if (const auto* item = dynamic_cast<const DrawQueueItemFilledRect*>(g_drawQueue->getItem(i)))
                out.push_back({item->getRect(), item->getColor()});
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        return out;
    }
    static Filled black(int x, int y) { return {Rect(x, y, 27, 4), Color::black}; }
    static Filled fill(int x1, int y1, int x2, int y2, const Color& c)
    {
        return {Rect::fromCorners(x1, y1, x2, y2), c};
    }
};

TEST_F(CreatureDrawTest, TheHealthFillCoversItsShareOfTwentyFiveColumns)
{
    // The bar's left edge: truncate(100 - 13.5) = 86.
    const struct
    {
        int health;
        int lastColumn; // 0: no fill
    } cases[] = {{100, 86 + 25}, {4, 86 + 1}, {3, 0}, {0, 0}};
    g_game.enableFeature(Kav::GameBarsAtZeroHealth);
    for (const auto& c : cases) {
        const MonsterPtr m = made();
        m->setHealthPercent(uint8(c.health));
        m->drawNameAndBars(kAt, false, Rect(), kBars);
        std::vector<Filled> want = {black(86, 100)};
        if (c.lastColumn) want.push_back(fill(87, 101, c.lastColumn, 102, m->getInformationColor()));
        EXPECT_EQ(takeFilled(), want) << c.health;
    }
    // Dead creatures show nothing without feature 112 after version 759.
    g_game.disableFeature(Kav::GameBarsAtZeroHealth);
    const MonsterPtr dead = made();
    dead->setHealthPercent(0);
    dead->drawNameAndBars(kAt, false, Rect(), kBars);
    EXPECT_THAT(takeFilled(), IsEmpty());
    g_game.setClientVersion(759);
    dead->drawNameAndBars(kAt, true, Rect(), kBars);
    EXPECT_EQ(takeFilled(), std::vector<Filled>{black(86, 100)}) << "grey, without a fill at 0";
}

TEST_F(CreatureDrawTest, TheBlockIsKeptInsideTheParentAndANamePinnedToItsTopPushesTheBarsDown)
{
    // Over the right edge by 8: moved left by exactly that.
    const MonsterPtr m = made();
    m->drawNameAndBars(Point(95, 50), false, Rect(0, 0, 100, 200), kBars);
    EXPECT_EQ(takeFilled().front(), black(99 - 26, 50));

    // A name above the top is pinned there; the bars go 12 below it, 24 for the local player.
    const MonsterPtr named = made("Rat");
    named->drawNameAndBars(Point(100, 5), false, Rect(0, 0, 300, 300), kBars | kNames);
    EXPECT_EQ(takeFilled().front(), black(86, 12));
    const LocalPlayerPtr player = made<LocalPlayer>("Knight");
    player->drawNameAndBars(Point(100, 5), false, Rect(0, 0, 300, 300), kBars | kNames);
    EXPECT_EQ(takeFilled().front(), black(86, 24));
    // Bars pinned to the bottom lift the name; the names were drawn as text.
    named->drawNameAndBars(Point(100, 298), false, Rect(0, 0, 300, 300), kNames);
    EXPECT_GT(g_drawQueue->size(), 0u);
}

TEST_F(CreatureDrawTest, TheManaBarFollowsThePercentOrTheLocalPlayersStatistics)
{
    const MonsterPtr m = made();
    m->drawNameAndBars(kAt, false, Rect(), kBars | kManaBar);
    EXPECT_EQ(takeFilled().size(), 2u) << "never sent (255): no mana bar";
    m->setManaPercent(50);
    m->drawNameAndBars(kAt, false, Rect(), kBars);
    EXPECT_EQ(takeFilled().size(), 2u) << "not asked for";
    m->setHealthPercent(100);
    m->drawNameAndBars(kAt, false, Rect(), kBars | kManaBar);
    EXPECT_THAT(takeFilled(), ElementsAre(black(86, 100), fill(87, 101, 111, 102, m->getInformationColor()),
                                          black(86, 103), fill(87, 104, 86 + 12, 105, Color::blue)));
    // A percent the server sends above 100 (and below the hidden 128) fills the bar, and no more.
    m->setManaPercent(127);
    m->drawNameAndBars(kAt, false, Rect(), kBars | kManaBar);
    EXPECT_EQ(takeFilled().back(), fill(87, 104, 86 + 25, 105, Color::blue));

    const LocalPlayerPtr player = made<LocalPlayer>();
    player->setManaPercent(-1);
    const struct
    {
        double mana, maxMana;
        int lastColumn;
    } cases[] = {{30, 120, 86 + 6}, {0, 0, 86 + 25}, {200, 100, 86 + 25}};
    for (const auto& c : cases) {
        player->setMana(c.mana, c.maxMana);
        player->drawNameAndBars(kAt, false, Rect(), kBars | kManaBar);
        const std::vector<Filled> drawn = takeFilled();
        ASSERT_EQ(drawn.size(), 4u) << c.mana;
        EXPECT_EQ(drawn[3], fill(87, 104, c.lastColumn, 105, Color::blue)) << c.mana;
    }
}

TEST_F(CreatureDrawTest, NonPlayerCharactersTurnBlueAndLoseTheirBarsUnderTheirFeatures)
{
    const NpcPtr npc = made<Npc>();
    g_game.enableFeature(Kav::GameBlueNpcNameColor);
    npc->drawNameAndBars(kAt, false, Rect(), kBars);
    EXPECT_EQ(takeFilled()[1].color, Color::fromRGBA8(102, 204, 255));
    g_game.enableFeature(Kav::GameHideNpcNames);
    npc->drawNameAndBars(kAt, false, Rect(), kBars);
    EXPECT_THAT(takeFilled(), IsEmpty());
}

TEST_F(CreatureDrawTest, HealthBarImagesMoveTheBarsAndAreDrawnAtTheirOffsets)
{
    writeFile(m_sandbox.writeDir() / "bg.png",
              pngtest::makePng(30, 8, 8, 6, pngtest::rgbaRows(30, std::vector<uint8>(30 * 8 * 4, 255))));
    g_healthBars.addHealthBackground("/bg.png", -2, -3, 1, 2, 6);
    g_healthBars.addManaBackground("/bg.png", 0, -1, 3, 1, 5);
    g_game.enableFeature(Kav::GameOutfitBars);

    const MonsterPtr m = made();
    Outfit outfit;
    outfit.setId(Plain);
    outfit.setHealthBar(1);
    outfit.setManaBar(1);
    m->setOutfit(outfit);
    m->setManaPercent(100);
    m->drawNameAndBars(kAt, false, Rect(), kBars | kManaBar);
    std::vector<Rect> images;
    for (size_t i = 0; i < g_drawQueue->size(); ++i)
        if (const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i)))
            images.push_back(item->getDest());
    // The health bar at (86 + 1, 100 + 2), 6 high, its image 2 left and 3 up of it; the mana bar from
    // the health bar's bottom row, down by the bar offset's y + 1, then by the mana offsets, 5 high.
    EXPECT_THAT(images, ElementsAre(Rect(85, 99, 30, 8), Rect(90, 110, 30, 8)));
    const std::vector<Filled> drawn = takeFilled();
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_EQ(drawn[0].rect, Rect(87, 102, 27, 6));
    EXPECT_EQ(drawn[2].rect, Rect(90, 111, 27, 5));

    // Ids beyond the images draw as no image.
    outfit.setHealthBar(9);
    outfit.setManaBar(200);
    m->setOutfit(outfit);
    m->drawNameAndBars(kAt, false, Rect(), kBars | kManaBar);
    EXPECT_THAT(takeFilled(), ElementsAre(black(86, 100), fill(87, 101, 111, 102, m->getInformationColor()),
                                          black(86, 103), fill(87, 104, 111, 105, Color::blue)));
}

TEST_F(CreatureDrawTest, InvisibleMonstersDrawNothingAndSquaresOnlyWhileAnimating)
{
    // The effect look of the tests has a single picture, which an invisible player shows.
    Outfit invisible;
    invisible.setCategory(2);
    invisible.setAuxId(kInvisible);
    const MonsterPtr monster = made();
    monster->setOutfit(invisible);
    monster->showStaticSquare(Color::red);
    monster->draw(kAt, true, nullptr);
    EXPECT_EQ(g_drawQueue->size(), 0u);
    const PlayerPtr player = made<Player>();
    player->setOutfit(invisible);
    player->showStaticSquare(Color::red);
    player->draw(kAt, true, nullptr);
    ASSERT_EQ(g_drawQueue->size(), 2u) << "its square and its look";
    EXPECT_TRUE(dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(1)));
    takeFilled();

    const auto squares = [] {
        std::vector<std::pair<Rect, uint32>> out;
        for (size_t i = 0; i < g_drawQueue->size(); ++i)
            if (const auto* item = dynamic_cast<const DrawQueueItemFillCoords*>(g_drawQueue->getItem(i)))
                out.emplace_back(item->getCoords().getBoundingRect(), item->getColor().rgba());
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        return out;
    };
    const MonsterPtr m = made();
    Outfit plain;
    plain.setId(Plain);
    m->setOutfit(plain);
    m->showStaticSquare(Color::red);
    m->addTimedSquare(1);
    m->draw(kAt, false, nullptr);
    EXPECT_THAT(squares(), IsEmpty());
    m->draw(kAt, true, nullptr);
    // Border 2 at sprite size 32: the timed square 2 inside, 28 a side, then the static one (the
    // borders' vertices lie on the pixels' outer edges, one past the last column).
    const auto drawn = squares();
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[1].second, Color::red.rgba());
    EXPECT_EQ(drawn[1].first.bottomRight(), kAt + Point(32, 32));
    EXPECT_EQ(drawn[0].first.bottomRight(), kAt + Point(30, 30));
}

TEST_F(CreatureDrawTest, AMountedPlayerTakingALookOfAnotherKindLeavesItsMountOut)
{
    // The look of another kind keeps the rider's mount for later; the effect and the item of the tests
    // have one Z pattern, so nothing rides.
    for (const auto& [category, look] : {std::pair{2, kInvisible}, std::pair{0, int(Ground)}}) {
        SCOPED_TRACE(category);
        const PlayerPtr player = made<Player>();
        Outfit mounted;
        mounted.setId(Dressed);
        mounted.setMount(Horse);
        player->setOutfit(mounted);
        Outfit other;
        other.setCategory(category);
        other.setAuxId(look);
        player->setOutfit(other);
        ASSERT_EQ(player->getOutfit().getMount(), Horse);
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        player->draw(kAt, true, nullptr);
        for (size_t i = 0; i < g_drawQueue->size(); ++i) {
            const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->getTexture(), g_things.getThingTypes(ThingCategory(category))[look]->getTexture(0));
        }
    }
}

TEST_F(CreatureDrawTest, ASquareFollowsItsCreatureFromFrameToFrame)
{
    // The outline is kept between frames: moved, it is rebuilt; back in place, it is right again.
    const MonsterPtr m = made();
    Outfit plain;
    plain.setId(Plain);
    m->setOutfit(plain);
    m->showStaticSquare(Color::red);
    for (const Point& at : {kAt, kAt + Point(5, 7), kAt + Point(5, 7), kAt}) {
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        m->draw(at, true, nullptr);
        std::vector<Rect> outlines;
        for (size_t i = 0; i < g_drawQueue->size(); ++i)
            if (const auto* item = dynamic_cast<const DrawQueueItemFillCoords*>(g_drawQueue->getItem(i)))
                outlines.push_back(item->getCoords().getBoundingRect());
        ASSERT_EQ(outlines.size(), 1u);
        EXPECT_EQ(outlines[0].bottomRight(), at + Point(32, 32));
    }
}

TEST_F(CreatureDrawTest, DirectionalWidgetsGoUnderTheOutfitFacingEastOrSouthOverItNorthOrWestNeverDiagonally)
{
    g_ui.init(false);
    {
        // A look of four directions, displaced (8, 4).
        const MonsterPtr m = made();
        Outfit dressed;
        dressed.setId(Dressed);
        m->setOutfit(dressed);
        const UIWidgetPtr widget = stdext::make_shared_object<UIWidget>();
        widget->setBackgroundColor(Color::red);
        widget->resize(10, 6);
        m->addDirectionalWidget(widget);
        // Where the widget's rectangle falls among the recorded items: -1 not drawn, 0 first, 1 last.
        const auto place = [&](Kav::Direction d) {
            m->setDirection(d);
            m->draw(kAt, false, nullptr);
            int found = -1;
            for (size_t i = 0; i < g_drawQueue->size(); ++i) {
                const auto* item = dynamic_cast<const DrawQueueItemFilledRect*>(g_drawQueue->getItem(i));
                if (item && item->getColor() == Color::red) found = i == 0 ? 0 : 1;
            }
            g_drawQueue = DrawQueuePtr(new DrawQueue);
            return found;
        };
        EXPECT_EQ(place(Kav::East), 0);
        EXPECT_EQ(place(Kav::South), 0);
        EXPECT_EQ(place(Kav::North), 1);
        EXPECT_EQ(place(Kav::West), 1);
        EXPECT_EQ(place(Kav::NorthEast), -1);
        // Centred on the square's middle, less the displacement, at its own size.
        EXPECT_EQ(widget->getRect(), Rect(kAt.x - 8 + 16 - 5, kAt.y - 4 + 16 - 3, 10, 6));
        m->clearWidgets();
    }
    g_ui.terminate();
}

// Placing a widget drawn with a creature updates its layout, which tells scripts: one that changes the
// creature's widgets then leaves the drawing of the rest sound.
TEST_F(CreatureDrawTest, AScriptThatChangesTheWidgetsWhileTheyAreDrawnLeavesTheDrawingSound)
{
    g_ui.init(false);
    const struct
    {
        const char* script;
        size_t widgetsAfter;
    } cases[] = {
        {"c:clearWidgets()", 0},
        {"c:removeTopWidget(w)", 1},
        {"for i = 1, 20 do c:addTopWidget(UIWidget.create()) end", 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const MonsterPtr m = made();
        Outfit dressed;
        dressed.setId(Dressed);
        m->setOutfit(dressed);
        setGlobalObject("c", m);
        run(std::string("w = UIWidget.create() w:setLayout(UIVerticalLayout.create(w)) w:resize(10, 6) "
                        "c:addTopWidget(w) c:addTopWidget(UIWidget.create()) "
                        "function w:onLayoutUpdate() w.onLayoutUpdate = nil ") +
            c.script + " end");
        m->draw(kAt, false, nullptr);
        EXPECT_EQ(m->getTopWidgets().size(), c.widgetsAfter);
        m->clearWidgets();
        run("w = nil c = nil");
    }
    g_ui.terminate();
}

TEST_F(CreatureDrawTest, TheLightShinesFromTheMiddleAndTheLocalPlayersIsAtLeastADimWhite)
{
    const struct
    {
        CreaturePtr creature;
        Light light;
        int color, intensity;
    } cases[] = {
        {made(), Light{0, 0}, 0, 0},
        {made(), Light{3, 250}, 250, 3},
        {made<LocalPlayer>(), Light{0, 0}, 215, 2},
        {made<LocalPlayer>(), Light{5, 216}, 215, 5},
        {made<LocalPlayer>(), Light{1, 100}, 100, 2},
    };
    for (const auto& c : cases) {
        LightView light(nullptr, Size(18, 14), Rect(), Rect(), Color::black, 0.0f);
        c.creature->setLight(c.light);
        c.creature->draw(kAt, false, &light);
        ASSERT_EQ(light.getLightSources().size(), 1u);
        const LightView::LightSource& source = light.getLightSources().front();
        EXPECT_EQ(source.center, kAt + Point(16, 16));
        EXPECT_EQ(int(source.color), c.color);
        EXPECT_EQ(int(source.intensity), c.intensity);
    }
}

TEST_F(CreatureDrawTest, AFarInformationOffsetStillKeepsTheBlockInsideTheParent)
{
    const MonsterPtr m = made("Rat");
    setGlobalObject("c", m);
    const Rect parent(0, 0, 300, 300);
    for (const char* offset : {"2^31 - 1, 2^31 - 1", "-2^31, -2^31"}) {
        run(std::string("c:setInformationOffset(") + offset + ")");
        m->drawNameAndBars(kAt, false, parent, kBars | kNames);
        const std::vector<Filled> filled = takeFilled();
        ASSERT_FALSE(filled.empty()) << offset;
        EXPECT_TRUE(parent.contains(filled.front().rect)) << offset << ": " << filled.front();
    }
}

TEST_F(CreatureDrawTest, AJumpAsHighAsAnIntDrawsWithoutOverflow)
{
    const MonsterPtr m = made();
    Outfit outfit;
    outfit.setId(Plain);
    m->setOutfit(outfit);
    m->showStaticSquare(Color::red);
    setGlobalObject("c", m);
    run("c:jump(2^31 - 1, 2)");
    advance(1); // the top of the jump
    m->draw(kAt, true, nullptr);
    EXPECT_GT(g_drawQueue->size(), 0u);
}

} // namespace
