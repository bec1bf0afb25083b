#pragma once

// A living thing of the world: every player, non-player character and monster the server shows.
// Logic thread only; shared with scripts through CreaturePtr. The session's setters raise the
// creature's own Lua fields ("on" plus the change, the creature first); timed behaviour (colour fades,
// shield blinking, squares, the progress bar, steps and jumps) runs as named events of g_dispatcher,
// each holding the creature until it has run or been cancelled. A creature is "removed" while it is
// on no tile. Times are milliseconds of g_clock; pixels are at the sprite size of g_sprites.
// The work is split by topic: Creature.cpp (state and its events), CreatureTimed.cpp (fade, blinking,
// squares, progress bar), CreatureLife.cpp (appearing, disappearing, widgets), CreatureWalk.cpp
// (step timing, walking, jumping).
#include <client/data/const.h>
#include <client/view/Outfit.h>
#include <client/world/Thing.h>
#include <framework/core/Timer.h>
#include <framework/core/declarations.h>
#include <framework/graphics/QuadBuffer.h>
#include <framework/graphics/TextBlock.h>
#include <framework/graphics/declarations.h>
#include <framework/stdext/prefetch.h>
#include <framework/ui/declarations.h>
#include <optional>
#include <string>
#include <vector>

class Creature : public Thing
{
public:
    // Health bands of the information colour, from the top: the lowest percent of each band.
    static constexpr uint8 kHealthBands[] = {93, 61, 31, 9, 4, 0};
    static constexpr uint8 kNoType = 255;
    static constexpr uint8 kNoMana = 255;

    Creature();
    ~Creature() override;

