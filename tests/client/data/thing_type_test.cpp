// Thing types: the defaults of a new record, each attribute test wired to its own attribute, the
// valued attributes with their fallbacks, and the sprite and frame indexes.
#include <algorithm>
#include <client/data/ThingType.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using PresenceTest = bool (ThingType::*)() const;

// Every presence test with the attribute it answers for.
const struct
{
    ThingAttr attr;
    PresenceTest test;
    const char* name;
} kTests[] = {
    {ThingAttr::Ground, &ThingType::isGround, "isGround"},
    {ThingAttr::GroundBorder, &ThingType::isGroundBorder, "isGroundBorder"},
    {ThingAttr::OnBottom, &ThingType::isOnBottom, "isOnBottom"},
    {ThingAttr::OnTop, &ThingType::isOnTop, "isOnTop"},
    {ThingAttr::Container, &ThingType::isContainer, "isContainer"},
    {ThingAttr::Stackable, &ThingType::isStackable, "isStackable"},
    {ThingAttr::ForceUse, &ThingType::isForceUse, "isForceUse"},
    {ThingAttr::MultiUse, &ThingType::isMultiUse, "isMultiUse"},
    {ThingAttr::Writable, &ThingType::isWritable, "isWritable"},
    {ThingAttr::WritableOnce, &ThingType::isWritableOnce, "isWritableOnce"},
    {ThingAttr::FluidContainer, &ThingType::isFluidContainer, "isFluidContainer"},
    {ThingAttr::Splash, &ThingType::isSplash, "isSplash"},
    {ThingAttr::NotWalkable, &ThingType::isNotWalkable, "isNotWalkable"},
    {ThingAttr::NotMoveable, &ThingType::isNotMoveable, "isNotMoveable"},
    {ThingAttr::BlockProjectile, &ThingType::blockProjectile, "blockProjectile"},
    {ThingAttr::NotPathable, &ThingType::isNotPathable, "isNotPathable"},
    {ThingAttr::Pickupable, &ThingType::isPickupable, "isPickupable"},
    {ThingAttr::Hangable, &ThingType::isHangable, "isHangable"},
    {ThingAttr::HookSouth, &ThingType::isHookSouth, "isHookSouth"},
    {ThingAttr::HookEast, &ThingType::isHookEast, "isHookEast"},
    {ThingAttr::Rotateable, &ThingType::isRotateable, "isRotateable"},
    {ThingAttr::Light, &ThingType::hasLight, "hasLight"},
    {ThingAttr::DontHide, &ThingType::isDontHide, "isDontHide"},
    {ThingAttr::Translucent, &ThingType::isTranslucent, "isTranslucent"},
    {ThingAttr::Displacement, &ThingType::hasDisplacement, "hasDisplacement"},
    {ThingAttr::Elevation, &ThingType::hasElevation, "hasElevation"},
    {ThingAttr::LyingCorpse, &ThingType::isLyingCorpse, "isLyingCorpse"},
    {ThingAttr::AnimateAlways, &ThingType::isAnimateAlways, "isAnimateAlways"},
    {ThingAttr::MinimapColor, &ThingType::hasMiniMapColor, "hasMiniMapColor"},
    {ThingAttr::LensHelp, &ThingType::hasLensHelp, "hasLensHelp"},
    {ThingAttr::FullGround, &ThingType::isFullGround, "isFullGround"},
    {ThingAttr::IgnoreLook, &ThingType::isIgnoreLook, "isIgnoreLook"},
    {ThingAttr::Cloth, &ThingType::isCloth, "isCloth"},
    {ThingAttr::Market, &ThingType::isMarketable, "isMarketable"},
    {ThingAttr::Usable, &ThingType::isUsable, "isUsable"},
    {ThingAttr::Wrapable, &ThingType::isWrapable, "isWrapable"},
    {ThingAttr::Unwrapable, &ThingType::isUnwrapable, "isUnwrapable"},
    {ThingAttr::TopEffect, &ThingType::isTopEffect, "isTopEffect"},
    {ThingAttr::Chargeable, &ThingType::isChargeable, "isChargeable"},
};

