// Outfits recorded into the draw queue: which frames of which look types, at which points, in which
// order and with which phases, read back from the queue and compared with the frames the look types
// themselves record at the expected points.
#include <client/data/ThingTypeDraw.h>
#include <client/view/Outfit.h>
#include <client/view/OutfitItems.h>
#include <client/world/Position.h>
#include <gtest/gtest.h>
#include <support/OutfitTypes.h>

using namespace outfittest;

namespace {

// Records one outfit at a time into the global draw queue and checks the texture, source and
// destination of its rectangles, in order, against rectangles recorded straight from the look
// types. drawn() installs a fresh queue and leaves it in g_drawQueue, so a test can go on to
// inspect the items themselves. The expected side is a list of Parts, turned into frames through a
// temporary queue that is put back afterwards. The two sides of a comparison can therefore be
// evaluated in either order. Game features and the frame clock are shared state, set before
// drawn() is called.
struct Frame
{
    TexturePtr texture;
    Rect src;
    Rect dest;
    // Lets EXPECT_EQ compare whole vectors of frames, so a missing, extra or reordered frame fails
    // a test just as a misplaced one does.
    bool operator==(const Frame&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the frames of a failed
// comparison; a frame without a texture prints as -1.
void PrintTo(const Frame& frame, std::ostream* out)
{
    *out << "{texture " << (frame.texture ? frame.texture->getUniqueId() : -1) << ", src " << frame.src << ", dest "
         << frame.dest << "}";
}

// The defaults describe the plain creature at the point drawn() uses, so a test names only what
// differs. Designated initializers must follow declaration order, so moving a field here breaks
// the lists below.
struct Part
{
    ThingCategory category = ThingCategory::Creature;
    int look = Plain;
    Point at{100, 100};
    // In the creature cases x is the facing (0 north, 1 east, 2 south, 3 west), y the addon
    // pattern and z is 1 for mounted frames. Layer 1 is used for the front half of an aura.
    int x = 0, y = 0, z = 0, phase = 0, layer = 0;
};

class OutfitDrawTest : public OutfitTypesTest
{
protected:
    // Reads the current queue in drawing order. The cast also accepts the outfit items, which
    // derive from the textured rectangle; other kinds of item are left out, so tests that care
    // about the total check the queue's size as well.
    std::vector<Frame> recorded() const
    {
        std::vector<Frame> frames;
        for (size_t i = 0; i < g_drawQueue->size(); ++i)
            if (const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(i)))
                frames.push_back({item->getTexture(), item->getSrc(), item->getDest()});
        return frames;
    }
    // What the part's look type records by itself; an outfit layer shows its picture's frame.
    static Frame frameOf(const Part& part)
    {
        // The type draws into a queue of its own, and the previous one is put back before
        // returning. Without that, working out the expected frames would add to, or replace, the
        // outfit's items that the test still reads.
        const DrawQueuePtr recording = g_drawQueue;
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        const ThingTypePtr& type = g_things.getThingTypes(part.category)[part.look];
        type->draw(part.at, part.layer, part.x, part.y, part.z, part.phase);
        Frame frame;
        // A part that records anything but one item gives a Frame without a texture. It keeps its
        // place in the expected list, so a wrong pattern or phase shows up as a mismatch instead
        // of disappearing from the comparison.
        if (g_drawQueue->size() == 1) {
            const auto* item = dynamic_cast<const DrawQueueItemTexturedRect*>(g_drawQueue->getItem(0));
            frame = {item->getTexture(), item->getSrc(), item->getDest()};
        }
        g_drawQueue = recording;
        return frame;
    }
    static std::vector<Frame> framesOf(const std::vector<Part>& parts)
    {
        std::vector<Frame> frames;
        for (const Part& part : parts)
            frames.push_back(frameOf(part));
        return frames;
    }
    // The outfit drawn at (100, 100) into an empty queue.
    std::vector<Frame> drawn(const Outfit& outfit, int direction, int animationPhase = 0, bool animate = false,
                             bool forWidget = false)
    {
        // This queue stays current after the return: tests cast its items to look at colour words,
        // offsets and shaders that a Frame does not hold.
        g_drawQueue = DrawQueuePtr(new DrawQueue);
        Point dest(100, 100);
        outfit.draw(dest, direction, animationPhase, animate, nullptr, forWidget);
        return recorded();
    }

    // Zero leaves a part out. The arguments run type, mount, wings, aura, birds, so look(Plain, 0,
    // 0, Aura) wears only an aura.
    static Outfit look(int type, int mount = 0, int wings = 0, int aura = 0, int birds = 0)
    {
        Outfit outfit;
        outfit.setId(type);
        outfit.setMount(mount);
        outfit.setWings(wings);
        outfit.setAura(aura);
        outfit.setBirds(birds);
        return outfit;
    }
    // For looks that are not creatures, whose number goes into the aux id instead of the id. The
    // cases below use category 0 for items and 2 for effects.
    static Outfit thing(int category, int id)
    {
        Outfit outfit;
        outfit.setCategory(category);
        outfit.setAuxId(id);
        return outfit;
    }
};

// --- the value ---

TEST(OutfitValue, DefaultsClothesAndTheColourWord)
{
    const Outfit plain;
    EXPECT_EQ(plain.getCategory(), 1);
    EXPECT_EQ(plain.getId(), 128);
    for (const int field : {plain.getAuxId(), plain.getHead(), plain.getBody(), plain.getLegs(), plain.getFeet(),
                            plain.getAddons(), plain.getMount(), plain.getWings(), plain.getAura(), plain.getBirds(),
                            plain.getHealthBar(), plain.getManaBar()})
        EXPECT_EQ(field, 0);
    EXPECT_EQ(plain.getShader(), "");
    EXPECT_FALSE(plain.getCenter());

    Outfit dressed;
    dressed.setCategory(2);
    dressed.setId(130);
    dressed.setAuxId(7);
    dressed.setHead(1), dressed.setBody(2), dressed.setLegs(3), dressed.setFeet(4);
    dressed.setAddons(3), dressed.setMount(5), dressed.setWings(6), dressed.setAura(7), dressed.setBirds(8);
    dressed.setHealthBar(9), dressed.setManaBar(10), dressed.setShader("glow"), dressed.setCenter(true);
    Outfit undressed = dressed;
    undressed.resetClothes();
    // Starting from the dressed copy states what must survive as well as what is cleared:
    // category, both ids, addons, birds, the two bars and centring are expected unchanged.
    Outfit expected = dressed;
    expected.setHead(0), expected.setBody(0), expected.setLegs(0), expected.setFeet(0);
    expected.setMount(0), expected.setWings(0), expected.setAura(0), expected.setShader("");
    EXPECT_EQ(undressed, expected);

    // Head is the lowest byte and feet the highest. In the last row 300 is 0x12C and keeps 0x2C,
    // while -1 keeps 0xFF in the body's byte; uncut, its sign bits would spill into legs and feet.
    const struct
    {
        int head, body, legs, feet;
        uint32 word;
    } words[] = {
        {1, 2, 3, 4, 0x04030201},
        {132, 0, 0, 0, 0x00000084},
        {0, 0, 0, 255, 0xFF000000},
        {300, -1, 0, 0, 0x0000FF2C}, // indexes past a byte are cut to it
    };
    for (const auto& w : words) {
        dressed.setHead(w.head), dressed.setBody(w.body), dressed.setLegs(w.legs), dressed.setFeet(w.feet);
        EXPECT_EQ(dressed.getColorWord(), w.word) << w.head << "," << w.body << "," << w.legs << "," << w.feet;
    }
}

// --- what is drawn ---

TEST_F(OutfitDrawTest, DiagonalsFoldAndOtherThingsFaceNorth)
{
    // Both eastern diagonals use the east frame and both western ones the west frame; values
    // outside the eight directions fall back to south, x 2. The item and the effect are asked to
    // face east and west and still use x 0.
    const struct
    {
        Outfit outfit;
        int direction;
        Part part;
    } cases[] = {
        {look(Plain), Kav::North, {.x = 0}},
        {look(Plain), Kav::West, {.x = 3}},
        {look(Plain), Kav::NorthEast, {.x = 1}},
        {look(Plain), Kav::SouthEast, {.x = 1}},
        {look(Plain), Kav::SouthWest, {.x = 3}},
        {look(Plain), Kav::NorthWest, {.x = 3}},
        // Not directions: facing the viewer.
        {look(Plain), Kav::InvalidDirection, {.x = 2}},
        {look(Plain), 255, {.x = 2}},
        {look(Plain), -1, {.x = 2}},
        {thing(0, kItem), Kav::East, {.category = ThingCategory::Item, .look = kItem, .x = 0}},
        // One x pattern only: another direction would find no frame.
        {thing(2, ThreePhases), Kav::West, {.category = ThingCategory::Effect, .look = ThreePhases, .x = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.direction);
        EXPECT_EQ(drawn(c.outfit, c.direction), framesOf({c.part}));
    }
}

// The closing check separates an unknown body from unknown parts. Wings 999 have no look type and
// record nothing, but being non-zero they still move the body by 6 on each axis, from 100 to 94.
TEST_F(OutfitDrawTest, LookTypesThatDoNotExistDrawNothing)
{
    // Turns on the extra steps for wings, auras and wide bodies, so the missing look types are met
    // with those steps enabled too.
    enable({Kav::GameWingOffset, Kav::GameAuraFrontAndBack, Kav::GameCenteredOutfits});
    // The first outfit has a valid mount, wings, aura and birds: without a body none of them may
    // appear. LastLook + 1 tests the first number past the end, the negative ones the other side
    // of the range.
    const Outfit nothing[] = {
        look(0, Mount, Wings, Aura, Birds), // birds included
        look(-1),
        look(LastLook + 1),
        look(100000),
        thing(0, 50), // an item id without a record
        thing(0, -5),
        thing(9, 1), // not a category
    };
    for (const Outfit& outfit : nothing)
        EXPECT_TRUE(drawn(outfit, Kav::South, 0, true).empty()) << outfit.getCategory() << " " << outfit.getId();

    // Unknown parts of a known look are left out; wings that are set still lift the body.
    EXPECT_EQ(drawn(look(Plain, -3, 999, -1, 77777), Kav::South), framesOf({{.at = {94, 94}, .x = 2}}));
}

TEST_F(OutfitDrawTest, AddonBitsChooseThePatternsY)
{
    // Pattern 0 is the body and is always drawn first; bit 0 adds pattern 1 and bit 1 adds pattern
    // 2. So 3 gives 0, 1, 2, and -1, with every bit set, gives the same because higher bits choose
    // nothing.
    const struct
    {
        int addons;
        std::vector<int> ys;
    } cases[] = {{0, {0}}, {1, {0, 1}}, {2, {0, 2}}, {3, {0, 1, 2}}, {-1, {0, 1, 2}}};
    for (const auto& c : cases) {
        Outfit outfit = look(Plain);
        outfit.setAddons(c.addons);
        std::vector<Part> parts;
        for (const int y : c.ys)
            parts.push_back({.x = 2, .y = y});
        EXPECT_EQ(drawn(outfit, Kav::South), framesOf(parts)) << "addons " << c.addons;
    }
}

TEST_F(OutfitDrawTest, LayersAndShaderChooseTheItemKind)
{
    enum Kind
    {
        TexturedRect,
        Layers,
        Shaded
    };
    // A shader name decides first; without one, the number of layers does. Plain has no mask, so
    // its colour word stays 0 although all four colours are set below, while Layered packs 1, 2,
    // 3, 4 into 0x04030201.
    const struct
    {
        int look;
        std::string shader;
        Kind kind;
        uint32 colorWord;
    } cases[] = {
        {Plain, "", TexturedRect, 0},
        {Plain, "glow", Shaded, 0},
        {Layered, "", Layers, 0x04030201},
        {Layered, "glow", Shaded, 0x04030201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.look * 10 + int(c.kind));
        Outfit outfit = look(c.look);
        outfit.setHead(1), outfit.setBody(2), outfit.setLegs(3), outfit.setFeet(4);
        // One addon makes two items, the body with y 0 and the addon with y 1, so the loop below
        // can use its index as the y pattern.
        outfit.setAddons(1);
        outfit.setShader(c.shader);
        outfit.setCenter(c.kind == Shaded);
        EXPECT_EQ(drawn(outfit, Kav::South),
                  framesOf({{.look = c.look, .x = 2, .y = 0}, {.look = c.look, .x = 2, .y = 1}}));
        ASSERT_EQ(g_drawQueue->size(), 2u);
        // Taken from the body's rectangle alone. The addon's item must carry this same point, so
        // that a program working around the centre treats both pictures as one figure.
        const Rect first = dynamic_cast<DrawQueueItemTexturedRect*>(g_drawQueue->getItem(0))->getDest();
        const Point middle((first.left() + first.right()) / 2, (first.top() + first.bottom()) / 2);
        for (size_t i = 0; i < 2; ++i) {
            DrawQueueItem* item = g_drawQueue->getItem(i);
            auto* layers = dynamic_cast<DrawQueueItemOutfitLayers*>(item);
            auto* shaded = dynamic_cast<DrawQueueItemOutfitShaded*>(item);
            // Both casts are checked on every item: a plain rectangle must be neither kind, and
            // the layered and shaded kinds must not pass for each other.
            EXPECT_EQ(layers != nullptr, c.kind == Layers);
            EXPECT_EQ(shaded != nullptr, c.kind == Shaded);
            // The mask's offset from the picture; none when the picture is all there is.
            const Point maskOffset =
                c.look == Layered ? creature(Layered)->makeDrawOutfitParams(Point(100, 100), 1, 2, int(i), 0, 0)->offset
                                  : Point(0, 0);
            if (layers) {
                EXPECT_EQ(layers->getColorWord(), c.colorWord);
                EXPECT_EQ(layers->getOffset(), maskOffset);
                EXPECT_FALSE(layers->isCentered());
                EXPECT_EQ(layers->getColor(), Color::white);
            }
            if (shaded) {
                EXPECT_EQ(shaded->getColorWord(), c.colorWord);
                EXPECT_EQ(shaded->getShader(), "glow");
                EXPECT_EQ(shaded->getOffset(), maskOffset);
                EXPECT_EQ(shaded->getCenterPoint(), middle) << "pattern 0's middle for the addon too";
                EXPECT_TRUE(shaded->isCentered());
                EXPECT_FALSE(shaded->batch());
            }
        }
    }
}

TEST_F(OutfitDrawTest, ItemLooksOfTwoLayersShowTheirPicture)
{
    // An item's layers are drawn over each other into one picture: it has no colour mask to colour by.
    const Part item{.category = ThingCategory::Item, .look = kLayeredItem};
    for (const std::string shader : {"", "glow"}) {
        SCOPED_TRACE(shader);
        Outfit outfit = thing(0, kLayeredItem);
        outfit.setHead(1), outfit.setBody(2), outfit.setLegs(3), outfit.setFeet(4);
        outfit.setShader(shader);
        EXPECT_EQ(drawn(outfit, Kav::South, 0, true), framesOf({item}));
        ASSERT_EQ(g_drawQueue->size(), 1u);
        EXPECT_FALSE(dynamic_cast<DrawQueueItemOutfitLayers*>(g_drawQueue->getItem(0)));
        if (auto* shaded = dynamic_cast<DrawQueueItemOutfitShaded*>(g_drawQueue->getItem(0))) {
            EXPECT_EQ(shaded->getColorWord(), 0u);
            EXPECT_EQ(shaded->getOffset(), Point(0, 0));
        } else {
            // Without a shaded item the name must have been empty, so "glow" fails here if the
            // shader was dropped.
            EXPECT_EQ(shader, "");
        }
    }
}

TEST_F(OutfitDrawTest, WideBodiesMoveRightByHalfACellPerExtraCell)
{
    EXPECT_EQ(drawn(look(Wings), Kav::South), framesOf({{.look = Wings, .x = 2}}));
    // The wings' look type is worn as a body here because it is two cells wide. One extra cell
    // moves it by 32 / 2 = 16 pixels, from x 100 to 116, and y does not change.
    enable({Kav::GameCenteredOutfits});
    EXPECT_EQ(drawn(look(Wings), Kav::South), framesOf({{.look = Wings, .at = {116, 100}, .x = 2}}));
}

TEST_F(OutfitDrawTest, MountsCarryTheBodyOnZOne)
{
    // The mount goes back by its displacement; the rider then forward by its own.
    const Part mount{.look = Mount, .at = {92, 94}, .x = 1};
    EXPECT_EQ(drawn(look(Plain, Mount), Kav::East), framesOf({mount, {.at = {92, 94}, .x = 1, .z = 0}}))
        << "a body without mounted frames keeps z 0";
    // Layered has mounted frames, so it takes z 1, and its own displacement of (2, 3) moves it
    // from the mount's (92, 94) to (94, 97). Plain above has none and stays on the mount's point.
    EXPECT_EQ(drawn(look(Layered, Mount), Kav::East),
              framesOf({mount, {.look = Layered, .at = {94, 97}, .x = 1, .z = 1}}));
}

TEST_F(OutfitDrawTest, WingsPlaceAndOrderFollowDirectionMountAndLift)
{
    // Body anchor + 32 x the width difference - wings anchor, per direction: (51, 51) north, (49, 49)
    // east, (53, 53) south, (51, 51) west. Then the mount's and the lift's corrections.
    const struct
    {
        int direction;
        bool mounted, lift;
        Point wings;
        // Facing east or south the wings go before the body, which then covers them; facing north
        // or west they go after it. A mount comes before both in every case.
        bool wingsFirst;
    } cases[] = {
        {Kav::North, false, false, {151, 151}, false}, {Kav::West, false, false, {151, 151}, false},
        {Kav::East, false, false, {149, 149}, true},   {Kav::South, true, false, {146, 136}, true}, // (53 - 7, 53 - 17)
        {Kav::East, true, false, {131, 142}, true},                                                 // (49 - 18, 49 - 7)
        {Kav::South, false, true, {147, 147}, true},                                                // (53 - 6, 53 - 6)
        {Kav::East, true, true, {119, 134}, true},   // (49 - 18 - 6 - 6, 49 - 7 - 6 - 2)
        {Kav::South, true, true, {140, 124}, true},  // (53 - 7 - 6, 53 - 17 - 6 - 6)
        {Kav::West, true, true, {140, 140}, false},  // (51 - 9 - 6 + 4, 51 - 11 - 6 + 6)
        {Kav::North, true, true, {138, 142}, false}, // (51 - 11 - 6 + 4, 51 - 9 - 6 + 6)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << (c.mounted ? " mounted" : "") << (c.lift ? " lift" : ""));
        g_game.setFeature(Kav::GameWingOffset, c.lift);
        const int lift = c.lift ? 6 : 0;
        // Lift and mount add up: with both, the body is at (100 - 6 - 8, 100 - 6 - 6) = (86, 88),
        // and the mount is drawn at the same point.
        const Point body = Point(100 - lift, 100 - lift) - (c.mounted ? Point(8, 6) : Point(0, 0));
        const int z = c.mounted ? 1 : 0;
        std::vector<Part> parts;
        if (c.mounted) parts.push_back({.look = Mount, .at = body, .x = c.direction});
        const Part wings{.look = Wings, .at = c.wings, .x = c.direction, .z = z};
        if (c.wingsFirst) parts.push_back(wings);
        parts.push_back({.look = WingedBody, .at = body, .x = c.direction, .z = z});
        if (!c.wingsFirst) parts.push_back(wings);
        // Animation is left off, so the lift is a steady 6 pixels and no hover from the clock
        // disturbs the points in the table.
        EXPECT_EQ(drawn(look(WingedBody, c.mounted ? Mount : 0, Wings), c.direction), framesOf(parts));
    }
}

TEST_F(OutfitDrawTest, WingedCreaturesHoverUpAndDownEverySecond)
{
    // 48-pixel sprites: a design pixel is 1.5 pixels, truncated per product.
    useSprites("big.cwm", onePixelSprites(48));
    enable({Kav::GameWingOffset});
    FrameMillis clock;
    // The second is cut into eight steps of 125 ms. At 375 ms the step is 3 and int(3 x 1.5) = 4;
    // 624 ms is still step 4, giving 6, and 625 ms begins step 5, back at 4. With animation off,
    // the hover is 0 even at 500 ms.
    const struct
    {
        int millis;
        int hover; // int(k x 1.5) for k = 0, 1, 2, 3, 4, 3, 2, 1
        bool animate = true;
    } cases[] = {
        {0, 0},   {125, 1}, {250, 3}, {375, 4},  {500, 6},        {624, 6},
        {625, 4}, {750, 3}, {875, 1}, {1000, 0}, {500, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.millis);
        clock.at(c.millis);
        // Lifted by int(6 x 1.5) = 9; no offset pairs, so the wings only take the lift themselves.
        const int at = 100 - 9 - c.hover;
        EXPECT_EQ(drawn(look(Plain, 0, Wings), Kav::South, 0, c.animate),
                  framesOf({{.look = Wings, .at = {at, at}, .x = 2}, {.at = {at, at}, .x = 2}}));
    }
}

TEST_F(OutfitDrawTest, AuraBehindInFrontOrBothByFeature)
{
    const Part behind{.look = Aura, .x = 2};
    const Part front{.look = Aura, .x = 2, .layer = 1};
    const Part body{.x = 2};
    // On top, the ordinary layer 0 frame simply moves after the body. Front and back splits the
    // aura into layer 0 behind and layer 1 in front, and wins when both features are on.
    const struct
    {
        std::vector<Kav::GameFeature> features;
        bool mounted;
        std::vector<Part> parts;
    } cases[] = {
        {{}, false, {behind, body}},
        {{Kav::GameDrawAuraOnTop}, false, {body, behind}},
        {{Kav::GameAuraFrontAndBack}, false, {behind, body, front}},
        {{Kav::GameDrawAuraOnTop, Kav::GameAuraFrontAndBack}, false, {behind, body, front}},
        // 2 x 2 cells: moved by 16 design pixels on each axis.
        {{Kav::GameAuraSizeOffset}, false, {{.look = Aura, .at = {116, 116}, .x = 2}, body}},
        // On a mount: its mounted frame behind, and in front moved up for the raised rider.
        {{Kav::GameAuraFrontAndBack},
         true,
         {{.look = Aura, .x = 2, .z = 1},
          {.look = Mount, .at = {92, 94}, .x = 2},
          {.look = WingedBody, .at = {92, 94}, .x = 2, .z = 1},
          {.look = Aura, .at = {99, 88}, .x = 2, .layer = 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.features.size() * 10 + c.mounted);
        // Features stay enabled until reset, so without this an earlier case's choice of order
        // would carry over into the next.
        g_game.resetFeatures();
        for (const auto feature : c.features)
            g_game.enableFeature(feature);
        // The mounted case needs a body with mounted frames; Plain would keep z 0.
        const Outfit outfit = c.mounted ? look(WingedBody, Mount, 0, Aura) : look(Plain, 0, 0, Aura);
        EXPECT_EQ(drawn(outfit, Kav::South), framesOf(c.parts));
    }
}

TEST_F(OutfitDrawTest, BirdsFlyAheadOfTheLiftedBody)
{
    FrameMillis clock;
    clock.at(400);
    // The birds sit 14 left of and 18 above the body's point, giving (86, 82). With animation off
    // they show phase 0 despite the clock.
    EXPECT_EQ(drawn(look(Plain, 0, 0, 0, Birds), Kav::West),
              framesOf({{.look = Birds, .at = {86, 82}, .x = 3}, {.x = 3}}));
    // Animate-always birds take the clock's phase: 3 phases of 333 ms.
    enable({Kav::GameWingOffset});
    // The birds follow the lift but not the hover: 94 - 14 = 80 and 94 - 18 = 76, while body and
    // wings go on to 91. Their phase is 400 / 333 = 1.
    EXPECT_EQ(drawn(look(Plain, 0, Wings, 0, Birds), Kav::West, 0, true),
              framesOf({{.look = Birds, .at = {80, 76}, .x = 3, .phase = 1},
                        {.at = {94 - 3, 94 - 3}, .x = 3},
                        {.look = Wings, .at = {91, 91}, .x = 3}}))
        << "hovering 3 design pixels at 400 ms";
}

TEST_F(OutfitDrawTest, CreaturePhasesOnTheMapAndInWidgets)
{
    FrameMillis clock;
    // Walk phases count from 1, so Idle's walk phase 2 becomes 2 + 2 - 1 = 3. In a widget, Walker
    // at 666 ms without timings is at step 2, which wraps to 0 of its 2 walking phases and shows
    // phase 1.
    const struct
    {
        int look;
        bool forWidget;
        int walkPhase;
        bool timings;
        int millis;
        int phase;
        bool animate = true;
    } cases[] = {
        // On the map: the walk phase, unless the type animates always.
        {Walker, false, 0, false, 400, 0},
        {Walker, false, 2, false, 400, 2},
        {Always, false, 0, true, 0, 0}, // 4 phases of 250 ms
        {Always, false, 0, true, 750, 3},
        {Always, false, 0, false, 1000, 3}, // 333 ms steps: 1000 mod 1332
        {Idle, false, 2, false, 0, 3},      // walking past the 2 idle phases
        // In a widget: walking by the clock, 3 phases or fewer counting as 2, past phase 0.
        {Walker, true, 0, false, 0, 1},
        {Walker, true, 0, false, 333, 2},
        {Walker, true, 0, false, 666, 1},
        {Walker, true, 0, true, 500, 2}, // 2 phases of 500 ms
        {Idle, true, 0, true, 0, 2},     // moving phases past the idle ones
        {Idle, true, 0, true, 500, 3},
        {Walker, true, 0, false, 333, 0, false},
        // Without walking phases: standing, not a phase the look does not have.
        {Plain, true, 0, false, 333, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.look << (c.forWidget ? " widget" : " map") << " at " << c.millis);
        g_game.setFeature(Kav::GameAnimationTimings, c.timings);
        clock.at(c.millis);
        EXPECT_EQ(drawn(look(c.look), Kav::South, c.walkPhase, c.animate, c.forWidget),
                  framesOf({{.look = c.look, .x = 2, .phase = c.phase}}));
    }
}

TEST_F(OutfitDrawTest, EffectPhasesLoopBetweenTheFirstAndTheLast)
{
    // A single picture has no start or end to leave out: it is shown.
    FrameMillis clock;
    // The loop leaves out the first and last phases, so SixPhases runs through 1 to 4 and
    // ThreePhases stays on 1. Without timings a step lasts 500 ms: 1999 / 500 = 3 shows phase 4,
    // and 2000 wraps to 1.
    const struct
    {
        int effect;
        bool timings;
        int millis;
        int phase;
    } cases[] = {
        {ThreePhases, true, 0, 1},   {ThreePhases, true, 100, 1}, {ThreePhases, false, 1250, 1},
        {SixPhases, true, 0, 1},     {SixPhases, true, 100, 2},   {SixPhases, true, 250, 3},
        {SixPhases, true, 399, 4},   {SixPhases, true, 400, 1},   {SixPhases, false, 500, 2},
        {SixPhases, false, 1999, 4}, {SixPhases, false, 2000, 1}, {OnePhase, true, 0, 0},
        {OnePhase, false, 750, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.effect << " at " << c.millis);
        g_game.setFeature(Kav::GameAnimationTimings, c.timings);
        clock.at(c.millis);
        EXPECT_EQ(drawn(thing(2, c.effect), Kav::South, 0, true),
                  framesOf({{.category = ThingCategory::Effect, .look = c.effect, .phase = c.phase}}));
    }
}

TEST_F(OutfitDrawTest, RecordsWithoutPhasesDrawNothingOfThemselves)
{
    // These features bring in timed phases, the wing lift, both aura passes and the aura's offset,
    // so the records without phases are tried in each of those steps.
    enable({Kav::GameAnimationTimings, Kav::GameWingOffset, Kav::GameAuraFrontAndBack, Kav::GameAuraSizeOffset});
    FrameMillis clock;
    clock.at(777);
    // Maps and widgets choose phases differently, and a type with no phases leaves neither of them
    // a frame to pick. The last check counts items only: the body must remain when all its other
    // parts record nothing.
    for (const bool forWidget : {false, true}) {
        EXPECT_TRUE(drawn(look(NoPhases), Kav::South, 1, true, forWidget).empty());
        EXPECT_TRUE(drawn(thing(2, NoPhaseEffect), Kav::South, 0, true, forWidget).empty());
        EXPECT_TRUE(drawn(thing(2, NoPhaseEffect), Kav::South, 0, false, forWidget).empty());
        // Every part without phases: only the body, lifted by the wings' 6 and 4 of hover at 777 ms.
        EXPECT_EQ(drawn(look(Plain, NoPhases, NoPhases, NoPhases, NoPhases), Kav::South, 0, true, forWidget).size(),
                  1u);
    }
}

} // namespace