    // --- Thing's virtual operations ---
    // The creature from its tile's pass (CreatureDraw.cpp): widgets, squares (only when animating),
    // the outfit, its marking and its light; nothing while it cannot be seen.
    void draw(const Point& dest, bool animate, LightView* lightView) override;
    // What draw records at a point when that follows from these values alone: the outfit's body
    // frames shifted from the point. Tiles record a creature whose drawing has a key, and replay the
    // recording while its draw stamp stays.
    struct DrawKey
    {
        const ThingType* body = nullptr;
        Point shift;
        int addons = 0;
        int direction = 0;
        int phase = 0;
        bool operator==(const DrawKey&) const = default;
    };
    // False when drawing depends on more (widgets, squares, a mark, light, a look of more than one
    // body layer). A body that the clock or an animator moves (isAnimateAlways, getIdleAnimator)
    // depends on more too: the caller asks its body, which stays as it is while it is held.
    bool getDrawKey(bool animate, LightView* lightView, DrawKey& key) const;
    // Stepped by every change of what draw reads of the creature itself, but for its mark and hidden
    // state (the thing's, which step the draw epoch): while it stays, the creature draws as before
    // with the same look types, textures and light view.
    uint32 getDrawStamp() const { return m_drawStamp; }
    // Asks for the memory a tile's creature pass reads (the stamp, mark and hidden state): a tile
    // checking its stack at the start of a frame lets the misses overlap with its other passes.
    void prefetchDrawStamp() const
    {
        stdext::prefetch(this);
        stdext::prefetch(&m_drawStamp);
    }
    void setId(uint32 id) override { m_id = id; }
    uint32 getId() const override { return m_id; }
    bool isCreature() const override { return true; }
    // The creature thing type of the outfit's look type (the null type beyond them).
    const ThingTypePtr& getThingType() const override;
    ThingType* rawGetThingType() const override;
    // Fixed for effect and item outfits; else the mount's, or the look type's, at the sprite size.
    Point getDisplacement() const override;
    int getDisplacementX() const override { return getDisplacement().x; }
    int getDisplacementY() const override { return getDisplacement().y; }
    // The largest exact size of the look facing south over the addons worn and every layer; the
    // arguments are not used.
    int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0,
                     int animationPhase = 0) override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;
    // Back on a tile: a fresh arrival, a step of one square (with the appear-walk flag) or a jump.
    void onAppear() override;
    // Off its tile: the disappearance runs at the next dispatcher poll unless it reappears first.
    void onDisappear() override;

    // --- the creature's own virtual operations ---
    virtual void turn(Kav::Direction direction);
    virtual void walk(const Position& oldPos, const Position& newPos);
    virtual void stopWalk();
    virtual void onDeath();
    virtual bool isPreWalking() const { return false; }
    // Where the creature is after the steps it walks ahead of the server; the local player overrides it.
    virtual Position getPrewalkingPosition(bool beforePrewalk = false) const { return m_position; }
    virtual bool isServerWalking() const { return true; }
    virtual void updateWalkAnimation(uint16 walkedPixels);
    virtual void computeWalkOffset(uint16 walkedPixels, bool next);
    virtual void nextWalkUpdate();
    virtual void advanceWalk();
    virtual void terminateWalk();

    // --- identity and state ---
    void setName(const std::string& name);
    const std::string& getName() const { return m_name; }
    // Above 100 counts as 100. A change raises "onHealthPercentChange"(percent), and 0 then onDeath.
    void setHealthPercent(uint8 percent);
    uint8 getHealthPercent() const { return m_healthPercent; }
    // Scripts see the stored byte as signed on purpose: "none" (255) reads as -1.
    void setManaPercent(int8 percent) { m_manaPercent = static_cast<uint8>(percent); }
    int8 getManaPercent() const { return static_cast<int8>(m_manaPercent); }
    // "onSpeedChange"(speed, oldSpeed) every time; a step in progress is re-timed first.
    void setSpeed(uint16 speed);
    uint16 getSpeed() const { return m_speed; }
    // "onBaseSpeedChange"(baseSpeed, oldBaseSpeed) only when it changes.
    void setBaseSpeed(double baseSpeed);
    double getBaseSpeed() const { return m_baseSpeed; }
    // Each raises its "on...Change"(value) every time, also when unchanged.
    void setSkull(uint8 skull);
    void setShield(uint8 shield);
    void setEmblem(uint8 emblem);
    void setType(uint8 type);
    void setIcon(uint8 icon);
    uint8 getSkull() const { return m_skull; }
    uint8 getShield() const { return m_shield; }
    uint8 getEmblem() const { return m_emblem; }
    uint8 getType() const { return m_type; }
    uint8 getIcon() const { return m_icon; }
    // Refused in silence (nothing changes) when the look does not exist: for category creature a
    // positive look type beyond the creature types, for items, effects and missiles an auxiliary type
    // of 0 or less or beyond theirs, and any category outside 0..3. Otherwise "onOutfitChange"(outfit, oldOutfit).
    void setOutfit(const Outfit& outfit);
    const Outfit& getOutfit() const { return m_outfit; }
    // The look's animator's phases (one more under feature 71), else its thing type's.
    int getOutfitAnimationPhases() const;
    // A plain store; turn is the one that tells scripts.
    void setDirection(Kav::Direction direction) { m_direction = direction; }
    Kav::Direction getDirection() const { return m_direction; }
    Kav::Direction getWalkDirection() const { return m_walkDirection; }
    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }
    // Other creatures may walk through a passable one.
    void setPassable(bool passable) { m_passable = passable; }
    bool isPassable() const { return m_passable; }
    bool isRemoved() const { return m_removed; }
    // The session sets it before it re-adds a creature it moved: the next appearance one square away
    // is drawn as a step.
    void allowAppearWalk() { m_allowAppearWalk = true; }
    bool isDead() const { return m_healthPercent == 0; }
    // The effect outfit 13: only players are drawn while invisible.
    bool isInvisible() const;
    bool canBeSeen() const { return !isInvisible() || isPlayer(); }
    // Projectiles reach `distance` squares from its tile; false on no tile.
    bool canShoot(int distance);

    // --- images and squares ---
    void setSkullTexture(const std::string& fileName);
    // The shield image blinks every 500 ms while blink holds and the shield is not 0.
    void setShieldTexture(const std::string& fileName, bool blink);
    void setEmblemTexture(const std::string& fileName);
    void setTypeTexture(const std::string& fileName);
    void setIconTexture(const std::string& fileName);
    const TexturePtr& getSkullTexture() const { return m_skullTexture; }
    const TexturePtr& getShieldTexture() const { return m_shieldTexture; }
    const TexturePtr& getEmblemTexture() const { return m_emblemTexture; }
    const TexturePtr& getTypeTexture() const { return m_typeTexture; }
    const TexturePtr& getIconTexture() const { return m_iconTexture; }
    bool isShieldShown() const { return m_showShieldTexture; }
    // A square in the 6 x 6 x 6 cube colour of the index (0 and above 215 black), hidden 1000 ms later
    // by an event that cannot be cancelled: a second square within the second goes with the first.
    void addTimedSquare(uint8 colorIndex);
    void showStaticSquare(const Color& color);
    void hideStaticSquare() { m_showStaticSquare = false; }
    bool isTimedSquareVisible() const { return m_showTimedSquare; }
    const Color& getTimedSquareColor() const { return m_timedSquareColor; }
    bool isStaticSquareVisible() const { return m_showStaticSquare; }
    const Color& getStaticSquareColor() const { return m_staticSquareColor; }

    // --- name, information and texts ---
    // A custom colour holds until reset; the health bands no longer change it meanwhile.
    void setInformationColor(const Color& color);
    void resetInformationColor();
    const Color& getInformationColor() const { return m_informationColor; }
    void setInformationOffset(int x, int y) { m_informationOffset = Point(x, y); }
    const Point& getInformationOffset() const { return m_informationOffset; }
    const TextBlock& getNameText() const { return m_nameText; }
    // Fades the outfit colour to `color` over `duration` ms, a step every 100 ms; 0 or less sets it.
    void setOutfitColor(const Color& color, int duration);
    const Color& getOutfitColor() const { return m_outfitColor; }
    // The speech text under the name, made on first use.
    void setText(const std::string& text, const Color& color);
    std::string getText() const;
    void clearText();
    // An empty font name keeps the title's font.
    void setTitle(const std::string& title, const std::string& fontName, const Color& color);
    std::string getTitle() const { return m_titleText.getText(); }
    void clearTitle();
    const TextBlock& getTitleText() const { return m_titleText; }
    const Color& getTitleColor() const { return m_titleColor; }

    // --- widgets drawn with it: no null, none twice in a list; a removed one is destroyed ---
    void addTopWidget(const UIWidgetPtr& widget);
    void addBottomWidget(const UIWidgetPtr& widget);
    void addDirectionalWidget(const UIWidgetPtr& widget);
    void removeTopWidget(const UIWidgetPtr& widget);
    void removeBottomWidget(const UIWidgetPtr& widget);
    void removeDirectionalWidget(const UIWidgetPtr& widget);
    std::vector<UIWidgetPtr> getTopWidgets() const;
    std::vector<UIWidgetPtr> getBottomWidgets() const;
    std::vector<UIWidgetPtr> getDirectionalWidgets() const;
    void clearWidgets();
    void clearTopWidgets();
    void clearBottomWidgets();
    void clearDirectionalWidgets();

    // --- progress bar ---
    // Counts up (or down) over `duration` ms, updated every 50 ms; 0 stops it. Raises
    // "onProgressBarUpdate"(percent, duration, ascending) at each update and then
    // "onProgressBarStart"(duration, ascending).
    void setProgressBar(uint32 duration, bool ascending);
    uint8 getProgressBarPercent() const { return m_progressBarPercent; }

    // --- walking (CreatureWalk.cpp) ---
    // The step's length in ms from the speed, the ground at the square ahead (direction 8: the last
    // step's destination) and the game's version and features; diagonal steps last longer unless
    // ignored. Speed 0, or a doubled speed that wraps to 0, gives 0.
    uint16 getStepDuration(bool ignoreDiagonal = false, Kav::Direction direction = Kav::InvalidDirection);
    float getStepProgress();
    ticks_t getWalkTicksElapsed() const { return m_walkTimer.ticksElapsed(); }
    int getStepTicksLeft();
    bool isWalking() const { return m_walking; }
    uint16 getWalkedPixels() const { return m_walkedPixels; }
    int getWalkAnimationPhase() const { return m_walkAnimationPhase; }
    // Pixels the creature is drawn back toward the square it comes from; next: one frame ahead.
    const Point& getWalkOffset() const { return m_walkOffset; }
    const Point& getNextWalkOffset() const { return m_nextWalkOffset; }
    const TilePtr& getWalkingTile() const { return m_walkingTile; }
    const Position& getLastStepFromPosition() const { return m_lastStepFromPosition; }
    const Position& getLastStepToPosition() const { return m_lastStepToPosition; }
    Kav::Direction getLastStepDirection() const { return m_lastStepDirection; }
    // Under feature 90 the server's duration of the last move replaces the computed one.
    void setServerStepDuration(uint16 duration) { m_serverStepDuration = duration; }
    // Onto the walking list of the tile under the creature's drawn square.
    void updateStepTile();
    // A parabola `height` pixels high over `duration` ms; ignored while a jump is in the air, and
    // (deliberately) for a height or duration of 0 or less. A far height is drawn as the highest jump.
    void jump(int height, int duration);
    const PointF& getJumpOffset() const { return m_jumpOffset; }
    // The pixel shift from its square: the walk offset while walking, less the elevation of the
    // square it is drawn on.
    Point computeDrawShift() const;
    // The point (relative to its square) lies in the sprite-size square it is drawn in.
    bool coversOffset(const Point& point) const;
    // The speed formula's coefficients of feature 36 (all three -1: not set), shared by all creatures.
    static void setSpeedCoefficients(double k1, double k2, double k3);

    // --- drawing ---
    // The information block at `point` (CreatureDraw.cpp): name, title, bars, speech text and icons,
    // kept inside parentRect (unless null). flags: 0x1000 bars, 0x2000 names, 0x8000 mana bar, 0x20000
    // icons. useGrey draws the name and health fill in grey.
    void drawNameAndBars(const Point& point, bool useGrey, const Rect& parentRect, int flags);
    // The outfit fitted into destRect as widgets show it, standing; InvalidDirection is the creature's
    // own facing, and the colour is not the outfit's (CreatureDrawOutfit.cpp).
    void drawOutfit(const Rect& destRect, Kav::Direction direction, const Color& color, bool animate, bool forWidget,
                    bool oldScaling);