TEST(ThingType, NewRecordDefaults)
{
    const ThingTypePtr type(new ThingType);
    EXPECT_EQ(type->getCategory(), ThingCategory::Invalid);
    EXPECT_EQ(static_cast<int>(type->getCategory()), 4);
    EXPECT_EQ(type->getId(), 0);
    EXPECT_TRUE(type->isNull());
    EXPECT_EQ(type->getSize(), Size(-1, -1));
    EXPECT_EQ(type->getDisplacement(), Point(0, 0));
    EXPECT_EQ(type->getAnimationPhases(), 0);
    EXPECT_EQ(type->getLayers(), 0);
    EXPECT_EQ(type->getElevation(), 0);
    EXPECT_EQ(type->getOpacity(), 1.0f);
    EXPECT_TRUE(type->getCustomImage().empty());
    EXPECT_TRUE(type->getSprites().empty());
    EXPECT_TRUE(type->getDirectionOffsets().empty());
    EXPECT_FALSE(type->getAnimator());
    EXPECT_FALSE(type->getIdleAnimator());

    for (const auto& t : kTests)
        EXPECT_FALSE((type.get()->*t.test)()) << t.name;
    for (int attr = 0; attr < 256; ++attr)
        EXPECT_FALSE(type->hasAttribute(static_cast<ThingAttr>(attr))) << attr;
    EXPECT_EQ(type->getLight(), (Light{0, 215}));
    EXPECT_EQ(type->getMaxTextLength(), 0);
    EXPECT_EQ(type->getGroundSpeed(), 0);
    EXPECT_EQ(type->getMarketData(), MarketData());
    // A null record has no phases: its sprite index takes phase 0 instead of dividing by zero.
    EXPECT_EQ(type->spriteIndex(0, 0, 0, 0, 0, 0, 3), 0);
}

TEST(ThingType, EachTestAnswersForItsOwnAttribute)
{
    for (const auto& set : kTests) {
        const ThingTypePtr type(new ThingType);
        type->setAttribute(set.attr, true);
        for (const auto& t : kTests)
            EXPECT_EQ((type.get()->*t.test)(), &t == &set) << "set for " << set.name << ", asked " << t.name;
    }
}

TEST(ThingType, ValuedAttributes)
{
    const ThingTypePtr type(new ThingType);
    type->setAttribute(ThingAttr::Ground, uint16(150));
    type->setAttribute(ThingAttr::Light, Light{7, 40});
    type->setAttribute(ThingAttr::MinimapColor, uint16(129));
    type->setAttribute(ThingAttr::LensHelp, uint16(1112));
    type->setAttribute(ThingAttr::Cloth, uint16(8));
    const MarketData market{"sword", 5, 20, 1, 2650, 2651};
    type->setAttribute(ThingAttr::Market, market);
    type->setAttribute(ThingAttr::Elevation, 16);

    EXPECT_EQ(type->getGroundSpeed(), 150);
    EXPECT_EQ(type->getLight(), (Light{7, 40}));
    EXPECT_EQ(type->getMinimapColor(), 129);
    EXPECT_EQ(type->getLensHelp(), 1112);
    EXPECT_EQ(type->getClothSlot(), 8);
    EXPECT_EQ(type->getMarketData(), market);
    EXPECT_EQ(type->getElevation(), 16);

    // WritableOnce wins over Writable.
    type->setAttribute(ThingAttr::Writable, uint16(100));
    EXPECT_EQ(type->getMaxTextLength(), 100);
    type->setAttribute(ThingAttr::WritableOnce, uint16(50));
    EXPECT_EQ(type->getMaxTextLength(), 50);

    // A later value replaces the earlier one; a value of the wrong type reads as absent.
    type->setAttribute(ThingAttr::Ground, uint16(90));
    EXPECT_EQ(type->getGroundSpeed(), 90);
    type->setAttribute(ThingAttr::Ground, 90);
    EXPECT_TRUE(type->isGround());
    EXPECT_EQ(type->getGroundSpeed(), 0);
}

TEST(ThingType, ValuesFlagsAndRemovalsReplaceEachOther)
{
    // More values than a record keeps in itself, some removed and set again in between: each getter
    // answers its own attribute's latest value.
    const ThingTypePtr type(new ThingType);
    type->setAttribute(ThingAttr::Ground, uint16(150));
    type->setAttribute(ThingAttr::MinimapColor, uint16(129));
    type->setAttribute(ThingAttr::Cloth, uint16(8));
    type->setAttribute(ThingAttr::LensHelp, uint16(1112));
    type->removeAttribute(ThingAttr::Ground);
    EXPECT_FALSE(type->isGround());
    EXPECT_EQ(type->getGroundSpeed(), 0);
    EXPECT_EQ(type->getMinimapColor(), 129);
    EXPECT_EQ(type->getClothSlot(), 8);
    EXPECT_EQ(type->getLensHelp(), 1112);
    type->setFlag(ThingAttr::Cloth); // the flag replaces the value
    EXPECT_TRUE(type->isCloth());
    EXPECT_EQ(type->getClothSlot(), 0);
    type->setAttribute(ThingAttr::Ground, uint16(90));
    type->setAttribute(ThingAttr::Light, Light{3, 215});
    type->setAttribute(ThingAttr::Elevation, 70000); // beyond what the file can give
    EXPECT_EQ(type->getGroundSpeed(), 90);
    EXPECT_EQ(type->getLight(), (Light{3, 215}));
    EXPECT_EQ(type->getElevation(), 70000);
    EXPECT_EQ(type->getMinimapColor(), 129);
    EXPECT_EQ(type->getLensHelp(), 1112);
    type->removeAttribute(ThingAttr::MinimapColor);
    type->removeAttribute(ThingAttr::Light);
    EXPECT_FALSE(type->hasMiniMapColor());
    EXPECT_EQ(type->getLight(), (Light{0, 215}));
    EXPECT_EQ(type->getGroundSpeed(), 90);
    EXPECT_EQ(type->getLensHelp(), 1112);
}

TEST(ThingType, SpriteIdsOfAnyRangeReadBack)
{
    const std::vector<std::vector<int>> lists = {
        {}, {7}, {1, 2, 3, 4, 5, 65535}, {1, 2, 3, 4, 5, 65536, 6}, {-1, 0, 70000}};
    const ThingTypePtr type(new ThingType);
    for (const auto& sprites : lists) {
        type->setSprites(sprites);
        EXPECT_EQ(type->getSprites(), sprites);
    }
}

TEST(ThingType, AttributeSlotsBeyondTheNamedOnes)
{
    const ThingTypePtr type(new ThingType);
    type->setAttribute(ThingAttr::NotPreWalkable, false); // presence counts, not the value
    EXPECT_TRUE(type->hasAttribute(ThingAttr::NotPreWalkable));
    type->setAttribute(ThingAttr::Flag253, true);
    EXPECT_TRUE(type->hasAttribute(ThingAttr::Flag253));
    EXPECT_FALSE(type->hasAttribute(ThingAttr::Flag252));
    EXPECT_FALSE(type->hasAttribute(ThingAttr::Chargeable));
    EXPECT_FALSE(type->hasAttribute(ThingAttr::Ground));
}

TEST(ThingType, SetPathable)
{
    const ThingTypePtr type(new ThingType);
    type->setPathable(true); // nothing to remove
    EXPECT_FALSE(type->isNotPathable());
    type->setPathable(false);
    EXPECT_TRUE(type->isNotPathable());
    type->setPathable(true);
    EXPECT_FALSE(type->isNotPathable());
}

TEST(ThingType, SpriteAndFrameIndexes)
{
    const ThingTypePtr small(new ThingType);
    small->setSize(Size(2, 1));
    small->setLayers(1);
    small->setPatterns(1, 1, 1);
    small->setAnimationPhases(2);
    EXPECT_EQ(small->spriteIndex(1, 0, 0, 0, 0, 0, 1), 3);
    EXPECT_EQ(small->spriteIndex(1, 0, 0, 0, 0, 0, 3), 3); // the phase wraps

    // 2 x 3 cells, 2 layers, 3 x 2 x 2 patterns, 2 phases: the cell runs fastest, then the row, the
    // layer, the x, y and z patterns, the phase slowest.
    const ThingTypePtr big(new ThingType);
    big->setSize(Size(2, 3));
    big->setLayers(2);
    big->setPatterns(3, 2, 2);
    big->setAnimationPhases(2);
    const struct
    {
        int w, h, layer, x, y, z, phase;
        int index;
    } cases[] = {
        {1, 0, 0, 0, 0, 0, 0, 1},  {0, 1, 0, 0, 0, 0, 0, 2},  {0, 0, 1, 0, 0, 0, 0, 6},   {0, 0, 0, 1, 0, 0, 0, 12},
        {0, 0, 0, 0, 1, 0, 0, 36}, {0, 0, 0, 0, 0, 1, 0, 72}, {0, 0, 0, 0, 0, 0, 1, 144}, {1, 2, 1, 2, 1, 1, 1, 287},
    };
    for (const auto& c : cases)
        EXPECT_EQ(big->spriteIndex(c.w, c.h, c.layer, c.x, c.y, c.z, c.phase), c.index) << c.index;

    EXPECT_EQ(big->frameIndex(0, 2, 0, 0), 2);
    EXPECT_EQ(big->frameIndex(0, 0, 1, 0), 3);
    EXPECT_EQ(big->frameIndex(0, 0, 0, 1), 6);
    EXPECT_EQ(big->frameIndex(1, 2, 1, 1), 23);
    // Numbers from scripts far outside the patterns name no frame rather than overflowing.
    EXPECT_EQ(big->frameIndex(INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN), -1);
    EXPECT_EQ(big->frameIndex(INT32_MAX, INT32_MAX, 0, 0), -1);
}