protected:
    // The square's side in pixels: the sprite size, 32 before a sprite file is loaded.
    static int squareSize();
    // The rest of the running walk update works the step's duration out afresh: scripts told of
    // something from within it may change what the duration comes from.
    void releaseStepHold();

    // Stepped by every change of the values below that the map drawing reads (those held as Drawn):
    // a tile replays a creature's recording while it stays. First: the tiles read it every frame.
    DrawStamp m_drawStamp;
    uint32 m_id = 0;
    std::string m_name;
    uint8 m_healthPercent = 100;
    uint8 m_manaPercent = kNoMana;
    Drawn<Kav::Direction> m_direction{m_drawStamp, Kav::South};
    Drawn<Kav::Direction> m_walkDirection{m_drawStamp, Kav::South};
    Drawn<Outfit> m_outfit{m_drawStamp};
    Light m_light;
    uint16 m_speed = 200;
    // -1 until the server sends one.
    double m_baseSpeed = -1;
    uint8 m_skull = 0;
    uint8 m_shield = 0;
    uint8 m_emblem = 0;
    uint8 m_type = kNoType;
    uint8 m_icon = 0;
    TexturePtr m_skullTexture;
    TexturePtr m_shieldTexture;
    TexturePtr m_emblemTexture;
    TexturePtr m_typeTexture;
    TexturePtr m_iconTexture;
    bool m_showShieldTexture = true;
    bool m_shieldBlink = false;
    uint32 m_shieldBlinkChain = 0; // the running blinking; steps of earlier ones end
    bool m_passable = false;
    Color m_timedSquareColor = Color::white;
    Color m_staticSquareColor = Color::white;
    Drawn<bool> m_showTimedSquare{m_drawStamp, false};
    Drawn<bool> m_showStaticSquare{m_drawStamp, false};
    bool m_removed = true;
    // Its disappearance is telling scripts.
    bool m_disappearing = false;
    TextBlock m_nameText;
    Color m_informationColor = Color::white;
    bool m_useCustomInformationColor = false;
    Point m_informationOffset;
    Color m_outfitColor = Color::white;
    ScheduledEventPtr m_outfitColorUpdateEvent;
    MilliTimer m_outfitColorTimer;
    TextBlock m_titleText;
    Color m_titleColor = Color::white;

    // walking and jumping
    Drawn<int> m_walkAnimationPhase{m_drawStamp, 0};
    // Up to a whole square: archive sprites may be up to 1024 pixels, past what 8 bits hold.
    uint16 m_walkedPixels = 0;
    int m_footStep = 0;
    MilliTimer m_walkTimer;
    ticks_t m_footLastStep = 0;
    TilePtr m_walkingTile;
    Drawn<bool> m_walking{m_drawStamp, false};
    // The pending update and finish: each, when set, is the object of one of the two spares below,
    // which own them (plain pointers: no reference taken and dropped at every step).
    ScheduledEvent* m_walkUpdateEvent = nullptr;
    ScheduledEvent* m_walkFinishAnimEvent = nullptr;
    // The two event objects above, kept while idle: every step re-arms them instead of making new ones.
    ScheduledEventPtr m_walkUpdateSpare;
    ScheduledEventPtr m_walkFinishSpare;
    Drawn<Point> m_walkOffset{m_drawStamp};
    Point m_nextWalkOffset;
    Kav::Direction m_lastStepDirection = Kav::InvalidDirection;
    Position m_lastStepFromPosition;
    Position m_lastStepToPosition;
    uint16 m_serverStepDuration = 0;
    // Within one walk update the step's duration toward its destination is worked out once (its base,
    // and the whole with and without the diagonal factor): the update asks for it several times, and
    // nothing it does changes it.
    bool m_holdStepBase = false;
    int32 m_heldStepBase = kNoHeldStepBase;
    int32 m_heldStepDuration[2] = {kNoHeldStepBase, kNoHeldStepBase};
    float m_jumpHeight = 0;
    float m_jumpDuration = 0;
    Drawn<PointF> m_jumpOffset{m_drawStamp};
    MilliTimer m_jumpTimer;

    bool m_allowAppearWalk = false;
    EventPtr m_disappearEvent;
    EventPtr m_disappearSpare; // the object each disappearance is queued on once the last one ran
    Position m_oldPosition;
    StaticTextPtr m_text;
    // Bound to the stamp by the constructor, where a widget is a complete type.
    Drawn<std::vector<UIWidgetPtr>> m_bottomWidgets;
    Drawn<std::vector<UIWidgetPtr>> m_directionalWidgets;
    Drawn<std::vector<UIWidgetPtr>> m_topWidgets;
    uint8 m_progressBarPercent = 0;
    // A square's outline as last recorded: while the square stays put, each frame's item shares its
    // vertices rather than building new ones.
    struct SquareOutline
    {
        Rect square;
        int border = 0;
        QuadBuffer coords;
    };
    std::optional<SquareOutline> m_timedSquareOutline;
    std::optional<SquareOutline> m_staticSquareOutline;
    ScheduledEventPtr m_progressBarUpdateEvent;
    MilliTimer m_progressBarTimer;

private:
    void updateOutfitColor(const Color& start, const Color& target, const Color& step, int duration);
    void updateShield(uint32 chain);
    void updateProgressBar(uint32 duration, bool ascending);
    // What the queued "onDisappear" does when the creature did not come back.
    void disappear();
    // The step's walk-animation reset, 50 ms after `name` unless another step starts first.
    void scheduleWalkFinish(std::string_view name);
    // The step duration before the diagonal factor and the walking rules; kNoStep when there is no step
    // (speed 0, or a doubled speed that wraps to 0).
    int32 stepDurationBase(Kav::Direction direction);
    // getStepDuration without the walk update's held figures.
    uint16 stepDuration(bool ignoreDiagonal, Kav::Direction direction);
    static constexpr int32 kNoStep = -1;
    static constexpr int32 kNoHeldStepBase = -2;
    void updateJump();
    // The walk's figures shown in place of the name under the walk-debugging option.
    std::string walkDebugText();
};