TEST(ThingType, SizesAndDisplacementsOfAnyRangeReadBack)
{
    // A record keeps sizes and displacements in 16 bits and moves them elsewhere past that: each
    // setter, in any order, reads back what it was given, the other value unchanged, and a record
    // cleared for reading is back to the defaults.
    const struct
    {
        Size size;
        Point displacement;
    } steps[] = {
        {Size(1, 1), Point(8, 8)},
        {Size(32767, -32767), Point(-32767, 32767)},
        {Size(32768, 2), Point(3, 4)},             // the width past 16 bits
        {Size(5, 6), Point(-32768, 7)},            // the displacement past them, the size back within
        {Size(-1, -1), Point(0, 0)},               // the defaults again
        {Size(INT32_MAX, INT32_MIN), Point(INT32_MIN, INT32_MAX)},
        {Size(2, 2), Point(40000, 65535)},         // a displacement the file's 16-bit fields can give
    };
    for (const bool sizeFirst : {true, false}) {
        const ThingTypePtr type(new ThingType);
        type->setLayers(1);
        type->setPatterns(1, 1, 1);
        type->setAnimationPhases(1);
        for (const auto& step : steps) {
            SCOPED_TRACE(testing::Message() << step.size.width() << "x" << step.size.height() << " at "
                                            << step.displacement.x << "," << step.displacement.y);
            if (sizeFirst) type->setSize(step.size);
            type->setDisplacement(step.displacement);
            if (!sizeFirst) {
                EXPECT_EQ(type->getDisplacement(), step.displacement);
                type->setSize(step.size);
            }
            EXPECT_EQ(type->getSize(), step.size);
            EXPECT_EQ(type->getWidth(), step.size.width());
            EXPECT_EQ(type->getHeight(), step.size.height());
            EXPECT_EQ(type->getDisplacement(), step.displacement);
            EXPECT_EQ(type->getDisplacementX(), step.displacement.x);
            EXPECT_EQ(type->getDisplacementY(), step.displacement.y);
            EXPECT_EQ(type->spriteIndex(1, 0, 0, 0, 0, 0, 0), 1);
        }
        type->setOpacity(0.5f);
        type->clearForReading();
        EXPECT_EQ(type->getSize(), Size(-1, -1));
        EXPECT_EQ(type->getDisplacement(), Point(0, 0));
        EXPECT_EQ(type->getOpacity(), 1.0f);
        type->setDisplacement(Point(1, 2));
        EXPECT_EQ(type->getDisplacement(), Point(1, 2));
        EXPECT_EQ(type->getSize(), Size(-1, -1));
    }
}

TEST(ThingType, OpacityIsKeptUntilTheRecordIsClearedForReading)
{
    const ThingTypePtr type(new ThingType);
    for (const float opacity : {0.25f, 1.0f, 0.0f, 2.0f}) {
        type->setOpacity(opacity);
        EXPECT_EQ(type->getOpacity(), opacity);
    }
    type->clearForReading();
    EXPECT_EQ(type->getOpacity(), 1.0f);
}

TEST(ThingType, EveryAttributeIdKeepsItsOwnPresenceAndValue)
{
    // Ids kept in the record (below 64, and 248 up) and in the extras (those between) alike: a flag, a
    // value and a removal of one id leave every other id as it was.
    const ThingTypePtr type(new ThingType);
    const int ids[] = {0, 33, 63, 64, 101, 191, 192, 200, 247, 248, 252, 253, 254, 255};
    for (const int id : ids) {
        SCOPED_TRACE(id);
        const auto attr = static_cast<ThingAttr>(id);
        type->setFlag(attr);
        EXPECT_TRUE(type->hasAttribute(attr));
        type->setAttribute(attr, uint16(id + 1000));
        EXPECT_TRUE(type->hasAttribute(attr));
    }
    for (int attr = 0; attr < 256; ++attr)
        EXPECT_EQ(type->hasAttribute(ThingAttr(attr)), std::count(std::begin(ids), std::end(ids), attr) == 1) << attr;
    // The 16-bit values read back through the getters of the ids that have one.
    EXPECT_EQ(type->getGroundSpeed(), 1000);
    for (const int id : ids) {
        SCOPED_TRACE(id);
        type->removeAttribute(static_cast<ThingAttr>(id));
        for (const int other : ids)
            EXPECT_EQ(type->hasAttribute(ThingAttr(other)), other > id) << other;
    }
    EXPECT_EQ(type->getGroundSpeed(), 0);
    EXPECT_FALSE(type->isChargeable());
}

} // namespace
